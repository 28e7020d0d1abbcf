// Times a program that makes a thread for each task, each task one DGEMM on a team, on two builds of the
// library turn about, and prints how long the new build takes against the old: what a new calling thread
// costs.
//
//     g++ -std=c++20 -O2 -Ibench -fopenmp scripts/compare/time_new_threads.cpp -ldl -o time_new_threads
//     OMP_WAIT_POLICY=passive taskset -c 0-7 ./time_new_threads OLD/libvorn.so NEW/libvorn.so 10 100 200 8
//
// The arguments after the builds: the rounds, the threads made one after another in each, the order of the
// product and the team that each asks for. Each round times both builds, in the reverse order every other
// round. It prints the range and the median of new ÷ old over the rounds.
#include <omp.h>

#include <thread>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Dgemm = void(const char*, const char*, const Int*, const Int*, const Int*, const double*, const double*,
                   const Int*, const double*, const Int*, const double*, double*, const Int*, std::size_t,
                   std::size_t);

/// The seconds that `count` threads take, made one after another, each one product of order `n` on `team`.
double seconds_of_tasks(Dgemm* dgemm, int count, Int n, int team) {
  std::vector<double> a = input_of<double>(Input::random, n * n, 1),
                      b = input_of<double>(Input::random, n * n, 2);
  std::vector<double> c(n * n);
  const double one = 1, zero = 0;
  return seconds_of([&] {
    for (int task = 0; task < count; ++task)
      std::thread([&] {
        omp_set_num_threads(team);
        dgemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
      }).join();
  });
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "ROUNDS THREADS ORDER TEAM");
  if (argc < 7) std::fprintf(stderr, "no case\n"), std::exit(2);
  const int rounds = std::max(1, std::atoi(argv[3])), count = std::max(1, std::atoi(argv[4])),
            team = std::max(1, std::atoi(argv[6]));
  const Int n = std::max(1, std::atoi(argv[5]));
  Dgemm* dgemm[2] = {libraries[0].find<Dgemm>("dgemm_"), libraries[1].find<Dgemm>("dgemm_")};
  for (Dgemm* build : dgemm) seconds_of_tasks(build, 2, n, team);
  std::vector<double> seconds[2], ratio;
  for (int r = 0; r < rounds; ++r) {
    for (int j = 0; j < 2; ++j) {
      int b = r % 2 ? 1 - j : j;
      seconds[b].push_back(seconds_of_tasks(dgemm[b], count, n, team));
    }
    ratio.push_back(seconds[1].back() / seconds[0].back());
  }
  std::sort(ratio.begin(), ratio.end());
  for (int b = 0; b < 2; ++b) std::sort(seconds[b].begin(), seconds[b].end());
  std::printf(
      "%d threads of DGEMM %lld on %d: old %.2f-%.2f ms, new %.2f-%.2f ms, new / old %.3f-%.3f, median "
      "%.3f\n",
      count, static_cast<long long>(n), team, seconds[0].front() * 1e3, seconds[0].back() * 1e3,
      seconds[1].front() * 1e3, seconds[1].back() * 1e3, ratio.front(), ratio.back(),
      ratio[ratio.size() / 2]);
}
