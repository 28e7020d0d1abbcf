// Short real sequences transformed side by side, one to a lane of the vectors that the passes take.
//
// A group of sequences is copied into a block where real k of sequence s is block[k·lanes + s], transformed
// there by passes made for that many lanes (passes.h), and copied out. Each sequence gets the bits that it
// gets alone; a group of a short length with fewer sequences fills its other lanes with zeros, whose results
// are dropped.
#pragma once

#include "fft/real/kept_plan.h"
#include "fft/real/lanes.h"
#include "frame/alignment.h"

namespace vorn::fft::real {

/// The most lanes of any vector: those of 256 bits.
template <Real T>
inline constexpr Index most_lanes = 32 / sizeof(T);

/// Whether `count` sequences of n reals run side by side. In double precision the passes of 9, 10 and 12
/// reals in one function are faster one sequence at a time.
template <Real T>
constexpr bool runs_side_by_side(Index count, Index n) {
  bool faster_alone = !is_single<T> && (n == 9 || n == 10 || n == 12);
  return count > 1 && n > 1 && n <= longest_side_by_side && !faster_alone;
}

/// Whether a group at least half full runs faster than its sequences alone; a fuller one always does. So it
/// is for the shortest lengths, for 16 in single precision (4 sequences of 16 as SCFFT1M and CSFFT1M took
/// 0.61 of their time alone, in the packed form 0.95 to 1.07), and for lengths with a factor above 5, whose
/// passes alone are generic (5 sequences of 11 in single precision took 0.39, 3 of 13 in double 0.58); for
/// other lengths it took 0.9 to 1.5 times as long.
template <Real T>
constexpr bool fills_half_a_group(Index n) {
  if (n <= 8 || (is_single<T> && n == 16)) return true;
  // By constants, which take no division.
  while (n % 2 == 0) n /= 2;
  while (n % 3 == 0) n /= 3;
  while (n % 5 == 0) n /= 5;
  return n > 1;
}

/// The most reals that a group of sequences takes: those of its half spectra as complex numbers.
template <Real T>
inline constexpr Index most_group_reals = (longest_side_by_side + 2) * most_lanes<T>;

/// Runs the groups of `count` sequences of n reals on these passes, made for the vectors of `Isa`, but for
/// the last few sequences, and gives the number that it ran. `gather(isa, first, group, block, room)` moves
/// sequences `first` on, `group` of them, into the lanes of the block, and `scatter(isa, first, group, block,
/// room)` takes them out; both may use `room` between.
template <class Isa, Real T, Direction D, Index Room>
Index run_side_by_side_on(Isa isa, const Passes<T, D, Room>& passes, Index count, Index n, const auto& gather,
                          const auto& scatter) {
  constexpr Index lanes = Vec<T, Isa>::lanes;
  if (passes.lanes() != lanes || n > longest_side_by_side) return 0;
  alignas(cache_line_bytes) T block[most_group_reals<T>], work[most_group_reals<T>],
      room[most_group_reals<T>];
  auto run = [&](Index first, Index group) {
    gather(isa, first, group, block, room);
    passes.run(block, work);
    scatter(isa, first, group, block, room);
  };
  Index first = 0;
  for (; count - first >= lanes; first += lanes) run(first, lanes);
  Index rest = count - first;
  if (rest < max(Index{2}, lanes / 2) || !fills_half_a_group<T>(n)) return first;
  run(first, rest);
  return count;
}

/// The same on the vectors that the processor table gives.
template <Real T, Direction D, Index Room>
Index run_side_by_side(const Passes<T, D, Room>& passes, Index count, Index n, auto gather, auto scatter) {
  return with_unfused_isa(
      [&]<class Isa>(Isa isa) { return run_side_by_side_on(isa, passes, count, n, gather, scatter); });
}

/// The same with the passes of a kept plan, on the vectors that made them, or with passes made from a plan;
/// 0 if those cannot be had.
template <Real T, Direction D>
Index run_side_by_side(const KeptPlan<T, D>& plan, Index count, Index n, auto gather, auto scatter) {
  const auto* passes = plan.side_by_side();
  if (!passes) return 0;
  return plan.wide() ? run_side_by_side_on(Avx{}, *passes, count, n, gather, scatter)
                     : run_side_by_side_on(Sse2{}, *passes, count, n, gather, scatter);
}
template <Real T, Direction D>
Index run_side_by_side(const Plan<T, D>& plan, Index count, Index n, auto gather, auto scatter) {
  Passes<T, D, kept_passes> passes;
  return plan.make_passes_side_by_side(passes) ? run_side_by_side(passes, count, n, gather, scatter) : 0;
}

}  // namespace vorn::fft::real
