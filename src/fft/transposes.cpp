#include "fft/transposes.h"

#include "frame/threads.h"

namespace vorn::fft {
namespace {

/// The columns of A that are walked down together.
constexpr Index strip_width = 4;
/// The edge of the blocks that an in-place transpose exchanges.
constexpr Index block_edge = 64;

template <Scalar T>
void transpose(InMatrix<T> a, Matrix<T> b) {
  for (auto [strip, rest] : blocks(a.cols(), strip_width))
    for (Index i = 0; i < a.rows(); ++i)
      for (Index j = strip.first; j < strip.end; ++j) b(j, i) = a(i, j);
}

/// Exchanges the elements of a block that lie above the diagonal with their mirror images.
template <Scalar T>
void exchange(Matrix<T> a, Range rows, Range cols) {
  for (auto [strip, rest] : blocks(cols, strip_width))
    for (Index i = rows.first; i < rows.end; ++i)
      for (Index j = max(strip.first, i + 1); j < strip.end; ++j) std::swap(a(i, j), a(j, i));
}

}  // namespace

template <Scalar T>
void transpose_in_place(Matrix<T> a, Index threads) {
  parallel(threads, [&](Team team) {
    Index dealt = 0;
    for (auto [cols, right] : blocks(a.cols(), block_edge))
      for (auto [rows, below] : blocks(cols.end, block_edge))
        if (dealt++ % team.size() == team.rank()) exchange(a, rows, cols);
  });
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

VORN_INSTANTIATE_COMPLEX(transpose_in_place);
VORN_INSTANTIATE_FOR(entry::trbas, Complex32);
VORN_INSTANTIATE_COMPLEX(entry::trblks);

}  // namespace vorn::fft
