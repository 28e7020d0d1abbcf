// The expert drivers of linear systems are the reference's but for one verdict. Each of them reports a matrix
// singular to working precision, INFO = N + 1, when its estimate RCOND < eps. A matrix that holds an infinity
// or a NaN can leave a NaN estimate, which passes that test, and the driver then reports success, though a
// NaN is no evidence that the matrix is well conditioned. The build links copies of the drivers, and the
// entries below report N + 1 for a NaN estimate too. As the reference does for a small estimate, they leave
// X, FERR, BERR and RCOND as the driver computed them; every other bit is the reference's.
#include <cmath>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "lapack/precision.h"
#include "lapack/solve/entries.h"

// Each copy takes its type from the f77 declaration through decltype, so its argument list cannot
// drift from that one. For gesvx this declares expert_reference_sgesvx and its d, c and z
// counterparts. The last line has no semicolon, as each use supplies it.
#define VORN_EXPERT_COPIES(name)                            \
  decltype(vorn::f77::s##name##_) expert_reference_s##name; \
  decltype(vorn::f77::d##name##_) expert_reference_d##name; \
  decltype(vorn::f77::c##name##_) expert_reference_c##name; \
  decltype(vorn::f77::z##name##_) expert_reference_z##name

extern "C" {
VORN_EXPERT_COPIES(gesvx);
VORN_EXPERT_COPIES(gbsvx);
VORN_EXPERT_COPIES(gtsvx);
VORN_EXPERT_COPIES(posvx);
VORN_EXPERT_COPIES(ppsvx);
VORN_EXPERT_COPIES(pbsvx);
// The four types are not alike here: the complex drivers take a further rwork, which is why two
// entries call them below.
VORN_EXPERT_COPIES(ptsvx);
VORN_EXPERT_COPIES(sysvx);
VORN_EXPERT_COPIES(spsvx);
// Hermitian drivers exist only in the complex precisions, so they are written out; the macro would
// also name s and d forms.
decltype(vorn::f77::chesvx_) expert_reference_chesvx;
decltype(vorn::f77::zhesvx_) expert_reference_zhesvx;
decltype(vorn::f77::chpsvx_) expert_reference_chpsvx;
decltype(vorn::f77::zhpsvx_) expert_reference_zhpsvx;
}

#undef VORN_EXPERT_COPIES

namespace vorn::lapack {
namespace {

/// What a driver that has run to its end reports of an estimate.
template <Real R>
void judge(Index n, R rcond, Index& info) {
  // Only a success is overruled. A negative info (bad argument) or a positive one (a failed
  // factorization, or N + 1 already) stands. With n = 3 and a NaN rcond, info 0 becomes 4, while
  // info 2 stays 2.
  if (info == 0 && std::isnan(rcond)) info = n + 1;
}

}  // namespace

// The pattern for the entries below: pick the copy for T, call it, then judge its estimate.
// Scalars arrive by value, so the driver gets addresses of local copies, while equed, rcond and
// info are references and carry results back to the caller.
template <Scalar T>
void entry::gesvx(char fact, char trans, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, Index* ipiv,
                  char& equed, RealOf<T>* r, RealOf<T>* c, T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond,
                  RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info) {
  // The local name hides the entry of the same name, so the call below reaches the linked copy and
  // does not recurse.
  auto& gesvx = in_precision<T>(expert_reference_sgesvx, expert_reference_dgesvx, expert_reference_cgesvx,
                                expert_reference_zgesvx);
  // The trailing ones are the lengths of the character arguments fact, trans and equed, which
  // Fortran compilers pass by value after the others. Their number must match the character
  // arguments.
  gesvx(&fact, &trans, &n, &nrhs, a, &lda, af, &ldaf, ipiv, &equed, r, c, b, &ldb, x, &ldx, &rcond, ferr,
        berr, work, second_work, &info, 1, 1, 1);
  // Must follow the call, since both rcond and info are its results.
  judge(n, rcond, info);
}

template <Scalar T>
void entry::gbsvx(char fact, char trans, Index n, Index kl, Index ku, Index nrhs, T* ab, Index ldab, T* afb,
                  Index ldafb, Index* ipiv, char& equed, RealOf<T>* r, RealOf<T>* c, T* b, Index ldb, T* x,
                  Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work,
                  SecondWork<T>* second_work, Index& info) {
  auto& gbsvx = in_precision<T>(expert_reference_sgbsvx, expert_reference_dgbsvx, expert_reference_cgbsvx,
                                expert_reference_zgbsvx);
  gbsvx(&fact, &trans, &n, &kl, &ku, &nrhs, ab, &ldab, afb, &ldafb, ipiv, &equed, r, c, b, &ldb, x, &ldx,
        &rcond, ferr, berr, work, second_work, &info, 1, 1, 1);
  // n is the order of the matrix, so the verdict is n + 1 whatever kl and ku are.
  judge(n, rcond, info);
}

template <Scalar T>
void entry::gtsvx(char fact, char trans, Index n, Index nrhs, const T* dl, const T* d, const T* du, T* dlf,
                  T* df, T* duf, T* du2, Index* ipiv, const T* b, Index ldb, T* x, Index ldx,
                  RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work,
                  Index& info) {
  auto& gtsvx = in_precision<T>(expert_reference_sgtsvx, expert_reference_dgtsvx, expert_reference_cgtsvx,
                                expert_reference_zgtsvx);
  // Without equed only fact and trans are characters, hence two lengths instead of three.
  gtsvx(&fact, &trans, &n, &nrhs, dl, d, du, dlf, df, duf, du2, ipiv, b, &ldb, x, &ldx, &rcond, ferr, berr,
        work, second_work, &info, 1, 1);
  judge(n, rcond, info);
}

template <Scalar T>
void entry::posvx(char fact, char uplo, Index n, Index nrhs, T* a, Index lda, T* af, Index ldaf, char& equed,
                  RealOf<T>* s, T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr,
                  RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info) {
  auto& posvx = in_precision<T>(expert_reference_sposvx, expert_reference_dposvx, expert_reference_cposvx,
                                expert_reference_zposvx);
  // uplo takes the place of trans, so there are again three lengths, and s stands where gesvx
  // passes r and c.
  posvx(&fact, &uplo, &n, &nrhs, a, &lda, af, &ldaf, &equed, s, b, &ldb, x, &ldx, &rcond, ferr, berr, work,
        second_work, &info, 1, 1, 1);
  judge(n, rcond, info);
}

template <Scalar T>
void entry::ppsvx(char fact, char uplo, Index n, Index nrhs, T* ap, T* afp, char& equed, RealOf<T>* s, T* b,
                  Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work,
                  SecondWork<T>* second_work, Index& info) {
  auto& ppsvx = in_precision<T>(expert_reference_sppsvx, expert_reference_dppsvx, expert_reference_cppsvx,
                                expert_reference_zppsvx);
  ppsvx(&fact, &uplo, &n, &nrhs, ap, afp, &equed, s, b, &ldb, x, &ldx, &rcond, ferr, berr, work, second_work,
        &info, 1, 1, 1);
  judge(n, rcond, info);
}

template <Scalar T>
void entry::pbsvx(char fact, char uplo, Index n, Index kd, Index nrhs, T* ab, Index ldab, T* afb, Index ldafb,
                  char& equed, RealOf<T>* s, T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond,
                  RealOf<T>* ferr, RealOf<T>* berr, T* work, SecondWork<T>* second_work, Index& info) {
  auto& pbsvx = in_precision<T>(expert_reference_spbsvx, expert_reference_dpbsvx, expert_reference_cpbsvx,
                                expert_reference_zpbsvx);
  pbsvx(&fact, &uplo, &n, &kd, &nrhs, ab, &ldab, afb, &ldafb, &equed, s, b, &ldb, x, &ldx, &rcond, ferr, berr,
        work, second_work, &info, 1, 1, 1);
  judge(n, rcond, info);
}

template <Real T>
void entry::real_ptsvx(char fact, Index n, Index nrhs, const T* d, const T* e, T* df, T* ef, const T* b,
                       Index ldb, T* x, Index ldx, T& rcond, T* ferr, T* berr, T* work, Index& info) {
  // T is real here, so the s and d copies are repeated in the complex places. The c and z copies
  // would not fit, as they take rwork.
  auto& ptsvx = in_precision<T>(expert_reference_sptsvx, expert_reference_dptsvx, expert_reference_sptsvx,
                                expert_reference_dptsvx);
  // fact is the only character argument, hence a single length.
  ptsvx(&fact, &n, &nrhs, d, e, df, ef, b, &ldb, x, &ldx, &rcond, ferr, berr, work, &info, 1);
  judge(n, rcond, info);
}

template <Scalar T>
void entry::complex_ptsvx(char fact, Index n, Index nrhs, const RealOf<T>* d, const T* e, RealOf<T>* df,
                          T* ef, const T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr,
                          RealOf<T>* berr, T* work, RealOf<T>* rwork, Index& info) {
  // The reverse of real_ptsvx: the complex copies also fill the real places, which a complex T
  // does not select.
  auto& ptsvx = in_precision<T>(expert_reference_cptsvx, expert_reference_zptsvx, expert_reference_cptsvx,
                                expert_reference_zptsvx);
  ptsvx(&fact, &n, &nrhs, d, e, df, ef, b, &ldb, x, &ldx, &rcond, ferr, berr, work, rwork, &info, 1);
  judge(n, rcond, info);
}

template <Scalar T, bool hermitian>
void entry::sysvx(char fact, char uplo, Index n, Index nrhs, const T* a, Index lda, T* af, Index ldaf,
                  Index* ipiv, const T* b, Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr,
                  RealOf<T>* berr, T* work, Index lwork, SecondWork<T>* second_work, Index& info) {
  // hermitian matters only in the two complex places, where it swaps the symmetric driver for the
  // Hermitian one. Both have the same type, so the conditional yields a reference to the function
  // itself.
  auto& sysvx = in_precision<T>(expert_reference_ssysvx, expert_reference_dsysvx,
                                hermitian ? expert_reference_chesvx : expert_reference_csysvx,
                                hermitian ? expert_reference_zhesvx : expert_reference_zsysvx);
  sysvx(&fact, &uplo, &n, &nrhs, a, &lda, af, &ldaf, ipiv, b, &ldb, x, &ldx, &rcond, ferr, berr, work, &lwork,
        second_work, &info, 1, 1);
  // A call with lwork = -1 only asks for the workspace size and computes no estimate, so rcond
  // still holds what the caller left there. With n = 5 and a NaN left in it, judging would turn a
  // successful query into info = 6.
  if (lwork != -1) judge(n, rcond, info);
}

template <Scalar T, bool hermitian>
void entry::spsvx(char fact, char uplo, Index n, Index nrhs, const T* ap, T* afp, Index* ipiv, const T* b,
                  Index ldb, T* x, Index ldx, RealOf<T>& rcond, RealOf<T>* ferr, RealOf<T>* berr, T* work,
                  SecondWork<T>* second_work, Index& info) {
  auto& spsvx = in_precision<T>(expert_reference_sspsvx, expert_reference_dspsvx,
                                hermitian ? expert_reference_chpsvx : expert_reference_cspsvx,
                                hermitian ? expert_reference_zhpsvx : expert_reference_zspsvx);
  spsvx(&fact, &uplo, &n, &nrhs, ap, afp, ipiv, b, &ldb, x, &ldx, &rcond, ferr, berr, work, second_work,
        &info, 1, 1);
  // The packed driver has no lwork and so no size query, and the verdict needs no guard as in
  // sysvx.
  judge(n, rcond, info);
}

// The templates are defined in this source file, so callers elsewhere can link only to the
// instantiations listed here. A new entry needs its own line.
VORN_INSTANTIATE(entry::gesvx);
VORN_INSTANTIATE(entry::gbsvx);
VORN_INSTANTIATE(entry::gtsvx);
VORN_INSTANTIATE(entry::posvx);
VORN_INSTANTIATE(entry::ppsvx);
VORN_INSTANTIATE(entry::pbsvx);
// The real and complex forms are constrained to different types, so each is instantiated only for
// its own.
VORN_INSTANTIATE_REAL(entry::real_ptsvx);
VORN_INSTANTIATE_COMPLEX(entry::complex_ptsvx);
VORN_INSTANTIATE(entry::sysvx);
// The line before covers hermitian = false, the default; this one adds the Hermitian variant,
// which has drivers only for complex types.
VORN_INSTANTIATE_COMPLEX(entry::sysvx, true);
VORN_INSTANTIATE(entry::spsvx);
VORN_INSTANTIATE_COMPLEX(entry::spsvx, true);

}  // namespace vorn::lapack
