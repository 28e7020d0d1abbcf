// How the multiplies cut a product into blocks, and a block into chunks.
#pragma once

#include "blas/gemm/product.h"

namespace vorn::blas {

/// Rows, columns and depth.
struct Extent {
  Index m, n, k;

  constexpr double multiply_adds() const { return double(m) * double(n) * double(k); }
  constexpr bool within(Extent bound) const { return m <= bound.m && n <= bound.n && k <= bound.k; }
  friend constexpr bool operator==(Extent, Extent) = default;
};

template <Scalar T>
Extent extent_of(const Product<T>& p) {
  return {p.m(), p.n(), p.k()};
}

/// The smallest multiple of `unit` that is strictly above `n`.
constexpr Index next_multiple(Index n, Index unit) { return (n / unit + 1) * unit; }

/// The length of the near-equal blocks, none above `cap`, into which `n` rows or columns are cut.
constexpr Index block_length(Index n, Index cap, Index granule) {
  if (n <= cap) return n;
  Index even = n % cap == 0 ? cap : n / (n / cap + 1) + 1;
  return min(next_multiple(even, granule), cap);
}

/// The like of `block_length` for the depth, whose even share is rounded up rather than raised by one.
constexpr Index block_depth(Index k, Index cap, Index granule) {
  if (k <= cap) return k;
  Index even = ceil_div(k, ceil_div(k, cap));
  return min(next_multiple(even, granule), cap);
}

/// The size of the near-equal blocks of a product: within `caps`, and multiples of `units` where these allow.
constexpr Extent block_size(Extent size, Extent caps, Extent units) {
  return {block_length(size.m, caps.m, units.m), block_length(size.n, caps.n, units.n),
          block_depth(size.k, caps.k, units.k)};
}

/// Calls `body` with each block of at most `size`, the depth innermost.
template <Scalar T, class Body>
void for_each_block(const Product<T>& p, Extent size, const Body& body) {
  for (auto [cols, later_cols] : blocks(p.n(), size.n))
    for (auto [rows, later_rows] : blocks(p.m(), size.m))
      for (auto [steps, later_steps] : blocks(p.k(), size.k)) body(p.block(rows, cols).slice(steps));
}

/// A walk over a range in chunks of `width`. If it is `balanced`, a last stretch of between one and two
/// widths is halved, the smaller half first.
struct Chunks {
  Range remaining;
  Index width;
  bool balanced;

  constexpr Range operator*() const {
    Index left = remaining.size();
    bool halve = balanced && width < left && left < 2 * width;
    return {remaining.first, remaining.first + (halve ? left / 2 : min(left, width))};
  }
  constexpr void operator++() { remaining.first = (**this).end; }
  constexpr bool operator!=(All) const { return !remaining.empty(); }
  constexpr Chunks begin() const { return *this; }
  constexpr All end() const { return all; }
};

constexpr Chunks chunks(Index n, Index width, bool balanced = true) { return {{0, n}, width, balanced}; }

}  // namespace vorn::blas
