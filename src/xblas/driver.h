// xxxSVXX: equilibrate, factor, solve, refine and bound the errors.
#pragma once

#include "xblas/bounds.h"

namespace vorn::xblas {

/// What a driver may write, and refinement only reads. `a`, `af`, `ipiv` and `b` are the arrays of its
/// `System` and its `Columns`.
template <Scalar T>
struct Preparation {
  // `a` is overwritten only if it is equilibrated, and `af` and `ipiv` only if the driver factors.
  T *a, *af;
  Index* ipiv;
  // Read under FACT 'F'. Otherwise it is set to 'N' first and then to whatever the equilibration
  // applied.
  char& equed;
  RealOf<T>*r, *c;  ///< both are S for a stored triangle
  // Left scaled on return if the equations were scaled.
  T* b;
  // Set to 0 before the arguments are checked, so it is defined even after an illegal one.
  RealOf<T>& rpvgrw;
};

// A positive INFO from the factorisation means that neither X nor the error bounds were computed,
// though RPVGRW was. The structures only refer to the caller's arrays and scalars, which must last
// for the whole call.
template <Scalar T>
void svxx(char fact, const System<T>& system, const Preparation<T>& preparation, const Columns<T>& columns,
          const Assessment<T>& assessment, Index& info);

namespace entry {

// The same pointers go into both the system and the `Preparation`, and the two must agree. The
// braces fill fields by position, so reordering a structure would silently swap arguments of one
// type.
template <Scalar T, Real R = RealOf<T>>
void gesvxx(char fact, char trans, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, Index* ipiv,
            char& equed, R* r, R* c, T* b, Index ldb, T* x, Index ldx, R& rcond, R& rpvgrw, R* berr,
            Index n_err_bnds, R* normwise, R* componentwise, Index nparams, R* params, T* work,
            SecondWork<T>* second_work, Index& info) {
  svxx(fact, general_system(option<Op>(trans), n, a, lda, af, ldaf, ipiv),
       {a, af, ipiv, equed, r, c, b, rpvgrw}, {nrhs, b, ldb, x, ldx, berr},
       {rcond, n_err_bnds, normwise, componentwise, nparams, params, {work, second_work}}, info);
}

// AFB needs kl more rows than AB, because the driver copies AB below the space kept for fill-in.
template <Scalar T, Real R = RealOf<T>>
void gbsvxx(char fact, char trans, Index n, Index kl, Index ku, Index nrhs, T* ab, Index ldab, T* afb,
            Index ldafb, Index* ipiv, char& equed, R* r, R* c, T* b, Index ldb, T* x, Index ldx, R& rcond,
            R& rpvgrw, R* berr, Index n_err_bnds, R* normwise, R* componentwise, Index nparams, R* params,
            T* work, SecondWork<T>* second_work, Index& info) {
  svxx(fact, band_system(option<Op>(trans), n, kl, ku, ab, ldab, afb, ldafb, ipiv),
       {ab, afb, ipiv, equed, r, c, b, rpvgrw}, {nrhs, b, ldb, x, ldx, berr},
       {rcond, n_err_bnds, normwise, componentwise, nparams, params, {work, second_work}}, info);
}

// S is passed as both R and C, so the scaling code can treat rows and columns alike.
template <Scalar T, Kind K = Kind::symmetric, Real R = RealOf<T>>
void sysvxx(char fact, char uplo, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, Index* ipiv,
            char& equed, R* s, T* b, Index ldb, T* x, Index ldx, R& rcond, R& rpvgrw, R* berr,
            Index n_err_bnds, R* normwise, R* componentwise, Index nparams, R* params, T* work,
            SecondWork<T>* second_work, Index& info) {
  svxx(fact, triangle_system(K, option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv),
       {a, af, ipiv, equed, s, s, b, rpvgrw}, {nrhs, b, ldb, x, ldx, berr},
       {rcond, n_err_bnds, normwise, componentwise, nparams, params, {work, second_work}}, info);
}

// IPIV is null because a Cholesky factorisation does not pivot, and the definite path of the
// driver never uses it.
template <Scalar T, Real R = RealOf<T>>
void posvxx(char fact, char uplo, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, char& equed, R* s,
            T* b, Index ldb, T* x, Index ldx, R& rcond, R& rpvgrw, R* berr, Index n_err_bnds, R* normwise,
            R* componentwise, Index nparams, R* params, T* work, SecondWork<T>* second_work, Index& info) {
  sysvxx<T, Kind::definite>(fact, uplo, n, nrhs, a, lda, af, ldaf, nullptr, equed, s, b, ldb, x, ldx, rcond,
                            rpvgrw, berr, n_err_bnds, normwise, componentwise, nparams, params, work,
                            second_work, info);
}

}  // namespace entry
}  // namespace vorn::xblas
