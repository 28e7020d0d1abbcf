// The QR factorisation, against the multiply that it stands on.
#include "blas/blas.h"
#include "f77/orthogonal.h"
#include "harness.h"

namespace vorn::bench {
namespace {

constexpr Index n = 3000;

template <Scalar T>
constexpr double operations(double cubes) {
  return (is_complex<T> ? 8 : 2) * cubes * double(n * n * n);
}

template <Scalar T>
Job gemm_job() {
  Array<T> a = random_array<T>(n * n), b = random_array<T>(n * n, 2), c = zeros<T>(n * n);
  return {operations<T>(1), [=] {
            blas::gemm<T>(1, Matrix{a.get(), n, n}, Matrix{b.get(), n, n}, 1, {c.get(), n, n});
          }};
}

template <Scalar T>
Job geqrf_job() {
  Array<T> given = random_array<T>(n * n), a = zeros<T>(n * n), tau = zeros<T>(n);
  auto geqrf = [=](T* work, Index lwork) {
    Index info = 0;
    f77::geqrf(n, n, a.get(), n, tau.get(), work, lwork, info);
  };
  T answer;
  geqrf(&answer, -1);
  auto lwork = Index(real(answer));
  return {operations<T>(2.0 / 3), [=, work = zeros<T>(lwork)] { geqrf(work.get(), lwork); },
          [=] { std::copy_n(given.get(), n * n, a.get()); }};
}

template <Scalar T>
void add_cases() {
  for (auto [threads, target] : {std::pair{1, 0.65}, {8, 0.45}})
    compare({named<T>("geqrf/3000"), threads, geqrf_job<T>}, {named<T>("gemm/3000/nn"), threads, gemm_job<T>},
            target);
}

const Cases cases([] {
  add_cases<float>();
  add_cases<double>();
  add_cases<Complex32>();
  add_cases<Complex64>();
});

}  // namespace
}  // namespace vorn::bench
