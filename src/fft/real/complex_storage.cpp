// The entries that keep half of the spectrum as complex numbers: real transforms along the first dimension,
// and complex ones along the others.
#include "fft/complex/complex.h"
#include "fft/complex/kept_plan.h"
#include "fft/complex/short_kernels.h"
#include "fft/real/checks.h"
#include "fft/real/entries.h"
#include "fft/real/side_by_side.h"
#include "fft/real/spectrum.h"
#include "frame/workspace.h"

namespace vorn::fft {
namespace {

using real::accepts;
using real::checked_plan;
using real::comm_reals;
using real::report_form;

constexpr Index half_length(Index n) { return n / 2 + 1; }

/// Where COMM holds a copy of the forward input, and the plan of the second dimension.
constexpr Index copy_offset(Index n) { return 3 * n + 100; }
constexpr Index complex_plan_offset(Index n) { return copy_offset(n) + n; }

/// From the plan of the second dimension to that of the third.
template <Real T>
constexpr Index complex_plan_room(Index n) {
  return (is_single<T> ? 10 : 6) * n + 200;
}

/// Whether the moves of a plan take vectors of 256 bits: those that made the passes of a kept plan, which
/// its check of the processor table holds so.
template <Real T, Direction D>
bool wide_for(const real::KeptPlan<T, D>& kept) {
  return kept.wide();
}
template <Real T, Direction D>
bool wide_for(const real::Plan<T, D>&) {
  return wide_vectors();
}

// The packed sequence and the spectrum never share memory: checks of overlap would cost a short sequence more
// than its copy, and each sequence of an array would pay them.
template <Real T>
VORN_INLINE void unpack(bool wide, Index n, const T* packed, Complex<T>* y) {
  (wide ? real::unpack_sequence<T, Avx> : real::unpack_sequence<T, Sse2>)(n, packed, &y->re);
}

/// The conjugate is packed, so that the backward transform inverts the forward one.
template <Real T>
VORN_INLINE void pack_conjugate(bool wide, Index n, const Complex<T>* x, T* packed) {
  (wide ? real::pack_conjugate_sequence<T, Avx> : real::pack_conjugate_sequence<T, Sse2>)(n, &x->re, packed);
}

/// Runs the groups of sequences side by side, and gives the number that it ran.
template <Real T, Direction D>
Index side_by_side(const auto& plan, Index count, Index n, entry::Source<T, D>* x, entry::Result<T, D>* y) {
  if (!real::runs_side_by_side<T>(count, n)) return 0;
  Index spectrum = 2 * half_length(n);  // reals
  if constexpr (D == Direction::forward) {
    return real::run_side_by_side(
        plan, count, n,
        [=]<class Isa>(Isa, Index first, Index group, T* block, T*) {
          real::into_lanes<T, Isa>(x + first * n, n, group, n, block);
        },
        [=]<class Isa>(Isa, Index first, Index group, T* block, T* room) {
          real::unpack_out_of_lanes<T, Isa>(n, block, room, group, &y[first * half_length(n)].re, spectrum);
        });
  } else {
    return real::run_side_by_side(
        plan, count, n,
        [=]<class Isa>(Isa, Index first, Index group, T* block, T* room) {
          real::pack_into_lanes<T, Isa>(n, &x[first * half_length(n)].re, spectrum, group, block, room);
        },
        [=]<class Isa>(Isa, Index first, Index group, T* block, T*) {
          real::out_of_lanes<T, Isa>(block, group, n, y + first * n, n);
        });
  }
}

/// One sequence, with a plan or one that the thread keeps.
template <Real T, Direction D>
VORN_INLINE void run_sequence(const auto& plan, Index n, entry::Source<T, D>* x, entry::Result<T, D>* y,
                              T* comm) {
  if constexpr (D == Direction::forward) {
    T* copy = comm + copy_offset(n);
    plan.run(x, copy);  // with the bits of a transform in place in the copy
    unpack(wide_for(plan), n, copy, y);
  } else {
    pack_conjugate(wide_for(plan), n, x, y);
    plan.run(y);
  }
}

/// With a plan, or one that the thread keeps.
template <Real T, Direction D>
void run_sequences(const auto& plan, Index count, Index n, entry::Source<T, D>* x, entry::Result<T, D>* y,
                   T* comm) {
  Index in = D == Direction::forward ? n : half_length(n), out = D == Direction::forward ? half_length(n) : n;
  if (count == 1) return run_sequence<T, D>(plan, n, x, y, comm);
  for (Index i = side_by_side<T, D>(plan, count, n, x, y); i < count; ++i)
    run_sequence<T, D>(plan, n, x + i * in, y + i * out, comm);
}

template <Real T, Direction D>
void transform_sequences(const char* form, Index comm_position, Index mode, Index count, Index n,
                         entry::Source<T, D>* x, entry::Result<T, D>* y, T* comm, Index& info) {
  if (!accepts<T, D>(form, mode, n, info) || (count < 1 && !only_plans(mode))) return;
  if (!all_small(n, count)) [[unlikely]] {
    // Half a spectrum as complex numbers takes more bytes than its sequence of reals.
    bool fits = addressable<T>(comm_reals<T, D>(n, true));
    Index bad = fits ? first_unaddressable<Complex<T>>({{half_length(n), 3}, {count, 2}}) : comm_position;
    if (bad) return report_form<T, D>(form, bad, info);
  }
  if (const auto* kept = mode == 1 ? real::kept_plan<T, D>(n, comm) : nullptr) {
    if (count == 1) return run_sequence<T, D>(*kept, n, x, y, comm);
    return run_sequences<T, D>(*kept, count, n, x, y, comm);
  }
  auto plan = checked_plan<T, D>(mode, n, comm, info);
  if (plan && !only_plans(mode)) run_sequences<T, D>(*plan, count, n, x, y, comm);
}

/// An array of l by m by n reals; n is 1 in two dimensions.
struct Shape {
  Index l, m, n;
};

/// The complex transforms of half a spectrum, each planned as MODE says. False if memory runs out.
template <Real T>
class ComplexSteps {
 public:
  using Rows = real::KeptRows<T>;

  /// With `kept`, the rows of a short length run in the passes that it keeps, on the vectors of its own
  /// passes.
  ComplexSteps(Index mode, Direction direction, Shape shape, T* comm, const auto* kept = nullptr)
      : mode_(direction == Direction::forward && !only_plans(mode) ? -mode : mode),
        rows_(half_length(shape.l)),
        shape_(shape),
        plans_(comm + complex_plan_offset(shape.l)),
        kept_rows_(kept && shape.n == 1 && is_short(shape.m) && runs_kept(rows_, shape.m, 1)
                       ? &kept->rows(shape.m)
                       : nullptr),
        wide_(kept ? kept->wide() : wide_vectors()) {}

  bool along_second(const Complex<T>* from, Complex<T>* to) const {
    if (kept_rows_) return along_kept_rows(from, to);
    return transform(rows_, shape_.m, shape_.n, from, to, plans_);
  }

  /// Where n is 1, it leaves the data in `from`.
  bool along_third(const Complex<T>* from, Complex<T>* to) const {
    return shape_.n == 1 ||
           transform(rows_ * shape_.m, shape_.n, 1, from, to, plans_ + complex_plan_room<T>(shape_.m));
  }

 private:
  /// Along the rows of `planes` matrices. The repeated call goes from the plan that the thread keeps straight
  /// to its kept passes, as `serve` would. The arrays are made here, not passed: passed by value they would
  /// be stored and copied word by word at each call.
  bool transform(Index rows, Index length, Index planes, const Complex<T>* from, Complex<T>* to,
                 T* plan) const {
    Arrays<Complex<T>> arrays = arrays_of(rows, length, planes, from, to);
    if (runs_kept(rows, length, planes)) {
      T scale = 1 / std::sqrt(T(length));
      if (KeptPlan<Complex<T>>* kept =
              kept_plan<Complex<T>>(plan, KeptPlan<Complex<T>>::in_order, {length, 0, 0})) {
        if (shape_.n == 1 && rows % 2 == 1 && is_short(length)) {
          last_row_alone(arrays, scale);
          --arrays.axes[1].length;
        }
        return transform_in_kept_passes(kept->plans(), direction_of(mode_), scale, 0, arrays, kept->passes());
      }
    }
    return serve<Complex<T>>({mode_, 1 / std::sqrt(T(length)), 1, arrays, plan});
  }

  static Arrays<Complex<T>> arrays_of(Index rows, Index length, Index planes, const Complex<T>* from,
                                      Complex<T>* to) {
    return {from, to, {{{length, rows, rows}, {rows, 1, 1}, {planes, rows * length, rows * length}}}};
  }

  /// Whether the rows run in passes that the thread keeps, where it has a plan of them.
  bool runs_kept(Index rows, Index length, Index planes) const {
    return reads_plan(mode_) && length > 1 && rows * planes > 1 &&
           rows * length * planes <= elements_for_a_thread;
  }

  /// The rows of a short length, whose complex plan is the one that the rows keep, with its scale.
  bool along_kept_rows(const Complex<T>* from, Complex<T>* to) const {
    Arrays<Complex<T>> arrays = arrays_of(rows_, shape_.m, 1, from, to);
    if (rows_ % 2 == 1) {
      last_row_alone(arrays, kept_rows_->scale);
      --arrays.axes[1].length;
    }
    return transform_in_kept_passes({&kept_rows_->plan, 1}, direction_of(mode_), kept_rows_->scale, 0, arrays,
                                    kept_rows_->passes);
  }

  /// An odd number of rows leaves the last one without a partner in the vectors of the sweeps, which then
  /// gather its legs one at a time. Of a short length, it runs instead by the kernel of that length, where
  /// it lies, with the bits of the sweep.
  void last_row_alone(const Arrays<Complex<T>>& arrays, T scale) const {
    const Axis& along = arrays.axes[0];
    Index last = arrays.axes[1].length - 1;
    const auto* kernels =
        wide_ ? &ShortKernelTable<Complex<T>, Avx>::strided : &ShortKernelTable<Complex<T>, Sse2>::strided;
    (*kernels)[along.length](scale, direction_of(mode_), arrays.from + last, arrays.to + last,
                             {along.from, along.to});
  }

  Index mode_, rows_;
  Shape shape_;
  T* plans_;
  Rows* kept_rows_;  ///< where the rows run in its passes
  bool wide_;        ///< the vectors of the kernel of a last row alone
};

/// With a plan, or one that the thread keeps. False if memory runs out.
template <Real T, Direction D>
bool run_array(const auto& plan, Index mode, Shape shape, entry::Source<T, D>* x, entry::Result<T, D>* y,
               T* comm) {
  const real::KeptPlan<T, D>* kept = nullptr;
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(plan)>, real::KeptPlan<T, D>>) kept = &plan;
  ComplexSteps<T> steps(mode, D, shape, comm, kept);
  Index sequences = shape.m * shape.n;
  if (only_plans(mode)) return steps.along_second(nullptr, nullptr) && steps.along_third(nullptr, nullptr);
  if constexpr (D == Direction::forward) {
    run_sequences<T, D>(plan, sequences, shape.l, x, y, comm);
    return steps.along_second(y, y) && steps.along_third(y, y);
  } else {
    Workspace<Complex<T>, 4096> spectrum(Size(half_length(shape.l)) * sequences);
    Complex<T>* between = spectrum.data();
    if (!spectrum || !steps.along_third(x, between) ||
        !steps.along_second(shape.n == 1 ? x : between, between))
      return false;
    run_sequences<T, D>(plan, sequences, shape.l, between, y, comm);
    return true;
  }
}

/// For a legal MODE and last dimension. Any other bad dimension is reported in the name of the multiple
/// transform that would take it as its length; a lack of memory, against COMM.
template <Real T, Direction D>
void transform_array(const char* form, Index rank, Index comm_position, Index mode, Shape shape,
                     entry::Source<T, D>* x, entry::Result<T, D>* y, T* comm, Index& info) {
  if (!accepts<T, D>("1M", mode, shape.l, info)) return;
  if (shape.m < 1) return report<Complex<T>>("FFT1MX", 5, info);
  // Lengths past what offsets reach are reported in the name of the form, at their own positions.
  if (!all_small(shape.l, shape.m, shape.n)) [[unlikely]] {
    bool fits = addressable<T>(comm_reals<T>(rank, shape.l, shape.m, shape.n));
    Index bad = fits
                    ? first_unaddressable<Complex<T>>({{half_length(shape.l), 2}, {shape.m, 3}, {shape.n, 4}})
                    : comm_position;
    if (bad) return report_form<T, D>(form, bad, info);
  }
  bool ran = true;
  if (const auto* kept = mode == 1 ? real::kept_plan<T, D>(shape.l, comm) : nullptr) {
    ran = run_array<T, D>(*kept, mode, shape, x, y, comm);
  } else if (auto plan = checked_plan<T, D>(mode, shape.l, comm, info)) {
    ran = run_array<T, D>(*plan, mode, shape, x, y, comm);
  }
  if (!ran) report_form<T, D>(form, comm_position, info);
}

}  // namespace

namespace entry {

template <Real T, Direction D>
void rfft1d(Index mode, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info) {
  transform_sequences<T, D>("1D", 5, mode, 1, n, x, y, comm, info);
}

template <Real T, Direction D>
void rfft1m(Index mode, Index nseq, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info) {
  transform_sequences<T, D>("1M", 6, mode, nseq, n, x, y, comm, info);
}

template <Real T, Direction D>
void rfft2d(Index mode, Index m, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info) {
  if (accepts<T, D>("2D", mode, n, info))
    transform_array<T, D>("2D", 2, 6, mode, {m, n, 1}, x, y, comm, info);
}

template <Real T, Direction D>
void rfft3d(Index mode, Index l, Index m, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info) {
  if (accepts<T, D>("3D", mode, n, info))
    transform_array<T, D>("3D", 3, 7, mode, {l, m, n}, x, y, comm, info);
}

VORN_INSTANTIATE_FAMILIES(rfft1d);
VORN_INSTANTIATE_FAMILIES(rfft1m);
VORN_INSTANTIATE_FAMILIES(rfft2d);
VORN_INSTANTIATE_FAMILIES(rfft3d);

}  // namespace entry
}  // namespace vorn::fft
