// The passes of the real transforms: one for each factor of the length, sorting the data as they go.
//
// A pass of radix R works on L interleaved columns. Forward, it merges the packed spectra of R legs, each of
// length M, into one packed spectrum of length R·M; backward, it splits one into R. In column c,
//
//     position m of leg j           is  legs[c + L·(j + R·m)],
//     position p of the spectrum    is  spectrum[c + L·p].
//
// L is the product of the factors listed before R, and M of those after it. Both directions use the roots
// exp(-2πi·k/n). Between backward passes, the real harmonics 0 and M/2 are held at half their value.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "fft/modes.h"
#include "fft/real/lanes.h"
#include "frame/simd.h"

namespace vorn::fft::real {

/// A radix with a pass of its own: the directions that have it, and for a factor that runs as two or three
/// stages of a smaller radix together on a block of columns, the radix of each stage, by precision and
/// direction. passes.cpp takes the kernel of each pass from here.
struct RealRadix {
  Index radix;
  bool forward, backward;
  Index stages[2][2] = {};  ///< [double][backward]; none for a plain pass

  constexpr bool has(Direction direction) const {
    return direction == Direction::forward ? forward : backward;
  }
  constexpr bool is_composite() const { return stages[0][0] != 0; }
  template <Real T, Direction D>
  constexpr Index stage() const {
    return is_composite() ? stages[is_single<T> ? 0 : 1][D == Direction::forward ? 0 : 1] : radix;
  }
};

inline constexpr RealRadix real_radices[] = {
    {2, true, true},
    {3, true, true},
    {4, true, true},
    {5, true, true},
    {6, true, true},
    {8, true, false},
    {16, true, true, {{4, 4}, {4, 4}}},
    {64, true, true, {{4, 4}, {8, 4}}},
    {512, true, false, {{8, 8}, {8, 8}}},
};

/// The entry of a radix, or one of radix 0 if it has none.
constexpr RealRadix real_radix(Index radix) {
  for (const RealRadix& entry : real_radices)
    if (entry.radix == radix) return entry;
  return {0, false, false};
}

/// The radices below it have passes of their own, in the table. From it on, an odd radix is summed directly.
inline constexpr Index least_direct_radix = 7;
static_assert(std::ranges::all_of(real_radices,
                                  [](const RealRadix& entry) {
                                    return entry.radix < least_direct_radix || entry.radix % 2 == 0;
                                  }) &&
              [] {
                for (Index radix = 2; radix < least_direct_radix; ++radix)
                  if (real_radix(radix).radix == 0) return false;
                return true;
              }());

constexpr bool is_direct(Index radix) { return radix % 2 == 1 && radix >= least_direct_radix; }
/// Two or three stages of a smaller radix, which run together on a block of columns.
constexpr bool is_composite(Index radix) { return real_radix(radix).is_composite(); }

template <Direction D>
constexpr bool has_pass(Index radix) {
  RealRadix entry = real_radix(radix);
  return entry.radix != 0 ? entry.has(D) : is_direct(radix);
}

/// The radix of each stage of a pass.
template <Real T, Direction D>
constexpr Index stage_radix(Index radix) {
  return real_radix(radix).radix != 0 ? real_radix(radix).stage<T, D>() : radix;
}

/// The parts of exp(-2πi·j·m/(R·M)) are in cell (j - 1)·M + m, for the legs j from 1. In a direct stage the
/// cells of m = 0 hold exp(-2πi·j/R) instead.
template <Real T>
struct Twiddles {
  const T* cosines;
  const T* sines;
  Index length;  ///< M
};

/// The two tables of a plan, by their ends, from which any stage can be found.
template <Real T>
struct Tables {
  const T* cosines_end;
  const T* sines_end;

  Twiddles<T> of_stage(Index radix, Index length) const {
    return {cosines_end - radix * length, sines_end - radix * length, length};
  }
};

template <Real T>
struct Pass {
  Index columns;  ///< L
  Index radix;    ///< R
  Index length;   ///< M
  Tables<T> tables;
  T scale;  ///< 1, unless M = 1
};

/// The side of a stage that a direction reads, and the side that it writes. Applied to those, it gives the
/// legs and the spectrum again.
template <Direction D, class Side>
constexpr std::pair<Side, Side> in_order(Side legs, Side spectrum) {
  return D == Direction::forward ? std::pair(legs, spectrum) : std::pair(spectrum, legs);
}

/// The kernel of a pass, chosen for its radix and shape. A direct kernel overwrites what it reads; any other
/// may run in place where M = 1.
template <Real T>
using PassKernel = void (*)(const Pass<T>& pass, T* legs, T* spectrum);

template <Real T, Direction D, class Isa>
PassKernel<T> pass_kernel(const Pass<T>& pass);

/// A whole transform of a short length in one function, each pass unrolled for its shape, in the order and
/// on the arrays that `Passes::run` gives them: n reals from `in` into `x`, by way of n more in `work`, or
/// n·lanes of sequences side by side. The first forward pass reads `in`, which no pass writes; backward, `in`
/// is `x`.
template <Real T>
using OnePass = void (*)(const T* in, T* x, T* work, Tables<T> tables, T scale);

/// A list of radices that runs in one function, for a length.
struct OnePassDesign {
  Index n;
  std::array<Index, 4> radices;
};

// The default lists of the lengths from 8 to 64 whose factors are 2, 3, 4, 5 and 8, but those of one pass,
// and of 128: by precision, forward (0) and backward (1).
inline constexpr OnePassDesign one_pass_designs[2][2][21] = {
    {{{9, {3, 3}},     {10, {2, 5}},    {12, {6, 2}},    {15, {5, 3}},    {16, {4, 4}},    {18, {6, 3}},
      {20, {4, 5}},    {24, {6, 4}},    {25, {5, 5}},    {27, {3, 3, 3}}, {30, {6, 5}},    {32, {4, 8}},
      {36, {6, 6}},    {40, {8, 5}},    {45, {5, 3, 3}}, {48, {6, 8}},    {50, {2, 5, 5}}, {54, {6, 3, 3}},
      {60, {6, 2, 5}}, {64, {4, 4, 4}}, {128, {4, 4, 8}}},
     {{8, {2, 4}},     {9, {3, 3}},     {10, {2, 5}},       {12, {6, 2}},    {15, {5, 3}},    {16, {4, 4}},
      {18, {6, 3}},    {20, {4, 5}},    {24, {6, 4}},       {25, {5, 5}},    {27, {3, 3, 3}}, {30, {6, 5}},
      {32, {4, 4, 2}}, {36, {6, 6}},    {40, {2, 4, 5}},    {45, {5, 3, 3}}, {48, {6, 2, 4}}, {50, {2, 5, 5}},
      {54, {6, 3, 3}}, {60, {6, 2, 5}}, {128, {4, 4, 4, 2}}}},
    {{{9, {3, 3}},     {10, {2, 5}},    {12, {6, 2}},    {15, {5, 3}},    {16, {4, 4}},    {18, {6, 3}},
      {20, {4, 5}},    {24, {6, 4}},    {25, {5, 5}},    {27, {3, 3, 3}}, {30, {6, 5}},    {32, {4, 4, 2}},
      {36, {6, 6}},    {40, {8, 5}},    {45, {5, 3, 3}}, {48, {6, 8}},    {50, {2, 5, 5}}, {54, {6, 3, 3}},
      {60, {6, 2, 5}}, {64, {4, 4, 4}}, {128, {4, 4, 8}}},
     {{8, {2, 4}},     {9, {3, 3}},     {10, {2, 5}},       {12, {6, 2}},    {15, {5, 3}},    {16, {4, 4}},
      {18, {6, 3}},    {20, {4, 5}},    {24, {6, 4}},       {25, {5, 5}},    {27, {3, 3, 3}}, {30, {6, 5}},
      {32, {2, 4, 4}}, {36, {6, 6}},    {40, {2, 4, 5}},    {45, {5, 3, 3}}, {48, {6, 2, 4}}, {50, {2, 5, 5}},
      {54, {6, 3, 3}}, {60, {6, 2, 5}}, {128, {4, 4, 4, 2}}}},
};

template <Real T, Direction D>
constexpr const auto& one_pass_designs_of =
    one_pass_designs[is_single<T> ? 0 : 1][D == Direction::forward ? 0 : 1];

/// The longest sequences that run side by side. Longer ones fill the vectors of a pass by themselves.
inline constexpr Index longest_side_by_side = 64;

/// The function of these radices of n, for one sequence or for as many side by side as a vector of the
/// instruction set has lanes; null where no design has them.
template <Real T, Direction D, class Isa>
OnePass<T> one_pass(std::span<const Index> radices, Index n, Index lanes = 1);

/// The factor that halves the real harmonics: a product by one half has the bits of a division by 2, for
/// every number, in a few cycles where the division takes a dozen or more before the first pass may load it.
template <Real T>
inline constexpr T one_half = T(0.5);

/// Halves x[0] and, for even n, x[n/2], which the backward passes hold at half their value. It stores whole
/// vectors where it can, from which the loads of the first pass then take them without a wait.
template <Real T, class Isa>
void halve_real_harmonics(T* x, Index n);

/// The passes of a transform of n reals, one for each radix in the order of the factors, with their kernels
/// chosen once. The pass with M = 1, that of the last radix, carries the scale.
///
/// Made for several lanes, they transform that many sequences side by side: real k of sequence s is
/// x[k·lanes + s]. Each pass of L columns then runs as the pass of L·lanes, whose columns see the same
/// operations in the same order, so each sequence gets the bits that it gets alone.
template <Real T, Direction D, Index Room>
class Passes {
 public:
  /// False, with nothing to run, if the radices are more than the room.
  template <class Isa>
  bool make(std::span<const Index> radices, Index n, Tables<T> tables, T scale, Index lanes = 1);

  /// Transforms n reals in place, by way of n more in `work`; or n·lanes of as many sequences side by side.
  VORN_INLINE void run(T* x, T* work) const {
    if (whole_) return whole_(x, x, work, tables_, scale_);
    run_in_place(x, work);
  }
  /// The same from `in` into `x`, with the same bits. Forward, the first pass reads `in`, and no pass writes
  /// it, unless it overwrites what it reads; then, and backward, `in` is first copied to `x`.
  VORN_INLINE void run(const T* in, T* x, T* work) const {
    if (whole_ && (forward || in == x)) return whole_(in, x, work, tables_, scale_);
    if (in == x) return run_in_place(x, work);
    run_apart(in, x, work);
  }

  /// Runs the passes one by one, though a function runs them all, with the same bits.
  void forgo_one_pass() { whole_ = nullptr; }
  bool in_one_pass() const { return whole_ != nullptr; }
  /// The sequences that it runs side by side.
  Index lanes() const { return lanes_; }

 private:
  static constexpr bool forward = D == Direction::forward;

  struct Step {
    PassKernel<T> kernel;
    Index columns, radix, length;
  };

  /// The passes one by one.
  void run_in_place(T* x, T* work) const;
  void run_apart(const T* in, T* x, T* work) const;
  /// Runs the steps from `first` on, from `from` by way of `to`, and leaves the result in x.
  void run_steps(Index first, T* from, T* to, T* x) const;

  Index n_ = 0, count_ = 0, lanes_ = 1;
  void (*halve_)(T* x, Index n) = nullptr;  ///< backward
  Tables<T> tables_{};
  T scale_ = 1;
  bool scaled_in_place_ = false;  ///< the pass with M = 1, if that saves a copy
  bool reads_apart_ = false;      ///< whether the first pass reads an array that it does not write
  OnePass<T> whole_ = nullptr;
  Step steps_[Room];
};

template <Real T, Direction D, Index Room>
template <class Isa>
bool Passes<T, D, Room>::make(std::span<const Index> radices, Index n, Tables<T> tables, T scale,
                              Index lanes) {
  count_ = 0;
  if (std::ssize(radices) > Room) return false;
  n_ = n, lanes_ = lanes, tables_ = tables, scale_ = scale;
  if (!forward) halve_ = lanes == 1 ? halve_real_harmonics<T, Isa> : halve_lanes<T, Isa>;
  Index count = std::ssize(radices);
  scaled_in_place_ = count % 2 == 1 && !is_direct(radices.back());
  reads_apart_ = forward && count > 0 && !is_direct(radices.back()) && !(count == 1 && scaled_in_place_);
  for (Index step = 0, applied = 1, pending = n; step < count; ++step) {
    Index radix = radices[forward ? count - 1 - step : step];
    pending /= radix;
    Pass<T> pass{(forward ? pending : applied) * lanes, radix, forward ? applied : pending, tables, 1};
    steps_[step] = {pass_kernel<T, D, Isa>(pass), pass.columns, radix, pass.length};
    applied *= radix;
  }
  count_ = count;
  whole_ = one_pass<T, D, Isa>(radices, n, lanes);
  return true;
}

template <Real T, Direction D, Index Room>
void Passes<T, D, Room>::run_in_place(T* x, T* work) const {
  if (!forward) halve_(x, n_);
  run_steps(0, x, work, x);
}

template <Real T, Direction D, Index Room>
void Passes<T, D, Room>::run_steps(Index first, T* from, T* to, T* x) const {
  for (const Step& step : std::span(steps_ + first, count_ - first)) {
    bool scaled = step.length == 1, in_place = scaled && scaled_in_place_;
    Pass<T> pass{step.columns, step.radix, step.length, tables_, scaled ? scale_ : 1};
    auto [legs, spectrum] = in_order<D>(from, in_place ? from : to);
    step.kernel(pass, legs, spectrum);
    if (!in_place) std::swap(from, to);
  }
  if (from != x) std::copy_n(from, n_ * lanes_, x);
}

template <Real T, Direction D, Index Room>
void Passes<T, D, Room>::run_apart(const T* in, T* x, T* work) const {
  if (!reads_apart_) {
    std::copy_n(in, n_ * lanes_, x);
    return run_in_place(x, work);
  }
  // The first forward pass only reads its legs. It writes where it would in place, so that the later passes
  // take the same arrays and end in x.
  const Step& step = steps_[0];
  bool scaled = step.length == 1, in_place = scaled && scaled_in_place_;
  step.kernel({step.columns, step.radix, step.length, tables_, scaled ? scale_ : 1}, const_cast<T*>(in),
              in_place ? x : work);
  if (in_place) return run_steps(1, x, work, x);
  run_steps(1, work, x, x);
}

}  // namespace vorn::fft::real
