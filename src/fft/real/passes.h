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

#include <span>

#include "fft/modes.h"

namespace vorn::fft::hermitian {

/// The radices below it have butterflies. From it on, an odd radix is summed directly.
inline constexpr Index least_direct_radix = 7;

constexpr bool is_direct(Index radix) { return radix % 2 == 1 && radix >= least_direct_radix; }
/// Two or three stages of a smaller radix, which run together on a block of columns.
constexpr bool is_composite(Index radix) { return radix == 16 || radix == 64 || radix == 512; }

template <Direction D>
constexpr bool has_pass(Index radix) {
  if (radix == 8 || radix == 512) return D == Direction::forward;
  return radix < least_direct_radix || is_direct(radix) || is_composite(radix);
}

/// The radix of each stage of a pass.
template <Real T, Direction D>
constexpr Index stage_radix(Index radix) {
  if (!is_composite(radix)) return radix;
  return radix == 512 || (radix == 64 && !is_single<T> && D == Direction::forward) ? 8 : 4;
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

/// A direct pass overwrites `from`. Any other may run in place where M = 1.
template <Real T, Direction D, class Isa>
void run_pass(const Pass<T>& pass, T* from, T* to);

/// Transforms n reals in place by passes of these radices, in the order of the factors, by way of n more in
/// `work`. The pass with M = 1, that of the last radix, carries the scale.
template <Real T, Direction D, class Isa>
void run_passes(std::span<const Index> radices, Index n, Tables<T> tables, T scale, T* x, T* work);

}  // namespace vorn::fft::hermitian
