#include "fft/real/spectrum.h"

#include "frame/interleave.h"

namespace vorn::fft::real {
namespace {

template <int Lanes>
constexpr int reversed_lane(int i) {
  return Lanes - 1 - i;
}
/// Of two vectors side by side, the real parts of the complex numbers that they hold, and the imaginary.
constexpr int real_lane(int i) { return 2 * i; }
constexpr int imaginary_lane(int i) { return 2 * i + 1; }

template <Simd V>
VORN_INLINE V reversed(V a) {
  return shuffle<reversed_lane<V::lanes>>(a, a);
}

/// Covers first, ..., end - 1 with `body(k, V{})` on whole vectors from k, the last of which ends at `end`
/// and may cover some of them again; where fewer remain than a vector holds, with narrower ones, down to one
/// lane. Each harmonic is written from the same reals by each vector that covers it.
template <Simd V>
VORN_INLINE void cover(Index first, Index end, auto body) {
  if (end - first >= V::lanes) {
    for (; first + V::lanes < end; first += V::lanes) body(first, V{});
    body(end - V::lanes, V{});
  } else if constexpr (V::lanes > 1) {
    cover<typename V::Half>(first, end, body);
  }
}

/// Runs `body` with n known at compile time for the short lengths whose calls cost most beside their moves.
VORN_INLINE void with_short_length(Index n, auto body) {
  if (n == 16) return body(std::integral_constant<Index, 16>{});
  if (n == 32) return body(std::integral_constant<Index, 32>{});
  body(n);
}

}  // namespace

// Harmonics 1 to half - 1 go a vector of them at a time: their real parts are read forward from 1 and their
// imaginary parts backward from n - 1, reversed in a register.
template <Real T, class Isa>
void unpack_sequence(Index length, const T* __restrict packed, T* __restrict spectrum) {
  with_short_length(length, [&](auto n) VORN_INLINE_LAMBDA {
    spectrum[0] = packed[0], spectrum[1] = 0;
    cover<Vec<T, Isa>>(1, (n + 1) / 2, [&]<class V>(Index k, V) VORN_INLINE_LAMBDA {
      constexpr int lanes = V::lanes;
      if constexpr (lanes == 1) {
        spectrum[2 * k] = packed[k], spectrum[2 * k + 1] = packed[n - k];
      } else {
        V re = V::load(packed + k), im = reversed(V::load(packed + n - k - (lanes - 1)));
        interleave<0, lanes>(re, im).store(spectrum + 2 * k);
        interleave<1, lanes>(re, im).store(spectrum + 2 * k + lanes);
      }
    });
    if (n % 2 == 0) spectrum[n] = packed[n / 2], spectrum[n + 1] = 0;
  });
}

template <Real T, class Isa>
void pack_conjugate_sequence(Index length, const T* __restrict spectrum, T* __restrict packed) {
  with_short_length(length, [&](auto n) VORN_INLINE_LAMBDA {
    packed[0] = spectrum[0];
    cover<Vec<T, Isa>>(1, (n + 1) / 2, [&]<class V>(Index k, V) VORN_INLINE_LAMBDA {
      constexpr int lanes = V::lanes;
      if constexpr (lanes == 1) {
        packed[k] = spectrum[2 * k], packed[n - k] = 0 - spectrum[2 * k + 1];
      } else {
        V low = V::load(spectrum + 2 * k), high = V::load(spectrum + 2 * k + lanes);
        shuffle<real_lane>(low, high).store(packed + k);
        V im = shuffle<imaginary_lane>(low, high);
        reversed(V::zero() - im).store(packed + n - k - (lanes - 1));
      }
    });
    if (n % 2 == 0) packed[n / 2] = spectrum[n];
  });
}

VORN_INSTANTIATE_REAL(unpack_sequence, Target);
VORN_INSTANTIATE_REAL(pack_conjugate_sequence, Target);

}  // namespace vorn::fft::real
