// xGER, xGERU and xGERC.
#include "blas/blas.h"
#include "blas/level2/entries.h"
#include "blas/level2/kernels.h"
#include "blas/level2/shares.h"
#include "blas/level2/staging.h"
#include "frame/errors.h"

namespace vorn::blas {
namespace {

template <Scalar T>
void ger(bool conjugate, T alpha, Vector<const T> x, Vector<const T> y, Matrix<T> a) {
  // With alpha 0, A is left untouched whatever x and y hold.
  if (a.empty() || alpha == T(0)) return;
  // Only x runs down the columns, so only x is staged, once for all the shares. The kernel takes
  // one element of y per column and reads it in place.
  with_staged(x, [&](Vector<const T> staged) {
    // Shares are whole columns, so no two of them write the same element of A. As the cuts show in
    // no result, a small matrix goes to the kernel in one piece.
    share_out(a, a.cols(), Cuts::invisible, [&]<class Isa>(Isa, Range cols) {
      ger_kernel<T, Isa>(conjugate, alpha, staged, y(cols), a(all, cols));
    });
  });
}

/// Every name is reported with two blanks after it, even where that makes seven characters.
template <Scalar T>
void checked_ger(bool conjugate, T alpha, Vector<const T> x, Vector<const T> y, Matrix<T> a) {
  // The numbers are positions in the entry's argument list, where alpha is 3, x is 4 and y is 6.
  // The values are read back from the views, so the entries must build these from the arguments as
  // given.
  if (Index bad = first_illegal({{1, a.rows() < 0},
                                 {2, a.cols() < 0},
                                 {5, x.inc() == 0},
                                 {7, y.inc() == 0},
                                 {9, a.ld() < max(1, a.rows())}}))
    return report<T>(!is_complex<T> ? "GER  " : conjugate ? "GERC  " : "GERU  ", bad);
  ger(conjugate, alpha, x, y, a);
}

}  // namespace

template <Scalar T>
[[gnu::flatten]] void geru(Exactly<T> alpha, InVector<T> x, InVector<T> y, Matrix<T> a) {
  ger(false, alpha, x, y, a);
}

template <Scalar T>
[[gnu::flatten]] void gerc(Exactly<T> alpha, InVector<T> x, InVector<T> y, Matrix<T> a) {
  // For real T the conjugation changes nothing, and this gives the same update as geru.
  ger(true, alpha, x, y, a);
}

template <Scalar T>
[[gnu::flatten]] void entry::geru(Index m, Index n, T alpha, const T* x, Index incx, const T* y, Index incy,
                                  T* a, Index lda) {
  checked_ger(false, alpha, strided(x, m, incx), strided(y, n, incy), Matrix{a, m, n, lda});
}

template <Scalar T>
[[gnu::flatten]] void entry::gerc(Index m, Index n, T alpha, const T* x, Index incx, const T* y, Index incy,
                                  T* a, Index lda) {
  checked_ger(true, alpha, strided(x, m, incx), strided(y, n, incy), Matrix{a, m, n, lda});
}

VORN_INSTANTIATE(geru);
VORN_INSTANTIATE(gerc);
VORN_INSTANTIATE(entry::geru);
// Only complex types get this entry, so a real type reaches checked_ger through entry::geru alone
// and is reported under the plain name.
VORN_INSTANTIATE_COMPLEX(entry::gerc);

}  // namespace vorn::blas
