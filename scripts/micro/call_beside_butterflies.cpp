// What a repeated xFFT1DX costs beside its butterflies: for each length, the forward call of a planned COMM
// out of place, and the transform that the call runs, made from the same default plan and run directly on
// the same arrays, timed turn about in rounds. It prints the median over the rounds of each, in nanoseconds,
// and their difference, which is what the call pays before and after its butterflies: the entry, finding the
// kept plan and checking COMM's words, and the dispatch to the codelet or the passes. Then the same for
// xFFT2DX of 8 by 8 and 16 by 16, whose passes list their sweeps, in normal order out of place, against the
// sweeps of its two passes, listed as its kept passes list them and run directly: the first axis from x
// into y, the second in place; it says if their bits differ from the call's. Last, xFFT1MX of 4 sequences of
// 16 points against the short kernels that it runs, called directly on the same arrays. Data stays in the
// first-level cache. The library is linked in, as a program that links it statically calls it; a program that
// opens it by dlopen pays its thread's state dearer. Where FFTW and FFTWF name FFTW's libraries of double and
// single precision, each length's FFTW plan (FFTW_MEASURE, out of place) is timed in the same rounds, opened
// by dlopen as a black box, and the last columns give its time and its time over the call's.
//
//     cmake --build build --target script_call_beside_butterflies
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/call_beside_butterflies [ROUNDS [N...]]
//     FFTW=/usr/lib/x86_64-linux-gnu/libfftw3.so.3 FFTWF=/usr/lib/x86_64-linux-gnu/libfftw3f.so.3 ...
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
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

  explicit Made(Index n) : table(fft::table_size<T>(n).value()) {
    if (fft::is_short(n)) return;
    fft::Recipe recipe = fft::default_recipe<T>(n);
    fft::write_table<T>(n, recipe, table.data());
    transform = std::make_unique<fft::Transform<T>>(fft::Plan<T>{n, recipe, table.data()},
                                                    fft::Direction::forward, 1);
  }
};

/// The medians of the calls and of their butterflies alone, timed turn about, and of FFTW's plan where it was
/// timed too.
template <Scalar T>
void report(const std::string& shape, const std::vector<double>& called, const std::vector<double>& alone,
            const std::vector<double>& yardstick = {}) {
  double whole = median(called), inside = median(alone);
  std::printf("%s %7s  call %7.1f  butterflies %7.1f  beside them %6.1f ns", is_single<T> ? "c" : "z",
              shape.c_str(), whole, inside, whole - inside);
  if (!yardstick.empty()) {
    double other = median(yardstick);
    std::printf("  FFTW %7.1f ns, its time over the call's %5.2f", other, other / whole);
  }
  std::printf("\n");
}

/// Times the calls turn about in rounds, each round in an order that turns; each one's times.
void turn_about(int rounds, const std::vector<std::function<void()>>& calls,
                std::vector<std::vector<double>>& times) {
  times.assign(calls.size(), {});
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < calls.size(); ++k) {
      std::size_t c = (k + std::size_t(round)) % calls.size();
      times[c].push_back(nanoseconds_a_call(calls[c]));
    }
}

/// FFTW's plan of one sequence forward, out of place, on arrays of its own, from the library that FFTW or
/// FFTWF names; called as a black box. Empty where the variable is not set.
template <Scalar T>
std::function<void()> fftw_forward(Index n) {
  const char* file = std::getenv(is_single<T> ? "FFTWF" : "FFTW");
  if (file == nullptr) return nullptr;
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  std::string prefix = is_single<T> ? "fftwf_" : "fftw_";
  void* plan_dft_1d = library ? dlsym(library, (prefix + "plan_dft_1d").c_str()) : nullptr;
  void* execute = library ? dlsym(library, (prefix + "execute").c_str()) : nullptr;
  if (plan_dft_1d == nullptr || execute == nullptr)
    std::fprintf(stderr, "no FFTW plans in %s\n", file), std::exit(2);
  // FFTW's sign of a forward transform, and its flag to measure plans (FFTW_MEASURE).
  constexpr int forward = -1;
  constexpr unsigned measure = 0;
  auto x = std::make_shared<Numbers<T>>(n), y = std::make_shared<Numbers<T>>(n);
  void* plan = reinterpret_cast<void* (*)(int, void*, void*, int, unsigned)>(plan_dft_1d)(
      int(n), x->data, y->data, forward, measure);
  if (plan == nullptr) std::fprintf(stderr, "FFTW made no plan of %ld\n", long(n)), std::exit(2);
  // Measuring writes over the arrays.
  for (Index i = 0; i < n; ++i) x->data[i] = {RealOf<T>(i % 7) / 8, RealOf<T>(i % 5) / 8};
  auto run = reinterpret_cast<void (*)(void*)>(execute);
  return [x, y, plan, run] { run(plan); };
}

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
  std::vector<std::function<void()>> calls = {call, butterflies};
  if (auto yardstick = fftw_forward<T>(n)) calls.push_back(yardstick);
  std::vector<std::vector<double>> times;
  turn_about(rounds, calls, times);
  report<T>(std::to_string(n), times[0], times[1], calls.size() > 2 ? times[2] : std::vector<double>{});
}

/// The forward xFFT2DX of n by n against the listed sweeps of its two passes.
template <Scalar T>
void compare_array(Index n, int rounds) {
  using R = RealOf<T>;
  std::vector<R> table(fft::table_size<T>(n).value());
  fft::Plan<T> plan = fft::default_plan<T>(n, table.data());
  fft::Transform<T> transform(plan, fft::Direction::forward, 1);
  // As the kept passes list them: n sequences at once, contiguous along the first axis, n apart along the
  // second, in place.
  fft::ListedSweeps<T> rows, columns;
  if (!transform.list({nullptr, 1, n}, {nullptr, 1, n}, n, rows) ||
      !transform.list({nullptr, n, 1}, {nullptr, n, 1}, n, columns)) {
    std::printf("%s %ldx%ld: its passes list no sweeps\n", is_single<T> ? "c" : "z", long(n), long(n));
    return;
  }
  Index size = n * n;
  Numbers<T> x(size), y(size), by_sweeps(size), comm(size + 20 * n + 300),
      scratch(transform.scratch_size(n) + 1);
  T* direct = scratch.data + transform.direct_scratch_at(n);
  std::mt19937_64 random(n);
  std::uniform_real_distribution<R> uniform(-1, 1);
  for (Index i = 0; i < size; ++i) x.data[i] = {uniform(random), uniform(random)};
  Index info;
  f77::fft2dx(0, 1, true, false, n, n, x.data, 1, n, y.data, 1, n, comm.data, info);
  if (info != 0)
    std::fprintf(stderr, "planning %ldx%ld refused with INFO %ld\n", long(n), long(n), long(info)),
        std::exit(1);
  auto call = [&] { f77::fft2dx(-1, 1, true, false, n, n, x.data, 1, n, y.data, 1, n, comm.data, info); };
  auto butterflies = [&] {
    fft::run_listed<T>(rows, x.data, by_sweeps.data, scratch.data, direct);
    fft::run_listed<T>(columns, by_sweeps.data, by_sweeps.data, scratch.data, direct);
  };
  call();
  butterflies();
  if (std::memcmp(y.data, by_sweeps.data, std::size_t(size) * sizeof(T)) != 0)
    std::printf("%s %ldx%ld: the sweeps' bits differ from the call's\n", is_single<T> ? "c" : "z", long(n),
                long(n));
  std::vector<std::vector<double>> times;
  turn_about(rounds, {call, butterflies}, times);
  report<T>(std::to_string(n) + "x" + std::to_string(n), times[0], times[1]);
}

/// The forward xFFT1MX of `count` contiguous sequences of a short length n, out of place, against its kernels
/// run directly on the same arrays: as many sequences at a time as the kernel of several takes, the rest by
/// the kernel of one.
template <Scalar T>
void compare_sequences(Index count, Index n, int rounds) {
  using R = RealOf<T>;
  auto [one, grouped, group] = with_unfused_isa([n]<class Isa>(Isa) {
    using Table = fft::ShortKernelTable<T, Isa>;
    return std::tuple{Table::kernels[n], Table::grouped[n], Table::group};
  });
  Index size = count * n;
  Numbers<T> x(size), y(size), alone(size), comm(20 * n + 100);
  std::mt19937_64 random(size);
  std::uniform_real_distribution<R> uniform(-1, 1);
  for (Index i = 0; i < size; ++i) x.data[i] = {uniform(random), uniform(random)};
  Index info;
  auto call = [&] { f77::fft1mx(-1, 1, false, count, n, x.data, 1, n, y.data, 1, n, comm.data, info); };
  auto kernels = [&] {
    Index i = 0;
    if (grouped)
      for (; i + group <= count; i += group)
        grouped(1, fft::Direction::forward, x.data + i * n, alone.data + i * n, {n, n});
    for (; i < count; ++i) one(1, fft::Direction::forward, x.data + i * n, alone.data + i * n);
  };
  call();
  kernels();
  if (std::memcmp(y.data, alone.data, std::size_t(size) * sizeof(T)) != 0)
    std::printf("%s %ldx%ld: the kernels' bits differ from the call's\n", is_single<T> ? "c" : "z",
                long(count), long(n));
  std::vector<std::vector<double>> times;
  turn_about(rounds, {call, kernels}, times);
  report<T>(std::to_string(count) + "x" + std::to_string(n), times[0], times[1]);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  std::vector<Index> lengths;
  for (int i = 2; i < argc; ++i) lengths.push_back(std::atol(argv[i]));
  if (lengths.empty()) lengths = {8, 16, 12, 24, 32, 48, 64, 96, 100, 120, 1024};
  for (Index n : lengths) compare<Complex64>(n, rounds);
  for (Index n : lengths) compare<Complex32>(n, rounds);
  for (Index n : {8, 16}) compare_array<Complex64>(n, rounds);
  for (Index n : {8, 16}) compare_array<Complex32>(n, rounds);
  compare_sequences<Complex64>(4, 16, rounds);
  compare_sequences<Complex32>(4, 16, rounds);
}
