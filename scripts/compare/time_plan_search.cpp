// Times what a search by timing costs in two builds: MODE 100 of ZFFT1DX and DZFFT, each case planned by the
// two builds turn about, in one process, and the best of ROUNDS (default 2) taken for each.
//
//     cmake --build build --target script_time_plan_search
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/time_plan_search OLD.so NEW.so [ROUNDS [CASE...]]
//
// A case is z or dz and a length, as z65536. Without cases it runs both families at 2^16 and 2^18. It prints
// the best time of each build and the new one's against the old, by the clock and by the processor time of
// the thread, which a busy machine's waits for a core leave out.
#include <time.h>

#include <chrono>
#include <cmath>

#include "two_builds.h"

namespace {

using I = std::int64_t;
using OneD = void(const I*, const double*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);
using Packed = void(const I*, const I*, double*, double*, I*);

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Times {
  double clock, thread;
};

/// The times of one search of the case in one build.
Times search(const Library& library, const std::string& name, I n) {
  I mode = 100, info = 0, one = 1, no = 0;
  double scale = 1;
  std::vector<double> x(2 * n + 2, 1.0), y(x.size()), comm(12 * n + 400);
  double start = seconds(), start_thread = thread_seconds();
  if (name[0] == 'z') {
    library.find<OneD>("ZFFT1DX")(&mode, &scale, &no, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
  } else {
    library.find<Packed>("DZFFT")(&mode, &n, x.data(), comm.data(), &info);
  }
  Times times{seconds() - start, thread_seconds() - start_thread};
  if (info != 0) std::fprintf(stderr, "%s: INFO %ld\n", name.c_str(), long(info));
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "[ROUNDS [CASE...]]");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  std::vector<std::string> cases(argv + std::min(argc, 4), argv + argc);
  if (cases.empty()) cases = {"z65536", "dz65536", "z262144", "dz262144"};
  for (const std::string& name : cases) {
    I n = std::stoll(name.substr(name[0] == 'z' ? 1 : 2));
    Times best[2] = {{1e30, 1e30}, {1e30, 1e30}};
    for (int round = 0; round < rounds; ++round)
      for (int b = 0; b < 2; ++b) {
        int build = round % 2 == 0 ? b : 1 - b;
        Times times = search(builds[build], name, n);
        best[build] = {std::min(best[build].clock, times.clock), std::min(best[build].thread, times.thread)};
      }
    std::printf(
        "%-10s clock: old %8.3f s  new %8.3f s  new / old %6.3f   thread: old %8.3f s  new %8.3f s  %6.3f\n",
        name.c_str(), best[0].clock, best[1].clock, best[1].clock / best[0].clock, best[0].thread,
        best[1].thread, best[1].thread / best[0].thread);
    std::fflush(stdout);
  }
}
