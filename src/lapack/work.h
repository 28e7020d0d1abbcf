// The caller's WORK: how its length is asked for, and the blocks that fit in it.
#pragma once

#include <cstdint>
#include <span>

#include "frame/tuning.h"
#include "frame/workspace.h"

namespace vorn::lapack {

/// a + b and a·b modulo 2^64, as the reference routines' integers come out: for the workspace answers of
/// orders whose arrays cannot exist, which those routines answer so and ours answer alike, without an
/// overflow.
constexpr Index wrapping_sum(Index a, Index b) { return Index(std::uint64_t(a) + std::uint64_t(b)); }
constexpr Index wrapping_product(Index a, Index b) { return Index(std::uint64_t(a) * std::uint64_t(b)); }

/// Whether LWORK is illegal in a routine that needs `least` elements. Every routine needs one.
constexpr bool too_short(Index lwork, Index least) { return lwork < max(1, least) && lwork != work_query; }

/// The block size of a serial path that needs `length` elements of WORK for each reflector of a block: `nb`,
/// or what fits, down to `narrowest`. It is 0 when the `k` reflectors are better taken one at a time.
template <Scalar T>
Index serial_block_size(std::string_view stem, Index nb, Index k, Index length, std::span<T> work,
                        Index narrowest = 2) {
  if (nb >= k) return 0;
  Index fitting = std::ssize(work) / length;
  if (fitting >= nb) return nb;
  return fitting >= max(narrowest, tuned<T>(Query::least_block_size, stem)) ? fitting : 0;
}

/// How many reflectors a blocked path leaves to the unblocked routine.
template <Scalar T>
Index crossover(std::string_view stem) {
  return max(0, tuned<T>(Query::crossover, stem));
}

}  // namespace vorn::lapack
