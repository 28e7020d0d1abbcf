// Skeel's condition number of op(A)·D, for a diagonal D.
#pragma once

#include "xblas/system.h"

namespace vorn::xblas {

/// D: diag(factors), diag(divisors)⁻¹ or, with neither, the identity.
template <Scalar T>
struct ColumnScaling {
  // The arrays are borrowed and hold one element per column of op(A). The helpers below set at
  // most one of the two pointers.
  const T* factors = nullptr;
  const RealOf<T>* divisors = nullptr;
  bool only_in_row_sums = false;  ///< leaves D out of the inverse
};

/// An estimate of 1 / ‖ |(op(A)·D)⁻¹|·|op(A)·D| ‖∞, for an order above 0. `info` is that of the solves.
/// The row sums of |op(A)·D| stay in RWORK, or in the third n elements of a real WORK.
template <Scalar T>
RealOf<T> skeel_rcond(const System<T>& system, ColumnScaling<T> d, Work<T> work, Index& info);

/// The same after the checks of the routine whose name ends in `suffix`.
template <Scalar T>
RealOf<T> checked_rcond(std::string_view suffix, const System<T>& system, ColumnScaling<T> d, Work<T> work,
                        Index& info);

/// D as the real routines describe it: diag(c) to the power `cmode`.
template <Real T>
T rcond_by_mode(const System<T>& system, Index cmode, const T* c, Work<T> work, Index& info) {
  // For an element 8 in a column with c[j] = 4, the row sum gains 32 under mode 1, 8 under mode 0
  // and 2 under mode -1. Another value, such as 2, also gives 2 in the row sum but leaves the
  // solves unscaled.
  ColumnScaling<T> d;
  if (cmode == 1) d = {.factors = c};
  if (cmode != 1 && cmode != 0) d = {.divisors = c, .only_in_row_sums = cmode != -1};
  return checked_rcond("RCOND", system, d, work, info);
}

// D is diag(c)⁻¹ if `capply` holds. Otherwise a null pointer makes it the identity, and c is not
// read at all.
template <Scalar T>
RealOf<T> rcond_c(const System<T>& system, const RealOf<T>* c, bool capply, Work<T> work, Index& info) {
  return checked_rcond("RCOND_C", system, {.divisors = capply ? c : nullptr}, work, info);
}

// D is diag(x), so the result belongs to one particular solution vector. The row sums multiply by
// the elements of x, and the solves are unscaled through divisions by them.
template <Scalar T>
RealOf<T> rcond_x(const System<T>& system, const T* x, Work<T> work, Index& info) {
  return checked_rcond("RCOND_X", system, {.factors = x}, work, info);
}

namespace entry {

// A is the original matrix, from which the row sums come, while AF and IPIV serve the solves. WORK
// needs 3n elements: the vector, the estimator's part and the row sums. IWORK keeps the
// estimator's signs.
template <Real T>
T la_gercond(char trans, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
             Index cmode, const T* c, Index& info, T* work, Index* iwork) {
  return rcond_by_mode(general_system(option<Op>(trans), n, a, lda, af, ldaf, ipiv), cmode, c, {work, iwork},
                       info);
}

// KL and KU are arguments 3 and 4, so an illegal LDAB is reported as 6 and an illegal LDAFB as 8.
template <Real T>
T la_gbrcond(char trans, Index n, Index kl, Index ku, const T* ab, Index ldab, const T* afb, Index ldafb,
             const Index* ipiv, Index cmode, const T* c, Index& info, T* work, Index* iwork) {
  return rcond_by_mode(band_system(option<Op>(trans), n, kl, ku, ab, ldab, afb, ldafb, ipiv), cmode, c,
                       {work, iwork}, info);
}

// No pivots are passed, since a Cholesky factor has none. Any UPLO but 'U' counts as lower, so a
// wrong letter is not reported, and neither is a leading dimension that is too small.
template <Real T>
T la_porcond(char uplo, Index n, const T* a, Index lda, const T* af, Index ldaf, Index cmode, const T* c,
             Index& info, T* work, Index* iwork) {
  return rcond_by_mode(triangle_system(Kind::definite, upper_or_else_lower(uplo), n, a, lda, af, ldaf), cmode,
                       c, {work, iwork}, info);
}

// UPLO is read as leniently as in `la_porcond`, but here the leading dimensions are checked,
// because the kind is not definite.
template <Real T>
T la_syrcond(char uplo, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
             Index cmode, const T* c, Index& info, T* work, Index* iwork) {
  return rcond_by_mode(triangle_system(Kind::symmetric, upper_or_else_lower(uplo), n, a, lda, af, ldaf, ipiv),
                       cmode, c, {work, iwork}, info);
}

// The complex routines keep the row sums in RWORK, n elements long, so WORK needs only 2n. The
// mode is reduced to a flag: c divides or is ignored.
template <Scalar T, Real R = RealOf<T>>
R la_gercond_c(char trans, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
               const R* c, bool capply, Index& info, T* work, R* rwork) {
  return rcond_c(general_system(option<Op>(trans), n, a, lda, af, ldaf, ipiv), c, capply, {work, rwork},
                 info);
}

// The vector x has the element type of A, unlike the real c of `la_gercond_c`, so its elements may
// be complex and enter the row sums as products before a magnitude is taken.
template <Scalar T, Real R = RealOf<T>>
R la_gercond_x(char trans, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
               const T* x, Index& info, T* work, R* rwork) {
  return rcond_x(general_system(option<Op>(trans), n, a, lda, af, ldaf, ipiv), x, {work, rwork}, info);
}

// AB and AFB have different leading dimensions because the band of the factors is wider than that
// of A.
template <Scalar T, Real R = RealOf<T>>
R la_gbrcond_c(char trans, Index n, Index kl, Index ku, const T* ab, Index ldab, const T* afb, Index ldafb,
               const Index* ipiv, const R* c, bool capply, Index& info, T* work, R* rwork) {
  return rcond_c(band_system(option<Op>(trans), n, kl, ku, ab, ldab, afb, ldafb, ipiv), c, capply,
                 {work, rwork}, info);
}

// The band only changes how the elements are visited and solved with. The scaling by x is that of
// `la_gercond_x`.
template <Scalar T, Real R = RealOf<T>>
R la_gbrcond_x(char trans, Index n, Index kl, Index ku, const T* ab, Index ldab, const T* afb, Index ldafb,
               const Index* ipiv, const T* x, Index& info, T* work, R* rwork) {
  return rcond_x(band_system(option<Op>(trans), n, kl, ku, ab, ldab, afb, ldafb, ipiv), x, {work, rwork},
                 info);
}

// An unknown UPLO is kept as an illegal option and reported as argument 1, where the real
// `la_porcond` would take it for lower. Complex elements also bring back the checks of LDA and
// LDAF.
template <Scalar T, Real R = RealOf<T>>
R la_porcond_c(char uplo, Index n, const T* a, Index lda, const T* af, Index ldaf, const R* c, bool capply,
               Index& info, T* work, R* rwork) {
  return rcond_c(triangle_system(Kind::definite, option<Uplo>(uplo), n, a, lda, af, ldaf), c, capply,
                 {work, rwork}, info);
}

// UPLO is checked as in `la_porcond_c`, and again there is no IPIV to pass.
template <Scalar T, Real R = RealOf<T>>
R la_porcond_x(char uplo, Index n, const T* a, Index lda, const T* af, Index ldaf, const T* x, Index& info,
               T* work, R* rwork) {
  return rcond_x(triangle_system(Kind::definite, option<Uplo>(uplo), n, a, lda, af, ldaf), x, {work, rwork},
                 info);
}

// K tells a symmetric matrix from a Hermitian one, which both store a single triangle but are
// solved differently. It follows T, so that a caller can name it and leave R to its default.
template <Scalar T, Kind K = Kind::symmetric, Real R = RealOf<T>>
R la_syrcond_c(char uplo, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
               const R* c, bool capply, Index& info, T* work, R* rwork) {
  return rcond_c(triangle_system(K, option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv), c, capply, {work, rwork},
                 info);
}

// K must name the factorisation that made AF and IPIV, because the solves rely on it.
template <Scalar T, Kind K = Kind::symmetric, Real R = RealOf<T>>
R la_syrcond_x(char uplo, Index n, const T* a, Index lda, const T* af, Index ldaf, const Index* ipiv,
               const T* x, Index& info, T* work, R* rwork) {
  return rcond_x(triangle_system(K, option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv), x, {work, rwork}, info);
}

}  // namespace entry
}  // namespace vorn::xblas
