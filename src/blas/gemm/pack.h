// The packer of every panel format. For kernel files only.
#pragma once

#include "blas/gemm/kernel.h"
#include "blas/gemm/lines.h"

namespace vorn::blas::real_gemm {

// Copies lines of an operand, times alpha, into the panels a kernel reads: first the whole panels,
// then the leftover lines as one filled-up panel or as runs. `pack_laid` turns the storage
// direction and the test for an alpha of 1 into template arguments, so the loops decide neither.
// Each destination is computed from the line, the step and the laid-out depth, so panels may be
// filled in any order, and separate calls can fill different steps of one layout.
template <Real T, class Isa, PanelFormat format, bool Scaled>
class Packer {
 public:
  Packer(T alpha, Index depth, T* packed, Laid laid = {})
      : alpha_(alpha),
        depth_(depth),
        packed_(packed),
        first_(laid.first),
        laid_(laid.depth == 0 ? depth : laid.depth) {}

  template <bool Adjacent>
  VORN_INLINE void pack(Lines<T, Adjacent> from, Index lines) const {
    Index whole = round_down(lines, format.width);
    // Eight steps are a multiple of `unit` in both precisions, so only the last block can leave
    // steps for the single-step loop of `pack_panel`.
    for (auto [steps, rest] : blocks(depth_, Adjacent ? steps_at_a_time : depth_))
      for (Index line = 0; line < whole; line += format.width) pack_panel(from, line, steps);

    if (whole == lines) return;
    if constexpr (format.tail == Tail::padded) {
      pack_padded(from, {whole, lines});
    } else {
      pack_runs(from, {whole, lines});
    }
  }

 private:
  static constexpr int unit = unit_lanes<T>;
  static constexpr int step_size = format.width * format.copies;
  /// Adjacent lines are read a few steps at a time across all panels, which is their order in memory.
  static constexpr Index steps_at_a_time = 8;
  using V = Vec<T, Isa, unit>;

  template <class Value>
  VORN_INLINE Value scaled(Value x) const {
    return Scaled ? alpha_ * x : x;
  }

  VORN_INLINE T* panel_of(Index line) const {
    return packed_ + line * format.copies * laid_ + first_ * step_size;
  }

  template <int Copies>
  VORN_INLINE static void store_copies(V x, T* to) {
    // Each level doubles the elements and halves the count, so `Copies` must be a power of two:
    // for 2, {p, q, r, s} is stored as p p q q, then r r s s.
    if constexpr (Copies == 1) {
      x.store(to);
    } else {
      store_copies<Copies / 2>(interleave<0, unit>(x, x), to);
      store_copies<Copies / 2>(interleave<1, unit>(x, x), to + unit * Copies / 2);
    }
  }

  /// A chunk is made of stretches too short for the processor's own prefetching. This asks for the next ones.
  template <bool Adjacent>
  VORN_INLINE static void prefetch(Lines<T, Adjacent> from, Index line, Index step) {
    if constexpr (Adjacent) {
      unrolled<unit>([&](int i)
                         VORN_INLINE_LAMBDA { prefetch_to_l2(from.at(line, step + steps_at_a_time + i)); });
    } else if (step % cache_line<T> == 0) {
      unrolled<format.width>(
          [&](int i) VORN_INLINE_LAMBDA { prefetch_to_l2(from.at(line + format.width + i, step)); });
    }
  }

  VORN_INLINE void pack_panel(auto from, Index line, Range steps) const {
    T* panel = panel_of(line);
    auto put = [&](V x, int offset, Index step) VORN_INLINE_LAMBDA {
      store_copies<format.copies>(scaled(x), panel + step * step_size + offset * format.copies);
    };
    Index step = steps.first;
    for (; step + unit <= steps.end; step += unit) {
      prefetch(from, line, step);
      // The width must be a multiple of `unit`, or the last lines of the panel would be left out.
      unrolled<format.width / unit>([&](int group) VORN_INLINE_LAMBDA {
        auto x = from.template steps_across<V>(line + group * unit, step);
        unrolled<unit>([&](int i) VORN_INLINE_LAMBDA { put(x[i], group * unit, step + i); });
      });
    }
    // Single steps keep the reads within the range: in single precision a depth of 10 comes as
    // blocks of 8 and 2, and the last two steps are read here.
    for (; step < steps.end; ++step)
      for (int offset = 0; offset < format.width; offset += unit)
        put(from.template across<V>(line + offset, step), offset, step);
  }

  VORN_INLINE void pack_padded(auto from, Range lines) const {
    T* to = panel_of(lines.first);
    for (Index step = 0; step < depth_; ++step)
      unrolled<format.width>([&](int i) VORN_INLINE_LAMBDA {
        // The filler is not scaled, so it stays +0 even where alpha is negative, infinite or NaN.
        T x = i < lines.size() ? scaled(*from.at(lines.first + i, step)) : T{0};
        to = std::fill_n(to, format.copies, x);
      });
  }

  /// A run is a vector across the steps: the same read with the two directions exchanged.
  template <bool Adjacent>
  VORN_INLINE void pack_runs(Lines<T, Adjacent> from, Range lines) const {
    // Swapping both the direction and the arguments gives the same address: `steps.at(step, line)`
    // is `from.at(line, step)`.
    Lines<T, !Adjacent> steps{from.data, from.ld};
    T* runs = packed_ + lines.first * format.copies * laid_ + first_ * format.run_copies;
    for (Index line = lines.first; line < lines.end; ++line) {
      // Runs are a full laid-out depth apart, even when this call fills only some of their steps.
      T* to = runs + (line - lines.first) * format.run_copies * laid_;
      Index step = 0;
      for (; step + unit <= depth_; step += unit, to += unit * format.run_copies)
        store_copies<format.run_copies>(scaled(steps.template across<V>(step, line)), to);
      for (; step < depth_; ++step) to = std::fill_n(to, format.run_copies, scaled(*from.at(line, step)));
    }
  }

  T alpha_;
  Index depth_;
  T* packed_;
  // `first_ + depth_` must not exceed `laid_`, or a panel's last steps would overwrite the start
  // of the next.
  Index first_, laid_;
};

template <Real T, class Isa, PanelFormat format>
[[gnu::noinline]] void pack_laid(T alpha, Operand<T> lines, T* packed, Laid laid) {
  with_lines(lines, [&](auto from) VORN_INLINE_LAMBDA {
    if (alpha == 1)
      return Packer<T, Isa, format, false>(alpha, lines.cols(), packed, laid).pack(from, lines.rows());
    Packer<T, Isa, format, true>(alpha, lines.cols(), packed, laid).pack(from, lines.rows());
  });
}

template <Real T, class Isa, PanelFormat format>
void pack(T alpha, Operand<T> lines, T* packed) {
  pack_laid<T, Isa, format>(alpha, lines, packed, {});
}

}  // namespace vorn::blas::real_gemm
