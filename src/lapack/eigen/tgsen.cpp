// xTGSEN is the reference's but for the calls of xTGSYL that it gets wrong. The build links copies of the
// drivers that call the function below in place of xTGSYL, which mends them:
// - With IJOB 1, 2 or 4 and the least LWORK, 2·M·(N−M) (or 4N + 16 in the real precisions, where that is
//   more), which is also what the query answers, the solve for the projections PL and PR is handed the
//   tail of WORK past the two copies of the right-hand sides, which is empty. That solve needs no
//   workspace, but asks for one element, stores its answer there, one past the caller's WORK, and refuses
//   the length 0. It gets an element of its own instead.
// - The complex drivers with IJOB 3 or 5 estimate Difl from solves of the Sylvester equations A22·R −
//   L·A11 = C, B22·R − L·B11 = F, whose transposed solve is given B11 and B22 the wrong way round. That
//   solve then works with the leading block of B in place of B22, and with a block that starts at
//   B(M+1,M+1) and has M rows and columns in place of B11, which reaches past B whenever M > N/2. B22 and
//   B11 are put back in their places, as the real drivers pass them.
// xGGESX calls xTGSEN, and so this one. The real xGGESX keeps its first 2N elements of WORK for the
// balancing factors, and hands xTGSEN the rest: at the least LWORK that it states, max(8N, 6N + 16,
// 2·SDIM·(N−SDIM)), that rest is short of xTGSEN's least once 2·SDIM·(N−SDIM) > 6N, and xTGSEN refuses it
// with a report that ends the program. Its copy calls the function below instead, which gives xTGSEN the
// WORK that its query asks for from memory of its own where the rest is shorter, and reports LWORK as
// before where there is no memory.
// A pencil that holds an Inf or a NaN is refused at xGGESX's door, as the dense drivers refuse their data
// (lapack/finite.h): INFO -7 for A and -9 for B, with SDIM = 0. Every other bit is the reference's.
#include "f77/generalised_eigen.h"
#include "frame/workspace.h"
#include "lapack/eigen/entries.h"
#include "lapack/finite.h"
#include "lapack/precision.h"

extern "C" {
decltype(vorn::f77::stgsen_) tgsen_reference_stgsen;
decltype(vorn::f77::dtgsen_) tgsen_reference_dtgsen;
decltype(vorn::f77::ctgsen_) tgsen_reference_ctgsen;
decltype(vorn::f77::ztgsen_) tgsen_reference_ztgsen;
decltype(vorn::f77::sggesx_) ggesx_reference_sggesx;
decltype(vorn::f77::dggesx_) ggesx_reference_dggesx;
}

namespace vorn::lapack {
namespace {

/// xTGSYL, given an element of workspace where the tail of xTGSEN's WORK is empty, and in the complex
/// precisions with D and E swapped back where the transposed Difl solve gives them the wrong way round:
/// there A lies N rows and columns down the diagonal from B, while D lies N rows and columns up from E. D
/// then takes the place that A holds, and E that of B.
template <Scalar T>
void solve_sylvester(const char* trans, const Index* ijob, const Index* m, const Index* n, const T* a,
                     const Index* lda, const T* b, const Index* ldb, T* c, const Index* ldc, const T* d,
                     const Index* ldd, const T* e, const Index* lde, T* f, const Index* ldf, RealOf<T>* scale,
                     RealOf<T>* dif, T* work, const Index* lwork, Index* iwork, Index* info) {
  const Index order = max(*n, Index{0});
  if (is_complex<T> && b + order * (*lda + 1) == a && e == d + order * (*ldd + 1) && *ldd == *lde)
    std::swap(d, e);
  T own[1];
  const bool empty = *lwork == 0;
  f77::tgsyl(*trans, *ijob, *m, *n, a, *lda, b, *ldb, c, *ldc, d, *ldd, e, *lde, f, *ldf, *scale, *dif,
             empty ? own : work, empty ? 1 : *lwork, iwork, *info);
}

/// xTGSEN as the real xGGESX calls it, with WORK enough.
template <Real T>
void reorder_for_ggesx(const Index* ijob, const Index* wantq, const Index* wantz, const Index* select,
                       const Index* n, T* a, const Index* lda, T* b, const Index* ldb, T* alphar, T* alphai,
                       T* beta, T* q, const Index* ldq, T* z, const Index* ldz, Index* m, T* pl, T* pr,
                       T* dif, T* work, const Index* lwork, Index* iwork, const Index* liwork, Index* info) {
  auto tgsen = [&](T* work, Index lwork, Index* iwork, Index liwork) {
    entry::real_tgsen(*ijob, *wantq != 0, *wantz != 0, select, *n, a, *lda, b, *ldb, alphar, alphai, beta, q,
                      *ldq, z, *ldz, *m, *pl, *pr, dif, work, lwork, iwork, liwork, *info);
  };
  T least = 0;
  Index iwork_least = 0;
  tgsen(&least, work_query, &iwork_least, work_query);
  Workspace<T> own;
  if (*info == 0 && *lwork < Index(least) && own.reserve(Index(least)))
    return tgsen(own.data(), Index(least), iwork, *liwork);
  tgsen(work, *lwork, iwork, *liwork);
}

}  // namespace

template <Real T>
void entry::real_tgsen(Index ijob, bool wantq, bool wantz, const Index* select, Index n, T* a, Index lda,
                       T* b, Index ldb, T* alphar, T* alphai, T* beta, T* q, Index ldq, T* z, Index ldz,
                       Index& m, T& pl, T& pr, T* dif, T* work, Index lwork, Index* iwork, Index liwork,
                       Index& info) {
  const Index want_q = wantq, want_z = wantz;
  in_precision<T>(tgsen_reference_stgsen, tgsen_reference_dtgsen, tgsen_reference_stgsen,
                  tgsen_reference_dtgsen)(&ijob, &want_q, &want_z, select, &n, a, &lda, b, &ldb, alphar,
                                          alphai, beta, q, &ldq, z, &ldz, &m, &pl, &pr, dif, work, &lwork,
                                          iwork, &liwork, &info);
}

template <Scalar T>
void entry::complex_tgsen(Index ijob, bool wantq, bool wantz, const Index* select, Index n, T* a, Index lda,
                          T* b, Index ldb, T* alpha, T* beta, T* q, Index ldq, T* z, Index ldz, Index& m,
                          RealOf<T>& pl, RealOf<T>& pr, RealOf<T>* dif, T* work, Index lwork, Index* iwork,
                          Index liwork, Index& info) {
  const Index want_q = wantq, want_z = wantz;
  in_precision<T>(tgsen_reference_ctgsen, tgsen_reference_ztgsen, tgsen_reference_ctgsen,
                  tgsen_reference_ztgsen)(&ijob, &want_q, &want_z, select, &n, a, &lda, b, &ldb, alpha, beta,
                                          q, &ldq, z, &ldz, &m, &pl, &pr, dif, work, &lwork, iwork, &liwork,
                                          &info);
}

template <Real T>
void entry::real_ggesx(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*, const T*),
                       char sense, Index n, T* a, Index lda, T* b, Index ldb, Index& sdim, T* alphar,
                       T* alphai, T* beta, T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* rconde, T* rcondv,
                       T* work, Index lwork, Index* iwork, Index liwork, Index* bwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    in_precision<T>(ggesx_reference_sggesx, ggesx_reference_dggesx, ggesx_reference_sggesx,
                    ggesx_reference_dggesx)(&jobvsl, &jobvsr, &sort, selctg, &sense, &n, data ? data : a,
                                            &lda, second ? second : b, &ldb, &sdim, alphar, alphai, beta, vsl,
                                            &ldvsl, vsr, &ldvsr, rconde, rcondv, work, &lwork, iwork, &liwork,
                                            bwork, &info, 1, 1, 1, 1);
  };
  after_checks(info, {lwork, liwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -7);
    if (bad != 0) refuse_counted<T>(info, sdim, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

VORN_INSTANTIATE_REAL(entry::real_tgsen);
VORN_INSTANTIATE_REAL(entry::real_ggesx);
VORN_INSTANTIATE_COMPLEX(entry::complex_tgsen);

// What the drivers' copies call.
extern "C" {
void ggesx_stgsen(const Index* ijob, const Index* wantq, const Index* wantz, const Index* select,
                  const Index* n, float* a, const Index* lda, float* b, const Index* ldb, float* alphar,
                  float* alphai, float* beta, float* q, const Index* ldq, float* z, const Index* ldz,
                  Index* m, float* pl, float* pr, float* dif, float* work, const Index* lwork, Index* iwork,
                  const Index* liwork, Index* info) {
  reorder_for_ggesx(ijob, wantq, wantz, select, n, a, lda, b, ldb, alphar, alphai, beta, q, ldq, z, ldz, m,
                    pl, pr, dif, work, lwork, iwork, liwork, info);
}
void ggesx_dtgsen(const Index* ijob, const Index* wantq, const Index* wantz, const Index* select,
                  const Index* n, double* a, const Index* lda, double* b, const Index* ldb, double* alphar,
                  double* alphai, double* beta, double* q, const Index* ldq, double* z, const Index* ldz,
                  Index* m, double* pl, double* pr, double* dif, double* work, const Index* lwork,
                  Index* iwork, const Index* liwork, Index* info) {
  reorder_for_ggesx(ijob, wantq, wantz, select, n, a, lda, b, ldb, alphar, alphai, beta, q, ldq, z, ldz, m,
                    pl, pr, dif, work, lwork, iwork, liwork, info);
}
void tgsen_stgsyl(const char* trans, const Index* ijob, const Index* m, const Index* n, const float* a,
                  const Index* lda, const float* b, const Index* ldb, float* c, const Index* ldc,
                  const float* d, const Index* ldd, const float* e, const Index* lde, float* f,
                  const Index* ldf, float* scale, float* dif, float* work, const Index* lwork, Index* iwork,
                  Index* info, std::size_t) {
  solve_sylvester(trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work, lwork,
                  iwork, info);
}
void tgsen_dtgsyl(const char* trans, const Index* ijob, const Index* m, const Index* n, const double* a,
                  const Index* lda, const double* b, const Index* ldb, double* c, const Index* ldc,
                  const double* d, const Index* ldd, const double* e, const Index* lde, double* f,
                  const Index* ldf, double* scale, double* dif, double* work, const Index* lwork,
                  Index* iwork, Index* info, std::size_t) {
  solve_sylvester(trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work, lwork,
                  iwork, info);
}
void tgsen_ctgsyl(const char* trans, const Index* ijob, const Index* m, const Index* n, const Complex32* a,
                  const Index* lda, const Complex32* b, const Index* ldb, Complex32* c, const Index* ldc,
                  const Complex32* d, const Index* ldd, const Complex32* e, const Index* lde, Complex32* f,
                  const Index* ldf, float* scale, float* dif, Complex32* work, const Index* lwork,
                  Index* iwork, Index* info, std::size_t) {
  solve_sylvester(trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work, lwork,
                  iwork, info);
}
void tgsen_ztgsyl(const char* trans, const Index* ijob, const Index* m, const Index* n, const Complex64* a,
                  const Index* lda, const Complex64* b, const Index* ldb, Complex64* c, const Index* ldc,
                  const Complex64* d, const Index* ldd, const Complex64* e, const Index* lde, Complex64* f,
                  const Index* ldf, double* scale, double* dif, Complex64* work, const Index* lwork,
                  Index* iwork, Index* info, std::size_t) {
  solve_sylvester(trans, ijob, m, n, a, lda, b, ldb, c, ldc, d, ldd, e, lde, f, ldf, scale, dif, work, lwork,
                  iwork, info);
}
}

}  // namespace vorn::lapack
