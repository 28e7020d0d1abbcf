// The packed spectrum of one sequence of n reals, and its half spectrum as complex numbers, n/2 + 1 of them.
#pragma once

#include "frame/isa.h"
#include "frame/scalar.h"

namespace vorn::fft::real {

/// From n packed reals to the half spectrum in `spectrum` (n/2 + 1 complex numbers as reals, each real then
/// imaginary part): harmonic k is (packed[k], packed[n-k]), and the imaginary parts of harmonic 0 and, for an
/// even n, n/2 are 0. The two never share memory.
template <Real T, class Isa>
void unpack_sequence(Index n, const T* packed, T* spectrum);

/// From a half spectrum to the n packed reals of its conjugate, which the backward passes take: the
/// imaginary parts are negated as 0 - x, and those of harmonics 0 and n/2 are not read.
template <Real T, class Isa>
void pack_conjugate_sequence(Index n, const T* spectrum, T* packed);

}  // namespace vorn::fft::real
