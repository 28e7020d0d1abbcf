// The band and packed solves against a loop over the reference xTBSV or xTPSV.
#include "f77/blas2.h"
#include "f77/triangular.h"
#include "harness.h"

namespace vorn::bench {
namespace {

constexpr Index n = 1000;

/// An upper triangle of `kd` off-diagonals; packed if kd is n.
template <Scalar T>
Job solve_job(char trans, Index kd, Index nrhs, bool by_columns) {
  const bool packed = kd == n;
  const Index ld = kd + 1;
  Array<T> a = random_array<T>(ld * n), b = random_array<T>(n * nrhs, 2), x = zeros<T>(n * nrhs);
  for (Index j = 0; j < n; ++j) a[packed ? j * (j + 3) / 2 : kd + j * ld] = T(ld);
  auto at_once = [=] {
    Index info;
    packed ? f77::tptrs('U', trans, 'N', n, nrhs, a.get(), x.get(), n, info)
           : f77::tbtrs('U', trans, 'N', n, kd, nrhs, a.get(), ld, x.get(), n, info);
  };
  auto in_a_loop = [=] {
    for (Index j = 0; j < nrhs; ++j)
      packed ? f77::tpsv('U', trans, 'N', n, a.get(), &x[j * n], 1)
             : f77::tbsv('U', trans, 'N', n, kd, a.get(), ld, &x[j * n], 1);
  };
  double operations = (is_complex<T> ? 4.0 : 1.0) * (packed ? n : 2 * kd + 1) * n * nrhs;
  return {operations, [=] { by_columns ? in_a_loop() : at_once(); },
          [=] { std::copy_n(b.get(), n * nrhs, x.get()); }};
}

template <Scalar T>
void add_cases() {
  constexpr Index nrhs = 64;
  for (Index kd : {Index{8}, Index{64}, n})
    for (char trans : {'N', 'C'}) {
      std::string layout = kd == n ? "tp" : "tb";
      std::string shape = std::string("/") + trans + (kd == n ? "" : "/kd" + std::to_string(kd)) + "/1000x64";
      compare({named<T>(layout + "trs") + shape, 1, [=] { return solve_job<T>(trans, kd, nrhs, false); }},
              {named<T>(layout + "sv") + shape, 1, [=] { return solve_job<T>(trans, kd, nrhs, true); }}, 2);
    }
}

const Cases cases([] {
  add_cases<float>();
  add_cases<double>();
  add_cases<Complex32>();
  add_cases<Complex64>();
});

}  // namespace
}  // namespace vorn::bench
