// The eigenvalue and singular value routines against the reference's, which run on the rest of this library.
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "f77/tridiagonal_eigen.h"
#include "twins.h"

namespace vorn::bench {

// The copies of the two drivers call the copies of DSTEQR and DBDSQR.
extern "C" decltype(f77::dsyev_) reference_dsyev_;
extern "C" decltype(f77::dgesvd_) reference_dgesvd_;
extern "C" decltype(f77::dsteqr_) reference_dsteqr_;
extern "C" decltype(f77::dbdsqr_) reference_dbdsqr_;
extern "C" decltype(f77::dsbtrd_) reference_dsbtrd_;

namespace {

constexpr Index n = 1000, lwork = 3 * n * n, none = 0;

/// Random arrays, which every run gets afresh. A, U and VT are of order n.
struct Arguments {
  double *a, *u, *vt, *d, *e, *work;
  Index* info;
};

/// The targets on one thread and on eight.
struct Targets {
  std::optional<double> alone, shared;
};

template <class Routine>
void add_case(const std::string& name, Routine* ours, Routine* copy, Targets targets,
              void (*call)(Exactly<Routine>*, Arguments)) {
  auto job = [=](bool reference) {
    constexpr Index size = 3 * n * n + 2 * n;
    return overwriting(
        calls(1), random_array<double>(size), size, [=, work = zeros<double>(lwork)](double* a) {
          double* d = a + 3 * n * n;
          Index info;
          call(reference ? copy : ours, {a, a + n * n, a + 2 * n * n, d, d + n, work.get(), &info});
        });
  };
  against_reference(name + "/1000", 1, job, targets.alone);
  against_reference(name + "/1000", 8, job, targets.shared);
}

const Cases cases([] {
  constexpr Targets targets{2, 6}, no_targets{};
  add_case("dsyev", f77::dsyev_, reference_dsyev_, targets,
           [](auto* syev, Arguments x) { syev("V", "L", &n, x.a, &n, x.d, x.work, &lwork, x.info, 1, 1); });
  add_case("dgesvd", f77::dgesvd_, reference_dgesvd_, targets, [](auto* gesvd, Arguments x) {
    gesvd("A", "A", &n, &n, x.a, &n, x.d, x.u, &n, x.vt, &n, x.work, &lwork, x.info, 1, 1);
  });
  add_case("dsteqr", f77::dsteqr_, reference_dsteqr_, no_targets,
           [](auto* steqr, Arguments x) { steqr("V", &n, x.d, x.e, x.a, &n, x.work, x.info, 1); });
  add_case("dbdsqr", f77::dbdsqr_, reference_dbdsqr_, no_targets, [](auto* bdsqr, Arguments x) {
    bdsqr("U", &n, &n, &n, &none, x.d, x.e, x.vt, &n, x.u, &n, x.a, &n, x.work, x.info, 1);
  });
  add_case("dsbtrd/kd20", f77::dsbtrd_, reference_dsbtrd_, no_targets, [](auto* sbtrd, Arguments x) {
    const Index kd = 20, ldab = kd + 1;
    sbtrd("U", "L", &n, &kd, x.a, &ldab, x.d, x.e, x.u, &n, x.work, x.info, 1, 1);
  });
});

}  // namespace
}  // namespace vorn::bench
