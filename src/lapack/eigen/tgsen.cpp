// The complex xTGSEN is the reference's but for one call. With IJOB 3 or 5 it estimates Difl from solves of
// the Sylvester equations A22·R − L·A11 = C, B22·R − L·B11 = F, whose transposed solve is given B11 and B22
// the wrong way round. That solve then works with the leading block of B in place of B22, and with a block
// that starts at B(M+1,M+1) and has M rows and columns in place of B11, which reaches past B whenever M >
// N/2. The build links copies of the drivers that call the function below in place of xTGSYL, which puts B22
// and B11 back in their places, as the real drivers pass them. Every other bit is the reference's.
#include "f77/generalised_eigen.h"
#include "lapack/eigen/entries.h"

extern "C" {
decltype(vorn::f77::ctgsen_) tgsen_reference_ctgsen;
decltype(vorn::f77::ztgsen_) tgsen_reference_ztgsen;
}

namespace vorn::lapack {
namespace {

/// xTGSYL, with D and E swapped back where the transposed Difl solve gives them the wrong way round: there
/// A lies N rows and columns down the diagonal from B, while D lies N rows and columns up from E. D then
/// takes the place that A holds, and E that of B.
template <Scalar T>
void solve_sylvester(const char* trans, const Index* ijob, const Index* m, const Index* n, const T* a,
                     const Index* lda, const T* b, const Index* ldb, T* c, const Index* ldc, const T* d,
                     const Index* ldd, const T* e, const Index* lde, T* f, const Index* ldf, RealOf<T>* scale,
                     RealOf<T>* dif, T* work, const Index* lwork, Index* iwork, Index* info) {
  const Index order = max(*n, Index{0});
  if (b + order * (*lda + 1) == a && e == d + order * (*ldd + 1) && *ldd == *lde) std::swap(d, e);
  f77::tgsyl(*trans, *ijob, *m, *n, a, *lda, b, *ldb, c, *ldc, d, *ldd, e, *lde, f, *ldf, *scale, *dif, work,
             *lwork, iwork, *info);
}

}  // namespace

template <Scalar T>
void entry::complex_tgsen(Index ijob, bool wantq, bool wantz, const Index* select, Index n, T* a, Index lda,
                          T* b, Index ldb, T* alpha, T* beta, T* q, Index ldq, T* z, Index ldz, Index& m,
                          RealOf<T>& pl, RealOf<T>& pr, RealOf<T>* dif, T* work, Index lwork, Index* iwork,
                          Index liwork, Index& info) {
  const Index want_q = wantq, want_z = wantz;
  auto call = [&](auto reference) {
    reference(&ijob, &want_q, &want_z, select, &n, a, &lda, b, &ldb, alpha, beta, q, &ldq, z, &ldz, &m, &pl,
              &pr, dif, work, &lwork, iwork, &liwork, &info);
  };
  if constexpr (is_single<T>)
    call(tgsen_reference_ctgsen);
  else
    call(tgsen_reference_ztgsen);
}

VORN_INSTANTIATE_COMPLEX(entry::complex_tgsen);

// What the drivers' copies call.
extern "C" {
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
