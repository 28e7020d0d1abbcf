// What one exponential variate a call costs wherever its output lies: for each of 64 places of X in a page,
// a cache line apart, and each of 16 depths of the caller's stack through a page, the best time of a call of
// DRANDEXPONENTIAL with N = 1 from one Twister STATE. A build whose array logarithm copies a lone number
// through memory in halves of a register ran some of these placements at twice the time of the others, so
// a program's time, and one pattern of a bench run, followed where its arrays happened to lie. It prints the
// least, the median and the largest time over the placements, in nanoseconds, and how many of them take more
// than 1.25 times the least; with `each` after the library, every time, a line for each depth.
//
//     cmake --build build --target script_draw_placement
//     taskset -c 1 build/scripts/draw_placement build/libvorn.so
#include <alloca.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace {

using I = std::int64_t;
using Initialize = void(const I*, const I*, const I*, const I*, I*, const I*, I*);
using Exponential = void(const I*, const double*, I*, double*, I*);

/// The best nanoseconds of a call over a few batches, from a stack `depth` bytes deeper than the caller's.
[[gnu::noinline]] double best_call(Exponential* exponential, I* state, double* x, int depth) {
  volatile char* shift = static_cast<char*>(alloca(depth + 1));
  shift[0] = 0;
  constexpr int calls = 20'000;
  const I n = 1;
  const double mean = 1;
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch)
    best = std::min(best, seconds_of([&] {
                            I info = 0;
                            for (int call = 0; call < calls; ++call) exponential(&n, &mean, state, x, &info);
                          }) / calls *
                              1e9);
  return best + 0 * shift[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s LIBRARY [each]\n", argv[0]), 2;
  const bool verbose = argc > 2;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  auto* initialize = reinterpret_cast<Initialize*>(dlsym(library, "DRANDINITIALIZE"));
  auto* exponential = reinterpret_cast<Exponential*>(dlsym(library, "DRANDEXPONENTIAL"));
  constexpr std::size_t page = 4096;
  auto* arena = static_cast<char*>(std::aligned_alloc(page, 4 * page));
  I* state = reinterpret_cast<I*>(arena);
  const I genid = 3, subid = 0, seed = 1, lseed = 1, lstate = 633;
  I info = 0;
  initialize(&genid, &subid, &seed, &lseed, state, &lstate, &info);
  std::vector<double> times;
  for (int depth = 0; depth < 4096; depth += 256) {
    std::vector<double> here;
    for (std::size_t offset = 0; offset < page; offset += 64)
      here.push_back(
          best_call(exponential, state, reinterpret_cast<double*>(arena + 2 * page + offset), depth));
    times.insert(times.end(), here.begin(), here.end());
    if (verbose) {
      std::printf("depth %4d:", depth);
      for (double t : here) std::printf(" %.0f", t);
      std::printf("\n");
    }
  }
  std::sort(times.begin(), times.end());
  const auto slow = std::ranges::count_if(times, [&](double t) { return t > 1.25 * times.front(); });
  std::printf(
      "one exponential a call over %zu placements: least %.1f ns, median %.1f, largest %.1f; %ld take "
      "more than 1.25 times the least\n",
      times.size(), times.front(), times[times.size() / 2], times.back(), long(slow));
  std::free(arena);
}
