#include "fft/complex/entries.h"

#include <cstdint>
#include <tuple>

#include "fft/complex/axes.h"
#include "fft/complex/complex.h"
#include "fft/complex/kept_plan.h"
#include "fft/complex/short_kernels.h"
#include "fft/complex/strided_copies.h"
#include "fft/sizes.h"
#include "frame/errors.h"

namespace vorn::fft::entry {
namespace {

constexpr bool is_mode(Index mode) { return (-2 <= mode && mode <= 2) || mode == plan_by_timing; }

/// The scale that makes a transform of n points unitary.
template <Scalar T>
RealOf<T> unitary(Index n) {
  return 1 / std::sqrt(RealOf<T>(n));
}

/// The argument to report for a call of legal arguments that cannot be served at all: COMM where the plan of
/// these lengths would need more of it than 64-bit offsets reach (and as much scratch where it plans there),
/// else the first that takes the elements of X, then of Y, or their reach, beyond them; 0 where all fit.
template <Scalar T>
Index unaddressable(Index comm_position, std::initializer_list<Index> lengths,
                    std::initializer_list<Dimension> x, std::initializer_list<Dimension> y = {}) {
  if (!addressable<T>(comm_elements<T>(lengths))) return comm_position;
  if (Index bad = first_unaddressable<T>(x)) return bad;
  return first_unaddressable<T>(y);
}

/// Whether a call transforms a short length, by a kernel that needs no plan.
constexpr bool is_short_call(Index mode, Index n) {
  return is_short(n) && (std::abs(mode) == 1 || std::abs(mode) == 2);
}

/// The kernel of a short length n for the vectors of this processor.
template <Scalar T>
VORN_INLINE ShortKernel<T> short_kernel(Index n) {
  const auto* kernels = with_unfused_isa([]<class Isa>(Isa) { return &ShortKernelTable<T, Isa>::kernels; });
  return (*kernels)[n];
}

template <Scalar T>
VORN_INLINE void run_short(Index mode, RealOf<T> scale, Index n, const T* from, T* to) {
  short_kernel<T>(n)(scale, direction_of(mode), from, to);
}

/// Runs the plan in COMM that this thread keeps, or reads it and keeps it; else false, with nothing written.
template <Scalar T>
VORN_INLINE bool serve_planned(Index mode, RealOf<T> scale, Index n, const T* from, T* to, T* comm) {
  return reads_plan(mode) && run_kept_sequence(as_reals(comm), n, direction_of(mode), scale, from, to);
}

/// Transforms one contiguous sequence, if it has a short length, or as `serve_planned`.
template <Scalar T>
VORN_INLINE bool serve_one(Index mode, RealOf<T> scale, Index n, const T* from, T* to, T* comm) {
  if (is_short(n)) {
    if (!is_short_call(mode, n)) return false;
    run_short<T>(mode, scale, n, from, to);
    return true;
  }
  return serve_planned<T>(mode, scale, n, from, to, comm);
}

/// Transforms one sequence whose elements lie apart, short or served as `serve_planned`: copied together on
/// the stack, transformed there as a contiguous one, with its bits, and copied out. False, with nothing
/// written, where it is too long for the stack or neither serves it.
template <Scalar T>
[[gnu::noinline]] bool serve_strided(Index mode, RealOf<T> scale, Index n, const T* x, Index incx, T* y,
                                     Index incy, T* comm) {
  constexpr Index room = stack_scratch_bytes / 2 / Index(sizeof(T));
  if (n > room || !(is_short(n) ? is_short_call(mode, n) : reads_plan(mode))) return false;
  alignas(cache_line_bytes) T line[room];
  const StridedCopies<T>& copies = strided_copies<T>();
  copies.gather(n, x, incx, line);
  if (is_short(n)) {
    run_short<T>(mode, scale, n, line, line);
  } else if (!run_kept_sequence(as_reals(comm), n, direction_of(mode), scale, line, line)) {
    return false;
  }
  copies.scatter(n, line, y, incy);
  return true;
}

/// Transforms one sequence that is not short and contiguous, or whose elements lie apart, as `serve_planned`
/// or `serve_strided` do; else false, with nothing written.
template <Scalar T>
VORN_INLINE bool serve_sequence(Index mode, RealOf<T> scale, bool inpl, Index n, T* x, Index incx, T* y,
                                Index incy, T* comm) {
  if (inpl) y = x, incy = incx;
  if (n < 1 || incx < 1 || incy < 1) return false;
  if (incx == 1 && incy == 1) return !is_short(n) && serve_planned<T>(mode, scale, n, x, y, comm);
  return serve_strided<T>(mode, scale, n, x, incx, y, incy, comm);
}

/// From this many sequences of a short length n on, they run faster side by side through the kept passes,
/// which load them a square of legs at a time, than by their kernel. Measured on repeated calls of the
/// multiple form, turn about, with 128-bit kernels that take one sequence at a time: in single precision 4
/// of 16 took 0.91 of the time, 4 of 11 and of 13 0.64-0.79, 8 of 5 and of 7 0.67-0.96, 16 of 4 0.86, 16 of
/// 8 0.89, but 2 of 16 1.8, 4 of 7 1.23 and 8 of 4 1.13; in double 8 of 11 and of 13 0.88-0.89, 16 of 4, 5,
/// 7, 8 and 16 0.88-0.94, but 8 of 16 1.08 and 4 of 13 1.06. Lengths 2 and 3 gained nothing up to 16
/// sequences; they, and lengths not measured, run side by side from 128 elements in single precision and 256
/// in double (16 sequences of 16 took 0.75 of the time in single precision, 64 of 8 0.6 to 0.8 in double).
/// The counts measured, by length, 0 where none was, lie outside the function: within it the compiler built
/// the table on the stack at every call.
template <Scalar T>
constexpr Index measured_fewest_sequences[17] = {0, 0, 0, 0, 16, 8, 0, 8, 16, 0, 0, 4, 0, 4, 0, 0, 4};
template <>
constexpr Index measured_fewest_sequences<Complex64>[17] = {0, 0, 0, 0, 16, 16, 0, 16, 16,
                                                            0, 0, 8, 0, 8,  0,  0, 16};

/// The same beside 256-bit kernels, which take as many sequences at once as fill a vector: the passes took
/// less time only from 32 sequences of 4 and of 8 (0.80-0.88 of the time) and 16 of 16 (0.88) in single
/// precision, and from 32 of 2 (0.96) and 64 of 4 and of 8 (0.90-0.94) in double. At every other length
/// they gained nothing up to 8192 elements: 2 to 512 sequences of 5 and 7 took 1.0-1.9 of the kernels' time,
/// of 2, 3, 11 and 13 1.2-2.6 in single precision; in double those of 3, 5, 7, 11, 13 and 16 took 1.0-2.1,
/// those of 16 still 1.16-1.23 from 64 on. Those run by their kernels at any count that one thread takes.
constexpr Index by_kernels = elements_for_a_thread + 1;
template <Scalar T>
constexpr Index fewest_sequences_beside_groups[17] = {0, 0,          by_kernels, by_kernels, 32, by_kernels,
                                                      0, by_kernels, 32,         0,          0,  by_kernels,
                                                      0, by_kernels, 0,          0,          16};
template <>
constexpr Index fewest_sequences_beside_groups<Complex64>[17] = {
    0, 0, 32,         by_kernels, 64,         by_kernels, 0, by_kernels, 64,
    0, 0, by_kernels, 0,          by_kernels, 0,          0, by_kernels};

template <Scalar T>
constexpr Index fewest_sequences_by_passes(Index n, bool wide_groups) {
  Index measured = n > 16        ? 0
                   : wide_groups ? fewest_sequences_beside_groups<T>[n]
                                 : measured_fewest_sequences<T>[n];
  return measured > 0 ? measured : ceil_div(is_single<T> ? 128 : 256, n);
}

/// Transforms contiguous sequences side by side by the passes that this thread keeps for the plan in COMM,
/// reached from it as `serve` would reach them; else false, with nothing written. Out of line, so that the
/// calls that run the kernels one at a time pay nothing for it.
template <Scalar T>
[[gnu::noinline]] bool run_side_by_side(Index mode, RealOf<T> scale, Index nseq, Index n, const T* x,
                                        Index incx2, T* y, Index incy2, T* comm) {
  KeptPlan<T>* kept = kept_plan<T>(as_reals(comm), KeptPlan<T>::in_order, {n, 0, 0});
  Arrays<T> sequences{x, y, {{{n, 1, 1}, {nseq, incx2, incy2}, {1, 0, 0}}}};
  return kept &&
         transform_in_kept_passes(kept->plans(), direction_of(mode), scale, 0, sequences, kept->passes());
}

/// Whether sequences of n, the k-th at `x + k * incx` and its result at `y + k * incy`, either lie in place
/// or have their results wholly apart from the inputs.
template <Scalar T>
bool apart_or_in_place(Index nseq, Index n, const T* x, Index incx, const T* y, Index incy) {
  if (x == y && incx == incy) return true;
  auto place = [](const T* p) { return reinterpret_cast<std::uintptr_t>(p); };
  auto end = [&](const T* p, Index inc) { return place(p + (nseq - 1) * inc + n); };
  return place(y) >= end(x, incx) || place(x) >= end(y, incy);
}

/// Transforms sequences of a short length whose elements are contiguous, which neither overlap nor take
/// threads: many of them side by side by the kept passes, which give the bits of each alone, and the others,
/// or all where the passes cannot have their memory, one after another by their kernel, without the cost of
/// making passes; else false, with nothing written.
template <Scalar T>
VORN_INLINE bool serve_short_sequences(Index mode, RealOf<T> scale, Index nseq, Index n, T* x, Index incx1,
                                       Index incx2, T* y, Index incy1, Index incy2, bool inpl, T* comm) {
  if (inpl) y = x, incy1 = incx1, incy2 = incx2;
  // The count of elements asked without a division, which costs more than the rest of the checks: n is
  // short, and a count that passes the first test cannot overflow. Nor can the reach of sequences so few
  // that lie at most `farthest` apart.
  constexpr Index farthest = Size::too_large / Index(sizeof(T)) / (elements_for_a_thread + 1);
  if (!is_short_call(mode, n) || incx1 != 1 || incy1 != 1 || incx2 < n || incy2 < n ||
      nseq > elements_for_a_thread || nseq * n > elements_for_a_thread || incx2 > farthest ||
      incy2 > farthest)
    return false;
  auto [kernel, grouped, group, wide] = with_unfused_isa([n]<class Isa>(Isa) {
    using Table = ShortKernelTable<T, Isa>;
    return std::tuple{Table::kernels[n], Table::grouped[n], Table::group, Isa::vector_bytes == 32};
  });
  // Planning modes leave COMM as the kernels do.
  if (nseq > 1 && nseq >= fewest_sequences_by_passes<T>(n, wide) && reads_plan(mode) &&
      run_side_by_side<T>(mode, scale, nseq, n, x, incx2, y, incy2, comm))
    return true;
  Direction direction = direction_of(mode);
  Index i = 0;
  // A group reads all its sequences before it writes any: so only where no result lands on another input.
  if (grouped && nseq >= group && apart_or_in_place(nseq, n, x, incx2, y, incy2))
    for (; i + group <= nseq; i += group)
      grouped(scale, direction, x + i * incx2, y + i * incy2, {incx2, incy2});
  for (; i < nseq; ++i) kernel(scale, direction, x + i * incx2, y + i * incy2);
  return true;
}

/// Serves a request whose arguments are legal. A lack of memory is reported against COMM.
template <Scalar T>
void answer(std::string_view stem, Index comm_position, Request<T>&& request, Index& info) {
  info = 0;
  if (!serve(std::move(request))) report<T>(stem, comm_position, info);
}

/// In place, the result takes the place and the strides of the input.
template <Scalar T>
VORN_INLINE Arrays<T> arrays(bool in_place, T* x, T* y, const std::array<Axis, 3>& axes) {
  // Made where it is returned: a copy of the axes made first would be copied again.
  Arrays<T> result{x, in_place ? x : y, axes};
  if (in_place)
    for (Axis& axis : result.axes) axis.to = axis.from;
  return result;
}

std::array<Axis, 3> contiguous(Index l, Index m, Index n = 1) {
  return {{{l, 1, 1}, {m, l, l}, {n, l * m, l * m}}};
}

/// Lays the result out contiguously, with its dimensions in reverse.
template <Scalar T>
void reverse_result(Arrays<T>& arrays) {
  auto& [first, second, third] = arrays.axes;
  third.to = 1;
  second.to = third.length;
  first.to = third.length * second.length;
  arrays.reversed = true;
}

/// Whether xFFT3DX and xFFT3DY, in normal order, scale along the first axis.
template <Scalar T>
bool scales_first(const std::array<Axis, 3>& axes) {
  auto [l, m, n] = std::array{axes[0].length, axes[1].length, axes[2].length};
  bool is_contiguous = axes[0].to == 1 && axes[1].to == l && axes[2].to == l * m;
  return !is_single<T> && std::min({l, m, n}) > 1 && is_contiguous &&
         (l == m || max(l, n) <= 32 || l >= 2048);
}

/// Transforms an array of two lengths above 1 as `serve` does, by the plan that this thread keeps of COMM,
/// where the call reads it in the order of its lengths; else false, with nothing written. The repeated call
/// so reaches its passes without the steps of `serve` that other calls need.
template <Scalar T>
VORN_INLINE bool serve_kept_array(Index mode, RealOf<T> scale, const Arrays<T>& arrays, T* comm) {
  const auto& [first, second, third] = arrays.axes;
  // `serve` looks for a plan of the lengths in reverse first in the call that may read them so.
  if (!reads_plan(mode) || (arrays.reversed && mode == 1) || first.length < 2 || second.length < 2 ||
      third.length != 1)
    return false;
  KeptPlan<T>* kept = kept_plan<T>(as_reals(comm), KeptPlan<T>::in_order, {first.length, second.length, 0});
  if (!kept) return false;
  if (arrays.size() <= elements_for_a_thread && !(arrays.reversed && arrays.from == arrays.to))
    return transform_in_kept_passes(kept->plans(), direction_of(mode), scale, 1, arrays, kept->passes());
  return transform_axes(kept->plans(), direction_of(mode), scale, 1, arrays, &kept->passes());
}

/// Every call of xFFT1DX but the ones that it serves at once.
template <Scalar T>
[[gnu::noinline]] void fft1dx_general(Index mode, RealOf<T> scale, bool inpl, Index n, T* x, Index incx, T* y,
                                      Index incy, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, !is_mode(mode)}, {4, n < 1}, {6, incx < 1}, {8, !inpl && incy < 1}}))
    return report<T>("FFT1DX", bad, info);
  if (!all_small(n, incx, incy)) [[unlikely]] {
    if (Index bad = unaddressable<T>(9, {n}, {{n, 4, incx, 6}}, {{n, 4, inpl ? 0 : incy, inpl ? 0 : 8}}))
      return report<T>("FFT1DX", bad, info);
  }
  info = 0;
  answer<T>("FFT1DX", 9, {mode, scale, 1, arrays(inpl, x, y, {{{n, incx, incy}}}), as_reals(comm)}, info);
}

/// A call of xFFT1DX whose elements lie apart: the repeated call of a planned sequence first, where the
/// sequence lies within reach.
template <Scalar T>
[[gnu::noinline]] void fft1dx_strided(Index mode, RealOf<T> scale, bool inpl, Index n, T* x, Index incx, T* y,
                                      Index incy, T* comm, Index& info) {
  bool within_reach = all_small(n, incx, incy) || (first_unaddressable<T>({{n, 4, incx, 6}}) == 0 &&
                                                   (inpl || first_unaddressable<T>({{n, 4, incy, 8}}) == 0));
  if (within_reach && serve_sequence<T>(mode, scale, inpl, n, x, incx, y, incy, comm)) {
    info = 0;
    return;
  }
  fft1dx_general(mode, scale, inpl, n, x, incx, y, incy, comm, info);
}

}  // namespace

template <Scalar T>
void fft1d(Index mode, Index n, T* x, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, !is_mode(mode)}, {2, n < 1}})) return report<T>("FFT1D", bad, info);
  info = 0;
  // A call that only plans scales nothing, and waits for no root and quotient.
  RealOf<T> scale = only_plans(mode) ? 1 : unitary<T>(n);
  if (serve_one<T>(mode, scale, n, x, x, comm)) return;
  if (!all_small(n)) [[unlikely]] {
    if (Index bad = unaddressable<T>(4, {n}, {{n, 2}})) return report<T>("FFT1D", bad, info);
  }
  answer<T>("FFT1D", 4, {mode, scale, 1, {x, x, contiguous(n, 1)}, as_reals(comm)}, info);
}

template <Scalar T>
void fft1dx(Index mode, RealOf<T> scale, bool inpl, Index n, T* x, Index incx, T* y, Index incy, T* comm,
            Index& info) {
  // With unit strides every argument is legal where the mode and the length are. A short call comes first,
  // then the repeated call of a planned sequence.
  if (incx == 1 && (inpl || incy == 1)) {
    T* to = inpl ? x : y;
    if (is_short_call(mode, n)) {
      info = 0;
      return run_short<T>(mode, scale, n, x, to);
    }
    if (n < 1 || is_short(n) || !reads_plan(mode) ||
        !run_kept_sequence(as_reals(comm), n, direction_of(mode), scale, x, to)) [[unlikely]]
      return fft1dx_general(mode, scale, inpl, n, x, incx, y, incy, comm, info);
    info = 0;
    return;
  }
  fft1dx_strided(mode, scale, inpl, n, x, incx, y, incy, comm, info);
}

template <Scalar T>
void fft1m(Index mode, Index nseq, Index n, T* x, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, !is_mode(mode)}, {2, nseq < 1}, {3, n < 1}}))
    return report<T>("FFT1M", bad, info);
  info = 0;
  if (serve_short_sequences<T>(mode, unitary<T>(n), nseq, n, x, 1, n, x, 1, n, true, comm)) return;
  if (!all_small(nseq, n)) [[unlikely]] {
    if (Index bad = unaddressable<T>(5, {n}, {{n, 3}, {nseq, 2}})) return report<T>("FFT1M", bad, info);
  }
  answer<T>("FFT1M", 5, {mode, unitary<T>(n), 1, {x, x, contiguous(n, nseq)}, as_reals(comm)}, info);
}

template <Scalar T>
void fft1mx(Index mode, RealOf<T> scale, bool inpl, Index nseq, Index n, T* x, Index incx1, Index incx2, T* y,
            Index incy1, Index incy2, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, !is_mode(mode)},
                                 {4, nseq < 1},
                                 {5, n < 1},
                                 {7, incx1 < 1},
                                 {8, incx2 < 1},
                                 {10, !inpl && incy1 < 1},
                                 {11, !inpl && incy2 < 1}}))
    return report<T>("FFT1MX", bad, info);
  info = 0;
  if (serve_short_sequences<T>(mode, scale, nseq, n, x, incx1, incx2, y, incy1, incy2, inpl, comm)) return;
  if (!all_small(nseq, n, incx1, incx2, incy1, incy2)) [[unlikely]] {
    Index bad = unaddressable<T>(
        12, {n}, {{n, 5, incx1, 7}, {nseq, 4, incx2, 8}},
        {{n, 5, inpl ? 0 : incy1, inpl ? 0 : 10}, {nseq, 4, inpl ? 0 : incy2, inpl ? 0 : 11}});
    if (bad) return report<T>("FFT1MX", bad, info);
  }
  // One sequence is the call of xFFT1DX, with the same plan in COMM.
  if (nseq == 1 && serve_sequence<T>(mode, scale, inpl, n, x, incx1, y, incy1, comm)) return;
  Arrays<T> sequences = arrays(inpl, x, y, {{{n, incx1, incy1}, {nseq, incx2, incy2}}});
  answer<T>("FFT1MX", 12, {mode, scale, 1, sequences, as_reals(comm)}, info);
}

template <Scalar T>
void fft2d(Index mode, Index m, Index n, T* x, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, !reads_plan(mode)}, {2, m < 1}, {3, n < 1}}))
    return report<T>("FFT2D", bad, info);
  if (!all_small(m, n)) [[unlikely]] {
    if (Index bad = unaddressable<T>(5, {m, n}, {{m, 2}, {n, 3}})) return report<T>("FFT2D", bad, info);
  }
  // One temporary, made in the call: with the flag set after the others, a call of one element took twice as
  // long in single precision (about 15 ns more), and one of 8 elements an eighth longer.
  answer<T>("FFT2D", 5,
            {mode, unitary<T>(m * n), 2, {x, x, contiguous(m, n)}, as_reals(comm), Comm<T>::unbounded, true},
            info);
}

template <Scalar T>
void fft2dx(Index mode, RealOf<T> scale, bool ltrans, bool inpl, Index m, Index n, T* x, Index incx1,
            Index incx2, T* y, Index incy1, Index incy2, T* comm, Index& info) {
  auto overlap = [&](Index inc1, Index inc2) { return ltrans && n > 1 && Size(inc2) <= Size(m - 1) * inc1; };
  bool result_is_contiguous = inpl ? incx1 == 1 && incx2 == m : incy1 == 1 && incy2 == n;
  if (Index bad = first_illegal({{1, !is_mode(mode)},
                                 {5, m < 1},
                                 {6, n < 1},
                                 {8, incx1 < 1},
                                 {9, incx2 < 1 || (inpl && overlap(incx1, incx2))},
                                 {11, !inpl && incy1 < 1},
                                 {12, !inpl && overlap(incy1, incy2)},
                                 {3, !ltrans && !result_is_contiguous}}))
    return report<T>("FFT2DX", bad, info);
  // A result in place has the strides of X, and one in reverse is contiguous.
  bool y_strided = !inpl && ltrans;
  if (!all_small(m, n, incx1, incx2, incy1, incy2)) [[unlikely]] {
    Index bad = unaddressable<T>(13, {m, n}, {{m, 5, incx1, 8}, {n, 6, incx2, 9}},
                                 {{m, 5, y_strided ? incy1 : 0, y_strided ? 11 : 0},
                                  {n, 6, y_strided ? incy2 : 0, y_strided ? 12 : 0}});
    if (bad) return report<T>("FFT2DX", bad, info);
  }
  info = 0;
  Arrays<T> plane = arrays(inpl, x, y, {{{m, incx1, incy1}, {n, incx2, incy2}, {1, 0, 0}}});
  if (!ltrans) reverse_result(plane);
  if (serve_kept_array(mode, scale, plane, comm)) return;
  answer<T>("FFT2DX", 13, {mode, scale, 2, plane, as_reals(comm)}, info);
}

template <Scalar T>
void fft3d(Index mode, Index l, Index m, Index n, T* x, T* comm, Index& info) {
  if (Index bad = first_illegal({{1, !reads_plan(mode)}, {2, l < 1}, {3, m < 1}, {4, n < 1}}))
    return report<T>("FFT3D", bad, info);
  if (!all_small(l, m, n)) [[unlikely]] {
    if (Index bad = unaddressable<T>(6, {l, m, n}, {{l, 2}, {m, 3}, {n, 4}}))
      return report<T>("FFT3D", bad, info);
  }
  answer<T>(
      "FFT3D", 6,
      {mode, unitary<T>(l * m * n), 3, {x, x, contiguous(l, m, n)}, as_reals(comm), Comm<T>::unbounded, true},
      info);
}

template <Scalar T>
void fft3dx(Index mode, RealOf<T> scale, bool ltrans, bool inpl, Index l, Index m, Index n, T* x, T* y,
            T* comm, Index& info) {
  if (Index bad =
          first_illegal({{1, !reads_plan(mode) && !only_plans(mode)}, {5, l < 1}, {6, m < 1}, {7, n < 1}}))
    return report<T>("FFT3DX", bad, info);
  if (!all_small(l, m, n)) [[unlikely]] {
    if (Index bad = unaddressable<T>(10, {l, m, n}, {{l, 5}, {m, 6}, {n, 7}}))
      return report<T>("FFT3DX", bad, info);
  }
  Request<T> request{mode, scale, 3, arrays(inpl, x, y, contiguous(l, m, n)), as_reals(comm)};
  request.plans_anew = ltrans && reads_plan(mode) && std::min({l, m, n}) > 1;
  if (ltrans) {
    request.scale_first = scales_first<T>(request.arrays.axes);
  } else {
    reverse_result(request.arrays);
  }
  answer("FFT3DX", 10, std::move(request), info);
}

template <Scalar T>
void fft3dy(Index mode, RealOf<T> scale, bool inpl, Index l, Index m, Index n, T* x, Index incx1, Index incx2,
            Index incx3, T* y, Index incy1, Index incy2, Index incy3, T* comm, Index lcomm, Index& info) {
  auto columns_overlap = [&](Index inc1, Index inc2) {
    return max(m, n) > 1 && Size(inc2) <= Size(l - 1) * inc1;
  };
  auto planes_overlap = [&](Index inc1, Index inc2, Index inc3) {
    return n > 1 && Size(inc3) <= Size(l - 1) * inc1 + Size(m - 1) * inc2;
  };
  Size least_lcomm = Size(is_single<T> ? 4 : 3) * (Size(l) + m + n) + 150;
  if (Index bad = first_illegal({{1, !is_mode(mode)},
                                 {4, l < 1},
                                 {5, m < 1},
                                 {6, n < 1},
                                 {8, incx1 < 1},
                                 {9, columns_overlap(incx1, incx2)},
                                 {10, planes_overlap(incx1, incx2, incx3)},
                                 {16, Size(lcomm) < least_lcomm || !addressable<T>(least_lcomm)},
                                 {12, !inpl && incy1 < 1},
                                 {13, !inpl && columns_overlap(incy1, incy2)},
                                 {14, !inpl && planes_overlap(incy1, incy2, incy3)}}))
    return report<T>("FFT3DY", bad, info);
  if (!all_small(l, m, n, incx1, incx2, incx3, incy1, incy2, incy3)) [[unlikely]] {
    Index bad = first_unaddressable<T>({{l, 4, incx1, 8}, {m, 5, incx2, 9}, {n, 6, incx3, 10}});
    if (!bad && !inpl)
      bad = first_unaddressable<T>({{l, 4, incy1, 12}, {m, 5, incy2, 13}, {n, 6, incy3, 14}});
    if (bad) return report<T>("FFT3DY", bad, info);
  }
  Arrays<T> data = arrays(inpl, x, y, {{{l, incx1, incy1}, {m, incx2, incy2}, {n, incx3, incy3}}});
  Request<T> request{mode, scale, 3, data, as_reals(comm), 2 * min(lcomm, Comm<T>::unbounded / 2)};
  request.scale_first = scales_first<T>(data.axes);
  answer("FFT3DY", 15, std::move(request), info);
}

VORN_INSTANTIATE_COMPLEX(fft1d);
VORN_INSTANTIATE_COMPLEX(fft1dx);
VORN_INSTANTIATE_COMPLEX(fft1m);
VORN_INSTANTIATE_COMPLEX(fft1mx);
VORN_INSTANTIATE_COMPLEX(fft2d);
VORN_INSTANTIATE_COMPLEX(fft2dx);
VORN_INSTANTIATE_COMPLEX(fft3d);
VORN_INSTANTIATE_COMPLEX(fft3dx);
VORN_INSTANTIATE_COMPLEX(fft3dy);

}  // namespace vorn::fft::entry
