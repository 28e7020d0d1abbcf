#include "lapack/eigen/apply.h"

#include <algorithm>
#include <cstring>

#include "frame/isa.h"
#include "frame/threads.h"

namespace vorn::lapack {
namespace {

/// Copies the entries of a strip into the columns of a panel, whose spare rows become zero.
template <Scalar T>
void pack(const Vectors<T>& strip, Range entries, Matrix<T> panel) {
  for (Index k = entries.first; k < entries.end; ++k) {
    Vector<T> entry = strip.entry(k);
    T* line = &panel(0, k);
    const Index size = entry.size();
    if (entry.contiguous()) {
      std::memcpy(line, entry.data(), std::size_t(size) * sizeof(T));
    } else {
      for (Index i = 0; i < size; ++i) line[i] = entry[i];
    }
    std::fill(line + size, line + strip_width<T>, T(0));
  }
}

template <Scalar T>
void unpack(Matrix<T> panel, Range entries, const Vectors<T>& strip) {
  for (Index k = entries.first; k < entries.end; ++k) {
    Vector<T> entry = strip.entry(k);
    const T* line = &panel(0, k);
    if (entry.contiguous()) {
      std::memcpy(entry.data(), line, std::size_t(entry.size()) * sizeof(T));
    } else {
      for (Index i = 0; i < entry.size(); ++i) entry[i] = line[i];
    }
  }
}

/// Sweeps of one direction that cross a panel together, a window at a time, each one entry behind the one
/// before it. The window stays in the first-level cache, however long the vectors are.
template <Scalar S>
class Wavefront {
 public:
  explicit Wavefront(RealOf<S>* panel) : panel_(panel) {}

  void add(Sweep sweep, const Rotation<S>* rotations) {
    if (count_ == depth || sweep.step() != step_) cross();
    step_ = sweep.step();
    Index start = sweep[0] * step_ + count_;
    Range times{start, start + sweep.rotations()};
    span_ = count_ == 0 ? times : hull(span_, times);
    members_[count_++] = {times, rotations};
  }

  void cross() {
    for (auto [window, rest] : blocks(span_, window_width))
      for (Index lag = 0; lag < count_; ++lag) {
        auto [times, rotations] = members_[lag];
        Range now = intersection(times, window);
        if (now.empty()) continue;
        Index entry = (now.first - lag) * step_;
        kernel_(panel_ + entry * line_reals, step_, rotations + (now.first - times.first), now.size());
      }
    count_ = 0;
  }

 private:
  static constexpr Index depth = 16, window_width = 128;
  static constexpr Index line_reals = line_bytes / sizeof(RealOf<S>);

  /// A rotation's time is the place of its x along the direction of travel, plus the lag of its sweep.
  struct Member {
    Range times;
    const Rotation<S>* rotations;
  };

  decltype(&rotate_lines<S, Sse2>) kernel_ =
      with_unfused_isa([]<class Isa>(Isa) { return &rotate_lines<S, Isa>; });
  RealOf<S>* panel_;
  Member members_[depth];
  Index count_ = 0, step_ = 1;
  Range span_;
};

/// The turns of a sweep from the first rotation that meets the support; empty if none does.
Range turns_that_matter(Sweep sweep, Range support) {
  auto [first, end] = sweep.entries;
  if (end <= support.first || first >= support.end) return {};
  Index zeros_ahead = sweep.forward() ? support.first - first : end - support.end;
  return {max(0, zeros_ahead - 1), sweep.entries.size()};
}

}  // namespace

template <Scalar T, Scalar S>
void apply_batch(const Batch<S>& batch, const Vectors<T>& strip, Range& support, T* panel) {
  const Matrix<T> lines(panel, strip_width<T>, batch.entries().end);
  pack(strip, batch.entries(), lines);
  Wavefront<S> wavefront(as_reals(panel));
  for (const RecordedSweep& recorded : batch.sweeps()) {
    Range turns = turns_that_matter(recorded, support);
    if (turns.empty()) continue;
    Sweep sweep = recorded(turns);
    wavefront.add(sweep, &batch.rotations(recorded)(turns.first, strip.track));
    support = hull(support, sweep.entries);
  }
  wavefront.cross();
  unpack(lines, batch.entries(), strip);
}

template <Scalar T>
void apply_sweep(Sweep sweep, const Rotation<RealOf<T>>* rotations, const Vectors<T>& vectors) {
  constexpr Index rotations_for_a_thread = 1 << 14;
  Index threads = threads_for_work(sweep.rotations() * vectors.count(), rotations_for_a_thread);
  parallel_shares(threads, vectors.count(), [&](Range share) {
    for (auto [some, rest] : blocks(share, vectors.side == Side::right ? share.size() : strip_width<T>))
      for (Index k = 0; k < sweep.rotations(); ++k) {
        const auto rotation = rotations[k];
        Vector<T> x = vectors(some).entry(sweep[k]), y = vectors(some).entry(sweep[k + 1]);
        for (Index i = 0; i < x.size(); ++i) rotation.apply(x[i], y[i]);
      }
  });
}

VORN_INSTANTIATE_FOR(apply_batch, float, float);
VORN_INSTANTIATE_FOR(apply_batch, double, double);
VORN_INSTANTIATE_FOR(apply_batch, Complex32, float);
VORN_INSTANTIATE_FOR(apply_batch, Complex64, double);
VORN_INSTANTIATE_FOR(apply_batch, Complex32, Complex32);
VORN_INSTANTIATE_FOR(apply_batch, Complex64, Complex64);
VORN_INSTANTIATE(apply_sweep);

}  // namespace vorn::lapack
