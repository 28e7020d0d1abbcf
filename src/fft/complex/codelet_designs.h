// The designs of the codelets: each names the plan that its codelet runs, and how the codelet lays out its
// data. codelet_layout.h works out from a design the schedule that the runner in codelets.cpp reads, and a
// design that can have no codelet fails the build with its reason (docs/architecture.md, "Adding a codelet").
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>

#include "fft/complex/plan.h"

namespace vorn::fft {

/// The radices of a design's stages, with zeros after them. Radices beyond `capacity` are counted but not
/// kept, so that such a design fails with its reason.
struct DesignRadices {
  static constexpr Index capacity = 6;
  std::array<Index, capacity> values{};
  Index given = 0;

  constexpr DesignRadices(std::initializer_list<Index> radices) : given(std::ssize(radices)) {
    std::copy_n(radices.begin(), min(given, capacity), values.begin());
  }
  constexpr Index operator[](Index i) const { return values[i]; }
  constexpr auto begin() const { return values.begin(); }
  constexpr auto end() const { return values.end(); }
  friend constexpr bool operator==(const DesignRadices&, const DesignRadices&) = default;
};

/// A plan of two to six stages: its length, its algorithm and the radix of each stage as the plan runs it,
/// with zeros after them. A factor that the algorithm does in two or three stages is their radices here.
struct CodeletDesign {
  Index n;
  Algorithm algorithm;
  DesignRadices radices;
  /// Whether the stages by columns keep each wide vector's columns in the order of `split` (lanes.h), so
  /// that the last one stores whole vectors after unpacking within their halves. It costs a transpose of
  /// its own after a lone first stage, and pays where measured.
  bool lane_order = false;
  /// Whether the last stage takes its columns as interleaved numbers, two in each wide vector, so that a
  /// butterfly of 8 or 16 points needs half the registers that it would with the parts apart.
  bool interleaved_last = false;
  /// Whether the stages by groups keep each wide vector's groups in the order of `split`, so that the first
  /// loads whole vectors and unpacks them within their halves. Their twiddles are copied in that order once
  /// per plan, and the transpose into columns stores its rows in the order of the groups.
  bool split_groups = false;
  /// Whether the last two stages run in one function, their data in registers between them, spilling what
  /// does not fit: it pays where it saves more stores than it spills.
  bool last_two_together = false;
  /// Whether a stage by columns that has half as many columns as a wide vector has lanes takes two groups in
  /// each vector, one in each half, where each twiddle lies in the table as often as half a vector holds.
  bool paired_groups = false;
};

using enum Algorithm;

// Left out, since the stages one by one run as fast or faster where the caller's arrays start on a page:
// - double 192 and 320, and the lengths of small factors that gain less than a twentieth (160, 240, 384,
//   480, 640, 960).
// The default plans of double 12, 20, 24 and 40 and single 20 and 24 have no codelet: their stages by
// columns fill no square to cross into from those by groups, or a stage has its twiddles in two stretches.
// They and the other short plans run in one pass of their own (short_passes.h). Those of 100 and 120 have
// no codelet either, in both precisions, for the same reasons.
// The butterfly of 16 points in the last stage of double 64 {4, 16}, on interleaved numbers, still spills 10
// registers in each half of the columns, and the codelet runs 0.80-0.86 of the time of the stages.
// Single 256 {8, 8, 4}, a list that the search by timing may take, runs in place as fast as a codelet as
// {8, 4, 8} does, but out of place and along the columns of 256 × 256 a tenth slower: with a codelet the
// search took it and lost.
// Single 512 and 1024 have a second stage by columns whose 4 columns fill half a wide vector: with two groups
// in each vector, their codelets run 0.84 and 0.90 of the time of their stages, and with one, as fast.
// The buffers of double 512 and 1024 and single 1024, 24, 40 and 24 KB, would outgrow the room that a call
// may take on the stack: they lie in the caller's scratch where it has some (`Runner::codelet_in_scratch`),
// and else, but for double 1024, in the scratch that each thread keeps (per_thread.h).

// Besides the default plans of single 128 and 256, which take a factor 2, the lists that a search by timing
// may take at those lengths, which has none: without their codelets it found none as fast as the default.
// Each runs faster so than by its stages, from 0.53 of their time for 4·4·16 to 0.90 for 4·8·4.
inline constexpr CodeletDesign single_codelet_designs[] = {
    {.n = 32, .algorithm = power_of_two, .radices = {4, 8}},
    {.n = 64, .algorithm = power_of_two, .radices = {8, 8}, .lane_order = true, .split_groups = true},
    {.n = 128,
     .algorithm = power_of_two,
     .radices = {2, 4, 4, 4},
     .lane_order = true,
     .split_groups = true,
     .last_two_together = true},
    {.n = 128,
     .algorithm = power_of_two,
     .radices = {8, 4, 4},
     .lane_order = true,
     .split_groups = true,
     .last_two_together = true},
    {.n = 128, .algorithm = power_of_two, .radices = {4, 8, 4}, .lane_order = true, .split_groups = true},
    {.n = 128, .algorithm = power_of_two, .radices = {4, 4, 8}, .lane_order = true, .split_groups = true},
    {.n = 128, .algorithm = general, .radices = {16, 8}, .lane_order = true},
    {.n = 128, .algorithm = general, .radices = {8, 16}, .lane_order = true},
    {.n = 256, .algorithm = power_of_two, .radices = {2, 4, 4, 8}, .lane_order = true, .split_groups = true},
    {.n = 256, .algorithm = power_of_two, .radices = {8, 4, 8}, .lane_order = true, .split_groups = true},
    // These two have more twiddles in their stages by groups than the room for copies in lane order. The
    // power-of-two algorithm does a factor 16 as two stages of 4, so the second also serves the list 4·4·16.
    {.n = 256, .algorithm = power_of_two, .radices = {4, 8, 8}, .lane_order = true},
    {.n = 256, .algorithm = power_of_two, .radices = {4, 4, 4, 4}, .lane_order = true},
    {.n = 256, .algorithm = general, .radices = {16, 16}, .lane_order = true},
    {.n = 512, .algorithm = mixed_radix, .radices = {4, 8, 4, 4}, .paired_groups = true},
    {.n = 1024, .algorithm = mixed_radix, .radices = {4, 8, 4, 8}, .paired_groups = true},
    // One sequence of 48 runs in 0.79 of the time of its stages, 64 of them at once 0.82.
    {.n = 48, .algorithm = mixed_radix, .radices = {4, 4, 3}, .lane_order = true, .split_groups = true},
    // One sequence of 96 runs in 0.72-0.84 of the time of its stages, 64 of them at once 0.75-0.78, 96 × 96
    // 0.86-0.94.
    {.n = 96, .algorithm = mixed_radix, .radices = {4, 8, 3}, .lane_order = true, .split_groups = true},
};

inline constexpr CodeletDesign double_codelet_designs[] = {
    {.n = 32,
     .algorithm = by_rows,
     .radices = {4, 8},
     .lane_order = true,
     .interleaved_last = true,
     .split_groups = true},
    {.n = 64,
     .algorithm = by_rows,
     .radices = {4, 16},
     .lane_order = true,
     .interleaved_last = true,
     .split_groups = true},
    {.n = 48, .algorithm = mixed_radix, .radices = {4, 4, 3}, .lane_order = true, .split_groups = true},
    // One sequence of 96 runs in 0.72 of the time of its stages, 64 of them at once 0.55, 96 × 96 0.82.
    {.n = 96, .algorithm = mixed_radix, .radices = {4, 8, 3}, .lane_order = true, .split_groups = true},
    {.n = 80, .algorithm = mixed_radix, .radices = {4, 4, 5}, .lane_order = true, .split_groups = true},
    {.n = 128, .algorithm = by_rows, .radices = {8, 4, 4}, .lane_order = true, .split_groups = true},
    {.n = 256, .algorithm = mixed_radix, .radices = {4, 4, 4, 4}, .lane_order = true, .split_groups = true},
    {.n = 512, .algorithm = mixed_radix, .radices = {4, 8, 4, 4}, .lane_order = true},
    {.n = 1024, .algorithm = mixed_radix, .radices = {4, 8, 8, 4}, .lane_order = true},
};

}  // namespace vorn::fft
