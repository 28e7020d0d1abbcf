// The estimators of the reciprocal condition number are the reference's but for one verdict. Our solves do
// not skip an unknown that is 0, so a factor that holds an infinity can turn 0·Inf into a NaN where the
// reference's column forms pass over it, and the estimate comes out NaN where the reference's is 0. These
// entries give RCOND = 0 for a NaN estimate where the norm of the matrix is infinite, and where neither the
// norm nor the factor holds a NaN: then the NaN came of infinities alone, and the matrix is singular to
// working precision. Any other NaN estimate stays as it came; every other bit, and INFO, is the reference's.
// The expert drivers call these, and so report such a matrix with RCOND = 0 and INFO = N + 1.
#include <cmath>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "f77/triangular.h"
#include "lapack/precision.h"
#include "lapack/solve/entries.h"

#define VORN_ESTIMATOR_COPIES(name)                           \
  decltype(vorn::f77::s##name##_) estimate_reference_s##name; \
  decltype(vorn::f77::d##name##_) estimate_reference_d##name; \
  decltype(vorn::f77::c##name##_) estimate_reference_c##name; \
  decltype(vorn::f77::z##name##_) estimate_reference_z##name

extern "C" {
VORN_ESTIMATOR_COPIES(gecon);
VORN_ESTIMATOR_COPIES(gbcon);
VORN_ESTIMATOR_COPIES(gtcon);
VORN_ESTIMATOR_COPIES(pocon);
VORN_ESTIMATOR_COPIES(ppcon);
VORN_ESTIMATOR_COPIES(pbcon);
VORN_ESTIMATOR_COPIES(ptcon);
VORN_ESTIMATOR_COPIES(sycon);
VORN_ESTIMATOR_COPIES(spcon);
VORN_ESTIMATOR_COPIES(trcon);
VORN_ESTIMATOR_COPIES(tpcon);
VORN_ESTIMATOR_COPIES(tbcon);
decltype(vorn::f77::checon_) estimate_reference_checon;
decltype(vorn::f77::zhecon_) estimate_reference_zhecon;
decltype(vorn::f77::chpcon_) estimate_reference_chpcon;
decltype(vorn::f77::zhpcon_) estimate_reference_zhpcon;
}

#undef VORN_ESTIMATOR_COPIES

namespace vorn::lapack {
namespace {

bool upper(char uplo) { return uplo == 'U' || uplo == 'u'; }
bool unit(char diag) { return diag == 'U' || diag == 'u'; }

/// Whether one of the first n elements of x is a NaN.
template <Scalar T>
bool holds_nan(Index n, const T* x) {
  for (Index i = 0; i < n; ++i)
    if (is_nan(x[i])) return true;
  return false;
}

/// Whether an element (i, j) of an n-by-n matrix with rows first(j) to last(j) in column j is a NaN;
/// `at(i, j)` gives the element.
template <class At>
bool band_holds_nan(Index n, auto first, auto last, At at) {
  for (Index j = 0; j < n; ++j)
    for (Index i = max(Index{0}, first(j)); i <= min(n - 1, last(j)); ++i)
      if (is_nan(at(i, j))) return true;
  return false;
}

/// The triangle of a dense matrix, its diagonal only where it is not taken as 1.
template <Scalar T>
bool triangle_holds_nan(char uplo, bool unit_diagonal, Index n, const T* a, Index lda) {
  const Index skip = unit_diagonal ? 1 : 0;
  return upper(uplo) ? band_holds_nan(
                           n, [](Index) { return Index{0}; }, [&](Index j) { return j - skip; },
                           [&](Index i, Index j) { return a[i + j * lda]; })
                     : band_holds_nan(
                           n, [&](Index j) { return j + skip; }, [&](Index) { return n - 1; },
                           [&](Index i, Index j) { return a[i + j * lda]; });
}

/// The same of a packed triangle.
template <Scalar T>
bool packed_holds_nan(char uplo, bool unit_diagonal, Index n, const T* ap) {
  const Index skip = unit_diagonal ? 1 : 0;
  // Element (i, j) lies at i + j·(j+1)/2 in the upper triangle, and at i + j·(2n-j-1)/2 in the lower one.
  return upper(uplo) ? band_holds_nan(
                           n, [](Index) { return Index{0}; }, [&](Index j) { return j - skip; },
                           [&](Index i, Index j) { return ap[i + j * (j + 1) / 2]; })
                     : band_holds_nan(
                           n, [&](Index j) { return j + skip; }, [&](Index) { return n - 1; },
                           [&](Index i, Index j) { return ap[i + j * (2 * n - j - 1) / 2]; });
}

/// The same of a triangular band of kd diagonals beside the main one.
template <Scalar T>
bool triangular_band_holds_nan(char uplo, bool unit_diagonal, Index n, Index kd, const T* ab, Index ldab) {
  const Index skip = unit_diagonal ? 1 : 0;
  return upper(uplo) ? band_holds_nan(
                           n, [&](Index j) { return j - kd; }, [&](Index j) { return j - skip; },
                           [&](Index i, Index j) { return ab[kd + i - j + j * ldab]; })
                     : band_holds_nan(
                           n, [&](Index j) { return j + skip; }, [&](Index j) { return j + kd; },
                           [&](Index i, Index j) { return ab[i - j + j * ldab]; });
}

/// An estimate that came out NaN, though `factor_holds_nan()` says that nothing it was made of was one,
/// becomes 0.
template <Real R>
void settle(R& rcond, const Index& info, auto factor_holds_nan) {
  if (info == 0 && std::isnan(rcond) && !factor_holds_nan()) rcond = 0;
}

/// The same where the caller gave the norm of the matrix. An infinite norm makes the reciprocal condition
/// number 0 whatever the factor holds, as (1 / ‖A⁻¹‖) / ‖A‖ is for every estimate of ‖A⁻¹‖ but a NaN.
template <Real R>
void settle(R& rcond, const Index& info, R anorm, auto factor_holds_nan) {
  if (anorm == R(INFINITY)) return settle(rcond, info, [] { return false; });
  settle(rcond, info, [&] { return std::isnan(anorm) || factor_holds_nan(); });
}

template <Scalar T>
void gtcon(char norm, Index n, const T* dl, const T* d, const T* du, const T* du2, const Index* ipiv,
           RealOf<T> anorm, RealOf<T>& rcond, T* work, Index* iwork, Index& info) {
  if constexpr (is_complex<T>)
    in_precision<T>(estimate_reference_cgtcon, estimate_reference_zgtcon, estimate_reference_cgtcon,
                    estimate_reference_zgtcon)(&norm, &n, dl, d, du, du2, ipiv, &anorm, &rcond, work, &info,
                                               1);
  else
    in_precision<T>(estimate_reference_sgtcon, estimate_reference_dgtcon, estimate_reference_sgtcon,
                    estimate_reference_dgtcon)(&norm, &n, dl, d, du, du2, ipiv, &anorm, &rcond, work, iwork,
                                               &info, 1);
  settle(rcond, info, anorm, [&] {
    return holds_nan(n, d) || holds_nan(n - 1, dl) || holds_nan(n - 1, du) || holds_nan(n - 2, du2);
  });
}

template <Scalar T, bool hermitian>
void sycon(char uplo, Index n, const T* a, Index lda, const Index* ipiv, RealOf<T> anorm, RealOf<T>& rcond,
           T* work, Index* iwork, Index& info) {
  if constexpr (is_complex<T>)
    in_precision<T>(estimate_reference_csycon, estimate_reference_zsycon,
                    hermitian ? estimate_reference_checon : estimate_reference_csycon,
                    hermitian ? estimate_reference_zhecon : estimate_reference_zsycon)(
        &uplo, &n, a, &lda, ipiv, &anorm, &rcond, work, &info, 1);
  else
    in_precision<T>(estimate_reference_ssycon, estimate_reference_dsycon, estimate_reference_ssycon,
                    estimate_reference_dsycon)(&uplo, &n, a, &lda, ipiv, &anorm, &rcond, work, iwork, &info,
                                               1);
  settle(rcond, info, anorm, [&] { return triangle_holds_nan(uplo, false, n, a, lda); });
}

template <Scalar T, bool hermitian>
void spcon(char uplo, Index n, const T* ap, const Index* ipiv, RealOf<T> anorm, RealOf<T>& rcond, T* work,
           Index* iwork, Index& info) {
  if constexpr (is_complex<T>)
    in_precision<T>(estimate_reference_cspcon, estimate_reference_zspcon,
                    hermitian ? estimate_reference_chpcon : estimate_reference_cspcon,
                    hermitian ? estimate_reference_zhpcon : estimate_reference_zspcon)(
        &uplo, &n, ap, ipiv, &anorm, &rcond, work, &info, 1);
  else
    in_precision<T>(estimate_reference_sspcon, estimate_reference_dspcon, estimate_reference_sspcon,
                    estimate_reference_dspcon)(&uplo, &n, ap, ipiv, &anorm, &rcond, work, iwork, &info, 1);
  settle(rcond, info, anorm, [&] { return packed_holds_nan(uplo, false, n, ap); });
}

}  // namespace

template <Scalar T>
void entry::gecon(char norm, Index n, const T* a, Index lda, RealOf<T> anorm, RealOf<T>& rcond, T* work,
                  SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_sgecon, estimate_reference_dgecon, estimate_reference_cgecon,
                  estimate_reference_zgecon)(&norm, &n, a, &lda, &anorm, &rcond, work, second_work, &info, 1);
  settle(rcond, info, anorm, [&] {
    return band_holds_nan(
        n, [](Index) { return Index{0}; }, [&](Index) { return n - 1; },
        [&](Index i, Index j) { return a[i + j * lda]; });
  });
}

template <Scalar T>
void entry::gbcon(char norm, Index n, Index kl, Index ku, const T* ab, Index ldab, const Index* ipiv,
                  RealOf<T> anorm, RealOf<T>& rcond, T* work, SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_sgbcon, estimate_reference_dgbcon, estimate_reference_cgbcon,
                  estimate_reference_zgbcon)(&norm, &n, &kl, &ku, ab, &ldab, ipiv, &anorm, &rcond, work,
                                             second_work, &info, 1);
  // U has kl + ku diagonals above the main one, and the multipliers of L lie in the kl rows below it.
  const Index kv = kl + ku;
  settle(rcond, info, anorm, [&] {
    return band_holds_nan(
        n, [&](Index j) { return j - kv; }, [&](Index j) { return j + kl; },
        [&](Index i, Index j) { return ab[kv + i - j + j * ldab]; });
  });
}

template <Scalar T>
void entry::pocon(char uplo, Index n, const T* a, Index lda, RealOf<T> anorm, RealOf<T>& rcond, T* work,
                  SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_spocon, estimate_reference_dpocon, estimate_reference_cpocon,
                  estimate_reference_zpocon)(&uplo, &n, a, &lda, &anorm, &rcond, work, second_work, &info, 1);
  settle(rcond, info, anorm, [&] { return triangle_holds_nan(uplo, false, n, a, lda); });
}

template <Scalar T>
void entry::ppcon(char uplo, Index n, const T* ap, RealOf<T> anorm, RealOf<T>& rcond, T* work,
                  SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_sppcon, estimate_reference_dppcon, estimate_reference_cppcon,
                  estimate_reference_zppcon)(&uplo, &n, ap, &anorm, &rcond, work, second_work, &info, 1);
  settle(rcond, info, anorm, [&] { return packed_holds_nan(uplo, false, n, ap); });
}

template <Scalar T>
void entry::pbcon(char uplo, Index n, Index kd, const T* ab, Index ldab, RealOf<T> anorm, RealOf<T>& rcond,
                  T* work, SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_spbcon, estimate_reference_dpbcon, estimate_reference_cpbcon,
                  estimate_reference_zpbcon)(&uplo, &n, &kd, ab, &ldab, &anorm, &rcond, work, second_work,
                                             &info, 1);
  settle(rcond, info, anorm, [&] { return triangular_band_holds_nan(uplo, false, n, kd, ab, ldab); });
}

template <Scalar T>
void entry::ptcon(Index n, const RealOf<T>* d, const T* e, RealOf<T> anorm, RealOf<T>& rcond, RealOf<T>* work,
                  Index& info) {
  in_precision<T>(estimate_reference_sptcon, estimate_reference_dptcon, estimate_reference_cptcon,
                  estimate_reference_zptcon)(&n, d, e, &anorm, &rcond, work, &info);
  settle(rcond, info, anorm, [&] { return holds_nan(n, d) || holds_nan(n - 1, e); });
}

template <Scalar T>
void entry::trcon(char norm, char uplo, char diag, Index n, const T* a, Index lda, RealOf<T>& rcond, T* work,
                  SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_strcon, estimate_reference_dtrcon, estimate_reference_ctrcon,
                  estimate_reference_ztrcon)(&norm, &uplo, &diag, &n, a, &lda, &rcond, work, second_work,
                                             &info, 1, 1, 1);
  settle(rcond, info, [&] { return triangle_holds_nan(uplo, unit(diag), n, a, lda); });
}

template <Scalar T>
void entry::tpcon(char norm, char uplo, char diag, Index n, const T* ap, RealOf<T>& rcond, T* work,
                  SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_stpcon, estimate_reference_dtpcon, estimate_reference_ctpcon,
                  estimate_reference_ztpcon)(&norm, &uplo, &diag, &n, ap, &rcond, work, second_work, &info, 1,
                                             1, 1);
  settle(rcond, info, [&] { return packed_holds_nan(uplo, unit(diag), n, ap); });
}

template <Scalar T>
void entry::tbcon(char norm, char uplo, char diag, Index n, Index kd, const T* ab, Index ldab,
                  RealOf<T>& rcond, T* work, SecondWork<T>* second_work, Index& info) {
  in_precision<T>(estimate_reference_stbcon, estimate_reference_dtbcon, estimate_reference_ctbcon,
                  estimate_reference_ztbcon)(&norm, &uplo, &diag, &n, &kd, ab, &ldab, &rcond, work,
                                             second_work, &info, 1, 1, 1);
  settle(rcond, info, [&] { return triangular_band_holds_nan(uplo, unit(diag), n, kd, ab, ldab); });
}

template <Real T>
void entry::real_gtcon(char norm, Index n, const T* dl, const T* d, const T* du, const T* du2,
                       const Index* ipiv, T anorm, T& rcond, T* work, Index* iwork, Index& info) {
  gtcon(norm, n, dl, d, du, du2, ipiv, anorm, rcond, work, iwork, info);
}

template <Scalar T>
void entry::complex_gtcon(char norm, Index n, const T* dl, const T* d, const T* du, const T* du2,
                          const Index* ipiv, RealOf<T> anorm, RealOf<T>& rcond, T* work, Index& info) {
  gtcon(norm, n, dl, d, du, du2, ipiv, anorm, rcond, work, nullptr, info);
}

template <Real T>
void entry::real_sycon(char uplo, Index n, const T* a, Index lda, const Index* ipiv, T anorm, T& rcond,
                       T* work, Index* iwork, Index& info) {
  sycon<T, false>(uplo, n, a, lda, ipiv, anorm, rcond, work, iwork, info);
}

template <Scalar T, bool hermitian>
void entry::complex_sycon(char uplo, Index n, const T* a, Index lda, const Index* ipiv, RealOf<T> anorm,
                          RealOf<T>& rcond, T* work, Index& info) {
  sycon<T, hermitian>(uplo, n, a, lda, ipiv, anorm, rcond, work, nullptr, info);
}

template <Real T>
void entry::real_spcon(char uplo, Index n, const T* ap, const Index* ipiv, T anorm, T& rcond, T* work,
                       Index* iwork, Index& info) {
  spcon<T, false>(uplo, n, ap, ipiv, anorm, rcond, work, iwork, info);
}

template <Scalar T, bool hermitian>
void entry::complex_spcon(char uplo, Index n, const T* ap, const Index* ipiv, RealOf<T> anorm,
                          RealOf<T>& rcond, T* work, Index& info) {
  spcon<T, hermitian>(uplo, n, ap, ipiv, anorm, rcond, work, nullptr, info);
}

VORN_INSTANTIATE(entry::gecon);
VORN_INSTANTIATE(entry::gbcon);
VORN_INSTANTIATE_REAL(entry::real_gtcon);
VORN_INSTANTIATE_COMPLEX(entry::complex_gtcon);
VORN_INSTANTIATE(entry::pocon);
VORN_INSTANTIATE(entry::ppcon);
VORN_INSTANTIATE(entry::pbcon);
VORN_INSTANTIATE(entry::ptcon);
VORN_INSTANTIATE_REAL(entry::real_sycon);
VORN_INSTANTIATE_COMPLEX(entry::complex_sycon);
VORN_INSTANTIATE_COMPLEX(entry::complex_sycon, true);
VORN_INSTANTIATE_REAL(entry::real_spcon);
VORN_INSTANTIATE_COMPLEX(entry::complex_spcon);
VORN_INSTANTIATE_COMPLEX(entry::complex_spcon, true);
VORN_INSTANTIATE(entry::trcon);
VORN_INSTANTIATE(entry::tpcon);
VORN_INSTANTIATE(entry::tbcon);

}  // namespace vorn::lapack
