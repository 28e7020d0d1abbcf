#include "fft/real/lanes.h"

#include <array>
#include <bit>

#include "fft/modes.h"
#include "fft/real/passes.h"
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
VORN_INLINE Index by_squares(auto width, auto load, auto store) {
  constexpr int lanes = V::lanes;
  auto square = [&](auto k) VORN_INLINE_LAMBDA {
    std::array<V, lanes> rows;
    unrolled<lanes>([&](auto i) VORN_INLINE_LAMBDA { rows[i] = load(i, k); });
    rows = transposed(rows);
    unrolled<lanes>([&](auto i) VORN_INLINE_LAMBDA { store(i, k, rows[i]); });
  };
  // Where the width is known, each square knows its rows.
  if constexpr (!std::is_integral_v<decltype(width)>) {
    constexpr Index known = decltype(width)::value;
    unrolled<int(known / lanes)>(
        [&](auto t) VORN_INLINE_LAMBDA { square(std::integral_constant<Index, t * lanes>{}); });
    return known / lanes * lanes;
  } else {
    Index k = 0;
    for (; k + lanes <= width; k += lanes) square(k);
    return k;
  }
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

/// Moves `count` sequences of `width` reals, `stride` apart, into rows of lanes, and hands row k to
/// `store(k, row)`; any lanes after the sequences hold zeros.
template <Real T, class Isa>
VORN_INLINE void into_lanes_of(const T* from, Index stride, Index count, auto width, auto store) {
  using V = Vec<T, Isa>;
  constexpr int lanes = V::lanes;
  with_count<lanes>(count, [&](auto sequences) VORN_INLINE_LAMBDA {
    Index k = by_squares<V>(
        width,
        [&](int s, auto at)
            VORN_INLINE_LAMBDA { return s < sequences ? V::load(from + s * stride + at) : V::zero(); },
        [&](auto j, auto at, V row) VORN_INLINE_LAMBDA { store(at + j, row); });
    for (; k < width; ++k)
      store(k, V::generate([&](int s) { return s < sequences ? from[s * stride + k] : T(0); }));
  });
}

/// Moves rows of lanes, row k as `load(k)` gives it, out to the first `count` of their sequences, `width`
/// reals each, `stride` apart.
template <Real T, class Isa>
VORN_INLINE void out_of_lanes_of(auto load, Index count, auto width, T* to, Index stride) {
  using V = Vec<T, Isa>;
  constexpr int lanes = V::lanes;
  with_count<lanes>(count, [&](auto sequences) VORN_INLINE_LAMBDA {
    Index k = by_squares<V>(
        width, [&](auto j, auto at) VORN_INLINE_LAMBDA { return load(at + j); },
        [&](int s, auto at, V row) VORN_INLINE_LAMBDA {
          if (s < sequences) row.store(to + s * stride + at);
        });
    if constexpr (lanes > 1) {
      for (; k + 2 <= width; k += 2) {
        auto [even, odd] = pairs_of_rows(load(k), load(k + 1));
        unrolled<lanes>([&](auto s) VORN_INLINE_LAMBDA {
          if (s < sequences) store_pair<s / 2>(s % 2 == 0 ? even : odd, to + s * stride + k);
        });
      }
    }
    for (; k < width; ++k) {
      V row = load(k);
      for (Index s = 0; s < sequences; ++s) to[s * stride + k] = row[s];
    }
  });
}

// Row r of the half spectra in lanes is row r/2 of the packed rows for an even r, and for an odd one, the
// imaginary part of harmonic (r - 1)/2: packed row n - (r - 1)/2, or zero for harmonics 0 and n/2.
constexpr bool imaginary_is_zero(Index n, Index harmonic) { return harmonic == 0 || 2 * harmonic == n; }

}  // namespace

template <Real T, class Isa>
void into_lanes(const T* from, Index stride, Index count, Index width, T* to) {
  using V = Vec<T, Isa>;
  with_width(width, [&](auto known) VORN_INLINE_LAMBDA {
    into_lanes_of<T, Isa>(from, stride, count, known,
                          [&](Index k, V row) VORN_INLINE_LAMBDA { row.store(to + k * V::lanes); });
  });
}

template <Real T, class Isa>
void out_of_lanes(const T* from, Index count, Index width, T* to, Index stride) {
  using V = Vec<T, Isa>;
  with_width(width, [&](auto known) VORN_INLINE_LAMBDA {
    out_of_lanes_of<T, Isa>([&](Index k) VORN_INLINE_LAMBDA { return V::load(from + k * V::lanes); }, count,
                            known, to, stride);
  });
}

// Where n is known, the rows go straight between the half spectra and the packed rows, each where it
// belongs; else by way of the rows of the half spectra in `room`.
template <Real T, class Isa>
void pack_into_lanes(Index n, const T* from, Index stride, Index count, T* packed, T* room) {
  using V = Vec<T, Isa>;
  constexpr Index lanes = V::lanes;
  with_length(n, [&](auto known) VORN_INLINE_LAMBDA {
    if constexpr (std::is_integral_v<decltype(known)>) {
      into_lanes<T, Isa>(from, stride, count, 2 * (n / 2 + 1), room);
      pack_lanes<T, Isa>(n, room, packed);
    } else {
      constexpr Index length = decltype(known)::value;
      auto width = std::integral_constant<Index, length + 2>{};
      // As the packing of one sequence does it: the imaginary parts are negated as 0 - x.
      into_lanes_of<T, Isa>(from, stride, count, width, [&](Index r, V row) VORN_INLINE_LAMBDA {
        Index harmonic = r / 2;
        if (r % 2 == 0) return row.store(packed + harmonic * lanes);
        if (!imaginary_is_zero(length, harmonic))
          (V::zero() - row).store(packed + (length - harmonic) * lanes);
      });
    }
  });
}

template <Real T, class Isa>
void unpack_out_of_lanes(Index n, const T* packed, T* room, Index count, T* to, Index stride) {
  using V = Vec<T, Isa>;
  constexpr Index lanes = V::lanes;
  with_length(n, [&](auto known) VORN_INLINE_LAMBDA {
    if constexpr (std::is_integral_v<decltype(known)>) {
      unpack_lanes<T, Isa>(n, packed, room);
      out_of_lanes<T, Isa>(room, count, 2 * (n / 2 + 1), to, stride);
    } else {
      constexpr Index length = decltype(known)::value;
      auto width = std::integral_constant<Index, length + 2>{};
      out_of_lanes_of<T, Isa>(
          [&](Index r) VORN_INLINE_LAMBDA {
            Index harmonic = r / 2;
            if (r % 2 == 0) return V::load(packed + harmonic * lanes);
            return imaginary_is_zero(length, harmonic) ? V::zero()
                                                       : V::load(packed + (length - harmonic) * lanes);
          },
          count, width, to, stride);
    }
  });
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
  auto halve = [&](Index k) { (V::load(x + k * V::lanes) * V::splat(one_half<T>)).store(x + k * V::lanes); };
  halve(0);
  if (n % 2 == 0) halve(n / 2);
}

VORN_INSTANTIATE_REAL(halve_lanes, Target);
VORN_INSTANTIATE_REAL(into_lanes, Target);
VORN_INSTANTIATE_REAL(out_of_lanes, Target);
VORN_INSTANTIATE_REAL(pack_lanes, Target);
VORN_INSTANTIATE_REAL(unpack_lanes, Target);
VORN_INSTANTIATE_REAL(pack_into_lanes, Target);
VORN_INSTANTIATE_REAL(unpack_out_of_lanes, Target);

}  // namespace vorn::fft::real
