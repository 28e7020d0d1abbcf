// A sweep over lines. The line that one rotation hands to the next stays in registers.
#include "lapack/eigen/rotation_kernel.h"

#include "frame/elements.h"

namespace vorn::lapack {

template <Scalar S, class Isa>
void rotate_lines(RealOf<S>* line, Index step, const Rotation<S>* rotations, Index count) {
  using V = Vec<RealOf<S>, Isa>;
  constexpr int registers = line_bytes / Isa::vector_bytes;
  // Counted in reals: a line of doubles holds 16, so a step of -1 gives -16 and walks down through
  // memory.
  const Index distance = step * registers * V::lanes;

  V x[registers];
  unrolled<registers>([&](int r) VORN_INLINE_LAMBDA { x[r] = V::load(line + r * V::lanes); });
  for (Index k = 0; k < count; ++k, line += distance) {
    const Rotation<S> g = rotations[k];
    unrolled<registers>([&](int r) VORN_INLINE_LAMBDA {
      V y = V::load(line + distance + r * V::lanes);
      (g.c * x[r] + times(g.s, y)).store(line + r * V::lanes);
      // The store above needs the old x, so x changes only now, becoming the next rotation's x.
      x[r] = g.c * y - times<true>(g.s, x[r]);
    });
  }
  // `line` has reached the last line, whose result is still in registers; with no rotations the
  // first line is written back unchanged.
  unrolled<registers>([&](int r) VORN_INLINE_LAMBDA { x[r].store(line + r * V::lanes); });
}

VORN_INSTANTIATE(rotate_lines, Target);

}  // namespace vorn::lapack
