// How a codelet lays out its data, worked out at compile time from its design in codelet_designs.h. For
// codelets.cpp only.
//
// A codelet runs every stage of a plan on whole vectors, in one function, and must give the bits of the
// stages run one by one. Each design is solved in this order, each step from those before it:
// 1. Whether a plan can have its stages at all (`refusal_in_list`): its radices against its length, its
//    algorithm against the precision, the admission rules for the lists of factors that run those stages,
//    and the designs before it, one of which a plan would find first.
// 2. How each stage takes its vectors (`passes`): by neighbouring groups while its columns are fewer than a
//    vector holds, by neighbouring columns from then on.
// 3. How the data crosses from the stages by groups to those by columns (`square`, `crossing`).
// 4. The orders of lanes that the crossing and the last stores want (`in_lane_order` and
//    `groups_in_lane_order`), and where each stage finds its twiddles (`along`, `twiddle_at`).
// 5. The steps that the runner takes one after another (`schedule`), some of them two stages together.
// 6. The buffers between the steps (`buffer`, `buffers_given`).
// `refusal` names the first of these that a design fails, and codelets.cpp turns it into one error.
//
// Between stages the real and the imaginary parts lie apart, and each stage leaves its outputs where the next
// one loads whole vectors:
// - The early stages, whose columns are fewer than a vector holds, take neighbouring groups in each vector.
//   Their data lies column by column: input t of group k in column j is element j·r·m + t·m + k.
// - The data then crosses, group by group, element (t·m + k)·l + j, to the later stages, which take
//   neighbouring columns in each vector, each with the twiddles of its group. How it crosses is a `Crossing`.
// - A design may keep the columns of each wide vector in the order of `split` (lanes.h) through the stages by
//   columns, so that the last one stores whole vectors after unpacking within their halves, and the
//   transpose, in registers or through memory, needs no shuffle across them but the joining of halves.
// - A design may also keep the groups of each wide vector in the order of `split` through the stages by
//   groups, so that the first loads whole vectors; their twiddles are then copied in that order once per
//   plan.
#pragma once

#include <algorithm>

#include "fft/complex/admission.h"
#include "fft/complex/algorithms.h"
#include "fft/complex/butterfly_makers.h"
#include "fft/complex/codelet.h"
#include "fft/complex/codelet_designs.h"
#include "fft/complex/lanes.h"
#include "frame/alignment.h"

namespace vorn::fft::codelet_layout {

static_assert(DesignRadices::capacity == most_codelet_stages);

constexpr Index stages_in(const CodeletDesign& design) {
  Index count = 0;
  while (count < most_codelet_stages && design.radices[count] != 0) ++count;
  return count;
}

/// Why a design has no codelet: the first reason that holds, from those that no plan could ever match to
/// those that the layout of a stage gives.
enum class Refusal : unsigned char {
  none,
  too_many,       ///< it has more stages than a codelet runs
  product,        ///< its radices do not multiply to its length
  one_stage,      ///< a plan of one stage runs as it is
  algorithm,      ///< no plan of its precision has its algorithm
  radix,          ///< its algorithm has no butterfly of one of its radices, so no plan has such a stage
  short_length,   ///< its length is one butterfly, which needs no plan
  unreached,      ///< no list of factors that admission allows has a plan of its stages and butterflies
  duplicate,      ///< an earlier design has its length, algorithm and radices, and plans find that one first
  butterfly,      ///< a stage has a butterfly that no codelet has
  stretches,      ///< a stage has its twiddles in two stretches of the table, so it takes no vector of groups
  vectors,        ///< a stage fills no vector, neither by groups nor by columns
  crossing,       ///< no square crosses from the stages by groups to those by columns
  lane_twiddles,  ///< the twiddles copied in the order of lanes outgrow `lane_twiddle_room`
};

/// Whether the plans of a precision take an algorithm in stages. A short length is one butterfly, and has no
/// plan.
template <Scalar T>
constexpr bool plans_take(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::by_rows: return !is_single<T>;
    case Algorithm::power_of_two: return is_single<T>;
    case Algorithm::general:
    case Algorithm::mixed_radix: return true;
    default: return false;
  }
}

/// Stage i of a design, as `for_each_stage` makes it, with the offset of its twiddles.
template <Scalar T>
constexpr Stage stage_of(const CodeletDesign& design, Index i) {
  Index reals_per_twiddle = design.algorithm == Algorithm::mixed_radix ? 2 * slot_width<T> : 2;
  Index l = 1, offset = 0;
  for (Index before = 0; before < i; ++before) {
    l *= design.radices[before];
    offset += reals_per_twiddle * (design.radices[before] - 1) * (design.n / l);
  }
  Index r = design.radices[i];
  return {r, l, design.n / (l * r), offset, 1, false, false};
}

/// The butterfly that the codelet of a design runs in stage i, which a plan must have there to find it.
template <Scalar T>
constexpr Butterfly butterfly_of(const CodeletDesign& design, Index i) {
  return method_of(design.algorithm, stage_of<T>(design, i),
                   {is_single<T>, false, stages_in(design) % 2 == 1})
      .butterfly;
}

/// Whether a plan that admission allows runs the stages of a design, with its butterflies, unscaled: one of a
/// list of factors, each the product of neighbouring radices, that its algorithm does in those stages.
template <Scalar T>
constexpr bool plan_reaches(const CodeletDesign& design) {
  const Index count = stages_in(design);
  // Bit s of `ends` ends a factor after stage s; the last stage always ends one.
  for (unsigned ends = 0; ends < 1u << (count - 1); ++ends) {
    std::array<Index, most_codelet_stages> factors{};
    Index size = 0, product = 1;
    for (Index s = 0; s < count; ++s) {
      product *= design.radices[s];
      if (s == count - 1 || (ends >> s & 1) != 0) factors[size++] = std::exchange(product, 1);
    }
    std::span<const Index> list(factors.data(), std::size_t(size));
    Index staged = 0;
    bool same = true;
    for_each_stage<T>(design.n, design.algorithm, list, [&](const Stage& stage) {
      same = same && staged < count && stage.radix == design.radices[staged] &&
             method_of(design.algorithm, stage, {is_single<T>, false, size % 2 == 1}).butterfly ==
                 butterfly_of<T>(design, staged);
      ++staged;
    });
    if (same && staged == count && admits<T>(design.algorithm, design.n, list)) return true;
  }
  return false;
}

/// What design i of a list lacks that a plan needs to match it, whatever the layout.
template <Scalar T>
constexpr Refusal refusal_in_list(std::span<const CodeletDesign> designs, Index i) {
  const CodeletDesign& design = designs[i];
  if (design.radices.given > most_codelet_stages) return Refusal::too_many;
  Index count = stages_in(design), product = 1;
  for (Index s = 0; s < count; ++s) product *= design.radices[s];
  if (count == 0 || product != design.n) return Refusal::product;
  if (count == 1) return Refusal::one_stage;
  if (!plans_take<T>(design.algorithm)) return Refusal::algorithm;
  for (Index s = 0; s < count; ++s)
    if (!has_butterfly(design.algorithm, design.radices[s])) return Refusal::radix;
  if (is_short(design.n)) return Refusal::short_length;
  if (!plan_reaches<T>(design)) return Refusal::unreached;
  for (Index j = 0; j < i; ++j)
    if (designs[j].n == design.n && designs[j].algorithm == design.algorithm &&
        designs[j].radices == design.radices)
      return Refusal::duplicate;
  return Refusal::none;
}

/// The butterfly of a stage, or null where no codelet has one.
template <Butterfly B, Scalar T>
constexpr auto codelet_butterfly() {
  if constexpr (in_codelets(B)) {
    return std::get<Index(B)>(butterfly_makers<T>)(Arithmetic<T>{});
  } else {
    return nullptr;
  }
}

/// Whether every stage of a design has a butterfly here.
template <Scalar T, const CodeletDesign& Design, std::size_t... I>
constexpr bool have_codelet_butterflies(std::index_sequence<I...>) {
  return (!std::is_null_pointer_v<decltype(codelet_butterfly<butterfly_of<T>(Design, I), T>())> && ...);
}

/// How the twiddles of neighbouring groups lie in a table.
enum class Along {
  neighbours,   ///< the real parts of a vector, and its imaginary parts
  interleaved,  ///< its numbers
  slots,        ///< the real parts of each half, and its imaginary parts
  anywhere,
};

/// For the vectors of `lanes` groups that a stage by groups takes.
template <Scalar T>
constexpr Along along(const CodeletDesign& design, Index i, Index lanes) {
  std::array<Stretch, 2> stretches = fft::stretches<T>(design.algorithm, stage_of<T>(design, i));
  const TwiddleLayout& layout = stretches[0].layout;
  Index slot = layout.slot_mask + 1;
  if (!stretches[1].groups.empty()) return Along::anywhere;
  // Groups that share a slot, or one of each, have neighbouring twiddles.
  if ((layout.group == 1 && layout.slot_mask == 0) || (layout.slot_mask != 0 && slot >= lanes))
    return Along::neighbours;
  if (layout.group == 2 && layout.imaginary == 1 && layout.slot_mask == 0) return Along::interleaved;
  if (layout.slot_mask != 0 && 2 * slot == lanes && lanes * sizeof(RealOf<T>) == 32) return Along::slots;
  return Along::anywhere;
}

/// How a stage of a codelet runs: by groups or by columns, with so many in each vector.
struct Pass {
  bool by_columns;
  Index lanes;
  Along along;
  Index groups = 1;  ///< by columns, side by side in a vector: their columns fill it

  constexpr Index columns() const { return lanes / groups; }
};

/// Whether the twiddles of each group of stage i lie in the table as often as `copies`.
template <Scalar T>
constexpr bool twiddles_repeat(const CodeletDesign& design, Index i, Index copies) {
  std::array<Stretch, 2> stretches = fft::stretches<T>(design.algorithm, stage_of<T>(design, i));
  return stretches[1].groups.empty() && stretches[0].copies >= copies &&
         stretches[0].layout.imaginary >= copies && stretches[0].layout.slot_mask == 0;
}

/// How the data crosses from the stages by groups to those by columns.
enum class Crossing : unsigned char {
  transpose,             ///< a transpose of squares from one buffer to the other
  stored_transposed,     ///< a lone first stage stores its outputs transposed
  stored_interleaved,    ///< a lone first stage stores interleaved numbers, as an interleaved last one loads
                         ///< them
  stored_in_lane_order,  ///< a lone first stage stores its outputs transposed into the order of lanes
  first_two_in_registers,  ///< the first two stages and the transpose after them run in one function
  square_in_registers,     ///< both stages of a square run in one function, the transpose between them too
};

/// What one step of a codelet does. Each reads the buffer that the step before it wrote, or the caller's
/// input, and writes the other buffer, or the caller's output.
enum class Action : unsigned char {
  groups,            ///< a stage by groups
  first_two,         ///< the first two stages, and the crossing
  transpose,         ///< the crossing, through memory
  columns,           ///< a stage by columns
  interleaved_last,  ///< the last stage on interleaved numbers
  last_two,          ///< the last two stages, their data in registers between them
  square,            ///< the whole transform
};

struct Step {
  Action action;
  Index stage;  ///< the first that it runs
};

/// The steps of a codelet, in order.
struct Schedule {
  std::array<Step, most_codelet_stages + 1> steps{};
  Index size = 0;
  constexpr void add(Action action, Index stage) { steps[size++] = {action, stage}; }
};

/// The stages that each action runs.
constexpr Index stages_run(Action action) {
  switch (action) {
    case Action::transpose: return 0;
    case Action::first_two:
    case Action::last_two:
    case Action::square: return 2;
    default: return 1;
  }
}

/// A design, with `Lanes` reals in a vector.
template <Scalar T, Index Lanes, const CodeletDesign& Design>
struct Layout {
  using R = RealOf<T>;
  static constexpr Index n = Design.n, count = stages_in(Design), lanes = Lanes;
  static constexpr bool wide = lanes * sizeof(R) == 32;

  /// By columns wherever they fill a vector, or half of one where groups cannot; by groups before that.
  /// Lanes of 0 say that the design has no codelet.
  static constexpr std::array<Pass, count> passes = [] {
    std::array<Pass, count> passes{};
    bool by_columns = false;
    for (Index i = 0; i < count; ++i) {
      Stage stage = stage_of<T>(Design, i);
      auto by_groups = [&](Index w) {
        return !by_columns && w >= 2 && !stage.last() && stage.m % w == 0 &&
               along<T>(Design, i, w) != Along::anywhere;
      };
      if (stage.l >= lanes) {
        passes[i] = {true, lanes, Along::anywhere};
      } else if (Design.paired_groups && wide && 2 * stage.l == lanes && stage.m % 2 == 0 && !stage.last() &&
                 twiddles_repeat<T>(Design, i, lanes / 2)) {
        passes[i] = {true, lanes, Along::anywhere, 2};
      } else if (by_groups(lanes)) {
        passes[i] = {false, lanes, along<T>(Design, i, lanes)};
      } else if (2 * stage.l >= lanes && lanes >= 4) {
        passes[i] = {true, lanes / 2, Along::anywhere};
      } else if (by_groups(lanes / 2)) {
        passes[i] = {false, lanes / 2, along<T>(Design, i, lanes / 2)};
      } else {
        passes[i] = {false, 0, Along::anywhere};
      }
      by_columns = passes[i].by_columns;
    }
    return passes;
  }();
  static constexpr Index first_by_columns = [] {
    Index i = 0;
    while (i < count && !passes[i].by_columns) ++i;
    return i;
  }();
  /// Of the transpose between the passes by groups and those by columns.
  static constexpr Index square = first_by_columns > 0 && first_by_columns < count
                                      ? min(passes[first_by_columns - 1].lanes,
                                            passes[first_by_columns].columns())
                                      : 0;
  /// What a design needs of its stages: a butterfly here for each, vectors that each fills, by groups or by
  /// columns, and the twiddles of each in one stretch of the table.
  static constexpr bool has_butterflies =
      have_codelet_butterflies<T, Design>(std::make_index_sequence<count>{});
  static constexpr bool fills_vectors =
      std::ranges::none_of(passes, [](Pass pass) { return pass.lanes == 0; });
  static constexpr bool twiddles_in_one_stretch = [] {
    for (Index i = 0; i < count; ++i)
      if (!fft::stretches<T>(Design.algorithm, stage_of<T>(Design, i))[1].groups.empty()) return false;
    return true;
  }();
  /// Whether the stages by groups come before those by columns, with squares of at least 2 between them
  /// that tile the data.
  static constexpr bool crosses = [] {
    if (square < 2) return false;
    Index l = stage_of<T>(Design, first_by_columns).l;
    return l % square == 0 && (n / l) % square == 0;
  }();

  /// Whether the columns of each vector in the stages by columns are in the order of `split`: lane p holds
  /// column `split_order[p]` of its block. Only for wide vectors, each filled from one square of the
  /// transpose.
  static constexpr bool in_lane_order = [] {
    if (!Design.lane_order || !wide || square != lanes) return false;
    for (Index i = first_by_columns; i < count; ++i)
      if (passes[i].lanes != lanes) return false;
    return true;
  }();
  static constexpr std::array<Index, lanes> split_order = [] {
    std::array<Index, lanes> order{};
    for (Index p = 0; p < lanes; ++p) order[p] = detail::split_lane<lanes, 16 / sizeof(R), 0>(int(p)) / 2;
    return order;
  }();

  /// Whether the stages by groups take the groups of each vector in the order of `split`: lane p holds group
  /// `split_order[p]` of its block, in every stage by groups and in the rows of the transpose.
  static constexpr bool groups_in_lane_order = [] {
    if (!Design.split_groups || !wide || square != lanes || first_by_columns < 1) return false;
    for (Index i = 0; i < first_by_columns; ++i)
      if (passes[i].lanes != lanes) return false;
    return true;
  }();

  /// Where the copied twiddles of stage I start: for each output s from 1 and each vector of groups, the real
  /// parts of a vector and then its imaginary parts.
  template <Index I>
  static constexpr Index lane_twiddles_at = [] {
    Index at = 0;
    for (Index i = 0; i < I; ++i) {
      Stage stage = stage_of<T>(Design, i);
      at += 2 * (stage.radix - 1) * stage.m;
    }
    return at;
  }();

  /// Whether the copies of the twiddles of the stages by groups fit their room in the plan.
  static constexpr bool lane_twiddles_fit =
      !groups_in_lane_order || lane_twiddles_at<first_by_columns> <= lane_twiddle_room<T>;

  /// Whether the last stage runs on interleaved numbers, unpacked within the halves of each vector as it
  /// loads them: wide vectors then take the columns in the order of `split`.
  static constexpr bool interleaves_last = Design.interleaved_last && passes[count - 1].by_columns &&
                                           (in_lane_order || passes[count - 1].lanes * sizeof(R) == 16);

  static constexpr Crossing crossing = [] {
    using enum Crossing;
    Stage zero = stage_of<T>(Design, 0);
    // Lanes by lanes points, in two stages: each half of a vector meets the same half of another, and then a
    // square of a quarter of the size is transposed within each half.
    if (count == 2 && n == lanes * lanes && in_lane_order && groups_in_lane_order && zero.radix == lanes)
      return square_in_registers;
    // Two stages by groups whose radices fill a vector.
    if (groups_in_lane_order && first_by_columns == 2 && count >= 3 &&
        zero.radix * stage_of<T>(Design, 1).radix == lanes && stage_of<T>(Design, 1).m % lanes == 0)
      return first_two_in_registers;
    if (first_by_columns != 1) return transpose;
    // Two columns of a group in each wide vector, so that no transpose comes between.
    if (interleaves_last && count == 2 && wide && passes[0].lanes == lanes && zero.radix % 2 == 0)
      return stored_interleaved;
    // Within the halves of its vectors by unpacking, and then by joining halves, which needs four columns of
    // doubles in a vector.
    if (in_lane_order && lanes == 4 && passes[0].lanes == lanes && zero.radix % lanes == 0)
      return stored_in_lane_order;
    if (!in_lane_order && !groups_in_lane_order) return stored_transposed;
    return transpose;
  }();

  /// Whether the last two stages, by columns, run in one function from the buffer to the caller, their
  /// data in registers between them: where the design asks for it, the one before the last has one vector of
  /// columns and the data fills no more than 16 vectors of each part.
  static constexpr bool last_two_together = Design.last_two_together && in_lane_order && count >= 3 &&
                                            first_by_columns <= count - 2 && n <= 16 * lanes &&
                                            stage_of<T>(Design, count - 2).l == lanes;

  static constexpr Schedule schedule = [] {
    Schedule schedule;
    if (crossing == Crossing::square_in_registers) {
      schedule.add(Action::square, 0);
      return schedule;
    }
    Index i = 0;
    if (crossing == Crossing::first_two_in_registers) {
      schedule.add(Action::first_two, 0);
      i = 2;
    }
    for (; i < first_by_columns; ++i) schedule.add(Action::groups, i);
    if (crossing == Crossing::transpose) schedule.add(Action::transpose, i);
    for (; i < count; ++i) {
      if (last_two_together && i == count - 2) {
        schedule.add(Action::last_two, i++);
      } else {
        schedule.add(i == count - 1 && interleaves_last ? Action::interleaved_last : Action::columns, i);
      }
    }
    return schedule;
  }();

  /// A processor may take a load for one of a recent store whose address is the same modulo pages, and wait
  /// for it. Within a buffer the imaginary parts start a cache line further than `n` reals after the real
  /// parts, and the second buffer half a page further than the end of the first.
  static constexpr Index page = page_bytes / sizeof(R);
  static constexpr Index apart = n + cache_line_bytes / sizeof(R);
  static constexpr Index buffer = 2 * apart + (page / 2 - 2 * apart % page + page) % page;
  static_assert(buffer * sizeof(R) % cache_line_bytes == 0, "both buffers start on a cache line");
  /// Both buffers, with room to place the first. Where they would take more than a call keeps on the stack,
  /// the caller gives them, with a cache line more, as the start may lie anywhere.
  static constexpr Index buffer_reals = 2 * buffer + page;
  static constexpr bool buffers_given = buffer_reals * Index(sizeof(R)) > most_codelet_stack_bytes;
  static constexpr Index given_reals = buffer_reals + cache_line_bytes / sizeof(R);

  /// The twiddles of stage I, whose places in the table are known here.
  template <Index I>
  static constexpr std::array<Stretch, 2> places = fft::stretches<T>(Design.algorithm,
                                                                     stage_of<T>(Design, I));

  /// Where the real part of the twiddle of output s in group k of stage I lies in the table, and how far on
  /// its imaginary part. Every stage of a codelet has its twiddles in one stretch.
  template <Index I>
  static constexpr Index twiddle_at(Index s, Index k) {
    return places<I>[0].offset + places<I>[0].layout.at(k) + (s - 1) * places<I>[0].layout.output;
  }
  template <Index I>
  static constexpr Index imaginary = places<I>[0].layout.imaginary;

  /// Whether the twiddles of each vector of groups of stage I lie side by side in the table.
  template <Index I>
  static constexpr bool groups_side_by_side = [] {
    for (Index k = 0; k < stage_of<T>(Design, I).m; k += lanes)
      for (Index p = 0; p < lanes; ++p)
        if (twiddle_at<I>(1, k + p) != twiddle_at<I>(1, k) + p) return false;
    return true;
  }();

  /// Whether the schedule runs every stage once, in order, the stages by groups before the crossing and those
  /// by columns after it. It follows from the layout of a design that has none of the reasons below, and is
  /// checked as each codelet compiles.
  static constexpr bool well_formed = [] {
    Index next = 0;
    bool crossed = false;
    for (Index i = 0; i < schedule.size; ++i) {
      const Step& step = schedule.steps[i];
      if (step.stage != next) return false;
      next += stages_run(step.action);
      switch (step.action) {
        case Action::groups:
          if (crossed || step.stage >= first_by_columns) return false;
          break;
        case Action::transpose:
          if (crossed || crossing != Crossing::transpose) return false;
          crossed = true;
          break;
        case Action::first_two:
          if (crossed || step.stage != 0 || first_by_columns != 2) return false;
          crossed = true;
          break;
        case Action::square: crossed = true; break;
        default:
          // The stores of the last stage by groups make the crossings that have no step of their own.
          if (step.stage < first_by_columns) return false;
          crossed = crossed || (step.stage == first_by_columns && crossing >= Crossing::stored_transposed &&
                                crossing <= Crossing::stored_in_lane_order);
          if (!crossed) return false;
      }
    }
    return next == count && crossed;
  }();

  /// Why the design has no codelet at this width, or `none`. Asked only of a design that plans can match.
  static constexpr Refusal refusal = [] {
    using enum Refusal;
    if (!has_butterflies) return butterfly;
    if (!twiddles_in_one_stretch) return stretches;
    if (!fills_vectors) return vectors;
    if (!crosses) return crossing;
    if (!lane_twiddles_fit) return lane_twiddles;
    return none;
  }();
};

/// Why design I of `Designs` has no codelet, at either width of vectors, or `none`. The layouts of a design
/// that no plan can match are never made.
template <Scalar T, const auto& Designs, std::size_t I>
constexpr Refusal find_refusal() {
  constexpr Refusal in_list = refusal_in_list<T>(Designs, Index(I));
  constexpr Index narrow = 16 / sizeof(RealOf<T>);
  if constexpr (in_list != Refusal::none) {
    return in_list;
  } else if constexpr (Layout<T, narrow, Designs[I]>::refusal != Refusal::none) {
    return Layout<T, narrow, Designs[I]>::refusal;
  } else {
    return Layout<T, 2 * narrow, Designs[I]>::refusal;
  }
}
template <Scalar T, const auto& Designs, std::size_t I>
inline constexpr Refusal refusal_of = find_refusal<T, Designs, I>();

}  // namespace vorn::fft::codelet_layout
