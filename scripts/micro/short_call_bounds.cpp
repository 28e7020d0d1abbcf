// What bounds DNRM2 at short lengths: the reference routine, which the library exports as it is, keeps three
// scaled sums and tests every element against two thresholds one at a time. It loads one build and prints
// cycles a call, the best over the rounds, against a plain sum of squares of the same vector in one chain,
// and against the same sum in four chains, as a vectorised norm would keep it.
//
//     cmake --build build --target vorn script_short_call_bounds
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/short_call_bounds build/libvorn.so
#include <cstdint>
#include <cstdio>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;

/// Kept from the optimiser: the loops below are what they time, not what it would make of them.
template <class T>
void keep(T& x) {
  asm volatile("" : "+m"(x));
}

[[gnu::noinline]] double one_chain(Int n, const double* x) {
  double sum = 0;
  for (Int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

[[gnu::noinline]] double four_chains(Int n, const double* x) {
  double s[4] = {};
  Int i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) s[k] += x[i + k] * x[i + k];
  for (; i < n; ++i) s[0] += x[i] * x[i];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so\n", argv[0]), 2;
  Library library{dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)};
  if (!library.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  auto nrm2 = library.find<double(const Int*, const double*, const Int*)>("dnrm2_");
  const double cycle = cycle_seconds();
  constexpr long calls = 20000;
  const Int one = 1;

  std::printf("%5s %12s %12s %12s\n", "n", "DNRM2", "one chain", "four chains");
  for (Int n : {4, 8, 16, 32, 64, 128, 256}) {
    std::vector<double> x(n);
    for (Int i = 0; i < n; ++i) x[i] = 0.5 + 0.001 * double(i);
    double sum = 0;
    auto cycles = [&](auto body) {
      return cycles_per_call(
          [&] {
            sum = body();
            keep(sum);
          },
          calls, cycle);
    };
    std::printf("%5ld %12.1f %12.1f %12.1f\n", long(n), cycles([&] { return nrm2(&n, x.data(), &one); }),
                cycles([&] { return one_chain(n, x.data()); }),
                cycles([&] { return four_chains(n, x.data()); }));
  }

  return 0;
}
