#include "fft/transposes.h"

#include "frame/transpose.h"

namespace vorn::fft {
namespace {

/// The order of the tiles of the transposes on threads.
constexpr Index tile_order = 64;

/// Copies row i of a strip of `width` columns of A, which starts at `from`, to column i of B at `to`.
template <Scalar T>
VORN_INLINE void transpose_row(const T* from, Index lda, T* to, Index width) {
#pragma GCC unroll 16
  for (Index j = 0; j < width; ++j) to[j] = from[j * lda];
}

/// A strip of columns of A is walked down together, which fills a cache line of each column of B. A whole
/// strip's rows go by pointers that step, each the same few copies, which a small array, whose every row is
/// short, would feel.
template <Scalar T>
void transpose(InMatrix<T> a, Matrix<T> b) {
  constexpr Index whole = cache_line<T>;
  const Index lda = a.ld(), ldb = b.ld();
  for (auto [strip, rest] : blocks(a.cols(), whole)) {
    const T* from = a.data() + strip.first * lda;
    T* to = b.data() + strip.first;
    if (strip.size() == whole) {
      for (Index i = 0; i < a.rows(); ++i, ++from, to += ldb) transpose_row(from, lda, to, whole);
    } else {
      for (Index i = 0; i < a.rows(); ++i, ++from, to += ldb) transpose_row(from, lda, to, strip.size());
    }
  }
}

}  // namespace

template <Scalar T>
void transpose_blocked(InMatrix<T> a, Matrix<T> b, Index order) {
  for (auto [cols, right] : blocks(a.cols(), order))
    for (auto [rows, below] : blocks(a.rows(), order)) transpose(a(rows, cols), b(cols, rows));
}

template <Scalar T>
void trmp(Index threads, InMatrix<T> a, Matrix<T> b) {
  Index longer = max(a.rows(), a.cols());
  parallel_shares(longer > tile_order ? threads : 1, longer, [&](Range stripe) {
    if (a.rows() == longer) {
      transpose_blocked(a(stripe, all), b(all, stripe), tile_order);
    } else {
      transpose_blocked(a(all, stripe), b(stripe, all), tile_order);
    }
  });
}

template <Scalar T>
void trip(Index threads, Matrix<T> a) {
  parallel(threads, [a](Team team) { transpose_share(team, a, tile_order); });
}

template <Scalar T>
void entry::trbas(Index m, Index n, const T* a, Index lda, T* b, Index ldb) {
  transpose<T>({a, m, n, lda}, {b, n, m, ldb});
}

template <Scalar T>
void entry::trblks(Index m, Index n, Index, const T* a, Index lda, T* b, Index ldb, Index mb, Index nb,
                   T* work) {
  if (mb < 1 || nb < 1) return trbas(m, n, a, lda, b, ldb);
  Matrix<const T> from(a, m, n, lda);
  Matrix<T> to(b, n, m, ldb);
  for (auto [rows, below] : blocks(m, mb))
    for (auto [cols, right] : blocks(n, nb)) {
      Matrix<T> staged(work, cols.size(), rows.size());
      transpose(from(rows, cols), staged);
      copy(staged, to(cols, rows));
    }
}

VORN_INSTANTIATE_COMPLEX(transpose_blocked);
VORN_INSTANTIATE_COMPLEX(trmp);
VORN_INSTANTIATE_COMPLEX(trip);
VORN_INSTANTIATE_FOR(entry::trbas, Complex32);
VORN_INSTANTIATE_COMPLEX(entry::trblks);

}  // namespace vorn::fft
