// xxxRFSX: refinement, and error bounds that say whether they can be trusted.
#pragma once

#include "xblas/iteration.h"

namespace vorn::xblas {

/// The scaling diag(r)·A·diag(c) that EQUED says is in force. A stored triangle has one vector for both.
template <Scalar T>
struct Equilibration {
  bool legal;
  const RealOf<T>* of_equations;  ///< of the rows of op(A), and so of B; null for none
  const RealOf<T>* of_unknowns;   ///< of the columns of op(A), and so of X; null for none

  Equilibration(const System<T>& system, char equed, const RealOf<T>* r, const RealOf<T>* c) {
    const bool rows = scales(system, equed, 'R'), cols = scales(system, equed, 'C');
    legal = rows || cols || lsame(equed, 'N');
    of_equations = rows ? r : nullptr;
    of_unknowns = cols ? c : nullptr;
    if (system.op != Op::none) std::swap(of_equations, of_unknowns);
  }

  /// Whether A is scaled on that side: 'R' or 'C'.
  static bool scales(const System<T>& system, char equed, char side) {
    return system.a.mirrored() ? lsame(equed, 'Y') : lsame(equed, side) || lsame(equed, 'B');
  }
};

/// The arguments from RCOND to the workspace, but for BERR.
template <Scalar T>
struct Assessment {
  RealOf<T>& rcond;
  Index n_err_bnds;
  RealOf<T>*normwise, *componentwise;
  Index nparams;
  RealOf<T>* params;
  Work<T> work;
};

template <Scalar T>
void rfsx(const System<T>& system, char equed, const RealOf<T>* r, const RealOf<T>* c,
          const Columns<T>& columns, const Assessment<T>& assessment, Index& info);

namespace entry {

template <Scalar T, Real R = RealOf<T>>
void gerfsx(char trans, char equed, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf,
            const Index* ipiv, const R* r, const R* c, const T* b, Index ldb, T* x, Index ldx, R& rcond,
            R* berr, Index n_err_bnds, R* normwise, R* componentwise, Index nparams, R* params, T* work,
            SecondWork<T>* second_work, Index& info) {
  rfsx(general_system(option<Op>(trans), n, a, lda, af, ldaf, ipiv), equed, r, c,
       {nrhs, b, ldb, x, ldx, berr},
       {rcond, n_err_bnds, normwise, componentwise, nparams, params, {work, second_work}}, info);
}

template <Scalar T, Real R = RealOf<T>>
void gbrfsx(char trans, char equed, Index n, Index kl, Index ku, Index nrhs, const T* ab, Index ldab,
            const T* afb, Index ldafb, const Index* ipiv, const R* r, const R* c, const T* b, Index ldb, T* x,
            Index ldx, R& rcond, R* berr, Index n_err_bnds, R* normwise, R* componentwise, Index nparams,
            R* params, T* work, SecondWork<T>* second_work, Index& info) {
  rfsx(band_system(option<Op>(trans), n, kl, ku, ab, ldab, afb, ldafb, ipiv), equed, r, c,
       {nrhs, b, ldb, x, ldx, berr},
       {rcond, n_err_bnds, normwise, componentwise, nparams, params, {work, second_work}}, info);
}

template <Scalar T, Kind K = Kind::symmetric, Real R = RealOf<T>>
void syrfsx(char uplo, char equed, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf,
            const Index* ipiv, const R* s, const T* b, Index ldb, T* x, Index ldx, R& rcond, R* berr,
            Index n_err_bnds, R* normwise, R* componentwise, Index nparams, R* params, T* work,
            SecondWork<T>* second_work, Index& info) {
  rfsx(triangle_system(K, option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv), equed, s, s,
       {nrhs, b, ldb, x, ldx, berr},
       {rcond, n_err_bnds, normwise, componentwise, nparams, params, {work, second_work}}, info);
}

template <Scalar T, Real R = RealOf<T>>
void porfsx(char uplo, char equed, Index n, Index nrhs, const T* a, Index lda, const T* af, Index ldaf,
            const R* s, const T* b, Index ldb, T* x, Index ldx, R& rcond, R* berr, Index n_err_bnds,
            R* normwise, R* componentwise, Index nparams, R* params, T* work, SecondWork<T>* second_work,
            Index& info) {
  syrfsx<T, Kind::definite>(uplo, equed, n, nrhs, a, lda, af, ldaf, nullptr, s, b, ldb, x, ldx, rcond, berr,
                            n_err_bnds, normwise, componentwise, nparams, params, work, second_work, info);
}

}  // namespace entry
}  // namespace vorn::xblas
