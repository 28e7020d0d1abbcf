// The product of a diagonal block with its lines of B.
#include "blas/level3/triangular_kernel.h"
#include "frame/opaque.h"

namespace vorn::blas::level3 {
namespace {

/// z, its parts each in a register of its own. A complex argument arrives a part in each of two registers;
/// stored part by part and read back whole, it would wait for both parts to reach the cache.
template <Scalar T>
VORN_INLINE T by_parts(T z) {
  if constexpr (is_complex<T>) {
    RealOf<T> re = z.re, im = z.im;
    opaque(re, im);
    return {re, im};
  } else {
    return z;
  }
}

/// The largest complex tile filled coefficient by coefficient.
constexpr Index small_tile = 4;

/// Line r of a complex product from the left.
template <Scalar T, class L>
VORN_INLINE L from_left(const Tile<T>& tile, Terms<L> t, Index r, bool left_over) {
  if (left_over) return t.two_way_sum(tile.terms(r));
  Range group = tile.group(r);
  if (group.empty()) return t.sum(tile.terms(r));
  L total = t.sum(tile.sources(group));
  if (tile.looks_back) {
    for (Index k = r; k >= group.first; --k) total = total + t(k);
    return total;
  }
  total = t.sum({r + 2, group.end}, total + t(r));
  return group.contains(r + 1) ? total + t(r + 1) : total;
}

/// Line r of a complex product from the right.
template <Scalar T, class L>
VORN_INLINE L from_right(const Tile<T>& tile, Terms<L> t, Index r, bool left_over) {
  auto diagonal = [&]() VORN_INLINE_LAMBDA { return tile.unit && !tile.transposed ? t.x[r] : t(r); };
  Range sources = tile.sources(r);
  if (tile.alone(r))
    return tile.transposed ? t.two_way_sum(tile.terms(r)) : t.two_way_sum(sources) + diagonal();
  if (tile.follows_partner(r)) {
    Index partner = tile.nearest_source(r);
    Range beyond = tile.sources(partner);
    if (tile.transposed && !left_over) return t.sum(beyond) + (t(partner) + t(r));
    if (!tile.transposed && !tile.looks_back) return (t.sum(beyond) + t(partner)) + diagonal();
  } else if (tile.transposed && left_over) {
    return t.sum(tile.terms(r));
  }
  return t.sum(sources) + diagonal();
}

}  // namespace

template <Scalar T, class Isa>
void multiply_diagonal(T alpha_as_passed, const Triangular<T>& p) {
  const T alpha = by_parts(alpha_as_passed);
  // Alpha enters through the tile, except on the right without transposition, where it enters through B. A
  // complex tile is then A as it lies; a real kernel reads a unit diagonal, so a real tile is a copy.
  bool scales_b = Tile<T>::lies_in_a(p);
  auto scaled = [&](T a) { return scales_b ? a : alpha * a; };
  T unit_diagonal = scales_b ? T(1) : alpha;
  auto diagonal = [&](Index r) { return p.diag == Diag::unit ? unit_diagonal : scaled(p.a(r, r)); };
  const Tile<T> tile = [&] {
    if constexpr (is_complex<T>) {
      if (scales_b) return Tile<T>(p, typename Tile<T>::InA{});
      // A small tile is filled coefficient by coefficient, the parts of each product held apart so that the
      // compiler makes no vectors of them: for its short lines their set-up costs more than it saves.
      if (p.order() <= small_tile)
        return Tile<T>(
            p, [&](T a) { return by_parts(alpha * a); }, diagonal);
      return Tile<T>(p, scaled, diagonal);
    } else {
      return Tile<T>(p, scales_b ? T(1) : alpha, diagonal);
    }
  }();

  // The last vector of grouped double-complex right-hand sides keeps its full width: the narrower panels'
  // code beside the wide ones slowed them by more than it gained.
  constexpr int narrowest = is_complex<T> ? Isa::vector_bytes / sizeof(RealOf<T>) : 2;
  // A complex tile that is A as it lies has kernels of its own, so that those of a copied tile carry no code
  // for it.
  auto rewrite = [&]<bool in_a>(std::bool_constant<in_a>) {
    return [&]<class L>(L* x, [[maybe_unused]] auto left_over) {
      // Asked at run time in complex kernels too: settled by `in_a`, it slowed the panels of a few lines
      // beside many right-hand sides by a sixth (ZTRMM('L','L','C','U', 2,31, ...) 129 ns against 114).
      if (scales_b)
        for (Index k = 0; k < tile.order; ++k) x[k] = x[k] * alpha;
      if constexpr (!is_complex<T>) {
        return multiply_in_place(
            tile, [&](Index r) VORN_INLINE_LAMBDA { return tile.coefficients[r]; }, x);
      } else {
        // Each line's product, its coefficients at `line(r)`.
        auto multiply = [&](const auto& line, const auto& product) VORN_INLINE_LAMBDA {
          for (Index step = 0; step < tile.order; ++step) {
            Index r = tile.multiplied_at(step);
            x[r] = product(Terms<L>{x, line(r)}, r);
          }
        };
        if constexpr (in_a) {
          multiply([&](Index r) VORN_INLINE_LAMBDA { return tile.in_a + r * tile.spacing; },
                   [&](Terms<L> t, Index r) VORN_INLINE_LAMBDA { return from_right(tile, t, r, left_over); });
        } else {
          multiply([&](Index r) VORN_INLINE_LAMBDA { return +tile.coefficients[r]; },
                   [&](Terms<L> t, Index r) VORN_INLINE_LAMBDA {
                     return tile.left ? from_left(tile, t, r, left_over) : from_right(tile, t, r, left_over);
                   });
        }
      }
    };
  };
  if constexpr (is_complex<T>)
    if (scales_b) return for_each_panel<Isa, narrowest, true>(p, rewrite(std::true_type{}));
  for_each_panel<Isa, narrowest, true>(p, rewrite(std::false_type{}));
}

VORN_INSTANTIATE_REAL(multiply_diagonal, Target);
VORN_INSTANTIATE_FOR(multiply_diagonal, Complex64, Target);

}  // namespace vorn::blas::level3
