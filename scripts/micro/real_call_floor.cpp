// What a repeated one-sequence real transform with its spectrum as complex numbers costs beside its passes:
// the call of `?fft1d` against its pieces alone, each repeated over data that stays in the first-level cache
// on the calling thread: finding and checking the plan that the thread keeps, the passes of the kept plan,
// and, forward, the unpacking of the packed spectrum into complex numbers, backward the packing of its
// conjugate. What the call takes beyond the sum of its pieces is the entry: its checks, the layers of calls
// and the choice of path. Figures are the best of the rounds, in cycles of a chain of dependent integer
// additions.
//
//     cmake --build build --target script_real_call_floor
//     taskset -c 1 build/scripts/real_call_floor [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fft/real/entries.h"
#include "fft/real/kept_plan.h"
#include "fft/real/spectrum.h"
#include "timing.h"

namespace {

using namespace vorn;
using fft::Direction;

template <Real T, Direction D>
void take_apart(Index n, int rounds, double cycle) {
  constexpr bool forward = D == Direction::forward;
  Index half = n / 2 + 1;
  std::vector<T> comm(4 * n + 100), reals(n), packed(n), work(n);
  std::vector<Complex<T>> spectrum(half);
  std::mt19937_64 random(3);
  std::uniform_real_distribution<T> uniform(-1, 1);
  for (T& x : reals) x = uniform(random);
  for (Complex<T>& z : spectrum) z = {uniform(random), uniform(random)};
  Index info = 0;
  auto call = [&] {
    if constexpr (forward) {
      fft::entry::rfft1d<T, D>(1, n, reals.data(), spectrum.data(), comm.data(), info);
    } else {
      fft::entry::rfft1d<T, D>(1, n, spectrum.data(), reals.data(), comm.data(), info);
    }
  };
  fft::entry::rfft1d<T, D>(0, n, nullptr, nullptr, comm.data(), info);
  call();
  const fft::real::KeptPlan<T, D>* kept = fft::real::kept_plan<T, D>(n, comm.data());
  if (info != 0 || kept == nullptr) {
    std::printf("%ld: no kept plan\n", n);
    return;
  }
  auto [spectral, pack] = with_unfused_isa([]<class Isa>(Isa) {
    return std::pair(&fft::real::unpack_sequence<T, Isa>, &fft::real::pack_conjugate_sequence<T, Isa>);
  });
  long calls = 20'000 / n + 100;
  auto timed = [&](auto body) { return cycles_per_call(body, calls, cycle); };
  double whole = INFINITY, finding = INFINITY, passes = INFINITY, moving = INFINITY;
  for (int round = 0; round < rounds; ++round) {
    whole = std::min(whole, timed(call));
    finding = std::min(finding, timed([&] {
                         kept = fft::real::kept_plan<T, D>(n, comm.data());
                         asm volatile("" : : "r"(kept) : "memory");
                       }));
    passes = std::min(passes, timed([&] {
                        if constexpr (forward) {
                          kept->run(reals.data(), packed.data());
                        } else {
                          kept->run(packed.data());
                        }
                      }));
    moving = std::min(moving, timed([&] {
                        if constexpr (forward) {
                          spectral(n, packed.data(), &spectrum[0].re);
                        } else {
                          pack(n, &spectrum[0].re, packed.data());
                        }
                        asm volatile("" : : : "memory");
                      }));
  }
  double pieces = finding + passes + moving;
  std::printf(
      "%s %s %5ld: call %6.0f cycles; plan found %5.0f, passes %6.0f, %s %5.0f: sum %6.0f, "
      "entry %5.0f (%.2f of the call)\n",
      is_single<T> ? "single" : "double", forward ? "forward " : "backward", n, whole, finding, passes,
      forward ? "unpacking" : "packing  ", moving, pieces, whole - pieces, (whole - pieces) / whole);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  double cycle = cycle_seconds();
  for (Index n : {16, 32, 64, 128}) {
    take_apart<double, Direction::forward>(n, rounds, cycle);
    take_apart<double, Direction::backward>(n, rounds, cycle);
    take_apart<float, Direction::forward>(n, rounds, cycle);
    take_apart<float, Direction::backward>(n, rounds, cycle);
  }
  double probe = shared_core_probe();
  if (!on_own_core(probe, shared_core_probe()))
    std::printf("taken on a shared core: run again on a core of its own\n");
}
