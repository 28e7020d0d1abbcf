// What a repeated, planned ZFFT1DX out of place costs wherever its arrays lie: for each place of COMM in a
// page, a cache line apart, each of four places of Y against X, and each of eight depths of the caller's
// stack through a page, the best time of a forward call of N points (12 by default) on a planned COMM. A
// load that follows a store to the same place in another page (the same low 12 bits of the address) may
// wait for the store as if it read it; the call's loads of COMM's words come right after the last call's
// stores of Y and of its scratch on the stack. It prints, for each build, the least, the median and the
// largest time over the placements, in nanoseconds, and how many take more than 1.25 times the least; with
// `each` after the sizes, a line of times for each place of Y and COMM, one for each depth and build. Given
// two builds, they run turn about at each placement, and it prints the median and quartiles of the second's
// time over the first's. With `drain` after the sizes and one build, that build runs again turn about with
// its calls each followed by stores that push theirs out of the store buffer.
//
// On an x86-64 core with AVX2 and FMA3 no placement stood out when the core was not shared: 2 of 2048 took
// more than 1.25 times the least at 12 points and 1 at 100, and pushing the stores out changed nothing.
// Without the second of calls that comes first, the first 40 or so placements took twice the time, as did
// runs of neighbouring placements while the core was shared: times, not places, which the ratio of two
// builds turn about does not follow. What the watched words cost shows against a trial build that skips
// their check: 0.78 of the time at 12 points, 0.92 at 64.
//
//     cmake --build build --target script_transform_placement
//     OMP_NUM_THREADS=1 taskset -c 1 build/scripts/transform_placement OLD/libvorn.so [NEW/libvorn.so]
//         [N [each|drain]]
#include <alloca.h>
#include <dlfcn.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using I = std::int64_t;
using OneD = void(const I*, const double*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);
constexpr std::size_t page = 4096;

/// One build, with its arrays: X, Y and COMM in pages of an arena of its own, at offsets that every build
/// shares, so that their places agree in the low bits.
struct Build {
  OneD* fft1dx = nullptr;
  char* arena = nullptr;
  std::complex<double>* x = nullptr;
  std::complex<double>* y = nullptr;
  double* comm = nullptr;
  double* drain = nullptr;  ///< where the calls' stores are followed by others, if anywhere

  void place(I n, std::size_t x_offset, std::size_t y_offset, std::size_t comm_offset) {
    x = reinterpret_cast<std::complex<double>*>(arena + 4 * page + x_offset);
    y = reinterpret_cast<std::complex<double>*>(arena + 8 * page + y_offset);
    comm = reinterpret_cast<double*>(arena + 12 * page + comm_offset);
    for (I i = 0; i < n; ++i) x[i] = {double(i % 7) - 3, double(i % 5) - 2};
    const I mode = 0, inpl = 0, one = 1;
    const double scale = 1;
    I info = 0;
    fft1dx(&mode, &scale, &inpl, &n, x, &one, y, &one, comm, &info);
    if (info != 0)
      std::fprintf(stderr, "planning %ld refused with INFO %ld\n", long(n), long(info)), std::exit(1);
  }
};

/// The best nanoseconds of a call over a few batches, from a stack `depth` bytes deeper than the caller's.
[[gnu::noinline]] double best_call(const Build& build, I n, int depth) {
  volatile char* shift = static_cast<char*>(alloca(depth + 1));
  shift[0] = 0;
  constexpr int calls = 4'000;
  const I mode = -1, inpl = 0, one = 1;
  const double scale = 1;
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch)
    best = std::min(best, seconds_of([&] {
                            I info = 0;
                            for (int call = 0; call < calls; ++call) {
                              build.fft1dx(&mode, &scale, &inpl, &n, build.x, &one, build.y, &one, build.comm,
                                           &info);
                              if (build.drain)
                                for (int i = 0; i < 64; ++i) build.drain[0] = double(i);
                            }
                          }) / calls *
                              1e9);
  return best + 0 * shift[0];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names;
  int arg = 1;
  for (; arg < argc && std::strstr(argv[arg], ".so"); ++arg) names.push_back(argv[arg]);
  if (names.empty())
    return std::fprintf(stderr, "usage: %s LIBRARY [LIBRARY] [N [each|drain]]\n", argv[0]), 2;
  const I n = arg < argc ? std::atol(argv[arg]) : 12;
  const bool verbose = arg + 1 < argc && std::strcmp(argv[arg + 1], "each") == 0;
  std::vector<Build> builds(names.size());
  for (std::size_t b = 0; b < names.size(); ++b) {
    // A copy of one file would be the same library: the loader hands back the one that it has.
    void* library = dlopen(names[b].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    builds[b].fft1dx = reinterpret_cast<OneD*>(dlsym(library, "ZFFT1DX"));
    builds[b].arena = static_cast<char*>(std::aligned_alloc(page, 16 * page));
    std::memset(builds[b].arena, 0, 16 * page);
  }
  if (builds.size() == 1 && arg + 1 < argc && std::strcmp(argv[arg + 1], "drain") == 0) {
    // The same build again, whose calls are each followed by as many stores as a store buffer holds, all
    // to one word of a page of their own: the next call's loads then follow no store of the last call.
    names.push_back(names[0] + " drained");
    builds.push_back(builds[0]);
    builds[1].arena = static_cast<char*>(std::aligned_alloc(page, 16 * page));
    builds[1].drain = reinterpret_cast<double*>(builds[1].arena + 15 * page + 2048);
  }
  // The first second of a run was slower at every placement: the core warms up first.
  for (Build& build : builds) build.place(n, 0, 0, 0);
  for (double start = now(); now() - start < 1;)
    for (const Build& build : builds) best_call(build, n, 0);
  std::vector<std::vector<double>> times(builds.size());
  for (std::size_t y_offset = 0; y_offset < page; y_offset += page / 4) {
    for (std::size_t comm_offset = 0; comm_offset < page; comm_offset += 64) {
      for (Build& build : builds) build.place(n, 0, y_offset, comm_offset);
      if (verbose) std::printf("y +%4zu comm +%4zu:", y_offset, comm_offset);
      for (int depth = 0; depth < int(page); depth += int(page) / 8) {
        for (std::size_t turn = 0; turn < builds.size(); ++turn) {
          std::size_t b = (depth / (page / 8)) % 2 == 0 ? turn : builds.size() - 1 - turn;
          double t = best_call(builds[b], n, depth);
          times[b].push_back(t);
          if (verbose) std::printf(" %.0f", t);
        }
      }
      if (verbose) std::printf("\n");
    }
  }
  for (std::size_t b = 0; b < builds.size(); ++b) {
    std::vector<double> sorted = times[b];
    std::sort(sorted.begin(), sorted.end());
    const auto slow = std::ranges::count_if(sorted, [&](double t) { return t > 1.25 * sorted.front(); });
    std::printf(
        "%s: ZFFT1DX %ld over %zu placements: least %.1f ns, median %.1f, largest %.1f; %ld take more than "
        "1.25 times the least\n",
        names[b].c_str(), long(n), sorted.size(), sorted.front(), sorted[sorted.size() / 2], sorted.back(),
        long(slow));
  }
  if (builds.size() == 2) {
    std::vector<double> ratios(times[0].size());
    for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = times[1][i] / times[0][i];
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "the second build's time over the first's at each placement: median %.3f, quartiles %.3f %.3f\n",
        ratios[ratios.size() / 2], ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4]);
  }
}
