// The unblocked Cholesky factorisation of a diagonal block.
#include <cmath>

#include "blas/blas.h"
#include "f77/blas1.h"
#include "frame/errors.h"
#include "lapack/factor/entries.h"
#include "lapack/factor/factor.h"

namespace vorn::lapack {
namespace {

/// x /= ajj, as a product with the reciprocal. An element times a zero reciprocal is a NaN where the element
/// is infinite: a pivot that overflowed must not hide the infinity that made it.
template <Scalar T>
void divide(Vector<T> x, RealOf<T> ajj) {
  const RealOf<T> r = RealOf<T>(1) / ajj;
  if constexpr (is_complex<T>) {
    f77::scal(x.size(), r, x.data(), x.inc());
  } else {
    for (Index i = 0; i < x.size(); ++i) x[i] *= r;
  }
}

template <Scalar T>
void conjugate(Vector<T> x) {
  if constexpr (is_complex<T>)
    for (Index i = 0; i < x.size(); ++i) x[i] = conj(x[i]);
}

}  // namespace

/// Column by column, with the products of the library's own level-1 and level-2 routines: each pivot is the
/// diagonal element less the squares of its column (its row, for L), and the rest of its row (column) is
/// updated by a matrix-vector product and divided by it. The factor stops at the first pivot that is not
/// positive, or is a NaN, and leaves it on the diagonal.
template <Scalar T>
Index potf2(Uplo uplo, Matrix<T> a) {
  using R = RealOf<T>;
  // Negated as a whole, so that a complex one has a negative zero for its imaginary part.
  const T minus_one = -T(1);
  const Index n = a.rows();
  for (Index j = 0; j < n; ++j) {
    const Range done{0, j}, rest{j + 1, n};
    // Upper: column j above the diagonal, and row j to its right. Lower: row j, and column j below.
    const bool upper = uplo == Uplo::upper;
    const Vector<T> finished = upper ? a(done, {j, j + 1}).col(0) : a({j, j + 1}, done).row(0);
    const Vector<T> next = upper ? a({j, j + 1}, rest).row(0) : a(rest, {j, j + 1}).col(0);
    R ajj = real(a(j, j)) -
            real(is_complex<T> ? blas::dotc<T>(finished, finished) : blas::dotu<T>(finished, finished));
    if (!(ajj > 0)) {
      a(j, j) = ajj;
      return j + 1;
    }
    ajj = std::sqrt(ajj);
    a(j, j) = ajj;
    if (next.size() == 0) continue;
    conjugate(finished);
    const Operand<T> beside = upper ? transposed(a(done, rest)) : Operand<T>{a(rest, done)};
    blas::gemv<T>(minus_one, beside, finished, T(1), next);
    conjugate(finished);
    divide(next, ajj);
  }
  return 0;
}

VORN_INSTANTIATE(potf2);

template <Scalar T>
void entry::potf2(char uplo_letter, Index n, T* a, Index lda, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)}, {2, n < 0}, {4, lda < max(1, n)}}))
    return report<T>("POTF2", bad, info);
  info = lapack::potf2(uplo, Matrix{a, n, n, lda});
}

VORN_INSTANTIATE(entry::potf2);

}  // namespace vorn::lapack
