// The uniform distribution: the numbers of a generator, moved to an interval.
#include "rng/generators/source.h"
#include "rng/rng.h"

namespace vorn::rng::body {
namespace {

/// a + u·(b - a) for each u in `values`, in place, and never past B, to which the rounding can carry a
/// uniform of 1; it never takes one of 0 below A.
template <Real T>
void move_to_interval(std::span<T> values, T a, T b) {
  T width = b - a;
  if (std::isinf(width) && std::isfinite(a) && std::isfinite(b)) {
    // The ends lie further apart than the largest number, but half the width does not overflow.
    T half = b / 2 - a / 2;
    for (T& u : values) {
      T step = u * half;
      u = std::min(a + step + step, b);
    }
  } else {
    for (T& u : values) u = std::min(u * width + a, b);
  }
}

}  // namespace

template <Real T>
void randuniform(Index n, T a, T b, Index* state, T* x, Index& info) {
  Source<T> source(state);
  if (!source.ready()) {
    info = -4;
    return;
  }
  bool has_width = b > a;
  if (!variates_wanted(n, {{2, !has_width && !negligible(a - b)}}, info)) return;
  std::span values(x, n);
  if (!has_width) {
    fill_elements(x, n, a);
  } else if (!source.draw(values)) {
    info = -4;
  } else if (a != 0 || !negligible(b - 1)) {
    move_to_interval(values, a, b);
  } else if (b < 1) {
    // The numbers are taken as they come on [0, B] with B a rounding from 1, but for a 1 past B.
    for (T& u : values) u = std::min(u, b);
  }
}
VORN_INSTANTIATE_REAL(randuniform);

}  // namespace vorn::rng::body
