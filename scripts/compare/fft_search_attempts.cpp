// Shows what a plan by timing meets: runs the plan search of FFTPLANTIME for the single-complex transforms of
// each N in one build, with the build's own CFFTTIME as the timer, reporting every attempt, and the lists and
// algorithm numbers that it does not time. Run it on two builds, one with a measured exclusion dropped, and
// the lists refused by the one alone are those that the exclusion refuses; their times against the best say
// what they would lose.
//
//     g++ -std=c++20 -O2 scripts/compare/fft_search_attempts.cpp -ldl -o fft_search_attempts
//     OMP_NUM_THREADS=1 taskset -c 5 ./fft_search_attempts BUILD/libvorn.so 32768 20736 204800
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using I = std::int64_t;
using Timer = void(const I*, I*, const I*, const I*, const I*, I*, double*);
using Search = void(const I*, I*, const I*, const I*, const I*, Timer*, I*, I*, I*);

Timer* build_timer = nullptr;

/// The build's timer, with the report of every attempt, admitted or not.
void report_every_attempt(const I*, I* flag, const I* n, const I* nq, const I* q, I* ialg, double* time) {
  const I verbosity = 6;
  build_timer(&verbosity, flag, n, nq, q, ialg, time);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) std::fprintf(stderr, "usage: %s BUILD/libvorn.so N...\n", argv[0]), std::exit(2);
  void* build = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!build) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  build_timer = reinterpret_cast<Timer*>(dlsym(build, "CFFTTIME"));
  auto search = reinterpret_cast<Search*>(dlsym(build, "FFTPLANTIME"));
  if (!build_timer || !search) std::fprintf(stderr, "no CFFTTIME or FFTPLANTIME\n"), std::exit(2);
  for (int i = 2; i < argc; ++i) {
    // The search of a plan by timing: complex, factors up to 512.
    I quiet = 0, flag = 0, n = std::atol(argv[i]), complex = 1, largest_factor = 512, count = 0, factors[64],
      algorithm = 0;
    search(&quiet, &flag, &n, &complex, &largest_factor, report_every_attempt, &count, factors, &algorithm);
    std::fflush(stdout);
  }
}
