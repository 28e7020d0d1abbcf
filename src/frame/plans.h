// The plans of the QR factorisation and of the bidiagonal and tridiagonal reductions.
// They stand in the frame because ILAENV answers from them.
#pragma once

#include "frame/scalar.h"

namespace vorn {

/// One step of a tuning curve: `value` holds for arguments below `bound`.
struct Step {
  Index bound, value;
};

/// The bound of a curve's last step.
inline constexpr Index beyond = std::numeric_limits<Index>::max();

constexpr Index value_at(Index argument, const Step* curve) {
  while (argument >= curve->bound && curve->bound != beyond) ++curve;
  return curve->value;
}

struct GeqrfPlan {
  Index threads;
  Index tdim;             ///< the order of the buffers for triangular factors, and the cap on nb
  Index nb;               ///< the panel width
  Index panel_allowance;  ///< the columns of update that the thread which factors the next panel is spared
  Index rp_nb, rp_leaf;   ///< the block and leaf widths inside a panel
  Index chunk;            ///< the most columns that a thread updates at once
  static constexpr Index chunk_small = 128;
  static constexpr Index serial_nb = 32;

  bool operator==(const GeqrfPlan&) const = default;
};

/// The plan of step `step`, counted from 1, on a remaining matrix of `n` columns with `k` reflectors to go.
template <Scalar T>
constexpr GeqrfPlan geqrf_plan(Index threads, Index step, Index n, Index k) {
  struct Tuning {
    Index tdim, first_nb, allowance_in_sixths, least_rp_nb, rp_leaf;
    Step alone[3];   ///< nb by n
    Step shared[5];  ///< nb by columns for each thread
  };
  // clang-format off
  constexpr Tuning tuning = by_precision<T, Tuning>(
      {128, 64, 12, 32, 32, {{1001, 64}, {beyond, 128}},           {{32, 32}, {512, 64}, {beyond, 128}}},
      {256, 32, 10, 32, 32, {{501, 64}, {beyond, 168}},            {{128, 32}, {256, 64}, {512, 128}, {beyond, 168}}},
      {128, 64, 10, 64, 64, {{501, 64}, {beyond, 128}},            {{20, 16}, {60, 32}, {128, 64}, {beyond, 128}}},
      {128, 32,  6, 64, 32, {{501, 32}, {1001, 64}, {beyond, 96}}, {{20, 16}, {60, 32}, {256, 64}, {beyond, 96}}});
  // clang-format on
  constexpr Index columns_for_a_thread = 40;

  Index team = max(1, min(threads, ceil_div(n, columns_for_a_thread)));
  Index nb = team == 1   ? value_at(n, tuning.alone)
             : step <= 1 ? tuning.first_nb
                         : value_at(n / team, tuning.shared);
  nb = max(0, min(nb, k));
  return {.threads = team,
          .tdim = tuning.tdim,
          .nb = nb,
          .panel_allowance = tuning.allowance_in_sixths * nb / 6,
          .rp_nb = max(nb / 2, tuning.least_rp_nb),
          .rp_leaf = tuning.rp_leaf,
          .chunk = n};
}

struct GebrdPlan {
  Index nb;
  bool parallel;
  bool tiled_update;  ///< the trailing update goes tile by tile instead of through two products
  Index tile_cols, tile_rows;
};

template <Scalar T>
constexpr GebrdPlan gebrd_plan(Index threads) {
  return {.nb = is_complex<T> ? 32 : 28,
          .parallel = threads >= 2 || !is_single<T>,
          .tiled_update = false,
          .tile_cols = is_complex<T> ? 128 : 256,
          .tile_rows = is_complex<T> ? 1024 : 256};
}

struct SytrdPlan {
  bool parallel;
  Index group;  ///< the width of the column groups that are dealt to the threads
  bool fusion;  ///< one sweep both updates the matrix and forms the next product
  Index nb;
};

/// For complex T, the plan of xHETRD.
template <Scalar T>
constexpr SytrdPlan sytrd_plan(Index threads, Index n) {
  constexpr Step narrowing[] = {{1501, 4}, {4001, 2}, {beyond, 1}};
  bool narrows = std::same_as<T, Complex64> && threads > 2;
  return {.parallel = true,
          .group = narrows ? value_at(n, narrowing) : 4,
          .fusion = true,
          .nb = is_complex<T> ? 32 : 28};
}

}  // namespace vorn
