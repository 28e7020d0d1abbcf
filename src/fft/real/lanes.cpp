#include "fft/real/lanes.h"

#include <array>
#include <bit>

#include "fft/modes.h"
#include "frame/interleave.h"

namespace vorn::fft::real {
namespace {

/// A square of lanes × lanes transposed: cells of 1, 2, 4 lanes swap across the diagonal in turn, which
/// takes the cheap shuffles within 16 bytes first and those across them only last.
template <Simd V>
VORN_INLINE std::array<V, V::lanes> transposed(std::array<V, V::lanes> rows) {
  constexpr int lanes = V::lanes;
  unrolled<std::countr_zero(unsigned(lanes))>([&](auto stage) VORN_INLINE_LAMBDA {
    constexpr int cell = 1 << stage;
    std::array<V, lanes> before = rows;
    unrolled<lanes>([&](auto i) VORN_INLINE_LAMBDA {
      constexpr int low = i & ~cell;
      rows[i] = interleave<(i & cell) != 0, 2 * cell, cell>(before[low], before[low + cell]);
    });
  });
  return rows;
}

/// Runs `body` with the count of sequences known at compile time where it fills the vector.
template <int Lanes>
VORN_INLINE void with_count(Index count, auto body) {
  if (count == Lanes) return body(std::integral_constant<Index, Lanes>{});
  body(count);
}

/// Runs `body` with `value` known at compile time where it is among `Known`.
template <Index... Known>
VORN_INLINE void with_known(Index value, auto body) {
  if (!((value == Known && (body(std::integral_constant<Index, Known>{}), true)) || ...)) body(value);
}

/// The lengths that run side by side most often, whose moves then unroll whole: those of packed sequences
/// of n reals, and of their half spectra as complex numbers in n + 2.
VORN_INLINE void with_length(Index n, auto body) { with_known<4, 8, 16, 32>(n, body); }
VORN_INLINE void with_width(Index width, auto body) { with_known<4, 6, 8, 10, 16, 18, 32, 34>(width, body); }

/// Moves the whole squares of `width` reals through a transpose: `load(i, k)` gives row i of the square that
/// starts at real k, and `store(i, k, row)` puts row i of its transpose. Gives the reals that remain.
template <Simd V>
VORN_INLINE Index by_squares(Index width, auto load, auto store) {
  constexpr int lanes = V::lanes;
  Index k = 0;
  for (; k + lanes <= width; k += lanes) {
    std::array<V, lanes> rows;
    unrolled<lanes>([&](int i) VORN_INLINE_LAMBDA { rows[i] = load(i, k); });
    rows = transposed(rows);
    unrolled<lanes>([&](int i) VORN_INLINE_LAMBDA { store(i, k, rows[i]); });
  }
  return k;
}

/// Lanes 2j and 2j + 1 of `v` stored at `to`, for pair J.
template <int J, Simd V>
VORN_INLINE void store_pair(V v, typename V::Element* to) {
  constexpr int pairs = V::lanes / 2;
  if constexpr (pairs == 1) {
    v.store(to);
  } else {
    store_pair<J % (pairs / 2)>(half<(J >= pairs / 2)>(v), to);
  }
}

/// From rows k and k + 1 of the lanes, the pairs of reals k and k + 1 of the even sequences, in turn, and
/// those of the odd ones.
template <Simd V>
VORN_INLINE std::array<V, 2> pairs_of_rows(V a, V b) {
  return {interleave<0, 2>(a, b), interleave<1, 2>(a, b)};
}

template <Real T, class Isa>
VORN_INLINE void into_lanes_of(const T* from, Index stride, Index count, auto width, T* to) {
  using V = Vec<T, Isa>;
  constexpr int lanes = V::lanes;
  with_count<lanes>(count, [&](auto sequences) VORN_INLINE_LAMBDA {
    Index k = by_squares<V>(
        width,
        [&](int s, Index at)
            VORN_INLINE_LAMBDA { return s < sequences ? V::load(from + s * stride + at) : V::zero(); },
        [&](int j, Index at, V row) VORN_INLINE_LAMBDA { row.store(to + (at + j) * lanes); });
    for (; k < width; ++k)
      V::generate([&](int s) { return s < sequences ? from[s * stride + k] : T(0); }).store(to + k * lanes);
  });
}

template <Real T, class Isa>
VORN_INLINE void out_of_lanes_of(const T* from, Index count, auto width, T* to, Index stride) {
  using V = Vec<T, Isa>;
  constexpr int lanes = V::lanes;
  with_count<lanes>(count, [&](auto sequences) VORN_INLINE_LAMBDA {
    Index k = by_squares<V>(
        width, [&](int j, Index at) VORN_INLINE_LAMBDA { return V::load(from + (at + j) * lanes); },
        [&](int s, Index at, V row) VORN_INLINE_LAMBDA {
          if (s < sequences) row.store(to + s * stride + at);
        });
    if constexpr (lanes > 1) {
      for (; k + 2 <= width; k += 2) {
        auto [even, odd] = pairs_of_rows(V::load(from + k * lanes), V::load(from + (k + 1) * lanes));
        unrolled<lanes>([&](auto s) VORN_INLINE_LAMBDA {
          if (s < sequences) store_pair<s / 2>(s % 2 == 0 ? even : odd, to + s * stride + k);
        });
      }
    }
    for (; k < width; ++k)
      for (Index s = 0; s < sequences; ++s) to[s * stride + k] = from[k * lanes + s];
  });
}

}  // namespace

template <Real T, class Isa>
void into_lanes(const T* from, Index stride, Index count, Index width, T* to) {
  with_width(width,
             [&](auto known) VORN_INLINE_LAMBDA { into_lanes_of<T, Isa>(from, stride, count, known, to); });
}

template <Real T, class Isa>
void out_of_lanes(const T* from, Index count, Index width, T* to, Index stride) {
  with_width(width,
             [&](auto known) VORN_INLINE_LAMBDA { out_of_lanes_of<T, Isa>(from, count, known, to, stride); });
}

// As the packing of one sequence does it: the imaginary parts are negated as 0 - x.
template <Real T, class Isa>
void pack_lanes(Index length, const T* spectra, T* packed) {
  using V = Vec<T, Isa>;
  constexpr Index lanes = V::lanes;
  with_length(length, [&](auto n) VORN_INLINE_LAMBDA {
    auto row = [&](Index i) VORN_INLINE_LAMBDA { return V::load(spectra + i * lanes); };
    row(0).store(packed);
    for (Index k = 1, half = (n + 1) / 2; k < half; ++k) {
      row(2 * k).store(packed + k * lanes);
      (V::zero() - row(2 * k + 1)).store(packed + (n - k) * lanes);
    }
    if (n % 2 == 0) row(n).store(packed + n / 2 * lanes);
  });
}

template <Real T, class Isa>
void unpack_lanes(Index length, const T* packed, T* spectra) {
  using V = Vec<T, Isa>;
  constexpr Index lanes = V::lanes;
  with_length(length, [&](auto n) VORN_INLINE_LAMBDA {
    auto put = [&](Index i, V x) VORN_INLINE_LAMBDA { x.store(spectra + i * lanes); };
    auto row = [&](Index k) VORN_INLINE_LAMBDA { return V::load(packed + k * lanes); };
    put(0, row(0));
    put(1, V::zero());
    for (Index k = 1, half = (n + 1) / 2; k < half; ++k) put(2 * k, row(k)), put(2 * k + 1, row(n - k));
    if (n % 2 == 0) put(n, row(n / 2)), put(n + 1, V::zero());
  });
}

template <Real T, class Isa>
void halve_lanes(T* x, Index n) {
  using V = Vec<T, Isa>;
  auto halve = [&](Index k) { (V::load(x + k * V::lanes) / V::splat(2)).store(x + k * V::lanes); };
  halve(0);
  if (n % 2 == 0) halve(n / 2);
}

VORN_INSTANTIATE_REAL(halve_lanes, Target);
VORN_INSTANTIATE_REAL(into_lanes, Target);
VORN_INSTANTIATE_REAL(out_of_lanes, Target);
VORN_INSTANTIATE_REAL(pack_lanes, Target);
VORN_INSTANTIATE_REAL(unpack_lanes, Target);

}  // namespace vorn::fft::real
