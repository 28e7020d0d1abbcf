// The twiddle tables of the real transforms, formed in the precision of the transform. Rows that would stray
// too far from the exact roots (roots.h says where) take `rounded_roots` instead.
#include "fft/real/plan.h"
#include "fft/roots.h"

namespace vorn::fft::hermitian {
namespace {

/// `count` points k·step of the circle, from k = 0, or from 1 `from_step`. Where the recurrence would run too
/// long, the points exp(-2πi·k·q/n) rounded.
template <Real T>
void write_progression(Index n, Index q, Index count, T step, bool from_step, const auto& put) {
  if (count <= longest_turns<T>) return turns(step, from_step, count, put);
  Index first = from_step ? 1 : 0;
  rounded_roots<T>(n, q, first, first + count - 1, put);
}

/// The rows of one stage, where `step` is close to 2π/(radix·length). In a row of two after a root, the
/// second cell is left as it was, since no pass reads it.
template <Real T>
void write_stage(Index n, Index radix, Index length, T step, T* cosines, T* sines) {
  Index cell = 0, row = n / (radix * length);  // the step of row 1 is exp(-2πi·row/n)
  auto put = [&](Complex<T> z) { cosines[cell] = z.re, sines[cell++] = z.im; };
  bool direct = is_direct(radix);
  if (direct && length > 1 && radix > widest_direct) {
    for (Index j = 1; j < radix; ++j) {
      rounded_roots<T>(n, j * row * length, 1, 1, put);
      if (length == 2) {
        ++cell;
      } else {
        rounded_roots<T>(n, j * row, 1, length - 1, put);
      }
    }
  } else if (direct && length == 1) {
    write_progression(n, row, radix - 1, 0 - step, true, put);
  } else {
    T row_step = 0, root_angle = 0;
    for (Index j = 1; j < radix; ++j) {
      row_step -= step;
      if (direct) {
        root_angle += T(length) * step;
        Complex<T> root = on_circle(root_angle);
        put({root.re, 0 - root.im});
      }
      if (direct && length == 2) {
        ++cell;
      } else {
        write_progression(n, j * row, direct ? length - 1 : length, row_step, direct, put);
      }
    }
  }
}

}  // namespace

template <Real T>
void write_tables(Index n, const Factors& stages, T* cosines, T* sines) {
  T step = two_pi<T> / T(n);
  for (Index length = n; Index radix : stages) {
    Index first = n - length;
    length /= radix;
    write_stage(n, radix, length, step, cosines + first, sines + first);
    step *= T(radix);
  }
}

VORN_INSTANTIATE_REAL(write_tables);

}  // namespace vorn::fft::hermitian
