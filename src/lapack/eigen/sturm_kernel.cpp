// Sturm counts, with a point in each lane.
#include "lapack/eigen/sturm_kernel.h"

#include <utility>

#include "frame/simd.h"

namespace vorn::lapack {
namespace {

/// Enough independent recurrences to keep the divider busy.
constexpr int most_registers = 4;

/// The counts are kept in the lanes, as reals, for as many pivots as single precision can count exactly.
constexpr Index exactly_counted = Index{1} << 24;

/// Adds 1 to the count of every pivot that is negative or too small, and keeps those away from zero.
template <Simd V>
VORN_INLINE void tally(V& pivot, V& count, V pivmin) {
  auto negative = pivot.raw <= pivmin.raw;
  count += V{negative ? V::splat(1).raw : V::zero().raw};
  V lowered{pivot.raw < -pivmin.raw ? pivot.raw : -pivmin.raw};
  pivot = {negative ? lowered.raw : pivot.raw};
}

/// Lanes beyond the last point repeat it.
template <Simd V, int Registers, Real R>
void count_in_lanes(const SturmSequence<R>& t, Vector<const R> points, Index* counts) {
  const V pivmin = V::splat(t.pivmin);
  V point[Registers], pivot[Registers], count[Registers];
  auto collect = [&]() VORN_INLINE_LAMBDA {
    R lanes[Registers * V::lanes];
    unrolled<Registers>(
        [&](int r) VORN_INLINE_LAMBDA { std::exchange(count[r], V::zero()).store(lanes + r * V::lanes); });
    for (Index i = 0; i < points.size(); ++i) counts[i] += Index(lanes[i]);
  };

  std::fill_n(counts, points.size(), 0);
  unrolled<Registers>([&](int r) VORN_INLINE_LAMBDA {
    point[r] = V::generate([&](int i) { return points[min(r * V::lanes + i, points.size() - 1)]; });
    pivot[r] = V::splat(t.d[0]) - point[r];
    count[r] = V::zero();
    tally(pivot[r], count[r], pivmin);
  });
  collect();
  for (auto [rows, rest] : blocks(Range{1, t.n}, exactly_counted)) {
    for (Index j = rows.first; j < rows.end; ++j)
      unrolled<Registers>([&](int r) VORN_INLINE_LAMBDA {
        pivot[r] = (V::splat(t.d[j]) - V::splat(t.e2[j - 1]) / pivot[r]) - point[r];
        tally(pivot[r], count[r], pivmin);
      });
    collect();
  }
}

}  // namespace

template <Real R, class Isa>
void sturm_counts(const SturmSequence<R>& t, Vector<const R> points, Index* counts) {
  using V = Vec<R, Isa>;
  for (auto [group, rest] : blocks(points.size(), most_registers * V::lanes)) {
    auto count = group.size() > V::lanes ? count_in_lanes<V, most_registers, R> : count_in_lanes<V, 1, R>;
    count(t, points(group), counts + group.first);
  }
}

VORN_INSTANTIATE_REAL(sturm_counts, Target);

}  // namespace vorn::lapack
