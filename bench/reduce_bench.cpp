// The bidiagonal and tridiagonal reductions against the reference's, which run on this library's BLAS.
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "harness.h"

namespace vorn::bench {

extern "C" {
decltype(f77::dgebrd_) reference_dgebrd_;
decltype(f77::zgebrd_) reference_zgebrd_;
decltype(f77::ssytrd_) reference_ssytrd_;
decltype(f77::dsytrd_) reference_dsytrd_;
decltype(f77::chetrd_) reference_chetrd_;
}

namespace {

constexpr Index n = 1000, lwork = 64 * n;

/// `reduce(a, diagonals, taus, work, info)` on a random matrix of order n.
template <Scalar T>
Job reduction_job(auto reduce) {
  Array<T> given = random_array<T>(n * n), a = zeros<T>(n * n), taus = zeros<T>(2 * n),
           work = zeros<T>(lwork);
  Array<RealOf<T>> diagonals = zeros<RealOf<T>>(2 * n);
  auto run = [=] {
    Index info;
    reduce(a.get(), diagonals.get(), taus.get(), work.get(), &info);
  };
  return {1, run, [=] { std::copy_n(given.get(), n * n, a.get()); }};
}

template <Scalar T>
auto gebrd_job(auto* gebrd) {
  return [=] {
    return reduction_job<T>([=](T* a, RealOf<T>* d, T* tau, T* work, Index* info) {
      gebrd(&n, &n, a, &n, d, d + n, tau, tau + n, work, &lwork, info);
    });
  };
}

template <Scalar T>
auto sytrd_job(auto* sytrd) {
  return [=] {
    return reduction_job<T>([=](T* a, RealOf<T>* d, T* tau, T* work, Index* info) {
      sytrd("L", &n, a, &n, d, d + n, tau, work, &lwork, info, 1);
    });
  };
}

void add_case(const std::string& routine, auto ours, auto reference, double target_alone,
              double target_shared) {
  const std::string name = routine + "/" + std::to_string(n);
  compare({name, 1, ours}, {"reference_" + name, 1, reference}, target_alone);
  compare({name, 8, ours}, {"reference_" + name, 8, reference}, target_shared);
}

const Cases cases([] {
  add_case("dgebrd", gebrd_job<double>(f77::dgebrd_), gebrd_job<double>(reference_dgebrd_), 0.95, 1.2);
  add_case("zgebrd", gebrd_job<Complex64>(f77::zgebrd_), gebrd_job<Complex64>(reference_zgebrd_), 0.95, 1.2);
  add_case("ssytrd", sytrd_job<float>(f77::ssytrd_), sytrd_job<float>(reference_ssytrd_), 2, 6);
  add_case("dsytrd", sytrd_job<double>(f77::dsytrd_), sytrd_job<double>(reference_dsytrd_), 2, 6);
  add_case("chetrd", sytrd_job<Complex32>(f77::chetrd_), sytrd_job<Complex32>(reference_chetrd_), 2, 6);
});

}  // namespace
}  // namespace vorn::bench
