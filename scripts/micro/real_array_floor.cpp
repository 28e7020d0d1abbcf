// What a repeated real transform of a small n × n array with half its spectrum as complex numbers costs
// beside the pieces of its columns: the call of `?fft2d` against each piece alone, repeated over data that
// stays in the first-level cache on the calling thread. The pieces are finding and checking the real plan
// that the thread keeps; the passes of the columns side by side, one group of as many columns as a vector
// has lanes at a time, on a block in lanes (less the copy of the block that each takes); and the moves of
// the columns into lanes and of their packed spectra out (forward: into the lanes, and the packed rows
// unpacked out to the half spectra; backward: the half spectra packed into the lanes, and out to the
// reals). The rest of the call is the pass along the rows of the half spectrum (n/2 + 1 complex sequences
// of n) and the entry: its checks, the layers of calls, and the choice and placing of the rows' passes that
// the real plan keeps. Beside it, those rows as the call runs them, by their kept passes and the last of an
// odd number of rows by the short kernel of its length, strided where it lies; and the rows each by that
// kernel: the sweeps of the call take the others two to a vector of 256 bits, in fewer instructions.
// Figures are the best of the rounds, in cycles of a chain of dependent integer additions.
//
//     cmake --build build --target script_real_array_floor
//     taskset -c 1 build/scripts/real_array_floor [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "fft/complex/short_kernels.h"
#include "fft/real/entries.h"
#include "fft/real/kept_plan.h"
#include "fft/real/lanes.h"
#include "timing.h"

namespace {

using namespace vorn;
using fft::Direction;

template <Real T, Direction D>
void take_apart(Index n, int rounds, double cycle) {
  constexpr bool forward = D == Direction::forward;
  Index half = n / 2 + 1;
  std::vector<T> comm(4 * n + 10 * n + 300), reals(n * n);
  std::vector<Complex<T>> spectrum(half * n);
  std::mt19937_64 random(3);
  std::uniform_real_distribution<T> uniform(-1, 1);
  for (T& x : reals) x = uniform(random);
  for (Complex<T>& z : spectrum) z = {uniform(random), uniform(random)};
  Index info = 0;
  auto call = [&] {
    if constexpr (forward) {
      fft::entry::rfft2d<T, D>(1, n, n, reals.data(), spectrum.data(), comm.data(), info);
    } else {
      fft::entry::rfft2d<T, D>(1, n, n, spectrum.data(), reals.data(), comm.data(), info);
    }
  };
  fft::entry::rfft2d<T, D>(0, n, n, nullptr, nullptr, comm.data(), info);
  call();
  const fft::real::KeptPlan<T, D>* kept = fft::real::kept_plan<T, D>(n, comm.data());
  if (info != 0 || kept == nullptr || kept->side_by_side() == nullptr) {
    std::printf("%ld: no kept plan side by side\n", n);
    return;
  }
  const auto& passes = *kept->side_by_side();
  Index lanes = passes.lanes(), groups = n / lanes, width = 2 * half;
  std::vector<T> block((n + 2) * lanes), work((n + 2) * lanes), room((n + 2) * lanes);
  for (T& x : block) x = uniform(random);
  using Into = void (*)(const T*, Index, Index, Index, T*);
  using Out = void (*)(const T*, Index, Index, T*, Index);
  using Pack = void (*)(Index, const T*, Index, Index, T*, T*);
  using Unpack = void (*)(Index, const T*, T*, Index, T*, Index);
  auto [gather, scatter, pack, unpack, rows] = with_unfused_isa([]<class Isa>(Isa) {
    return std::tuple(Into(fft::real::into_lanes<T, Isa>), Out(fft::real::out_of_lanes<T, Isa>),
                      Pack(fft::real::pack_into_lanes<T, Isa>),
                      Unpack(fft::real::unpack_out_of_lanes<T, Isa>),
                      &fft::ShortKernelTable<Complex<T>, Isa>::strided);
  });
  T scale = 1 / std::sqrt(T(n));
  long calls = 2'000 / n + 100;
  auto timed = [&](auto body) { return cycles_per_call(body, calls, cycle); };
  double whole = INFINITY, finding = INFINITY, columns = INFINITY, copying = INFINITY, moving = INFINITY,
         along_rows = INFINITY, kept_rows = INFINITY;
  fft::real::KeptRows<T>& rows_kept = kept->rows(n);
  fft::Arrays<Complex<T>> rows_arrays{
      spectrum.data(), spectrum.data(), {{{n, half, half}, {half, 1, 1}, {}}}};
  rows_arrays.axes[1].length -= half % 2;
  // Each piece starts from fresh numbers: a transform repeated on its own result would drift into
  // subnormal numbers, which are slow. The columns' passes so take a copy of the block each time.
  const std::vector<T> fresh_block = block, fresh_reals = reals;
  const std::vector<Complex<T>> fresh_spectrum = spectrum;
  auto refill = [&] { block = fresh_block, reals = fresh_reals, spectrum = fresh_spectrum; };
  for (int round = 0; round < rounds; ++round) {
    refill();
    whole = std::min(whole, timed(call));
    finding = std::min(finding, timed([&] {
                         kept = fft::real::kept_plan<T, D>(n, comm.data());
                         asm volatile("" : : "r"(kept) : "memory");
                       }));
    columns = std::min(columns, timed([&] {
                         for (Index g = 0; g < groups; ++g) {
                           std::copy(fresh_block.begin(), fresh_block.end(), block.begin());
                           passes.run(block.data(), work.data());
                         }
                       }));
    copying = std::min(copying, timed([&] {
                         for (Index g = 0; g < groups; ++g) {
                           std::copy(fresh_block.begin(), fresh_block.end(), block.begin());
                           asm volatile("" : : : "memory");
                         }
                       }));
    refill();
    moving =
        std::min(moving, timed([&] {
                   for (Index g = 0; g < groups; ++g) {
                     if constexpr (forward) {
                       gather(reals.data() + g * lanes * n, n, lanes, n, work.data());
                       unpack(n, block.data(), room.data(), lanes, &spectrum[g * lanes * half].re, width);
                     } else {
                       pack(n, &spectrum[g * lanes * half].re, width, lanes, work.data(), room.data());
                       scatter(block.data(), lanes, n, reals.data() + g * lanes * n, n);
                     }
                   }
                   asm volatile("" : : : "memory");
                 }));
    refill();
    kept_rows = std::min(
        kept_rows, timed([&] {
          if (half % 2 == 1)
            (*rows)[n](scale, D, spectrum.data() + half - 1, spectrum.data() + half - 1, {half, half});
          if (!fft::transform_in_kept_passes({&rows_kept.plan, 1}, D, scale, 0, rows_arrays,
                                             rows_kept.passes))
            std::abort();
        }));
    refill();
    along_rows = std::min(along_rows, timed([&] {
                            for (Index r = 0; r < half; ++r)
                              (*rows)[n](scale, D, spectrum.data() + r, spectrum.data() + r, {half, half});
                          }));
  }
  columns = std::max(0.0, columns - copying);
  double pieces = finding + columns + moving;
  std::printf(
      "%s %s %3ld×%-3ld: call %5.0f cycles; columns: plan found %3.0f, passes %4.0f, moves %4.0f, sum %5.0f; "
      "the rest %5.0f (%.2f of the call); rows by kept passes %4.0f, one at a time %4.0f\n",
      is_single<T> ? "single" : "double", forward ? "forward " : "backward", n, n, whole, finding, columns,
      moving, pieces, whole - pieces, (whole - pieces) / whole, kept_rows, along_rows);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  double cycle = cycle_seconds();
  for (Index n : {8, 16}) {
    take_apart<double, Direction::forward>(n, rounds, cycle);
    take_apart<double, Direction::backward>(n, rounds, cycle);
    take_apart<float, Direction::forward>(n, rounds, cycle);
    take_apart<float, Direction::backward>(n, rounds, cycle);
  }
  double probe = shared_core_probe();
  if (!on_own_core(probe, shared_core_probe()))
    std::printf("taken on a shared core: run again on a core of its own\n");
}
