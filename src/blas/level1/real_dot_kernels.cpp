// Real dot products of contiguous vectors.
//
// The partial sums are groups of 16 bytes: eight when fused, else four. Which lane of which group takes a
// product is part of the result.
#include "blas/level1/kernels.h"
#include "blas/level1/partial_sums.h"

namespace vorn::blas {
namespace {

template <Real R, class Isa>
struct RealDot {
  using Group = Elements<R, Isa, per_group<R>>;
  static constexpr int lanes = Group::lanes;
  static constexpr int groups = Isa::fused ? 8 : 4;
  using Sums = std::array<Group, groups>;

  /// Shorter vectors are all tail.
  static constexpr Index shortest_looped = Isa::fused ? 16 : groups * lanes;
  /// Shorter vectors loop over four groups only.
  static constexpr Index shortest_blocked = (Isa::fused ? 384 : 1024) / sizeof(R);
  static constexpr bool fused_single = Isa::fused && is_single<R>;

  static constexpr auto add = [](auto sum, auto x, auto y) VORN_INLINE_LAMBDA { return mul_add(x, y, sum); };

  /// Adds the first `count` products, at most a group of them, to the first lanes of `sum`.
  VORN_INLINE static void add_group(Group& sum, const R* x, const R* y, Index count = lanes) {
    sum = add(sum, load_up_to<Group>(x, count), load_up_to<Group>(y, count));
  }

  /// The same products, each rounded by itself.
  VORN_INLINE static Group products(const R* x, const R* y, Index count) {
    Group rounded = Group::zero();
    if (count > 0) add_group(rounded, x, y, count);
    return rounded;
  }

  /// The tail of the fused single-precision kernel: whole groups fused, a pair and a last element rounded.
  VORN_INLINE static void add_uneven_tail(Sums& sums, const R* x, const R* y, Index count) {
    if (count == lanes) {
      sums[7] += products(x, y, count);
      return;
    }
    constexpr std::array target = {0, 1, 2, 3, 0, 1, 0};
    Index whole = count / lanes, rest = count % lanes;
    unrolled<target.size()>([&](int g) VORN_INLINE_LAMBDA {
      bool diverted = (g == 4 || g == 6) && count == (g + 1) * lanes;
      if (diverted) {
        add_group(sums[3], x + g * lanes, y + g * lanes);
      } else if (g < whole) {
        add_group(sums[target[g]], x + g * lanes, y + g * lanes);
      }
    });
    sums[7] += products(x + whole * lanes, y + whole * lanes, min(rest, 2));
    if (rest == 3) sums[6] += products(x + count - 1, y + count - 1, 1);
  }

  /// Adds the last `count` products, fewer than the sums have lanes, and combines the sums.
  VORN_INLINE static R finish(Sums sums, const R* x, const R* y, Index count) {
    if constexpr (fused_single) {
      add_uneven_tail(sums, x, y, count);
    } else {
      unrolled<groups>([&](int g) VORN_INLINE_LAMBDA {
        if (g * lanes < count) add_group(sums[g], x + g * lanes, y + g * lanes, count - g * lanes);
      });
    }
    return sum_pairwise<lanes>(sum_pairwise<groups>(sums));
  }

  /// Fewer than 16 elements in the fused single-precision kernel, cut into groups, a pair and a last one.
  static R short_single(Index n, const R* x, const R* y) {
    std::array<Group, 5> piece{};
    for (Index i = 0, k = 0; i < n; ++k) {
      Index size = n - i >= lanes ? lanes : min(n - i, 2);
      piece[k] = products(x + i, y + i, size);
      i += size;
    }
    return sum_pairwise<lanes>(n < 2 * lanes ? (piece[0] + piece[1]) + piece[2]
                                             : (piece[2] + piece[1]) + ((piece[3] + piece[4]) + piece[0]));
  }

  [[gnu::noinline]] static R medium(Index n, const R* x, const R* y) {
    constexpr Index block = 4 * lanes;
    auto first = sum_blocks<Isa, std::array<Group, 4>>(R(0), n / block, x, y, add);
    Index done = round_down(n, block);
    return finish({first[0], first[1], first[2], first[3]}, x + done, y + done, n - done);
  }

  [[gnu::noinline]] static R blocked(Index n, const R* x, const R* y) {
    constexpr Index block = groups * lanes;
    Sums sums = sum_blocks<Isa, Sums>(R(0), n / block, x, y, add);
    Index done = round_down(n, block);
    if constexpr (!Isa::fused)
      for (; done + lanes <= n; done += lanes) add_group(sums[0], x + done, y + done);
    return finish(sums, x + done, y + done, n - done);
  }
};

}  // namespace

template <Real R, class Isa>
R real_dot_kernel(Index n, const R* x, const R* y) {
  using Dot = RealDot<R, Isa>;
  if (n >= Dot::shortest_looped)
    return n >= Dot::shortest_blocked ? Dot::blocked(n, x, y) : Dot::medium(n, x, y);
  if constexpr (Dot::fused_single) return Dot::short_single(n, x, y);
  return Dot::finish({}, x, y, n);
}

VORN_INSTANTIATE_REAL(real_dot_kernel, Target);

}  // namespace vorn::blas
