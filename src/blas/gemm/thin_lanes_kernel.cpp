// Thin sums in lanes: dot products whose vectors run along the depth.
#include "blas/gemm/streams.h"
#include "blas/gemm/thin_kernels.h"
#include "blas/gemm/tuning.h"
#include "frame/opaque.h"

namespace vorn::blas::real_gemm {
namespace {

// Lane i of a shuffle of two registers of n lanes, for the steps of `Dots::totals_of_group`: the first half
// of each of two sums and then the second, the first and then the second half of each half, and the first
// and then the second lane of each pair.
template <int n>
constexpr int halves_first(int i) {
  return i < n / 2 ? i : i + n / 2;
}
template <int n>
constexpr int halves_second(int i) {
  return halves_first<n>(i) + n / 2;
}
constexpr int quarters_first(int i) { return i % 4 / 2 * 8 + i / 4 * 4 + i % 2; }
constexpr int quarters_second(int i) { return quarters_first(i) + 2; }
template <int n>
constexpr int pairs_first(int i) {
  constexpr int half = n / 2;
  return i % half / (half / 2) * n + i / half * half + i % half % (half / 2) * 2;
}
template <int n>
constexpr int pairs_second(int i) {
  return pairs_first<n>(i) + 1;
}

/// Lane i of the totals of eight sums, as `Dots::totals_of_group` leaves them.
constexpr int in_order_of_eight(int i) { return i / 2 + i % 2 * 4; }

/// The dot products of leading lines, whose steps are adjacent, with other lines.
template <Real T, bool OthersAdjacent>
class Dots {
 public:
  /// The sums of leader i are row i of `call.sums`, which is C, or, if they are `turned`, its column i. Each
  /// goes onto C as a finished `ThinCall` says.
  Dots(Operand<T> leaders, Operand<T> others, const ThinCall<T>& call, bool turned)
      : leaders_(leaders),
        others_(others),
        sums_(call.sums),
        turned_(turned != call.across),
        alpha_(call.alpha),
        beta_(call.beta) {}

  void run() const {
    if constexpr (groups_of_eight && !OthersAdjacent) {
      // Eight leaders at a time, each other line by itself, where the leaders stay in the first-level cache;
      // but fewer than eight leaders and fewer than eight others, whose depth the blocks take whole, go
      // faster by the passes below.
      // Past `short_eight_depth` only whole groups going down the columns of C: fewer leaders, or sums put
      // across C's rows, went faster in passes (`SGEMM` TN 4 by 2 by 114 took 1.4 times as long in a group,
      // 3 by 97 by 124 1.07 times).
      const Index depth = leaders_.cols();
      bool few = leaders_.rows() < 8 && others_.rows() < 8 && depth % terms_in_a_block == 0;
      if (depth <= short_eight_depth ? !few : depth <= eight_depth && !turned_ && leaders_.rows() >= 8)
        return in_eights();
    }
    in_passes(0);
  }

 private:
  Dots(Operand<T> leaders, Operand<T> others, Matrix<T> sums, bool turned, T alpha, T beta)
      : leaders_(leaders), others_(others), sums_(sums), turned_(turned), alpha_(alpha), beta_(beta) {}

  /// The leaders from `first` on, `leaders_held` at a time, against up to `most_others` others at a time.
  void in_passes(Index first) const {
    // Formed here, where the groups of eight, which prefetch nothing, do not pay for it.
    const Streams<T, leaders_held> streams(leaders_.stored);
    for (auto [group, rest] : blocks(Range{first, leaders_.rows()}, leaders_held))
      for (auto [others, later] : blocks(others_.rows(), most_others))
        with_count<most_others>(others.size(), [&]<int Count>(std::integral_constant<int, Count>) {
          pass<Count>(group.first, group.size(), others.first, streams);
        });
  }

  using V = Vec<T, Target>;
  static constexpr int most_others = 3;
  static constexpr int lanes = 32 / sizeof(T), registers = lanes / V::lanes, leaders_held = 4 / registers;
  using PartialSums = std::array<V, registers>;
  static constexpr bool groups_of_eight = V::lanes == 8 && registers == 1;
  /// Eight leaders go together up to this depth, the terms after the blocks in registers across them, where
  /// a pass takes those one sum at a time: `SGEMM` TN 47 by 8 by 47 took 1.65 times as long in passes.
  static constexpr Index eight_depth = 128;
  /// Past this depth only some products go so, and a few leaders left over from the groups go in passes.
  static constexpr Index short_eight_depth = 32;
  /// Fewer steps after the blocks than this are gathered element by element: turned, two steps cost a
  /// group 26 instructions more (`SGEMM` TN 3 by 31 by 10 took 1.1 times as long).
  static constexpr Index least_turned_steps = 3;

  VORN_INLINE static T total(const PartialSums& sums) {
    return sum_lanes(registers == 1 ? sums.front() : sums.front() + sums.back());
  }

  /// The totals of a group of as many sums as a register has lanes, 4 or 8, sum k being `sum(k)`, each added
  /// as `total` adds it. Each step adds the halves of two sums at once, which leaves their two halves' sums
  /// side by side; sum k ends in lane k / 2 + k % 2 · lanes / 2.
  template <class Sum>
  VORN_INLINE static V totals_of_group(Sum sum) {
    constexpr int n = V::lanes;
    auto halves = [](V a, V b) VORN_INLINE_LAMBDA {
      return shuffle<halves_first<n>>(a, b) + shuffle<halves_second<n>>(a, b);
    };
    auto pairs = [](V a, V b) VORN_INLINE_LAMBDA {
      return shuffle<pairs_first<n>>(a, b) + shuffle<pairs_second<n>>(a, b);
    };
    V w0 = halves(sum(0), sum(1)), w1 = halves(sum(2), sum(3));
    if constexpr (n == 4) {
      return pairs(w0, w1);
    } else {
      auto quarters = [](V a, V b) VORN_INLINE_LAMBDA {
        return shuffle<quarters_first>(a, b) + shuffle<quarters_second>(a, b);
      };
      V w2 = halves(sum(4), sum(5)), w3 = halves(sum(6), sum(7));
      return pairs(quarters(w0, w1), quarters(w2, w3));
    }
  }

  /// The leaders in groups of eight. Where the last group would be short, and its leaders few beside the
  /// others, the others lead it in groups of their own: a sum takes the same products in the same order
  /// either way.
  void in_eights() const {
    Index whole = round_down(leaders_.rows(), 8), left = leaders_.rows() - whole, others = others_.rows();
    if (whole > 0) {
      // One set where C's columns lie a multiple of a way of the cache apart. Two groups alone ran at
      // 0.92–1.03 of their speed drained (`SGEMM` TN 3×22×12 with LDC 1024 and beta 1 0.92), from three they
      // gain.
      if (turned_ && whole > 16 && (sums_.ld() & (thin_path.cache_way_bytes / Index{sizeof(T)} - 1)) == 0)
          [[unlikely]] {
        whole_groups_drained({0, whole});
      } else {
        whole_groups({0, whole});
      }
    }
    if (left == 0) return;
    // Over a long depth a few leaders left beside as few others as a pass takes make fewer sums in a pass,
    // which drops fewer of them: `SGEMM` TN 1 by 9 by 128 took 1.12 times as long in a group of eight.
    if (leaders_.cols() > short_eight_depth && left < leaders_held && others <= most_others)
      return in_passes(whole);
    if (left * ceil_div(others, 8) >= others) return short_group(whole, left);
    Range rest{whole, leaders_.rows()};
    Dots swapped(others_, leaders_(rest, all), turned_ ? sums_(all, rest) : sums_(rest, all), !turned_,
                 alpha_, beta_);
    Index whole_others = round_down(others, 8);
    if (whole_others > 0) swapped.whole_groups({0, whole_others});
    if (whole_others < others) swapped.short_group(whole_others, others - whole_others);
  }

  /// The whole groups of eight leaders in `group`, in one call: a call for each set it up again.
  [[gnu::noinline]] void whole_groups(Range group) const {
    for (Index leader = group.first; leader < group.end; leader += 8) group_of_eight(leader, 8);
  }

  /// The same, each group's stores drained before the next group reads C. Where the sums go along C's rows
  /// and all of C's columns fall in one set of the first-level cache, the loads of the groups ran ahead of
  /// the stores waiting to leave by more lines than the set holds, and evicted the lines that those stores
  /// were to go to (`SGEMM` TN 2×75×8 with LDC 1024 and beta 1 988 ns, with LDC 1032 128; drained 531).
  /// Beside two sets the drained groups ran at 0.83–1.4 of the undrained, and go undrained. A function of
  /// its own, cold, it leaves the undrained loop as it was compiled and the code after it where it lay: with
  /// the test in the loop, `SGEMM` TN 2×36×10 with LDC 512, which does not drain, ran at 0.9 of its speed.
  [[gnu::noinline, gnu::cold]] void whole_groups_drained(Range group) const {
    for (Index leader = group.first; leader < group.end; leader += 8) {
      group_of_eight(leader, 8);
      drain_stores();
    }
  }

  [[gnu::noinline]] void short_group(Index leader, Index count) const { group_of_eight(leader, count); }

  /// The sums of `count` leaders from `leader` on, up to eight, with each other line in turn, as `pass`
  /// makes each. A group of fewer repeats its last leader, and drops those sums.
  VORN_INLINE void group_of_eight(Index leader, Index count) const {
    static_assert(!OthersAdjacent, "the steps of both the leaders and the others are adjacent");
    const Index depth = leaders_.cols(), dealt = round_down(depth, terms_in_a_block), others = others_.rows(),
                spacing = others_.stored.ld();
    const T alpha = alpha_, beta = beta_;
    const bool in_column = count == 8 && !turned_;
    const Index stride = turned_ ? sums_.ld() : 1;  // from the place of one leader's sum to the next
    auto x = array_of<8>(
        [&](int i) VORN_INLINE_LAMBDA { return &leaders_.stored(0, leader + min(Index{i}, count - 1)); });
    // The steps after the blocks, each across the leaders, as every other line meets them: the last units
    // of steps of the leaders, which lie within a leader that holds a block, turned in registers. Gathered
    // element by element, `SGEMM` TN 2 by 12 by 15 took 1.07 times as long, 1 by 61 by 14 1.16 times.
    V after[terms_in_a_block - 1];
    constexpr int unit = V::Half::lanes;
    if (const Index left = depth - dealt; dealt > 0 && left >= least_turned_steps) {
      for (Index step = left > unit ? depth - terms_in_a_block : depth - unit; step < depth; step += unit) {
        auto steps = transposed_squares(array_of<unit>(
            [&](int i) VORN_INLINE_LAMBDA { return load_pieces<V, unit>(x[i] + step, x[i + unit] - x[i]); }));
        unrolled<unit>([&](int s) VORN_INLINE_LAMBDA {
          if (step + s >= dealt) after[step + s - dealt] = steps[s];
        });
      }
    } else {
      for (Index step = dealt; step < depth; ++step)
        after[step - dealt] = V::generate([&](int i) VORN_INLINE_LAMBDA { return x[i][step]; });
    }
    const T* y = others_.stored.data();
    for (Index other = 0; other < others; ++other, y += spacing) {
      // Partial sums k are those of the leader of the lane in which `totals_of_group` leaves them: the
      // totals come in the leaders' order.
      PartialSums partial[8] = {};
      for (Index step = 0; step < dealt; step += lanes) {
        V ys = V::load(y + step);
        unrolled<8>(
            [&](int k) VORN_INLINE_LAMBDA { partial[k][0] += V::load(x[in_order_of_eight(k)] + step) * ys; });
      }
      // The sums of the leaders in their order, and then the terms after the blocks, in order.
      V sums = totals_of_group([&](int k) VORN_INLINE_LAMBDA { return partial[k][0]; });
      // A loop: taken in a switch of straight terms, each three instructions where a step of the loop takes
      // seven, its jump cost more than it saved over several groups (`SGEMM` TN 50 by 1 by 59 took 1.06
      // times as long).
      for (Index step = dealt; step < depth; ++step) sums = sums + after[step - dealt] * V::splat(y[step]);
      // Onto C, each sum as `with_onto` puts it there.
      V finished = V::splat(alpha) * sums;
      if (in_column) {
        T* to = &sums_(leader, other);
        if (beta != 0) finished = V::splat(beta) * V::load(to) + finished;
        finished.store(to);
        continue;
      }
      T* to = &place(leader, other);
      // A whole group tests none of its lanes. Its places in C are walked one stride at a time, each used as
      // it is reached: where the compiler formed all eight first, it kept them on the stack.
      if (count == 8) {
        if (beta != 0) {
          T* at = to;
          V c = V::generate([&](int) VORN_INLINE_LAMBDA {
            T value = *at;
            at += stride;
            // The next place only once this one is read, and nothing known of it.
            asm("" : "+r"(at), "+x"(value));
            return value;
          });
          finished = V::splat(beta) * c + finished;
        }
        T each[8];
        finished.store(each);
        unrolled<8>([&](int i) VORN_INLINE_LAMBDA {
          *to = each[i];
          to += stride;
          opaque(to);
        });
        continue;
      }
      if (beta != 0) {
        V c = V::generate([&](int i) VORN_INLINE_LAMBDA { return i < count ? to[i * stride] : T{0}; });
        finished = V::splat(beta) * c + finished;
      }
      T each[8];
      finished.store(each);
      for (Index i = 0; i < count; ++i) to[i * stride] = each[i];
    }
  }

  /// A pass that lacks leaders repeats its last one, and drops those sums.
  template <int Count>
  [[gnu::noinline]] void pass(Index leader, Index leaders, Index other,
                              const Streams<T, leaders_held>& streams) const {
    constexpr int dots = leaders_held * Count;
    auto x = array_of<leaders_held>(
        [&](Index i) VORN_INLINE_LAMBDA { return &leaders_.stored(0, leader + min(i, leaders - 1)); });
    Lines<T, !OthersAdjacent> steps{others_.stored.data(), others_.stored.ld()};
    Index depth = leaders_.cols();
    Range dealt{0, round_down(depth, terms_in_a_block)};

    auto partial = array_of<dots>([](int) VORN_INLINE_LAMBDA { return PartialSums{}; });
    for (Index step = dealt.first; step < dealt.end; step += lanes) {
      if (step % cache_line<T> == 0) streams.prefetch(x[0], step);
      unrolled<registers * Count>([&](int k) VORN_INLINE_LAMBDA {
        int r = k / Count, j = k % Count;
        V y = steps.template across<V>(step + r * V::lanes, other + j);
        unrolled<leaders_held>([&](int i) VORN_INLINE_LAMBDA {
          partial[i * Count + j][r] += V::load(x[i] + step + r * V::lanes) * y;
        });
      });
    }

    std::array<T, dots> sums;
    if constexpr (registers == 1 && (V::lanes == 4 || V::lanes == 8)) {
      // In groups, the last one filled up with copies of the last sum, whose totals are dropped.
      constexpr int n = V::lanes;
      unrolled<ceil_div(dots, n)>([&](auto g) VORN_INLINE_LAMBDA {
        T totals[n];
        totals_of_group([&](int k) VORN_INLINE_LAMBDA {
          return partial[min(g * n + k, dots - 1)].front();
        }).store(totals);
        unrolled<n>([&](auto k) VORN_INLINE_LAMBDA {
          if constexpr (g * n + k < dots) sums[g * n + k] = totals[k / 2 + k % 2 * (n / 2)];
        });
      });
    } else {
      sums = array_of<dots>([&](int k) VORN_INLINE_LAMBDA { return total(partial[k]); });
    }
    for (Index step = dealt.end; step < depth; ++step)
      unrolled<dots>([&](int k) VORN_INLINE_LAMBDA {
        sums[k] += x[k / Count][step] * *steps.at(step, other + k % Count);
      });
    with_onto([&](auto onto) VORN_INLINE_LAMBDA {
      unrolled<dots>([&](int k) VORN_INLINE_LAMBDA {
        if (k / Count < leaders) onto(place(leader + k / Count, other + k % Count), sums[k]);
      });
    });
  }

  VORN_INLINE T& place(Index leader, Index other) const {
    return turned_ ? sums_(other, leader) : sums_(leader, other);
  }

  /// Calls `body` with the way in which a sum goes onto its place in C, chosen once for all the sums it
  /// places. A sum needs no +0 first: its partial sums begin at +0 and so, as every total of them, are never
  /// -0.
  template <class Body>
  VORN_INLINE void with_onto(Body body) const {
    T alpha = alpha_, beta = beta_;
    if (beta == 0) return body([=](T& to, T sum) VORN_INLINE_LAMBDA { to = alpha * sum; });
    body([=](T& to, T sum) VORN_INLINE_LAMBDA { to = beta * to + alpha * sum; });
  }

  Operand<T> leaders_, others_;
  Matrix<T> sums_;
  bool turned_;
  T alpha_, beta_;
};

}  // namespace

template <Real T, class Isa>
void thin_in_lanes(const ThinCall<T>& call) {
  bool turned = !call.broad.is_transposed();
  Operand<T> leaders = turned ? call.narrow : call.broad, others = turned ? call.broad : call.narrow;
  with_lines(others, [&]<bool Adjacent>(Lines<T, Adjacent>) {
    if constexpr (!Adjacent || !is_single<T>) Dots<T, Adjacent>(leaders, others, call, turned).run();
  });
}
VORN_INSTANTIATE_REAL(thin_in_lanes, Target);

}  // namespace vorn::blas::real_gemm
