// The triangular-pentagonal block reflector xTPRFB is the reference's but for one leading dimension. Applied
// from the left with its reflectors forward in rows, its first triangular product takes WORK with LDB, which
// every other step gives LDWORK: with an LDB larger than LDWORK the product lands where the next steps do
// not look, and past WORK's K·N elements. The C entry, which supplies the least LDWORK, gave wrong results
// and wrote past its workspace. The reference's copy calls the function below in place of xTRMM, which
// gives every product on WORK the leading dimension LDWORK. Every other bit is the reference's.
#include "f77/blas3.h"
#include "f77/orthogonal.h"
#include "frame/scoped.h"
#include "lapack/precision.h"
#include "lapack/qr/entries.h"

extern "C" {
decltype(vorn::f77::stprfb_) tprfb_reference_stprfb;
decltype(vorn::f77::dtprfb_) tprfb_reference_dtprfb;
decltype(vorn::f77::ctprfb_) tprfb_reference_ctprfb;
decltype(vorn::f77::ztprfb_) tprfb_reference_ztprfb;
}

namespace vorn::lapack {
namespace {

/// The WORK of the xTPRFB that runs on this thread, and its leading dimension.
struct WorkLayout {
  const void* work = nullptr;
  Index ldwork = 0;
};

thread_local WorkLayout workspace;

template <Scalar T>
void product(const char* side, const char* uplo, const char* transa, const char* diag, const Index* m,
             const Index* n, const T* alpha, const T* a, const Index* lda, T* b, const Index* ldb) {
  const Index leading = b == workspace.work ? workspace.ldwork : *ldb;
  f77::trmm(*side, *uplo, *transa, *diag, *m, *n, *alpha, a, *lda, b, leading);
}

}  // namespace

template <Scalar T>
void entry::tprfb(char side, char trans, char direct, char storev, Index m, Index n, Index k, Index l,
                  const T* v, Index ldv, const T* t, Index ldt, T* a, Index lda, T* b, Index ldb, T* work,
                  Index ldwork) {
  const Scoped<WorkLayout> layout(workspace, {work, ldwork});
  in_precision<T>(tprfb_reference_stprfb, tprfb_reference_dtprfb, tprfb_reference_ctprfb,
                  tprfb_reference_ztprfb)(&side, &trans, &direct, &storev, &m, &n, &k, &l, v, &ldv, t, &ldt,
                                          a, &lda, b, &ldb, work, &ldwork, 1, 1, 1, 1);
}

VORN_INSTANTIATE(entry::tprfb);

// What the copies call.
extern "C" {
void tprfb_strmm(const char* side, const char* uplo, const char* transa, const char* diag, const Index* m,
                 const Index* n, const float* alpha, const float* a, const Index* lda, float* b,
                 const Index* ldb, std::size_t, std::size_t, std::size_t, std::size_t) {
  product(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
void tprfb_dtrmm(const char* side, const char* uplo, const char* transa, const char* diag, const Index* m,
                 const Index* n, const double* alpha, const double* a, const Index* lda, double* b,
                 const Index* ldb, std::size_t, std::size_t, std::size_t, std::size_t) {
  product(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
void tprfb_ctrmm(const char* side, const char* uplo, const char* transa, const char* diag, const Index* m,
                 const Index* n, const Complex32* alpha, const Complex32* a, const Index* lda, Complex32* b,
                 const Index* ldb, std::size_t, std::size_t, std::size_t, std::size_t) {
  product(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
void tprfb_ztrmm(const char* side, const char* uplo, const char* transa, const char* diag, const Index* m,
                 const Index* n, const Complex64* alpha, const Complex64* a, const Index* lda, Complex64* b,
                 const Index* ldb, std::size_t, std::size_t, std::size_t, std::size_t) {
  product(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}
}

}  // namespace vorn::lapack
