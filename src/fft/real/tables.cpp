// The twiddle tables of the real transforms, formed in the precision of the transform. Once they are
// written, the runs of points that stray further than `most_units` from the exact roots take `rounded_roots`
// instead.
//
// Each row by turns is a recurrence of its own, so the rows run side by side, one to a lane of the vectors of
// `Rows`: a lane takes exactly the steps of `turns`, in the same order, and gives the same bits. A row is
// latency bound; with the rows of a table started longest first, the short rows of the later stages fill the
// lanes beside the long rows of the first.
#include <emmintrin.h>

#include "fft/real/plan.h"
#include "fft/roots.h"

namespace vorn::fft::real {
namespace {

// Own vector types, for the attributes of the instruction set's own do not pass through a template.
typedef float FloatVector __attribute__((vector_size(16)));
typedef double DoubleVector __attribute__((vector_size(16)));

template <Real T>
using Vector = std::conditional_t<std::same_as<T, float>, FloatVector, DoubleVector>;

/// Turns the columns of `width` vectors into rows: in place of out[k][lane], out[lane][k].
inline void transpose(Vector<float> (&out)[4]) {
  auto a = __m128(out[0]), b = __m128(out[1]), c = __m128(out[2]), d = __m128(out[3]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  out[0] = FloatVector(a), out[1] = FloatVector(b), out[2] = FloatVector(c), out[3] = FloatVector(d);
}
inline void transpose(Vector<double> (&out)[2]) {
  auto a = __m128d(out[0]), b = __m128d(out[1]);
  out[0] = DoubleVector(_mm_unpacklo_pd(a, b)), out[1] = DoubleVector(_mm_unpackhi_pd(a, b));
}

/// The recurrences of `turns` for up to `lanes` rows at a time. A row is started by `add`, which forms its
/// first points at once and leaves the rest to a free lane; when none is free, the lanes run until one is.
/// `finish` runs every row to its end.
template <Real T>
class Rows {
  static constexpr int width = 16 / sizeof(T);
  static constexpr int vectors = 4 / width;  // four lanes
  static constexpr int lanes = width * vectors;
  using V = Vector<T>;

 public:
  Rows() = default;
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  ~Rows() { finish(); }

  /// The `count` points k·step of the circle from k = 0, or from 1 `from_step`, into the cells that begin at
  /// `cosines` and `sines`.
  void add(T step, bool from_step, Index count, T* cosines, T* sines) {
    auto put = [&](Complex<T> z) { *cosines++ = z.re, *sines++ = z.im; };
    Turning<T> turning = start_turns(step, from_step, count, put);
    if (turning.left <= 0) return;
    if (busy_ == lanes) run(shortest());
    int lane = 0;
    while (left_[lane] > 0) ++lane;
    ++busy_;
    left_[lane] = turning.left, cosines_[lane] = cosines, sines_[lane] = sines;
    Turning<V>& lanes = lanes_[lane / width];
    for (int i = 0; i < 2; ++i) {
      lanes.cosines[i][lane % width] = turning.cosines[i];
      lanes.scaled_sines[i][lane % width] = turning.scaled_sines[i];
    }
    lanes.t[lane % width] = turning.t, lanes.t_squared[lane % width] = turning.t_squared;
  }

  void finish() {
    while (busy_ > 0) run(shortest());
  }

 private:
  Index shortest() const {
    Index least = 0;
    for (int lane = 0; lane < lanes; ++lane)
      if (left_[lane] > 0 && (least == 0 || left_[lane] < least)) least = left_[lane];
    return least;
  }

  /// Takes `steps` steps in every lane, storing those of the busy lanes; frees the lanes whose rows end.
  void run(Index steps) {
    Turning<V> turnings[vectors];
    for (int v = 0; v < vectors; ++v) turnings[v] = lanes_[v];
    Index done = 0;
    for (; done + width <= steps; done += width) {
#pragma GCC unroll 2
      for (int v = 0; v < vectors; ++v) {
        V cosines[width], sines[width];
#pragma GCC unroll 4
        for (int k = 0; k < width; ++k) turnings[v].step(cosines[k], sines[k]);
        transpose(cosines), transpose(sines);
#pragma GCC unroll 4
        for (int k = 0; k < width; ++k) {
          int lane = v * width + k;
          if (left_[lane] == 0) continue;
          __builtin_memcpy(cosines_[lane] + done, &cosines[k], sizeof(V));
          __builtin_memcpy(sines_[lane] + done, &sines[k], sizeof(V));
        }
      }
    }
    for (; done < steps; ++done) {
#pragma GCC unroll 2
      for (int v = 0; v < vectors; ++v) {
        V cosine, sine;
        turnings[v].step(cosine, sine);
#pragma GCC unroll 4
        for (int k = 0; k < width; ++k) {
          int lane = v * width + k;
          if (left_[lane] == 0) continue;
          cosines_[lane][done] = cosine[k], sines_[lane][done] = sine[k];
        }
      }
    }
    for (int v = 0; v < vectors; ++v) lanes_[v] = turnings[v];
    for (int lane = 0; lane < lanes; ++lane) {
      if (left_[lane] == 0) continue;
      cosines_[lane] += steps, sines_[lane] += steps;
      left_[lane] -= steps;
      if (left_[lane] > 0) continue;
      --busy_;
      Turning<V>& lanes = lanes_[lane / width];  // zeros, which keep the lane clear of subnormals
      for (V* state : {lanes.cosines, lanes.cosines + 1, lanes.scaled_sines, lanes.scaled_sines + 1, &lanes.t,
                       &lanes.t_squared})
        (*state)[lane % width] = 0;
    }
  }

  Turning<V> lanes_[vectors]{};  // their `left` unused: that of each lane is in `left_`
  Index left_[lanes]{};
  T* cosines_[lanes]{};
  T* sines_[lanes]{};
  int busy_ = 0;
};

/// Each row at once, by `turns` itself: what `Rows` does, in its plain form.
template <Real T>
struct RowAlone {
  void add(T step, bool from_step, Index count, T* cosines, T* sines) {
    turns(step, from_step, count, [&](Complex<T> z) { *cosines++ = z.re, *sines++ = z.im; });
  }
  void finish() {}
};

/// The rows of one stage, where `step` is close to 2π/(radix·length), each started by `rows`. In a row of two
/// after a root, the second cell is left as it was, since no pass reads it. Without `rows` the stage is
/// written already, and each run of points that roots.h does not know to keep close is measured, and rounded
/// afresh if it strays.
template <Real T, class Runner>
void write_stage(Index n, Index radix, Index length, T step, T* cosines, T* sines, Runner* rows) {
  Index cell = 0, row = n / (radix * length);  // the step of row 1 is exp(-2πi·row/n)
  auto put = [&](Complex<T> z) { cosines[cell] = z.re, sines[cell++] = z.im; };
  // Points `first` to `last` of exp(-2πi·k·q/n) from `cell` on, as they are, or rounded where they stray.
  auto keep = [&](Index q, Index first, Index last) {
    Index start = cell - first;
    auto at = [&](Index k) { return Complex<T>{cosines[start + k], sines[start + k]}; };
    keep_close<T>(n, q, first, last, at, put);
    cell = start + last + 1;
  };
  bool direct = is_direct(radix), known_direct = !direct || length == 1 || radix <= widest_known_direct;
  // `count` points k·step of the circle, from k = 0, or from 1 `from_step`.
  auto progression = [&](Index q, Index count, T row_step, bool from_step) {
    if (count <= 0) return;
    if (rows) {
      rows->add(row_step, from_step, count, cosines + cell, sines + cell);
      cell += count;
    } else if (known_direct && count <= longest_known_turns<T>) {
      cell += count;
    } else {
      keep(q, from_step, from_step + count - 1);
    }
  };
  if (direct && length == 1) {
    progression(row, radix - 1, 0 - step, true);
  } else {
    T row_step = 0, root_angle = 0;
    for (Index j = 1; j < radix; ++j) {
      row_step -= step;
      if (direct && rows) {
        root_angle += T(length) * step;
        Complex<T> root = on_circle(root_angle);
        put({root.re, 0 - root.im});
      } else if (direct) {
        known_direct ? void(++cell) : keep(j * row * length, 1, 1);
      }
      if (direct && length == 2) {
        ++cell;
      } else {
        progression(j * row, direct ? length - 1 : length, row_step, direct);
      }
    }
  }
}

}  // namespace

template <Real T>
void write_tables(Index n, const Factors& stages, T* cosines, T* sines, RowRunner runner) {
  auto each_stage = [&]<class Runner>(Runner* rows) {
    T step = two_pi<T> / T(n);
    for (Index length = n; Index radix : stages) {
      Index first = n - length;
      length /= radix;
      write_stage(n, radix, length, step, cosines + first, sines + first, rows);
      step *= T(radix);
    }
  };
  auto run_rows = [&]<class Runner>(Runner rows) {
    each_stage(&rows);
    rows.finish();
    each_stage(static_cast<Runner*>(nullptr));
  };
  if (runner == RowRunner::alone) return run_rows(RowAlone<T>{});
  run_rows(Rows<T>{});
}

VORN_INSTANTIATE_REAL(write_tables);

}  // namespace vorn::fft::real
