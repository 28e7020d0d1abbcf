// The uniform distribution on a range of integers.
#include <emmintrin.h>

#include <bit>
#include <limits>

#include "rng/generators/source.h"
#include "rng/rng.h"

namespace vorn::rng::body {
namespace {

/// Up to this many integers one uniform, scaled, gives each its share to a part in 2^12 in single precision
/// and 2^15 in double, whose numbers from the Twister have 31 bits. A wider range is drawn from whole bits.
template <Real T>
constexpr std::uint64_t widest_scaled_range = std::same_as<T, float> ? 0x1p12 : 0x1p16;

/// How many leading bits of a uniform are taken as random: far fewer than the generators give, so that each
/// pattern of them comes as often as any other to a part in 2^15.
constexpr int bits_per_uniform = twister::piece_bits;

__extension__ using Wide = unsigned __int128;

/// The leading 16 bits of a uniform. A uniform of 1 gives what the largest below it gives.
template <Real T>
std::uint32_t piece_of(T u) {
  constexpr T top = 1 << bits_per_uniform;
  return std::uint32_t(std::int32_t(std::min(u * top, top - 1)));
}
constexpr std::uint32_t piece_of(std::uint32_t piece) { return piece; }

/// The candidates of one width, each r of `pieces` · 16 bits. A candidate gives ⌊r·width / 2^bits⌋, unless
/// the product's remainder modulo 2^bits lies below 2^bits mod width, as it does for that many values of r:
/// each variate then has as many candidates as any other. A width of 0 stands for 2^64, of which r itself is
/// the variate.
template <int pieces>
class Candidates {
 public:
  static constexpr int bits = pieces * bits_per_uniform;

  /// `rejected_below` is 2^bits mod width.
  Candidates(std::uint64_t width, Wide rejected_below) : width_(width), rejected_below_(rejected_below) {}

  /// Forms r from `pieces` pieces, the first the most significant, and gives its variate, or false. The
  /// pieces are taken ready or from their uniforms.
  template <class Piece>
  [[gnu::always_inline]] bool variate(const Piece* piece, std::uint64_t& value) const {
    std::uint64_t r = 0;
    for (int j = 0; j < min(pieces, 4); ++j) r = r << bits_per_uniform | piece_of(piece[j]);
    if (width_ == 0) {
      value = r;
      return true;
    }
    if constexpr (bits <= 32) {
      // Here the width is at most 2^bits, and the product fits in 64 bits.
      std::uint64_t product = r * width_;
      value = product >> bits;
      return (product & ((std::uint64_t{1} << bits) - 1)) >= rejected_below_;
    } else if constexpr (bits <= 64) {
      Wide product = Wide(r) * width_;
      value = std::uint64_t(product >> bits);
      std::uint64_t remainder = std::uint64_t(product);
      if constexpr (bits < 64) remainder &= (std::uint64_t{1} << bits) - 1;
      return remainder >= rejected_below_;
    } else {
      // r·width may pass 2^128: the four leading pieces and the last are multiplied apart.
      Wide lead = Wide(r) * width_, last = Wide(piece_of(piece[4])) * width_;
      Wide whole_high = lead + (last >> bits_per_uniform);
      value = std::uint64_t(whole_high >> 64);
      Wide remainder = Wide(std::uint64_t(whole_high)) << bits_per_uniform | (last & 0xFFFF);
      return remainder >= rejected_below_;
    }
  }

 private:
  std::uint64_t width_;
  Wide rejected_below_;
};

/// The pieces of all the uniforms of a block, for a loop that the compiler makes one of vectors.
template <Real T>
void take_pieces(std::span<const T> u, std::uint32_t* piece) {
  for (std::size_t i = 0; i < u.size(); ++i) piece[i] = piece_of(u[i]);
}

/// Four pieces in the lanes of a register, ready or from their uniforms, as `piece_of` makes them.
inline __m128i four_pieces(const std::uint32_t* piece) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
}
inline __m128i four_pieces(const float* u) {
  const __m128 top = _mm_set1_ps(1 << bits_per_uniform), most = _mm_set1_ps((1 << bits_per_uniform) - 1);
  return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(u), top), most));
}
inline __m128i four_pieces(const double* u) {
  const __m128d top = _mm_set1_pd(1 << bits_per_uniform), most = _mm_set1_pd((1 << bits_per_uniform) - 1);
  auto two = [&](const double* v) {
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(_mm_loadu_pd(v), top), most));
  };
  return _mm_unpacklo_epi64(two(u), two(u + 2));
}

/// Makes the variates a + ⌊r·width / 2^32⌋ of the candidates r of two pieces in `piece[0, count)`, two at a
/// time, and gives the pieces that it took: at most 128, whose candidates' rejections one word can mark.
/// Each r lies in a lane of 32 bits whose neighbour is ignored, and its product with a width below 2^32
/// fills the lane of 64 bits that holds it. A pair without a rejection is stored whole. Where rejections
/// are `frequent`, every variate is stored, and the next one takes the place of one rejected, so that a
/// rejection costs no branch; elsewhere the first pair with a rejection ends the run. `rejected` counts the
/// rejections in a row, and `stuck` becomes true where they reach the most allowed. A width of 2^32, which
/// rejects nothing, shifts each r into the high half of its lane instead. Out of line, so that a
/// call of a few variates sets up none of its vectors.
template <bool frequent, bool whole_lane, class Piece>
[[gnu::noinline]] Index pairs_in_lanes(const Piece* piece, Index count, Index a, std::uint64_t width,
                                       std::uint32_t rejected_below, Index* x, Index& done, Index& rejected,
                                       bool& stuck) {
  // Unsigned remainders are compared as signed ones, both shifted by 2^31.
  const __m128i times = _mm_set1_epi64x(std::int64_t(width)), offset = _mm_set1_epi64x(a),
                shift = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min()),
                least = _mm_set1_epi32(std::int32_t(rejected_below ^ 0x80000000));
  Index at = done, i = 0;
  std::uint64_t accepted = 0;  // bit k for candidate k
  for (; i + 4 <= count; i += 4) {
    __m128i pieces = four_pieces(piece + i);
    __m128i r = _mm_or_si128(_mm_slli_epi32(pieces, bits_per_uniform), _mm_srli_epi64(pieces, 32));
    __m128i product = whole_lane ? _mm_slli_epi64(r, 32) : _mm_mul_epu32(r, times);
    int rejections = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_xor_si128(product, shift), least)));
    __m128i variates = _mm_add_epi64(_mm_srli_epi64(product, 32), offset);
    if constexpr (!frequent) {
      if ((rejections & 0b0101) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(x + at), variates);
      at += 2;
    } else {
      unsigned first = ~rejections & 1, second = ~rejections >> 2 & 1;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(x + at), variates);
      at += first;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(x + at), _mm_unpackhi_epi64(variates, variates));
      at += second;
      accepted |= std::uint64_t(first | second << 1) << (i / 2);
    }
  }
  Index candidates = i / 2;
  if constexpr (!frequent) accepted = at > done ? 1 : 0;  // every candidate, and one is all that counts
  if (accepted == 0) {
    rejected += candidates;
    stuck |= rejected >= most_rejections;
  } else {
    // Only the run that began before can reach the most in so few candidates.
    stuck |= rejected + std::countr_zero(accepted) >= most_rejections;
    rejected = frequent ? candidates - std::bit_width(accepted) : 0;
  }
  done = at;
  return i;
}

/// Each variate is a + the variate of a candidate (above). The uniforms come in blocks of whole candidates;
/// the Twister's give their pieces straight from its words, which are the pieces that their numbers give in
/// either precision. A stream that stops changing can reject for ever; the draw then fails.
///
/// `rejected_below`, 2^bits mod width, passes 2^64 only at 80 bits. With no more arguments than registers the
/// call is the caller's last step.
template <int pieces>
using Remainder = std::conditional_t<(pieces > 4), Wide, std::uint64_t>;
template <int pieces, Real T>
bool sample_candidates(Index* state, Index* variates, Index n, Index a, std::uint64_t width,
                       Remainder<pieces> rejected_below) {
  const Source<T> source(state);
  const std::span x(variates, n);
  const Candidates<pieces> candidates(width, rejected_below);
  // Two pieces a candidate and a width below 2^32 make their products in lanes.
  const bool in_lanes = pieces == 2 && width != 0 && width <= (std::uint64_t{1} << 32),
             whole_lane = width == (std::uint64_t{1} << 32);
  // Where more than one candidate in 64 is rejected, a branch on each pair's rejections would often be
  // mispredicted.
  const bool frequent = rejected_below > (Wide{1} << (Candidates<pieces>::bits - 6));
  T block[block_size];
  std::uint32_t piece[block_size];
  Index done = 0, rejected = 0;
  auto take = [&](const auto* taken, Index count) {
    for (Index i = 0; i < count && done < std::ssize(x); i += pieces) {
      std::uint64_t r;
      if (candidates.variate(taken + i, r)) {
        x[done++] = Index(std::uint64_t(a) + r);
        rejected = 0;
      } else if (++rejected == most_rejections) {
        return false;
      }
    }
    return true;
  };
  while (done < std::ssize(x)) {
    // Whole blocks are counted before the uniforms of what is left, whose product could wrap.
    Index left = std::ssize(x) - done,
          count = left >= block_size / pieces ? block_size - block_size % pieces : left * pieces;
    // A few uniforms are taken one by one: vectors would load them across the separate stores that have
    // just written them, and wait.
    if (count < 16) {
      if (!source.draw({block, std::size_t(count)}) || !take(block, count)) return false;
      continue;
    }
    // The lanes stop at a pair with a rejection, whose first candidate is taken alone.
    auto in_pairs = [&](const auto* taken) {
      using Piece = std::remove_cvref_t<decltype(*taken)>;
      auto pairs = frequent     ? pairs_in_lanes<true, false, Piece>
                   : whole_lane ? pairs_in_lanes<false, true, Piece>
                                : pairs_in_lanes<false, false, Piece>;
      for (Index i = 0; i < count && done < std::ssize(x); i += pieces) {
        bool stuck = false;
        i += pairs(taken + i, count - i, a, width, std::uint32_t(rejected_below), x.data(), done, rejected,
                   stuck);
        if (stuck) return false;
        if (i < count && !take(taken + i, pieces)) return false;
      }
      return true;
    };
    if (source.twister()) {
      if (!source.draw_pieces({piece, std::size_t(count)})) return false;
      if (!(in_lanes ? in_pairs(piece) : take(piece, count))) return false;
    } else {
      if (!source.draw({block, std::size_t(count)})) return false;
      if (in_lanes) {
        if (!in_pairs(block)) return false;
        continue;
      }
      take_pieces<T>({block, std::size_t(count)}, piece);
      if (!take(piece, count)) return false;
    }
  }
  return true;
}

/// 2^bits mod width for bits up to 64, without a division for a power of 2.
std::uint64_t power_modulo(int bits, std::uint64_t width) {
  if ((width & (width - 1)) == 0) return 0;
  return bits < 64 ? (std::uint64_t{1} << bits) % width : (0 - width) % width;
}

/// Candidates of five pieces, whose 2^80 mod width takes a division of 128 bits. Out of line, so that the
/// call of that division saves no registers for the fewer pieces.
template <Real T>
[[gnu::noinline]] bool sample_five_pieces(Index* state, Index* x, Index n, Index a, std::uint64_t width) {
  Wide rejected_below = (Wide(power_modulo(64, width)) << 16) % width;
  return sample_candidates<5, T>(state, x, n, a, width, rejected_below);
}

/// Out of line, so that a call over a narrow range saves no registers for it.
template <Real T>
[[gnu::noinline]] bool sample_from_bits(Index* state, Index* x, Index n, Index a, std::uint64_t width) {
  if (width == 0) return sample_candidates<4, T>(state, x, n, a, width, 0);
  // The fewest pieces that hold width - 1 and leave at most an eighth of the candidates to be rejected, or
  // 5, whose candidates are rejected fewer than once in 2^16.
  int pieces = (std::bit_width(width - 1) + bits_per_uniform - 1) / bits_per_uniform;
  std::uint64_t rejected_below = power_modulo(bits_per_uniform * pieces, width);
  while (rejected_below > (std::uint64_t{1} << (bits_per_uniform * pieces - 3))) {
    if (pieces == 4) return sample_five_pieces<T>(state, x, n, a, width);
    rejected_below = power_modulo(bits_per_uniform * ++pieces, width);
  }
  switch (pieces) {
    case 1: return sample_candidates<1, T>(state, x, n, a, width, rejected_below);
    case 2: return sample_candidates<2, T>(state, x, n, a, width, rejected_below);
    case 3: return sample_candidates<3, T>(state, x, n, a, width, rejected_below);
    default: return sample_candidates<4, T>(state, x, n, a, width, rejected_below);
  }
}

}  // namespace

template <Real T>
void randdiscreteuniform(Index n, Index a, Index b, Index* state, Index* x, Index& info) {
  if (!variates_wanted(n, {{2, a > b}}, info)) return;
  if (a == b) {
    fill_elements(x, n, a);
    return;
  }
  std::uint64_t width = std::uint64_t(b) - std::uint64_t(a) + 1;
  if (width == 0 || width > widest_scaled_range<T>) {
    if (!sample_from_bits<T>(state, x, n, a, width)) info = -4;
    return;
  }
  // The width is shrunk so that a uniform of 1 stays inside. Each product lies below 2^16, so its whole part
  // is that of a 32-bit integer, which vectors form.
  T scaled = (1 - unit_roundoff<T>)*T(width);
  auto scale = [=](std::span<const T> u, std::span<Index> variates) {
    for (Index i = 0; i < std::ssize(u); ++i)
      variates[i] = Index(std::uint64_t(a) + std::uint32_t(std::int32_t(u[i] * scaled)));
  };
  if (!Source<T>(state).map_blocks(std::span(x, n), scale)) info = -4;
}
VORN_INSTANTIATE_REAL(randdiscreteuniform);

}  // namespace vorn::rng::body
