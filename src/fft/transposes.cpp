#include "fft/transposes.h"

#include "frame/views.h"

namespace vorn::fft {
namespace {

/// The columns of A that are walked down together.
constexpr Index strip_width = 4;

template <Scalar T>
void transpose(InMatrix<T> a, Matrix<T> b) {
  for (auto [strip, rest] : blocks(a.cols(), strip_width))
    for (Index i = 0; i < a.rows(); ++i)
      for (Index j = strip.first; j < strip.end; ++j) b(j, i) = a(i, j);
}

}  // namespace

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

VORN_INSTANTIATE_FOR(entry::trbas, Complex32);
VORN_INSTANTIATE_COMPLEX(entry::trblks);

}  // namespace vorn::fft
