// Writes the twiddle table of a plan, in the layouts of stages.h.
#include "fft/complex/stages.h"
#include "fft/roots.h"

namespace vorn::fft {
namespace {

template <Real R>
void write_stretch(const Stage& stage, const Stretch& stretch, const Roots<R>& roots, R* table) {
  const TwiddleLayout& layout = stretch.layout;
  Index next_copy = layout.imaginary == 1 ? 2 : 1;
  for (Index k = stretch.groups.first; k < stretch.groups.end; ++k) {
    Index angle = stage.l * (stage.direct && k == 0 ? stage.m : k);
    R* place = table + stretch.offset + layout.at(k - stretch.groups.first);
    for (Index s = 1; s < stage.radix; ++s, place += layout.output) {
      Complex<R> twiddle = roots(s * angle);
      for (Index copy = 0; copy < stretch.copies; ++copy) {
        place[copy * next_copy] = twiddle.re;
        place[copy * next_copy + layout.imaginary] = twiddle.im;
      }
    }
  }
}

/// Most tables end with their length.
template <Scalar T>
void write_length(Index n, Algorithm algorithm, const Stage& last, RealOf<T>* table) {
  if (is_single<T> && algorithm != Algorithm::general) return;
  bool in_slots = algorithm == Algorithm::mixed_radix && !last.direct && last.radix != 2;
  RealOf<T>* end = table + last.offset + (in_slots ? 4 : 2) * (last.radix - 1);
  if (is_single<T> || algorithm == Algorithm::mixed_radix) end[0] = RealOf<T>(n);
  end[1] = RealOf<T>(n);
}

}  // namespace

template <Scalar T>
void write_twiddles(Index n, const Recipe& recipe, RealOf<T>* table) {
  Roots<RealOf<T>> roots(n);
  for_each_stage<T>(n, recipe, [&](const Stage& stage) {
    for (const Stretch& stretch : stretches<T>(recipe.algorithm, stage))
      write_stretch(stage, stretch, roots, table);
    if (stage.last()) write_length<T>(n, recipe.algorithm, stage, table);
  });
}

VORN_INSTANTIATE_COMPLEX(write_twiddles);

}  // namespace vorn::fft
