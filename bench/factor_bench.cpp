// LU and Cholesky: large ones against the matrix multiply, and small ones against the reference routines.
#include <numeric>

#include "f77/definite.h"
#include "f77/general.h"
#include "gemm.h"
#include "twins.h"

namespace vorn::bench {

// Times LU, Cholesky and band LU factorizations and the solves that use their factors. Each job
// shares one Problem among its closures, holding the matrix, pivots and info. A factorization
// overwrites the matrix, so it is copied back, untimed, before every run. A solve factors once
// while the job is made, then only its right-hand sides are restored. The `reference` flag picks
// the twin to be timed, but solves take their factors from this library either way.
VORN_TWINS(getrf)
VORN_TWINS(getrs)
VORN_TWINS(potrf)
VORN_TWINS(potrs)
VORN_TWINS(gbtrf)
VORN_TWINS(gbtrs)

namespace {

/// A random square array, restored before each run; a band lies in it with the same leading dimension.
template <Scalar T>
struct Problem {
  // Band LU needs 2 * kd + kd + 1 rows, fill-in included, and n + 1 covers them: for n = 32, kd is
  // 8 and 25 of the 33 rows are used.
  Index n, ld = n + 1, kd = n / 4, info = 0;
  Array<T> given = random_array<T>(ld * n), a = zeros<T>(ld * n);
  std::vector<Index> ipiv = std::vector<Index>(n);

  Problem(Index order, bool definite) : n(order) {
    // Off the diagonal each part lies in (-1, 1), so the moduli in a row sum to less than 2n even
    // for complex T. This dominant diagonal makes the matrix positive definite, whichever triangle
    // is read.
    for (Index j = 0; definite && j < n; ++j) given[j + j * ld] = T(2 * n);
    std::iota(ipiv.begin(), ipiv.end(), 1);
    reset();
  }
  // Pivots and info need no restoring, since the factorizations only write them.
  void reset() { std::copy_n(given.get(), ld * n, a.get()); }
};

// `share_of_a_product` is the routine's multiply-adds over n cubed, which puts its rate on the
// scale of the product's. At n = 3000 LU's third counts 9e9 multiply-adds, against 27e9 for the
// product.
template <Scalar T>
Job factor_job(Index n, bool definite, double share_of_a_product, auto factor) {
  auto p = std::make_shared<Problem<T>>(n, definite);
  return {multiply_adds<T>(share_of_a_product * double(n * n * n)), [=] { factor(*p); }, [p] { p->reset(); }};
}

template <Scalar T>
Job getrf_job(Index n, bool reference) {
  return factor_job<T>(n, false, 1.0 / 3, [getrf = twins::getrf<T>(reference)](Problem<T>& p) {
    getrf(&p.n, &p.n, p.a.get(), &p.ld, p.ipiv.data(), &p.info);
  });
}

template <Scalar T>
Job potrf_job(char uplo, Index n, bool reference) {
  return factor_job<T>(n, true, 1.0 / 6, [uplo, potrf = twins::potrf<T>(reference)](Problem<T>& p) {
    // The trailing 1 is the length of `uplo`, which Fortran passes by value after the other
    // arguments.
    potrf(&uplo, &p.n, p.a.get(), &p.ld, &p.info, 1);
  });
}

template <Scalar T>
Job gbtrf_job(Index n, bool reference) {
  // Elimination takes about n * kd * kd multiply-adds, and kd = n / 4 makes that n cubed over 16.
  return factor_job<T>(n, false, 1.0 / 16, [gbtrf = twins::gbtrf<T>(reference)](Problem<T>& p) {
    gbtrf(&p.n, &p.n, &p.kd, &p.kd, p.a.get(), &p.ld, p.ipiv.data(), &p.info);
  });
}

/// `solve(problem, b)` with the factors that `factor` leaves.
template <Scalar T>
Job solve_job(Index n, Index nrhs, bool definite, auto factor, auto solve) {
  auto p = std::make_shared<Problem<T>>(n, definite);
  factor(*p);
  // Two triangular solves take n * n / 2 multiply-adds each for every right-hand side. Seed 2
  // keeps b from repeating the matrix's random sequence.
  return overwriting(multiply_adds<T>(double(n * n * nrhs)), random_array<T>(n * nrhs, 2), n * nrhs,
                     [=](T* b) { solve(*p, b); });
}

template <Scalar T>
Job getrs_job(char trans, Index n, Index nrhs, bool reference) {
  return solve_job<T>(
      n, nrhs, false, [](Problem<T>& p) { f77::getrf(p.n, p.n, p.a.get(), p.ld, p.ipiv.data(), p.info); },
      [=, getrs = twins::getrs<T>(reference)](Problem<T>& p, T* b) {
        getrs(&trans, &n, &nrhs, p.a.get(), &p.ld, p.ipiv.data(), b, &n, &p.info, 1);
      });
}

template <Scalar T>
Job potrs_job(char uplo, Index n, Index nrhs, bool reference) {
  return solve_job<T>(
      n, nrhs, true, [=](Problem<T>& p) { f77::potrf(uplo, n, p.a.get(), p.ld, p.info); },
      [=, potrs = twins::potrs<T>(reference)](Problem<T>& p, T* b) {
        potrs(&uplo, &n, &nrhs, p.a.get(), &p.ld, b, &n, &p.info, 1);
      });
}

template <Scalar T>
Job gbtrs_job(char trans, Index n, Index nrhs, bool reference) {
  return solve_job<T>(
      n, nrhs, false,
      [](Problem<T>& p) { f77::gbtrf(p.n, p.n, p.kd, p.kd, p.a.get(), p.ld, p.ipiv.data(), p.info); },
      [=, gbtrs = twins::gbtrs<T>(reference)](Problem<T>& p, T* b) {
        gbtrs(&trans, &n, &p.kd, &p.kd, &nrhs, p.a.get(), &p.ld, p.ipiv.data(), b, &n, &p.info, 1);
      });
}

template <Scalar T>
void add_large_cases(int threads, double lu_target, double cholesky_target) {
  constexpr Index n = 3000;
  // Subjects of one name and thread count are measured once, so the LU case and both Cholesky
  // cases share one timing of this product.
  const Subject multiply = gemm<T>(square(n), threads);
  compare({named<T>("getrf/3000"), threads, [] { return getrf_job<T>(n, false); }}, multiply, lu_target);
  for (char uplo : {'U', 'L'})
    compare({named<T>("potrf/") + uplo + "/3000", threads, [=] { return potrf_job<T>(uplo, n, false); }},
            multiply, cholesky_target);
}

template <Scalar T>
void add_small_cases(Index n) {
  const std::string order = "/" + std::to_string(n);
  // A target of 1 asks that eight threads cost nothing against the reference, even at order 4.
  auto add = [](const std::string& name, auto job) { against_reference(named<T>(name), 8, job, 1); };
  add("getrf" + order, [=](bool reference) { return getrf_job<T>(n, reference); });
  add("gbtrf" + order, [=](bool reference) { return gbtrf_job<T>(n, reference); });
  for (char uplo : {'U', 'L'})
    add(std::string("potrf/") + uplo + order,
        [=](bool reference) { return potrf_job<T>(uplo, n, reference); });
  for (Index nrhs : {1, 4}) {
    const std::string size = order + "x" + std::to_string(nrhs);
    add("getrs/N" + size, [=](bool reference) { return getrs_job<T>('N', n, nrhs, reference); });
    add("potrs/U" + size, [=](bool reference) { return potrs_job<T>('U', n, nrhs, reference); });
    for (char trans : {'N', 'C'})
      add(std::string("gbtrs/") + trans + size,
          [=](bool reference) { return gbtrs_job<T>(trans, n, nrhs, reference); });
  }
}

const EveryPrecision cases([]<Scalar T> {
  add_large_cases<T>(1, 0.80, is_complex<T> ? 0.85 : 0.92);
  add_large_cases<T>(8, 0.60, 0.65);
  for (Index n : {4, 32}) add_small_cases<T>(n);
});

}  // namespace
}  // namespace vorn::bench
