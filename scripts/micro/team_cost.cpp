// Times what a team costs before it does any work: opening a parallel region of the runtime's full size, as
// the library's teams do, and joining it again, with nothing inside. Set beside one thread's time for a small
// product, it shows from what size a team can repay itself.
//
//     cmake --build build --target script_team_cost
//     taskset -c 0-7 build/scripts/team_cost 2 4 8
//     OMP_WAIT_POLICY=passive taskset -c 0-7 build/scripts/team_cost 8
//
// Each argument is a team size. A round times batches of 50 empty regions for about 10 ms and keeps the best
// batch; the program prints the least, the median and the largest of 21 rounds. Teams of one size follow
// each other, since the runtime starts threads anew whenever the size changes. With threads that spin (the
// default) the least is what a quiet machine gives; one busy core among those of the team costs a time
// slice of the scheduler at every region.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace {

/// The best seconds of an empty region on `threads`, over batches for about `budget` seconds.
double best_region(int threads, double budget) {
  constexpr int batch = 50;
  double best = 1e9, start = now();
  while (now() - start < budget) {
    double seconds = seconds_of([&] {
      for (int i = 0; i < batch; ++i) {
#pragma omp parallel num_threads(threads)
        {
          // Something for the compiler to keep.
          if (omp_get_thread_num() < 0) std::abort();
        }
      }
    });
    best = std::min(best, seconds / batch);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) std::fprintf(stderr, "usage: %s THREADS...\n", argv[0]), std::exit(2);
  constexpr int rounds = 21;
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  for (int i = 1; i < argc; ++i) {
    int threads = std::max(1, std::atoi(argv[i]));
    best_region(threads, 0.01);
    std::vector<double> seconds(rounds);
    for (double& round : seconds) round = best_region(threads, 0.01);
    std::sort(seconds.begin(), seconds.end());
    std::printf(
        "%d threads, %s: an empty region takes %.2f us at least, %.2f us in the median round, %.2f us "
        "at most\n",
        threads, policy ? policy : "threads spin", seconds.front() * 1e6, seconds[rounds / 2] * 1e6,
        seconds.back() * 1e6);
  }
}
