// Sequences moved into the lanes of vectors, and out again, for the passes that run them side by side.
#pragma once

#include "frame/isa.h"
#include "frame/scalar.h"

namespace vorn::fft::real {

// In lanes, real k of sequence s is row[k·lanes + s], with as many lanes as a vector of the instruction set
// holds. Each row is moved as one vector, so that the loads that take it next find it as it was stored.

/// `count` sequences of `width` reals, `stride` apart, into their lanes; any lanes after them hold zeros.
template <Real T, class Isa>
void into_lanes(const T* from, Index stride, Index count, Index width, T* to);

/// The first `count` lanes of `width` rows out to sequences `stride` apart.
template <Real T, class Isa>
void out_of_lanes(const T* from, Index count, Index width, T* to, Index stride);

/// From the rows of half spectra as complex numbers, the real and imaginary part of each harmonic in turn,
/// to the rows of their conjugates packed in n reals.
template <Real T, class Isa>
void pack_lanes(Index n, const T* spectra, T* packed);

/// From packed rows of n reals to the rows of their half spectra as complex numbers.
template <Real T, class Isa>
void unpack_lanes(Index n, const T* packed, T* spectra);

/// `into_lanes` of `count` half spectra, `stride` apart, then `pack_lanes`, by way of `room` where it must.
template <Real T, class Isa>
void pack_into_lanes(Index n, const T* from, Index stride, Index count, T* packed, T* room);

/// `unpack_lanes`, then `out_of_lanes` to the first `count` half spectra, `stride` apart, by way of `room`
/// where it must.
template <Real T, class Isa>
void unpack_out_of_lanes(Index n, const T* packed, T* room, Index count, T* to, Index stride);

/// Halves the real harmonics 0 and, for even n, n/2 of every lane, as the backward passes hold them.
template <Real T, class Isa>
void halve_lanes(T* x, Index n);

}  // namespace vorn::fft::real
