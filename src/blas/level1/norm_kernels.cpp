// The sum of squares of a norm whose components all lie in the middle range.
#include "blas/level1/kernels.h"
#include "frame/simd.h"

namespace vorn::blas {

// |v| lies outside [small, big] exactly when v·v lies outside [small², big²]: both squares are exact, and
// the square of the number next to either bound, rounded, is on the same side as that number. A zero adds
// nothing to any sum, so it counts as inside.
template <Real R, class Isa>
R middle_sum_of_squares(Index count, const R* v, R small, R big) {
  using V = Vec<R, Isa>;
  const R low = small * small, high = big * big;
  R sum = 0;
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

VORN_INSTANTIATE_REAL(middle_sum_of_squares, Target);

}  // namespace vorn::blas
