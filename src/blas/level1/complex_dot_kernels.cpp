// Complex dot products of contiguous vectors, in blocks of 64 bytes. There are three orders of summation:
// one for the fused kernels, and one each for xᴴ·y and xᵀ·y without fusion.
#include <tuple>

#include "blas/level1/kernels.h"
#include "blas/level1/partial_sums.h"

namespace vorn::blas {
namespace {

constexpr int groups_per_block = 4;

template <Scalar T>
constexpr int per_block = groups_per_block* per_group<T>;

/// The four real products of a term go to sums of their own, and meet only at the end: `straight` takes
/// re·re and im·im, `crossed` takes re·im and im·re.
template <Scalar T, class Isa, bool Conjugate>
T fused_dot(Index n, const T* x, const T* y) {
  using V = Elements<T, Isa>;
  using Group = Elements<T, Isa, per_group<T>>;
  using Groups = std::array<Group, groups_per_block>;
  constexpr int width = per_register<T, Isa>, registers = per_block<T> / width;
  auto add = [](auto& straight, auto& crossed, auto xs, auto ys) VORN_INLINE_LAMBDA {
    straight = mul_add(ys, xs, straight);
    crossed = mul_add(swap_pairs(ys), xs, crossed);
  };

  std::array<V, registers> wide_straight{}, wide_crossed{};
  Index i = 0;
  for (; i + per_block<T> <= n; i += per_block<T>)
    unrolled<registers>([&](int k) VORN_INLINE_LAMBDA {
      add(wide_straight[k], wide_crossed[k], load<V>(x + i + k * width), load<V>(y + i + k * width));
    });

  auto straight = unload<Groups>(wide_straight), crossed = unload<Groups>(wide_crossed);
  // The groups left after the blocks, each to the sums of its place: a partial group to the first. Written
  // out, so that every sum is named at compile time and stays in a register; a block leaves fewer groups
  // than it holds.
  constexpr std::array tail_target = {0, 1, is_single<T> ? 1 : 2, 0};
  unrolled<groups_per_block>([&](int g) VORN_INLINE_LAMBDA {
    const Index first = i + g * per_group<T>, reals = 2 * (n - first);
    if (first >= n) return;
    auto group = [&](int k) VORN_INLINE_LAMBDA {
      add(straight[k], crossed[k], load_up_to<Group>(as_reals(x + first), reals),
          load_up_to<Group>(as_reals(y + first), reals));
    };
    if (reals < Group::lanes)
      group(0);
    else
      group(tail_target[g]);
  });

  Group s = sum_pairwise<groups_per_block>(straight), c = sum_pairwise<groups_per_block>(crossed);
  std::array<T, per_group<T>> parts;
  unrolled<per_group<T>>([&](int k) VORN_INLINE_LAMBDA {
    int re = 2 * k, im = 2 * k + 1;
    parts[k] = Conjugate ? T{s[re] + s[im], c[re] - c[im]} : T{s[re] - s[im], c[re] + c[im]};
  });
  return sum_pairwise<per_group<T>>(parts);
}

/// Without fusion each term is formed whole. A block's terms go to a sum each; the two halves of the block's
/// sums are folded before they are combined.
template <Scalar T, class Isa, bool Conjugate>
struct UnfusedDot {
  static constexpr int half = per_block<T> / 2;
  using BlockSums = std::array<T, per_block<T>>;
  using FoldedSums = std::array<T, half>;

  const T* x;
  const T* y;

  T term(Index i) const { return conj_if(Conjugate, x[i]) * y[i]; }

  /// Deals the terms to the sums, in as many whole rounds as end by n. Returns the sums and how many terms
  /// they hold.
  template <class Sums>
  VORN_INLINE std::pair<Sums, Index> deal(Index n) const {
    constexpr Index ways = std::tuple_size_v<Sums>;
    auto add = []<class V>(V sum, V xs, V ys)
                   VORN_INLINE_LAMBDA { return sum + Multipliers<T, V>(xs, Conjugate) * ys; };
    Index rounds = n / ways;
    return {sum_blocks<Isa, Sums>(T(0), rounds, x, y, add), rounds * ways};
  }

  static FoldedSums fold(const BlockSums& sums) {
    FoldedSums folded;
    for (int k = 0; k < half; ++k) folded[k] = sums[k] + sums[half + k];
    return folded;
  }

  /// The order of xᴴ·y: what the blocks leave is added last, from the far end.
  T with_backward_tail(Index n) const {
    constexpr Index longest_unblocked = 20;
    T sum = 0;
    Index first = 0;
    if (n > longest_unblocked) {
      auto [sums, done] = deal<BlockSums>(n);
      sum = sum_pairwise<half>(fold(sums));
      first = done;
    }
    for (Index i = n - 1; i >= first; --i) sum += term(i);
    return sum;
  }

  /// The order of xᵀ·y: every term goes to one of the sums.
  T with_dealt_tail(Index n) const {
    constexpr Index shortest_blocked = 1024 / sizeof(T);
    FoldedSums folded{};
    Index i = 0;
    if (n >= shortest_blocked) {
      auto [sums, done] = deal<BlockSums>(n);
      for (i = done; i + per_group<T> <= n; i += per_group<T>)
        for (int k = 0; k < per_group<T>; ++k) sums[k] += term(i + k);
      folded = fold(sums);
    } else {
      std::tie(folded, i) = deal<FoldedSums>(n);
    }
    for (int k = 0; k < half && i + k < n; ++k) folded[k] += term(i + k);
    return sum_pairwise<half>(folded);
  }
};

}  // namespace

template <Scalar T, class Isa, bool Conjugate>
T complex_dot_kernel(Index n, const T* x, const T* y) {
  if constexpr (Isa::fused) {
    return fused_dot<T, Isa, Conjugate>(n, x, y);
  } else {
    UnfusedDot<T, Isa, Conjugate> dot{x, y};
    return Conjugate ? dot.with_backward_tail(n) : dot.with_dealt_tail(n);
  }
}

VORN_INSTANTIATE_COMPLEX(complex_dot_kernel, Target, false);
VORN_INSTANTIATE_COMPLEX(complex_dot_kernel, Target, true);

}  // namespace vorn::blas
