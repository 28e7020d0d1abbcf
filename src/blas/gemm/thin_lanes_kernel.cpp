// Thin sums in lanes: dot products whose vectors run along the depth.
#include "blas/gemm/streams.h"
#include "blas/gemm/thin_kernels.h"

namespace vorn::blas::real_gemm {
namespace {

/// The dot products of leading lines, whose steps are adjacent, with other lines.
template <Real T, bool OthersAdjacent>
class Dots {
 public:
  /// The sums of leader i are row i of `sums` or, if they are `turned`, its column i.
  Dots(Operand<T> leaders, Operand<T> others, Matrix<T> sums, bool turned)
      : leaders_(leaders), others_(others), sums_(sums), turned_(turned), streams_(leaders.stored) {}

  void run() const {
    for (auto [group, rest] : blocks(leaders_.rows(), leaders_held))
      for (auto [others, later] : blocks(others_.rows(), most_others))
        with_count<most_others>(others.size(), [&]<int Count>(std::integral_constant<int, Count>) {
          pass<Count>(group.first, group.size(), others.first);
        });
  }

 private:
  using V = Vec<T, Target>;
  static constexpr int most_others = 3;
  static constexpr int lanes = 32 / sizeof(T), registers = lanes / V::lanes, leaders_held = 4 / registers;
  using PartialSums = std::array<V, registers>;

  VORN_INLINE static T total(const PartialSums& sums) {
    return sum_lanes(registers == 1 ? sums.front() : sums.front() + sums.back());
  }

  /// A pass that lacks leaders repeats its last one, and drops those sums.
  template <int Count>
  [[gnu::noinline]] void pass(Index leader, Index leaders, Index other) const {
    constexpr int dots = leaders_held * Count;
    auto x = array_of<leaders_held>(
        [&](Index i) VORN_INLINE_LAMBDA { return &leaders_.stored(0, leader + min(i, leaders - 1)); });
    Lines<T, !OthersAdjacent> steps{others_.stored.data(), others_.stored.ld()};
    Index depth = leaders_.cols();
    Range dealt{0, round_down(depth, terms_in_a_block)};

    auto partial = array_of<dots>([](int) VORN_INLINE_LAMBDA { return PartialSums{}; });
    for (Index step = dealt.first; step < dealt.end; step += lanes) {
      if (step % cache_line<T> == 0) streams_.prefetch(x[0], step);
      unrolled<registers * Count>([&](int k) VORN_INLINE_LAMBDA {
        int r = k / Count, j = k % Count;
        V y = steps.template across<V>(step + r * V::lanes, other + j);
        unrolled<leaders_held>([&](int i) VORN_INLINE_LAMBDA {
          partial[i * Count + j][r] += V::load(x[i] + step + r * V::lanes) * y;
        });
      });
    }

    auto sums = array_of<dots>([&](int k) VORN_INLINE_LAMBDA { return total(partial[k]); });
    for (Index step = dealt.end; step < depth; ++step)
      unrolled<dots>([&](int k) VORN_INLINE_LAMBDA {
        sums[k] += x[k / Count][step] * *steps.at(step, other + k % Count);
      });
    unrolled<dots>([&](int k) VORN_INLINE_LAMBDA {
      Index i = leader + k / Count, j = other + k % Count;
      if (k / Count < leaders) (turned_ ? sums_(j, i) : sums_(i, j)) += sums[k];
    });
  }

  Operand<T> leaders_, others_;
  Matrix<T> sums_;
  bool turned_;
  Streams<T, leaders_held> streams_;
};

}  // namespace

template <Real T, class Isa>
void thin_in_lanes(const ThinCall<T>& call) {
  bool turned = !call.broad.is_transposed();
  Operand<T> leaders = turned ? call.narrow : call.broad, others = turned ? call.broad : call.narrow;
  with_lines(others, [&]<bool Adjacent>(Lines<T, Adjacent>) {
    if constexpr (!Adjacent || !is_single<T>) Dots<T, Adjacent>(leaders, others, call.sums, turned).run();
  });
}
VORN_INSTANTIATE_REAL(thin_in_lanes, Target);

}  // namespace vorn::blas::real_gemm
