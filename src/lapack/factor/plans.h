// What the LU and Cholesky routines choose from the size of a problem and the number of threads.
#pragma once

#include <array>

#include "blas/gemm/tuning.h"
#include "frame/plans.h"
#include "lapack/factor/pivots.h"
#include "lapack/look_ahead.h"
#include "lapack/team.h"

namespace vorn::lapack {

// Dense LU

struct GetrfPlan {
  Index threads;                ///< that work in this step
  Index nb;                     ///< the panel width; 0 once the last row is factored
  Index allowance;              ///< see `LookAhead`
  std::array<Index, 3> blocks;  ///< the widths into which the panel is cut, level by level
};

/// The base panel width of LU: a column of the class rows of the multiply's tuning.
template <Real T>
constexpr Index getrf_base_width(Index processor_class) {
  return blas::row_of(blas::real_gemm::tuning<T>.unfused_classes, processor_class).lu_width;
}

/// The plan of a step with `n` columns left, of which `k` have a diagonal element.
template <Real T>
constexpr GetrfPlan getrf_plan(Index threads, Index processor_class, bool first_step, Index n, Index k) {
  // Panel widths in quarters of the base width: by n for one thread, else by the columns for each thread.
  constexpr Step single_alone[] = {{901, 8}, {3001, 16}, {beyond, 32}};
  constexpr Step double_alone[] = {{501, 4}, {1501, 8}, {3001, 16}, {beyond, 32}};
  constexpr Step shared[] = {{64, 1}, {256, 2}, {beyond, 4}};
  constexpr Index first_shared = is_single<T> ? 2 : 4;

  Index quarters = threads == 1 ? value_at(n, is_single<T> ? single_alone : double_alone)
                   : first_step ? first_shared
                                : value_at(n / threads, shared);
  Index base = getrf_base_width<T>(processor_class);
  Index nb = min(quarters * base / 4, k), outer = max(base, nb) / 2;
  return {threads, nb, is_single<T> ? 7 * nb / 6 : nb, {outer, outer / 2, is_single<T> ? 24 : 16}};
}

template <Scalar T>
requires is_complex<T>
constexpr GetrfPlan getrf_plan(Index threads, Index /*processor_class*/, bool first_step, Index n, Index k) {
  constexpr Index broad = is_single<T> ? 256 : 128, first_shared = 64, columns_for_a_thread = 40;
  constexpr Step alone[] = {{501, 64}, {1001, broad}, {beyond, broad + 128}};
  constexpr Step shared[] = {{20, 16}, {32, 32}, {256, 64}, {beyond, broad}};

  Index team = min(threads, ceil_div(n, columns_for_a_thread));
  Index nb = min(team == 1 ? value_at(n, alone) : first_step ? first_shared : value_at(n / team, shared), k);
  return {team, nb, 5 * nb / 6, {64, 32, 32}};
}

// Cholesky

struct PotrfPlan {
  Index nb;                    ///< the order of the diagonal blocks
  Index nw;                    ///< the most columns that are updated at once
  Index allowance_in_eighths;  ///< of nb; see `LookAhead`
  bool nowork = true;          ///< a diagonal block is updated by xHERK, rather than by xGEMM and a copy
  bool serial = false;  ///< the plain blocked algorithm runs, and only the level-3 routines use threads
};

/// Gives the plan for a remaining matrix of order `n`.
using PotrfPlanner = PotrfPlan (*)(Uplo uplo, Index n, Index threads);

template <Scalar T>
constexpr PotrfPlan potrf_plan(Uplo uplo, Index n, Index threads) {
  const bool lower_alone = uplo == Uplo::lower && threads == 1;
  constexpr Index allowance = by_precision<T>(9, 6, 11, 7);
  if constexpr (is_complex<T>) {
    Index nb = n < 1200 ? 128 : 256;
    return {nb, max(n, lower_alone ? 2 * nb : nb), allowance};
  } else if constexpr (is_single<T>) {
    if (lower_alone) return {n < 1200 ? 112 : 224, 448, allowance};
    constexpr Step widths[] = {{500, 56}, {1200, 112}, {beyond, 224}};
    Index nb = value_at(n / threads, widths);
    return {nb, max(n, nb), allowance};
  } else {
    constexpr Step widths[] = {{751, 128}, {3001, 256}, {beyond, 512}};
    Index nb = value_at(n, widths);
    if (threads == 2 && n <= 1000) nb = 64;
    if (threads >= 3) nb = max(nb / threads, n <= 3000 ? 32 : 128);
    return {nb, 2048, allowance};
  }
}

/// The shares of a step. The block is halved while it alone gives the first thread as much as any other.
constexpr LookAhead potrf_partition(Index threads, Range columns, Index nb, Index allowance_in_eighths) {
  constexpr Index never_halved = 8;
  const Index parts = min(threads, columns.size());
  for (nb = min(nb, columns.size());; nb /= 2) {
    const LookAhead shares{columns, parts, nb, nb * allowance_in_eighths / 8};
    if (columns.first == 0 || parts == 1 || nb <= never_halved) return shares;
    const Index lead = shares.lead();
    if (lead > nb || lead < (columns.size() - lead) / (parts - 1)) return shares;
  }
}

// The solves with dense factors

struct SolvePlan {
  Index threads;
  bool by_shares;  ///< each thread solves for its own columns; otherwise the level-3 routines do the sharing
  bool tiled;      ///< a triangle is solved in tiles of rows; otherwise by one xTRSM
  Index tile;
  bool eager;  ///< a solved tile is at once taken out of all other rows; otherwise out of each in its turn
  SwapMode swap_mode = SwapMode::by_columns;
};

/// For xGETRS and xPOTRS alike.
template <Scalar T>
SolvePlan solve_plan(Index n, Index nrhs) {
  constexpr Step double_tiles[] = {{201, 112}, {401, 224}, {beyond, 448}};
  const Index threads = nrhs == 1 ? 1 : team_for<T>(double(n) * double(n) * double(nrhs));
  return {.threads = threads,
          .by_shares = true,
          .tiled = !std::same_as<T, double>,
          .tile = by_precision<T, Index>(560, value_at(n / threads, double_tiles), 384, 384),
          .eager = !is_complex<T>};
}

// Band LU

enum class GbtrfVariant { serial, by_columns, by_panels };

struct GbtrfPlan {
  GbtrfVariant variant;
  Index nb;  ///< the block width of the serial variant
};

inline constexpr Index widest_band_panel = 32;

template <Scalar T>
constexpr GbtrfPlan gbtrf_plan(Index kl, Index ku) {
  // By kl, the least kl + ku at which panels pay.
  constexpr Step panels_from[] = {
      {21, is_complex<T> ? 160 : 220}, {51, is_complex<T> ? 120 : 80}, {beyond, 0}};
  const Index kv = kl + ku, nb = is_complex<T> && kv < 150 ? 1 : widest_band_panel;
  if (kl == 0 || ku == 0 || kv < 16 || (kl <= 8 && ku < 16)) return {GbtrfVariant::serial, nb};
  if (kv >= value_at(kl, panels_from)) return {GbtrfVariant::by_panels, nb};
  return {is_complex<T> ? GbtrfVariant::by_columns : GbtrfVariant::serial, nb};
}

/// How the `window` that a panel updates is shared, and how wide the next panel is. The `extra` columns of
/// fill-in that follow the window count towards the last share.
constexpr LookAhead gbtrf_partition(Index threads, Range window, Index extra) {
  constexpr Index narrow = 8, wide = 16;
  const Range columns{window.first, window.end + extra};
  if (threads == 1) return {columns, 1, min(window.size(), widest_band_panel), 0};
  if (extra == 0 && window.size() <= narrow) return {columns, 1, window.size(), 0};
  for (Index nb : {wide, narrow})
    if (window.size() > nb && ceil_div(columns.size() + nb, threads) >= 2 * nb)
      return {columns, threads, nb, nb};
  return {columns, max((columns.size() + narrow) / (2 * narrow), 1), narrow, narrow};
}

/// Whether a thread takes all its right-hand sides through one elimination step, or one through all steps.
enum class GbtrsVariant { by_steps, by_columns };

inline constexpr GbtrsVariant gbtrs_plan = GbtrsVariant::by_steps;

}  // namespace vorn::lapack
