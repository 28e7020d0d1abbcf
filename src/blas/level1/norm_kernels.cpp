// The sum of squares of a norm whose components all lie in the middle range.
//
// The squares t₀, t₁, ... are added one after another, s ← fl(s + tₖ), and the kernel keeps those bits; but
// it need not wait for each addition. While s stays in one binade [b, 2b), whose numbers are the multiples
// of u = b·2^(1−p), every step adds to s the multiple of u nearest tₖ: fl(s + tₖ) = s + rₖ. That rₖ does
// not depend on s but for a tie, where tₖ lies halfway between two multiples and the step goes to the one
// that leaves s an even multiple of u. So a block of squares is added at once:
//   rₖ = fl(b + tₖ) − b           (exact; the nearest multiple of u if tₖ < b, with ties to that of b)
//   a tie is |tₖ − rₖ| = u/2; it goes the other way when s before it is an odd multiple of u
//   s' = s + Σ rₖ                  (every partial sum a multiple of u below 2b: exact in any order)
// and the block stands if s' < 2b, s being at least b: then every step of the block stayed in the binade. A
// tie shows as an rₖ that differs from fl(b + u + tₖ) − (b + u). Otherwise (s crossed into the next binade, s
// is 0, or a NaN came) the block is added in order, and the blocks go on in the next binade, or in the one
// that s is found in.
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "blas/level1/kernels.h"
#include "frame/simd.h"

namespace vorn::blas {
namespace {

template <Real R>
using Bits = std::conditional_t<sizeof(R) == 8, std::uint64_t, std::uint32_t>;

/// b of the binade [b, 2b) that holds s > 0, or 0 where s is 0 or its spacing u would be subnormal, which a
/// processor told to flush subnormal numbers would take for 0: there no block stands.
template <Real R>
R binade_of(R s) {
  constexpr Bits<R> exponent = sizeof(R) == 8 ? Bits<R>(0x7ff0000000000000u) : Bits<R>(0x7f800000u);
  R b = std::bit_cast<R>(Bits<R>(std::bit_cast<Bits<R>>(s) & exponent));
  return b < std::numeric_limits<R>::min() / std::numeric_limits<R>::epsilon() ? R(0) : b;
}

/// Σ rₖ of a block that may hold ties, rₖ = fl(b + tₖ) − b, taking each tie the way that s does; a NaN if
/// an rₖ left the binade.
template <Real R, int count>
[[gnu::noinline, gnu::cold]] R resolve_ties(R sum, R base, R unit, const R* t, const R* r, R part) {
  Bits<R> odd = std::bit_cast<Bits<R>>(sum) & 1;
  int turns = 0;
  for (int k = 0; k < count; ++k) {
    R off = t[k] - r[k];
    if (!(r[k] < base)) return std::numeric_limits<R>::quiet_NaN();
    if (off + off == unit || off + off == -unit) {
      // b + rₖ is an even multiple of u, as b is; from an odd s the step goes to the other neighbour.
      if (odd) turns += off > 0 ? 1 : -1;
      odd = 0;
    } else {
      odd ^= std::bit_cast<Bits<R>>(base + r[k]) & 1;
    }
  }
  return part + R(turns) * unit;
}

/// Shorter vectors are added in order throughout, as the blocks pay only once the crossings of binades, which
/// fall back to the order, are few among them; longer ones after their first `lead_components`. A block is
/// two registers, or one for a single-precision vector shorter than `wide_blocks_from`, where a crossing
/// costs more than the block's sums.
template <Real R>
constexpr Index blocks_from = sizeof(R) == 8 ? 256 : 128;
constexpr Index wide_blocks_from = 512;
constexpr Index lead_components = 32;

/// sum plus the squares in order, or -1 if a square lies outside [low, high] but for a zero.
template <Real R, class Isa>
VORN_INLINE R in_order(Index count, const R* v, R low, R high, R sum = 0) {
  using V = Vec<R, Isa>;
  auto outside_lanes = [&]<class W>(W x) VORN_INLINE_LAMBDA {
    W square = x * x;
    unrolled<W::lanes>([&](int k) VORN_INLINE_LAMBDA { sum += square[k]; });
    return ((square.raw < low) & (x.raw != R(0))) | (square.raw > high);
  };
  decltype(V{}.raw < R(0)) outside{};
  Index i = 0;
  for (; i + V::lanes <= count; i += V::lanes) outside |= outside_lanes(V::load(v + i));
  bool tail_outside = false;
  for_each_vector<typename V::Half>(i, count, [&]<class W>(Index j, W) VORN_INLINE_LAMBDA {
    auto lanes = outside_lanes(W::load(v + j));
    unrolled<W::lanes>([&](int k) VORN_INLINE_LAMBDA {
      if constexpr (W::lanes == 1) {
        tail_outside |= lanes;
      } else {
        tail_outside |= lanes[k] != 0;
      }
    });
  });
  return tail_outside || any_lane(outside) ? R(-1) : sum;
}

/// The greater lane by lane, or `so_far` where `x` is a NaN; with `Least`, the smaller.
template <bool Least, Simd V>
VORN_INLINE V extreme(V x, V so_far) {
  using R = typename V::Element;
  auto raw = [&] {
    if constexpr (sizeof x == 16 && sizeof(R) == 8) {
      return Least ? _mm_min_pd(x.raw, so_far.raw) : _mm_max_pd(x.raw, so_far.raw);
    } else if constexpr (sizeof x == 16) {
      return Least ? _mm_min_ps(x.raw, so_far.raw) : _mm_max_ps(x.raw, so_far.raw);
    } else if constexpr (sizeof(R) == 8) {
      return Least ? _mm256_min_pd(x.raw, so_far.raw) : _mm256_max_pd(x.raw, so_far.raw);
    } else {
      return Least ? _mm256_min_ps(x.raw, so_far.raw) : _mm256_max_ps(x.raw, so_far.raw);
    }
  }();
  return V{typename V::Raw(raw)};
}

/// The sum of squares of at least `lead_components`, or -1 as `in_order`.
template <Real R, class Isa, int registers>
[[gnu::noinline]] R in_blocks(Index count, const R* v, R low, R high) {
  using V = Vec<R, Isa>;
  constexpr int block = registers * V::lanes;
  constexpr R spacing = std::numeric_limits<R>::epsilon();
  // The least square but for those of zeros, and the greatest.
  const V high_lanes = V::splat(high);
  V least = high_lanes, greatest = V::zero();
  auto bound = [&](V x, V square) VORN_INLINE_LAMBDA {
    least = extreme<true>(V{x.raw == R(0) ? high_lanes.raw : square.raw}, least);
    greatest = extreme<false>(square, greatest);
  };
  // The sum crosses a binade whenever it doubles, as it does most often at the start: the first squares go
  // in order. Their sum in any order tells the binade where the blocks begin, before the sum in order is
  // known.
  R sum = 0;
  V any_order = V::zero();
  for (Index i = 0; i < lead_components; i += V::lanes) {
    V x = V::load(v + i), square = x * x;
    unrolled<V::lanes>([&](int k) VORN_INLINE_LAMBDA { sum += square[k]; });
    any_order += square;
    bound(x, square);
  }
  R base = binade_of(sum_lanes(any_order));
  // A branch, not a dependence: the blocks start on the binade guessed while the sum is still being added.
  if (sum < base) base = binade_of(sum);
  R unit = base * spacing;
  V b = V::splat(base), odd_b = V::splat(base + unit);
  Index i = lead_components;
  for (; i + block <= count; i += block) {
    V t[registers], r[registers];
    decltype(V{}.raw < R(0)) tie_lanes{};
    unrolled<registers>([&](int h) VORN_INLINE_LAMBDA {
      V x = V::load(v + i + h * V::lanes);
      t[h] = x * x;
      bound(x, t[h]);
      // From b and from b + u a tie goes to different neighbours, and every other square to the same one.
      r[h] = (b + t[h]) - b;
      tie_lanes |= r[h].raw != ((odd_b + t[h]) - odd_b).raw;
    });
    V total = r[0];
    for (int h = 1; h < registers; ++h) total += r[h];
    R part = sum_lanes(total);
    bool ties = any_lane(tie_lanes);
    if (!ties && sum + part < base + base) [[likely]] {
      sum += part;
      continue;
    }
    if (ties && unit > 0) {
      R ts[block], rs[block];
      unrolled<registers>([&](int h) VORN_INLINE_LAMBDA {
        t[h].store(ts + h * V::lanes);
        r[h].store(rs + h * V::lanes);
      });
      part = resolve_ties<R, block>(sum, base, unit, ts, rs, part);
      if (sum + part < base + base) {
        sum += part;
        continue;
      }
    }
    // The sum crossed into the next binade, or met a NaN.
    unrolled<registers>([&](int h) VORN_INLINE_LAMBDA {
      unrolled<V::lanes>([&](int k) VORN_INLINE_LAMBDA { sum += t[h][k]; });
    });
    // Most often the sum has gone into the next binade; taking that one does not wait for the additions.
    R next = base + base;
    base = sum >= next && next > 0 ? next : binade_of(sum);
    unit = base * spacing;
    b = V::splat(base);
    odd_b = V::splat(base + unit);
  }
  if (any_lane((least.raw < low) | (greatest.raw > high))) return -1;
  return in_order<R, Isa>(count - i, v + i, low, high, sum);
}

}  // namespace

// |v| lies outside [small, big] exactly when v·v lies outside [small², big²]: both squares are exact, and
// the square of the number next to either bound, rounded, is on the same side as that number. A zero adds
// nothing to any sum, so it counts as inside; a NaN goes to the middle sum.
template <Real R, class Isa>
R middle_sum_of_squares(Index count, const R* v, R small, R big) {
  const R low = small * small, high = big * big;
  if (count < blocks_from<R>) return in_order<R, Isa>(count, v, low, high);
  if (sizeof(R) == 4 && count < wide_blocks_from) return in_blocks<R, Isa, 1>(count, v, low, high);
  return in_blocks<R, Isa, 2>(count, v, low, high);
}

VORN_INSTANTIATE_REAL(middle_sum_of_squares, Target);

}  // namespace vorn::blas
