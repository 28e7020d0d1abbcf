// The twiddle tables of the real transforms, formed in the precision of the transform. Rows that would stray
// too far from the exact roots (roots.h says where) take rounded roots instead.
#include <optional>

#include "fft/real/plan.h"
#include "fft/roots.h"

namespace vorn::fft::hermitian {
namespace {

template <Real T>
class TableWriter {
 public:
  TableWriter(Index n, T* cosines, T* sines) : n_(n), cosines_(cosines), sines_(sines) {}

  /// The rows of the stage whose first cell is `first`, where `step` is close to 2π/(radix·length).
  void write_stage(Index radix, Index length, Index first, T step) {
    Index cell = first;
    auto put = [&](Complex<T> z) { cosines_[cell] = z.re, sines_[cell++] = z.im; };
    bool direct = is_direct(radix);
    if (direct && radix > widest_direct) {
      for (Index j = 1; j < radix; ++j)
        for (Index m = 0; m < length; ++m)
          put(rounded_root((m == 0 ? length : m) * j * (n_ / (radix * length))));
      return;
    }
    if (length == 1 && direct) return write_progression(radix - 1, 0 - step, true, n_ / radix, put);
    T row_step = 0, root_angle = 0;
    for (Index j = 1; j < radix; ++j) {
      row_step -= step;
      if (direct) {
        root_angle += T(length) * step;
        Complex<T> root = on_circle(root_angle);
        put({root.re, 0 - root.im});
        write_progression(length - 1, row_step, true, j * (n_ / (radix * length)), put);
      } else {
        write_progression(length, row_step, false, j * (n_ / (radix * length)), put);
      }
    }
  }

 private:
  /// `count` points of the circle k·step, from k = 0, or from 1 `from_step`; `root` is the exact point 1 as
  /// a power of exp(-2πi/n), for rows too long for the recurrence.
  void write_progression(Index count, T step, bool from_step, Index root, const auto& put) {
    if (count <= longest_turns) return turns(step, from_step, count, put);
    for (Index k = from_step ? 1 : 0; k < count + (from_step ? 1 : 0); ++k) put(rounded_root(k * root));
  }

  Complex<T> rounded_root(Index k) {
    if (!roots_) roots_.emplace(n_);
    return (*roots_)(k);
  }

  Index n_;
  T *cosines_, *sines_;
  std::optional<Roots<T>> roots_;
};

}  // namespace

template <Real T>
void write_tables(Index n, const Factors& stages, T* cosines, T* sines) {
  TableWriter<T> writer(n, cosines, sines);
  T step = two_pi<T> / T(n);
  for (Index length = n; Index radix : stages) {
    Index first = n - length;
    length /= radix;
    writer.write_stage(radix, length, first, step);
    step *= T(radix);
  }
}

VORN_INSTANTIATE_REAL(write_tables);

}  // namespace vorn::fft::hermitian
