// What bounds xNRM2: its three scaled sums are each added in the order of the elements, so that a vector of
// numbers in the middle range costs one chain of additions, each waiting for the last, but where the sum
// stays in one binade a block of squares can be added at once with the same bits. It loads one build, and
// another library if given, and prints cycles a call of DNRM2 and SNRM2, the best over the rounds, on
// numbers in [-1, 1] ("from 0": the sum crosses a binade each time it doubles, and each crossing goes in
// order) and on the same numbers after a first of 64 ("one binade": the sum never crosses), against a plain
// sum of squares of the vector in one chain, the same sum in four chains, as a norm free to add in any order
// would keep it (in double precision for SNRM2, whose single-precision squares it holds exactly), and the
// other library's call on the first vector.
//
//     cmake --build build --target vorn script_short_call_bounds
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/short_call_bounds build/libvorn.so [OTHER.so]
#include <cstdint>
#include <cstdio>
#include <random>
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

template <class R>
[[gnu::noinline]] R one_chain(Int n, const R* x) {
  R sum = 0;
  for (Int i = 0; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

template <class R>
[[gnu::noinline]] double four_chains(Int n, const R* x) {
  double s[4] = {};
  Int i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) s[k] += double(x[i + k]) * double(x[i + k]);
  for (; i < n; ++i) s[0] += double(x[i]) * double(x[i]);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

template <class R>
void print_bounds(const Library& library, const Library* other, const char* name, double cycle) {
  using Norm = R(const Int*, const R*, const Int*);
  auto nrm2 = library.find<Norm>(name);
  Norm* other_nrm2 = other ? other->find<Norm>(name) : nullptr;
  constexpr long calls = 20000;
  const Int one = 1;
  std::printf("%5s %12s %12s %12s %12s %12s\n", "n", name, "one binade", "one chain", "four chains", "other");
  for (Int n : {4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096}) {
    std::mt19937_64 engine(1);
    std::uniform_real_distribution<double> uniform(-1, 1);
    std::vector<R> x(n), y(n);
    for (Int i = 0; i < n; ++i) x[i] = y[i] = R(uniform(engine));
    y[0] = 64;
    double sum = 0;
    auto cycles = [&](auto body) {
      return cycles_per_call(
          [&] {
            sum = double(body());
            keep(sum);
          },
          calls, cycle);
    };
    std::printf(
        "%5ld %12.1f %12.1f %12.1f %12.1f %12.1f\n", long(n),
        cycles([&] { return nrm2(&n, x.data(), &one); }), cycles([&] { return nrm2(&n, y.data(), &one); }),
        cycles([&] { return one_chain(n, x.data()); }), cycles([&] { return four_chains(n, x.data()); }),
        other_nrm2 ? cycles([&] { return other_nrm2(&n, x.data(), &one); }) : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so [OTHER.so]\n", argv[0]), 2;
  Library library{dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)};
  if (!library.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  Library other{argc > 2 ? dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) : nullptr};
  if (argc > 2 && !other.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  const double cycle = cycle_seconds();
  print_bounds<double>(library, argc > 2 ? &other : nullptr, "dnrm2_", cycle);
  print_bounds<float>(library, argc > 2 ? &other : nullptr, "snrm2_", cycle);
  return 0;
}
