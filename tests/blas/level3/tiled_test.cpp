// The order of rounding in CTRMM and CTRSM.
#include "blas/blas.h"
#include "cases.h"

namespace vorn::test {
namespace {

using C = Complex32;

/// A triangle T on the left, written out in full. The tiles off its diagonal are left to the general product,
/// which has a model of its own.
struct Model {
  Dense<C> t;
  bool lower, unit;

  Range beside(Range inner, Range outer) const {
    return lower ? Range{outer.first, inner.first} : Range{inner.end, outer.end};
  }

  /// Visits the pieces of `range` that start at a multiple of `width`.
  static void walk(Range range, Index width, bool ascending, const auto& body) {
    std::vector<Range> pieces;
    for (auto [head, rest] : blocks(range, width)) pieces.push_back(head);
    if (!ascending) std::ranges::reverse(pieces);
    std::ranges::for_each(pieces, body);
  }

  void diagonal(bool solve, Range tile, Dense<C>& x) const {
    for (Index j = 0; j < x.cols(); ++j)
      walk(tile, 1, lower == solve, [&](Range row) {
        Index i = row.first;
        Range terms = solve ? beside(row, tile) : lower ? Range{tile.first, i + 1} : Range{i, tile.end};
        C sum = solve ? x(i, j) : 0;
        for (Index k = terms.first; k < terms.end; ++k) sum += (solve ? -t(i, k) : t(i, k)) * x(k, j);
        x(i, j) = solve && !unit ? sum * wide_reciprocal(t(i, i)) : sum;
      });
  }

  Dense<C> operator()(bool solve, Dense<C> x) const {
    const Index u = has_fma() ? 32 : 64;
    const Range whole{0, t.rows()};
    walk(whole, u, lower == solve, [&](Range rows) {
      if (!solve) diagonal(solve, rows, x);
      walk(beside(rows, whole), u, lower == solve, [&](Range steps) {
        blas::gemm<C>(solve ? -1 : 1, t(rows, steps), x(steps, all), 1, x(rows, all));
      });
      if (solve) diagonal(solve, rows, x);
    });
    return x;
  }
};

/// Orders of one tile, which run on B where it lies, and one of several tiles.
TEST(TiledTriangular, RoundsAsItsModel) {
  const C alpha{0.7F, -0.4F};
  Random random;
  ScopedThreads one(1);
  for (Shape shape : {Shape{135, 73}, {1, 3}, {4, 4}, {13, 40}, {32, 70}}) {
    const Dense<C> a(shape.order, shape.order,
                     [&](Index i, Index j) { return random.uniform<C>() * (i == j ? 4.0F : 0.125F); });
    for (TriangularCase c : triangular_cases()) {
      bool right = c.side == Side::right;
      auto as_on_the_left = [&](Operand<C> x) {
        auto element = [&](Index i, Index j) { return right ? x(j, i) : x(i, j); };
        return right ? Dense<C>(x.cols(), x.rows(), element) : Dense<C>(x.rows(), x.cols(), element);
      };
      const Dense<C> full = triangular(c, a, 1, 0),
                     b = random_matrix<C>(shape.rows(c.side), shape.cols(c.side), random);
      const Model model{as_on_the_left({full, c.op}), c.forward(), c.diag == Diag::unit};
      for (bool solve : {false, true})
        on_each_processor({1, 3}, [&] {
          Dense<C> got = b;
          call(solve ? blas::entry::trsm<C> : blas::entry::trmm<C>, c, alpha, triangular(c, a), got);
          EXPECT_TRUE(same_bits(as_on_the_left(got), scaled(alpha, model(solve, as_on_the_left(b)))))
              << (solve ? "solve " : "multiply ") << c << ", order " << shape.order;
        });
    }
  }
}

/// A team takes the right-hand sides of one tile in strips, through the packed triangle; one thread takes
/// them all on B where it lies, with the same bits.
TEST(TiledTriangular, OneTileOnOneThreadHasTheBitsOfAStripsOnATeam) {
  const C alpha{0.7F, -0.4F};
  Random random;
  const Shape shape{29, 150};
  const Dense<C> a(shape.order, shape.order,
                   [&](Index i, Index j) { return random.uniform<C>() * (i == j ? 4.0F : 0.125F); });
  for (TriangularCase c : triangular_cases()) {
    const Dense<C> b = random_matrix<C>(shape.rows(c.side), shape.cols(c.side), random);
    for (bool solve : {false, true})
      on_each_processor({1, 3}, [&] {
        auto* routine = solve ? blas::entry::trsm<C> : blas::entry::trmm<C>;
        Dense<C> alone = b, shared = b;
        {
          ScopedThreads one(1);
          call(routine, c, alpha, triangular(c, a), alone);
        }
        {
          ScopedThreads three(3);
          call(routine, c, alpha, triangular(c, a), shared);
        }
        EXPECT_TRUE(same_bits(alone, shared)) << (solve ? "solve " : "multiply ") << c;
      });
  }
}

}  // namespace
}  // namespace vorn::test
