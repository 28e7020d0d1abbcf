// The bidiagonal and tridiagonal reductions against the reference's.
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "twins.h"

namespace vorn::bench {

VORN_TWINS(gebrd)
VORN_TWINS_NAMED(sytrd, ssytrd, dsytrd, chetrd, zhetrd)

namespace {

// The work array has 64 elements per row, 64,000 here, and its length is passed as it stands, so
// no workspace query comes first.
constexpr Index n = 1000, lwork = 64 * n;

/// `reduce(a, diagonals, taus, work, info)` takes `cubes` times n³ multiply-adds on a random matrix.
template <Scalar T>
Job reduction_job(double cubes, auto reduce) {
  // Both arrays hold two vectors of n end to end, so that one set of buffers serves either
  // reduction.
  Array<T> taus = zeros<T>(2 * n), work = zeros<T>(lwork);
  Array<RealOf<T>> diagonals = zeros<RealOf<T>>(2 * n);
  return overwriting(multiply_adds<T>(cubes * n * n * n), random_array<T>(n * n), n * n, [=](T* a) {
    Index info;
    reduce(a, diagonals.get(), taus.get(), work.get(), &info);
  });
}

template <Scalar T>
Job gebrd_job(bool reference) {
  return reduction_job<T>(4.0 / 3, [=](T* a, RealOf<T>* d, T* tau, T* work, Index* info) {
    // The second halves receive the off-diagonal and the scalars of the right-hand reflectors.
    twins::gebrd<T>(reference)(&n, &n, a, &n, d, d + n, tau, tau + n, work, &lwork, info);
  });
}

template <Scalar T>
Job sytrd_job(bool reference) {
  // Half of gebrd's count: at n = 1000 about 0.67e9 multiply-adds against 1.33e9.
  return reduction_job<T>(2.0 / 3, [=](T* a, RealOf<T>* d, T* tau, T* work, Index* info) {
    // One set of reflectors suffices here, so the second half of the taus stays untouched. The
    // last 1 is the length of "L".
    twins::sytrd<T>(reference)("L", &n, a, &n, d, d + n, tau, work, &lwork, info, 1);
  });
}

const Cases cases([] {
  for (int threads : {1, 8}) {
    against_reference("dgebrd/1000", threads, gebrd_job<double>, no_target);
    against_reference("zgebrd/1000", threads, gebrd_job<Complex64>, no_target);
    against_reference("ssytrd/L/1000", threads, sytrd_job<float>, no_target);
    against_reference("dsytrd/L/1000", threads, sytrd_job<double>, no_target);
    against_reference("chetrd/L/1000", threads, sytrd_job<Complex32>, no_target);
  }
});

}  // namespace
}  // namespace vorn::bench
