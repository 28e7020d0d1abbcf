// What a repeated xFFT1DX costs beside its butterflies: for each length, the forward call of a planned COMM
// out of place, and the transform that the call runs, made from the same default plan and run directly on
// the same arrays, timed turn about in rounds. It prints the median over the rounds of each, in nanoseconds,
// and their difference, which is what the call pays before and after its butterflies: the entry, finding the
// kept plan and checking COMM's words, and the dispatch to the codelet or the passes. Data stays in the
// first-level cache. The library is linked in, as a program that links it statically calls it; a program
// that opens it by dlopen pays its thread's state dearer.
//
//     cmake --build build --target script_call_beside_butterflies
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/call_beside_butterflies [ROUNDS [N...]]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "f77/complex_fft.h"
#include "fft/complex/short_kernels.h"
#include "fft/complex/transform.h"
#include "frame/isa.h"
#include "timing.h"

namespace {

using namespace vorn;

template <class T>
struct Numbers {
  explicit Numbers(Index count) : data(new (std::align_val_t{64}) T[count]()) {}
  ~Numbers() { ::operator delete[](data, std::align_val_t{64}); }
  T* data;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// The default plan's transform of a length that has a plan, in one direction.
template <Scalar T>
struct Made {
  std::vector<RealOf<T>> table;
  std::unique_ptr<fft::Transform<T>> transform;

  explicit Made(Index n) : table(fft::table_size<T>(n)) {
    if (fft::is_short(n)) return;
    fft::Recipe recipe = fft::default_recipe<T>(n);
    fft::write_table<T>(n, recipe, table.data());
    transform = std::make_unique<fft::Transform<T>>(fft::Plan<T>{n, recipe, table.data()},
                                                    fft::Direction::forward, 1);
  }
};

template <Scalar T>
void compare(Index n, int rounds) {
  using R = RealOf<T>;
  Made<T> made(n);
  // A short length runs its kernel straight from the arrays, which needs no plan: its call is the floor of
  // the entry, with no kept plan to find.
  const auto* kernels =
      with_unfused_isa([]<class Isa>(Isa) { return &fft::ShortKernelTable<T, Isa>::kernels; });
  Numbers<T> x(n), y(n), comm(10 * n + 100), scratch(made.transform ? made.transform->scratch_size() + 1 : 1);
  std::mt19937_64 random(n);
  std::uniform_real_distribution<R> uniform(-1, 1);
  for (Index i = 0; i < n; ++i) x.data[i] = {uniform(random), uniform(random)};
  Index info;
  f77::fft1dx(0, 1, false, n, x.data, 1, y.data, 1, comm.data, info);
  if (info != 0)
    std::fprintf(stderr, "planning %ld refused with INFO %ld\n", long(n), long(info)), std::exit(1);
  auto call = [&] { f77::fft1dx(-1, 1, false, n, x.data, 1, y.data, 1, comm.data, info); };
  auto butterflies = [&] {
    if (made.transform) {
      made.transform->run(x.data, y.data, scratch.data, 1);
    } else {
      (*kernels)[n](1, fft::Direction::forward, x.data, y.data);
    }
  };
  std::vector<double> called, alone;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      called.push_back(nanoseconds_a_call(call));
      alone.push_back(nanoseconds_a_call(butterflies));
    } else {
      alone.push_back(nanoseconds_a_call(butterflies));
      called.push_back(nanoseconds_a_call(call));
    }
  }
  double whole = median(called), inside = median(alone);
  std::printf("%s %5ld  call %7.1f  butterflies %7.1f  beside them %6.1f ns\n", is_single<T> ? "c" : "z",
              long(n), whole, inside, whole - inside);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  std::vector<Index> lengths;
  for (int i = 2; i < argc; ++i) lengths.push_back(std::atol(argv[i]));
  if (lengths.empty()) lengths = {8, 16, 12, 24, 32, 48, 64, 96, 100, 120, 1024};
  for (Index n : lengths) compare<Complex64>(n, rounds);
  for (Index n : lengths) compare<Complex32>(n, rounds);
}
