// The twiddle tables of the real transforms. Both precisions form them in double precision.
#include <numbers>

#include "fft/real/plan.h"

namespace vorn::fft::hermitian {
namespace {

Complex64 on_circle(double angle) { return {std::cos(angle), std::sin(angle)}; }

/// Every second cosine of a progression with the sines between them, by cos(x + 2s) = cos x - t·sin(x + s)
/// and sin(x + 2s) = sin x + t·cos(x + s), where t = 2·sin s. The sine is held divided by t.
struct Chain {
  double cosine, scaled_sine;
};

/// The cosines and sines of start + k·step, for k from 0 to `last`; nothing if that is less than 1.
template <Real T>
void write_progression(Index last, double start, double step, T* cosines, T* sines) {
  if (last < 1) return;
  Complex64 turn = on_circle(step), first = start == 0 ? 1 : start == step ? turn : on_circle(start);
  Complex64 second = turn * first;
  cosines[0] = T(first.re), sines[0] = T(first.im);
  cosines[1] = T(second.re), sines[1] = T(second.im);

  double t = 2 * turn.im, t_squared = t * t;
  Chain leading{first.re, second.im / t}, trailing{second.re, first.im / t};
  for (Index k = 2; k <= last; ++k, std::swap(leading, trailing)) {
    leading.cosine -= t_squared * leading.scaled_sine;
    trailing.scaled_sine += trailing.cosine;
    cosines[k] = T(leading.cosine), sines[k] = T(t * trailing.scaled_sine);
  }
}

/// The rows of one stage, where `step` is 2π/(radix·length).
template <Real T>
void write_stage(Index radix, Index length, double step, T* cosines, T* sines) {
  double row_step = 0, root_angle = 0;
  for (Index j = 1; j < radix; ++j, cosines += length, sines += length) {
    row_step -= step;
    if (is_direct(radix)) {
      root_angle += double(length) * step;
      Complex64 root = on_circle(root_angle);
      cosines[0] = T(root.re), sines[0] = T(0 - root.im);
      write_progression(length - 2, row_step, row_step, cosines + 1, sines + 1);
    } else {
      cosines[0] = 1, sines[0] = 0;
      write_progression(length - 1, 0, row_step, cosines, sines);
    }
  }
}

}  // namespace

template <Real T>
void write_tables(Index n, const Factors& stages, T* cosines, T* sines) {
  double step = 2 * std::numbers::pi / double(n);
  for (Index length = n; Index radix : stages) {
    Index first = n - length;
    length /= radix;
    if (length == 1 && is_direct(radix)) {
      write_progression(radix - 2, -step, -step, cosines + first, sines + first);
    } else {
      write_stage(radix, length, step, cosines + first, sines + first);
    }
    step *= double(radix);
  }
}

VORN_INSTANTIATE_REAL(write_tables);

}  // namespace vorn::fft::hermitian
