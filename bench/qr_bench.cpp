// The QR factorisation, against the multiply that it stands on.
#include "f77/orthogonal.h"
#include "gemm.h"

namespace vorn::bench {
namespace {

constexpr Index n = 3000;

template <Scalar T>
Job geqrf_job() {
  Array<T> given = random_array<T>(n * n), tau = zeros<T>(n);
  auto geqrf = [=](T* a, T* work, Index lwork) {
    Index info = 0;
    f77::geqrf(n, n, a, n, tau.get(), work, lwork, info);
  };
  T answer;
  // A length of -1 is LAPACK's workspace query: it factorises nothing and puts the advised length
  // in the first element of `work`, here `answer`.
  geqrf(given.get(), &answer, -1);
  auto lwork = Index(real(answer));
  // The workspace is allocated once, when the closure is made, so its allocation stays outside the
  // calls.
  return overwriting(multiply_adds<T>(2.0 / 3 * n * n * n), given, n * n,
                     [=, work = zeros<T>(lwork)](T* a) { geqrf(a, work.get(), lwork); });
}

const EveryPrecision cases([]<Scalar T> {
  for (auto [threads, target] : {std::pair{1, 0.65}, {8, 0.45}})
    compare({named<T>("geqrf/3000"), threads, geqrf_job<T>}, gemm<T>(square(n), threads), target);
});

}  // namespace
}  // namespace vorn::bench
