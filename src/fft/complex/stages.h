// How a recipe falls into stages of one radix each, and where the table holds their twiddles.
//
// A stage of radix r follows stages whose radices multiply to l and precedes others that multiply to m. It
// has l·m butterflies: l columns in each of m groups. Output s of a butterfly in group k is multiplied by the
// twiddle exp(-2πi·s·k/(r·m)).
#pragma once

#include <array>
#include <span>

#include "fft/complex/radices.h"
#include "frame/views.h"

namespace vorn::fft {

struct Stage {
  Index radix, l, m;
  Index offset;     ///< of its part of the table, in reals
  Index remaining;  ///< the stages of its factor from this one on: 1 to 3
  bool composite;   ///< its factor has other stages
  bool direct;      ///< the algorithm has no butterfly for this prime

  constexpr bool first() const { return l == 1; }
  constexpr bool last() const { return m == 1; }
};

/// A factor that is done in two or three stages while its data stays in the cache.
struct Composite {
  Index factor;
  Index count;
  std::array<Index, 3> radices;
};

inline constexpr Composite composites[] = {
    {16, 2, {4, 4}},     {32, 2, {4, 8}},    {64, 2, {8, 8}},     {128, 3, {4, 4, 8}}, {256, 3, {4, 8, 8}},
    {512, 3, {8, 8, 8}}, {9, 2, {3, 3}},     {12, 2, {3, 4}},     {15, 2, {3, 5}},     {20, 2, {5, 4}},
    {24, 2, {3, 8}},     {25, 2, {5, 5}},    {40, 2, {5, 8}},     {27, 3, {3, 3, 3}},  {36, 3, {3, 3, 4}},
    {60, 3, {3, 4, 5}},  {72, 3, {3, 3, 8}}, {100, 3, {5, 5, 4}}, {120, 3, {3, 5, 8}}, {125, 3, {5, 5, 5}},
    {200, 3, {5, 5, 8}}};

/// The stages in which `algorithm` does `factor`, or of a leading part of a factor that it cannot do whole.
template <Scalar T>
constexpr Composite leading_stages(Algorithm algorithm, Index factor) {
  if (has_butterfly(algorithm, factor)) return {factor, 1, {factor}};
  bool blocks = algorithm == Algorithm::general
                    ? factor == 32 || factor == 64 || (factor == 512 && !is_single<T>)
                    : algorithm != Algorithm::by_rows;
  auto composite = std::ranges::find(composites, factor, &Composite::factor);
  if (blocks && composite != std::end(composites)) return *composite;
  // A 32 is 4 then 8 in the tables of both double algorithms, whether or not its stages meet in a block.
  Index radix = factor % 8 == 0 && factor != 32 ? 8 : factor % 4 == 0 ? 4 : smallest_prime_factor(factor);
  return {radix, 1, {radix}};
}

/// The reals in 128 bits. The mixed-radix table is made of slots: so many real parts, then so many imaginary.
template <Scalar T>
inline constexpr Index slot_width = 16 / sizeof(RealOf<T>);

/// The reals of the table that a stage's twiddles are given.
template <Scalar T>
constexpr Index part_size(Algorithm algorithm, Index radix, Index m) {
  return (algorithm == Algorithm::mixed_radix ? 2 * slot_width<T> : 2) * (radix - 1) * m;
}

template <Scalar T>
constexpr void for_each_stage(Index n, Algorithm algorithm, std::span<const Index> factors,
                              const auto& visit) {
  Index l = 1, m = n, offset = 0;
  for (Index factor : factors)
    while (factor > 1) {
      Composite part = leading_stages<T>(algorithm, factor);
      for (Index i = 0; i < part.count; ++i) {
        Index radix = part.radices[i];
        m /= radix;
        visit(Stage{radix, l, m, offset, part.count - i, part.count > 1, !has_butterfly(algorithm, radix)});
        l *= radix;
        offset += part_size<T>(algorithm, radix, m);
      }
      factor = factor == part.factor ? 1 : factor / part.factor;
    }
}

template <Scalar T>
void for_each_stage(Index n, const Recipe& recipe, const auto& visit) {
  for_each_stage<T>(n, recipe.algorithm, recipe.factors, visit);
}

/// The places of the twiddles of some consecutive groups, in reals.
struct TwiddleLayout {
  Index output;         ///< from output s to output s + 1
  Index group;          ///< from one group to the next, on average
  Index imaginary;      ///< from a real part to its imaginary part
  Index slot_mask = 0;  ///< groups that differ only in these bits share a slot

  /// The real part for output 1 of group k.
  constexpr Index at(Index k) const { return (k & ~slot_mask) * group + (k & slot_mask); }
};

/// Groups of a stage whose twiddles have one layout.
struct Stretch {
  Range groups;
  Index offset;  ///< of the first of them in the table
  TwiddleLayout layout;
  Index copies = 1;  ///< of each twiddle
};

/// A stage's part of the table has two stretches; the second may be empty. For a direct stage the first is
/// group 0 alone, which holds the roots exp(-2πi·s/r) in place of its ones.
template <Scalar T>
constexpr std::array<Stretch, 2> stretches(Algorithm algorithm, const Stage& stage) {
  constexpr Index width = slot_width<T>;
  Index r = stage.radix, m = stage.m, offset = stage.offset;
  auto whole = [&](TwiddleLayout layout, Index copies = 1) {
    return std::array{Stretch{{0, m}, offset, layout, copies}, Stretch{{m, m}, offset, layout}};
  };

  TwiddleLayout interleaved_rows{2 * m, 2, 1};
  if (stage.direct) return {{{{0, 1}, offset, interleaved_rows}, {{1, m}, offset + 2, interleaved_rows}}};
  if (algorithm == Algorithm::power_of_two) return m > 1 ? whole({2 * m, 1, m}) : whole({1, 1, r});
  if (algorithm != Algorithm::mixed_radix || (r == 2 && !is_single<T>)) return whole(interleaved_rows);

  // A first stage has one column, so its slots hold neighbouring groups. Later ones repeat each twiddle.
  bool shared_slots = stage.first() && (is_single<T> || r != 8 || m % 2 == 0);
  if (!shared_slots) return whole({2 * width, 2 * width * (r - 1), width}, width);
  Index full = round_down(m, width);
  return {{{{0, full}, offset, {2 * width, 2 * (r - 1), width, width - 1}},
           {{full, m}, offset + 2 * (r - 1) * full, {4, 4 * (r - 1), 1}, 2}}};
}

}  // namespace vorn::fft
