// What the drivers of the QR routines have in common.
#pragma once

#include <span>

#include "frame/tuning.h"
#include "frame/workspace.h"

namespace vorn::lapack::qr {

/// The LWORK of a workspace query.
inline constexpr Index query = -1;

/// The buffers of a parallel variant. Those of a small problem lie on the stack.
template <Scalar T>
using Scratch = Workspace<T, 48 << 10>;

/// The threads for a problem of m·n·k multiply-adds that could occupy `wanted`.
constexpr Index threads_worth_waking(Index wanted, Index m, Index n, Index k) {
  constexpr double least_multiply_adds = 500'000;
  return double(m) * double(n) * double(k) < least_multiply_adds ? 1 : wanted;
}

/// Tells the caller, in WORK(2), which variant ran.
template <Scalar T>
void mark_path(std::span<T> work, bool parallel) {
  if (work.size() >= 2) work[1] = T(parallel ? 1.0f : 0.5f);
}

/// The block size of a serial path that needs `length` elements of WORK for each reflector of a block: `nb`,
/// or what fits. It is 0 when the `k` reflectors are better taken one at a time.
template <Scalar T>
Index serial_block_size(std::string_view stem, Index nb, Index k, Index length, std::span<T> work) {
  if (nb >= k) return 0;
  Index fitting = std::ssize(work) / length;
  if (fitting >= nb) return nb;
  return fitting >= max(2, tuned<T>(Query::least_block_size, stem)) ? fitting : 0;
}

/// How many reflectors a serial path leaves to the unblocked routine.
template <Scalar T>
Index crossover(std::string_view stem) {
  return max(0, tuned<T>(Query::crossover, stem));
}

}  // namespace vorn::lapack::qr
