// The uniform distribution on a range of integers.
#include <bit>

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
constexpr int bits_per_uniform = 16;

/// Each variate is a + r, r formed from the leading bits of the fewest uniforms that can hold `width` - 1,
/// and drawn again while it is not below `width`; a width of 0 stands for 2^64. The uniforms come in blocks
/// of whole candidates. A stream that stops changing can reject for ever; the draw then fails.
template <Real T>
bool sample_from_bits(Source<T> source, std::span<Index> x, Index a, std::uint64_t width) {
  constexpr int bits = bits_per_uniform;
  constexpr auto top = std::uint64_t{1} << bits;
  int needed = width == 0 ? 64 : std::bit_width(width - 1);
  Index per_candidate = (needed + bits - 1) / bits;
  std::uint64_t mask = needed == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << needed) - 1;
  T block[block_size];
  Index done = 0, rejected = 0;
  while (done < std::ssize(x)) {
    Index count = min(block_size - block_size % per_candidate, (std::ssize(x) - done) * per_candidate);
    if (!source.draw({block, std::size_t(count)})) return false;
    for (Index i = 0; i < count && done < std::ssize(x); i += per_candidate) {
      std::uint64_t r = 0;
      for (Index j = 0; j < per_candidate; ++j)
        r = r << bits | std::min(std::uint64_t(block[i + j] * T(top)), top - 1);
      r &= mask;
      if (width == 0 || r < width) {
        x[done++] = Index(std::uint64_t(a) + r);
        rejected = 0;
      } else if (++rejected == most_rejections) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

template <Real T>
void randdiscreteuniform(Index n, Index a, Index b, Index* state, Index* x, Index& info) {
  if (!variates_wanted(n, {{2, a > b}}, info)) return;
  if (a == b) {
    std::fill_n(x, n, a);
    return;
  }
  std::uint64_t width = std::uint64_t(b) - std::uint64_t(a) + 1;
  if (width == 0 || width > widest_scaled_range<T>) {
    if (!sample_from_bits(Source<T>(state), std::span(x, n), a, width)) info = -4;
    return;
  }
  // The width is shrunk so that a uniform of 1 stays inside.
  T scaled = (1 - unit_roundoff<T>)*T(width);
  auto scale = [=](std::span<const T> u, std::span<Index> variates) {
    for (Index i = 0; i < std::ssize(u); ++i)
      variates[i] = Index(std::uint64_t(a) + std::uint64_t(u[i] * scaled));
  };
  if (!Source<T>(state).map_blocks(std::span(x, n), scale)) info = -4;
}
VORN_INSTANTIATE_REAL(randdiscreteuniform);

}  // namespace vorn::rng::body
