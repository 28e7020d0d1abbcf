// The real generalised eigenvalue drivers xGGEV and xGGEVX are the reference's but for one step. After the
// back transformation of VL or VR they scale each eigenvector to a largest part of 1, and take an ALPHAI(j)
// that is neither negative nor 0 for the first of a complex pair, whose columns j and j+1 they scale
// together. A pencil with a NaN or an Inf can leave such an ALPHAI(N), a NaN, and the driver then reads and
// writes a column N+1 that lies past the caller's array. The build links copies of the drivers that call
// the two functions below in place of xGGBAK, which directly precedes each scaling, and of xLASCL, which is
// the first to touch ALPHAI after both. In between, ALPHAI(N) holds 0, so that the last column is scaled
// alone; every other bit is the reference's. A pencil that holds an Inf or a NaN is refused at the door, as
// the dense drivers refuse their data (lapack/finite.h): INFO -4 for A and -6 for B, or -6 and -8 from
// xGGEVX.
#include <optional>
#include <utility>

#include "f77/auxiliary.h"
#include "f77/generalised_eigen.h"
#include "lapack/eigen/entries.h"
#include "lapack/finite.h"
#include "lapack/precision.h"

extern "C" {
decltype(vorn::f77::sggev_) ggev_reference_sggev;
decltype(vorn::f77::dggev_) ggev_reference_dggev;
decltype(vorn::f77::sggevx_) ggev_reference_sggevx;
decltype(vorn::f77::dggevx_) ggev_reference_dggevx;
}

namespace vorn::lapack {
namespace {

/// The ALPHAI of the driver that runs on this thread, and the value of its last element while that holds 0.
template <Real T>
struct LastEigenvalue {
  T* alphai = nullptr;
  Index n = 0;
  std::optional<T> hidden;

  void restore() {
    if (hidden) {
      alphai[n - 1] = *hidden;
      hidden.reset();
    }
  }
};

template <Real T>
thread_local LastEigenvalue<T> last_eigenvalue;

/// Makes the drivers' copies that run while it lives hide ALPHAI(N) when it would open a pair.
template <Real T>
class Driver {
 public:
  Driver(T* alphai, Index n) : outer_(std::exchange(last_eigenvalue<T>, {alphai, n, std::nullopt})) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver() {
    last_eigenvalue<T>.restore();
    last_eigenvalue<T> = outer_;
  }

 private:
  LastEigenvalue<T> outer_;
};

template <Real T>
void back_transform(const char* job, const char* side, const Index* n, const Index* ilo, const Index* ihi,
                    const T* lscale, const T* rscale, const Index* m, T* v, const Index* ldv, Index* info) {
  f77::ggbak(*job, *side, *n, *ilo, *ihi, lscale, rscale, *m, v, *ldv, *info);
  LastEigenvalue<T>& last = last_eigenvalue<T>;
  if (last.alphai == nullptr || last.hidden || last.n < 1) return;
  const T value = last.alphai[last.n - 1];
  // The drivers' own test for the first of a pair.
  if (!(value < 0) && value != 0) {
    last.hidden = value;
    last.alphai[last.n - 1] = 0;
  }
}

template <Real T>
void scale(const char* type, const Index* kl, const Index* ku, const T* cfrom, const T* cto, const Index* m,
           const Index* n, T* a, const Index* lda, Index* info) {
  if (a == last_eigenvalue<T>.alphai) last_eigenvalue<T>.restore();
  f77::lascl(*type, *kl, *ku, *cfrom, *cto, *m, *n, a, *lda, *info);
}

}  // namespace

template <Real T>
void entry::real_ggev(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alphar, T* alphai,
                      T* beta, T* vl, Index ldvl, T* vr, Index ldvr, T* work, Index lwork, Index& info) {
  const Driver<T> driver(alphai, n);
  auto call = [&](Index lwork, T* data, T* second) {
    in_precision<T>(ggev_reference_sggev, ggev_reference_dggev, ggev_reference_sggev, ggev_reference_dggev)(
        &jobvl, &jobvr, &n, data ? data : a, &lda, second ? second : b, &ldb, alphar, alphai, beta, vl, &ldvl,
        vr, &ldvr, work, &lwork, &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -4);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

template <Real T>
void entry::real_ggevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* b,
                       Index ldb, T* alphar, T* alphai, T* beta, T* vl, Index ldvl, T* vr, Index ldvr,
                       Index& ilo, Index& ihi, T* lscale, T* rscale, T& abnrm, T& bbnrm, T* rconde, T* rcondv,
                       T* work, Index lwork, Index* iwork, Index* bwork, Index& info) {
  const Driver<T> driver(alphai, n);
  auto call = [&](Index lwork, T* data, T* second) {
    in_precision<T>(ggev_reference_sggevx, ggev_reference_dggevx, ggev_reference_sggevx,
                    ggev_reference_dggevx)(&balanc, &jobvl, &jobvr, &sense, &n, data ? data : a, &lda,
                                           second ? second : b, &ldb, alphar, alphai, beta, vl, &ldvl, vr,
                                           &ldvr, &ilo, &ihi, lscale, rscale, &abnrm, &bbnrm, rconde, rcondv,
                                           work, &lwork, iwork, bwork, &info, 1, 1, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -6);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

VORN_INSTANTIATE_REAL(entry::real_ggev);
VORN_INSTANTIATE_REAL(entry::real_ggevx);

// What the drivers' copies call.
extern "C" {
void ggev_sggbak(const char* job, const char* side, const Index* n, const Index* ilo, const Index* ihi,
                 const float* lscale, const float* rscale, const Index* m, float* v, const Index* ldv,
                 Index* info, std::size_t, std::size_t) {
  back_transform(job, side, n, ilo, ihi, lscale, rscale, m, v, ldv, info);
}
void ggev_dggbak(const char* job, const char* side, const Index* n, const Index* ilo, const Index* ihi,
                 const double* lscale, const double* rscale, const Index* m, double* v, const Index* ldv,
                 Index* info, std::size_t, std::size_t) {
  back_transform(job, side, n, ilo, ihi, lscale, rscale, m, v, ldv, info);
}
void ggev_slascl(const char* type, const Index* kl, const Index* ku, const float* cfrom, const float* cto,
                 const Index* m, const Index* n, float* a, const Index* lda, Index* info, std::size_t) {
  scale(type, kl, ku, cfrom, cto, m, n, a, lda, info);
}
void ggev_dlascl(const char* type, const Index* kl, const Index* ku, const double* cfrom, const double* cto,
                 const Index* m, const Index* n, double* a, const Index* lda, Index* info, std::size_t) {
  scale(type, kl, ku, cfrom, cto, m, n, a, lda, info);
}
}

}  // namespace vorn::lapack
