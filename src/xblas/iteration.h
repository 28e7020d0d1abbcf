// The refinement loop: extra-precise residuals, and a solution of doubled length once progress slows.
#pragma once

#include "xblas/system.h"

namespace vorn::xblas {

template <Scalar T>
struct Iteration {
  using R = RealOf<T>;

  Precision precision;  ///< of the residuals
  const R* weights;     ///< of the solution's elements in the normwise measure, or null
  R rcond;
  Index max_steps;
  R slowest_ratio;
  R stable_change;  ///< up to which the componentwise measure means something
  bool ignore_componentwise;

  /// Scratch vectors of length n. The tail is done with before `residual` or `sizes` is written, so it may
  /// overlap them.
  T *residual, *correction, *tail;
  R* sizes;
};

/// Of one column. The forward errors are raw: they may be infinite or NaN, and hold only if the system is
/// well enough conditioned.
template <Real R>
struct Errors {
  R normwise, componentwise, backward;
};

/// Refines x in place. A NaN ends that at once, and shows in the errors. `info` is that of the solves.
template <Scalar T>
Errors<RealOf<T>> refine_column(const System<T>& system, const Iteration<T>& iteration, const T* b, T* x,
                                Index& info);

/// The right-hand sides and their solutions.
template <Scalar T>
struct Columns {
  Index count;
  const T* b;
  Index ldb;
  T* x;
  Index ldx;
  RealOf<T>* berr;
};

/// The arrays ERR_BNDS_NORM and ERR_BNDS_COMP have a row for each right-hand side, and these columns.
enum BoundColumn : Index { trust_column, bound_column, rcond_column };

/// xLA_xxRFSX_EXTENDED. It stores the first `n_norms` raw errors in the column of the bounds.
template <Scalar T>
void rfsx_extended(const System<T>& system, const Iteration<T>& iteration, const Columns<T>& columns,
                   Index n_norms, RealOf<T>* normwise, RealOf<T>* componentwise, Index& info);

namespace entry {

template <Scalar T, Real R = RealOf<T>>
void la_gerfsx_extended(Index prec, Index trans, Index n, Index nrhs, const T* a, Index lda, const T* af,
                        Index ldaf, const Index* ipiv, bool colequ, const R* c, const T* b, Index ldb, T* y,
                        Index ldy, R* berr, Index n_norms, R* errs_n, R* errs_c, T* res, R* ayb, T* dy,
                        T* y_tail, R rcond, Index ithresh, R rthresh, R dz_ub, bool ignore_cwise,
                        Index& info) {
  rfsx_extended(general_system(op_from_code(trans), n, a, lda, af, ldaf, ipiv),
                {Precision{prec}, colequ ? c : nullptr, rcond, ithresh, rthresh, dz_ub, ignore_cwise, res, dy,
                 y_tail, ayb},
                {nrhs, b, ldb, y, ldy, berr}, n_norms, errs_n, errs_c, info);
}

template <Scalar T, Real R = RealOf<T>>
void la_gbrfsx_extended(Index prec, Index trans, Index n, Index kl, Index ku, Index nrhs, const T* ab,
                        Index ldab, const T* afb, Index ldafb, const Index* ipiv, bool colequ, const R* c,
                        const T* b, Index ldb, T* y, Index ldy, R* berr, Index n_norms, R* errs_n, R* errs_c,
                        T* res, R* ayb, T* dy, T* y_tail, R rcond, Index ithresh, R rthresh, R dz_ub,
                        bool ignore_cwise, Index& info) {
  System<T> system = band_system(op_from_code(trans), n, kl, ku, ab, ldab, afb, ldafb, ipiv);
  system.op_code = trans;
  rfsx_extended(system,
                {Precision{prec}, colequ ? c : nullptr, rcond, ithresh, rthresh, dz_ub, ignore_cwise, res, dy,
                 y_tail, ayb},
                {nrhs, b, ldb, y, ldy, berr}, n_norms, errs_n, errs_c, info);
}

template <Scalar T, Kind K = Kind::symmetric, Real R = RealOf<T>>
void la_syrfsx_extended(Index prec, char uplo, Index n, Index nrhs, const T* a, Index lda, const T* af,
                        Index ldaf, const Index* ipiv, bool colequ, const R* c, const T* b, Index ldb, T* y,
                        Index ldy, R* berr, Index n_norms, R* errs_n, R* errs_c, T* res, R* ayb, T* dy,
                        T* y_tail, R rcond, Index ithresh, R rthresh, R dz_ub, bool ignore_cwise,
                        Index& info) {
  rfsx_extended(triangle_system(K, option<Uplo>(uplo), n, a, lda, af, ldaf, ipiv),
                {Precision{prec}, colequ ? c : nullptr, rcond, ithresh, rthresh, dz_ub, ignore_cwise, res, dy,
                 y_tail, ayb},
                {nrhs, b, ldb, y, ldy, berr}, n_norms, errs_n, errs_c, info);
}

template <Scalar T, Real R = RealOf<T>>
void la_porfsx_extended(Index prec, char uplo, Index n, Index nrhs, const T* a, Index lda, const T* af,
                        Index ldaf, bool colequ, const R* c, const T* b, Index ldb, T* y, Index ldy, R* berr,
                        Index n_norms, R* errs_n, R* errs_c, T* res, R* ayb, T* dy, T* y_tail, R rcond,
                        Index ithresh, R rthresh, R dz_ub, bool ignore_cwise, Index& info) {
  la_syrfsx_extended<T, Kind::definite>(prec, uplo, n, nrhs, a, lda, af, ldaf, nullptr, colequ, c, b, ldb, y,
                                        ldy, berr, n_norms, errs_n, errs_c, res, ayb, dy, y_tail, rcond,
                                        ithresh, rthresh, dz_ub, ignore_cwise, info);
}

}  // namespace entry
}  // namespace vorn::xblas
