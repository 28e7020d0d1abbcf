// The diagonal kernels against scalar models of their order of rounding.
#include "cases.h"
#include "frame/threads.h"

namespace vorn::test {
namespace {

namespace entry = blas::entry;
using Z = Complex64;

/// One right-hand side `x` and a triangle, where `a(r, k)` is the coefficient of x[k] in line r of the
/// result.
struct Model {
  Index n;
  std::function<Z(Index r, Index k)> a;
  std::vector<Z> x;

  Z term(Index r, Index k) const { return x[k] * a(r, k); }

  Z sum(Index r, Index first, Index end, Index step = 1) const {
    Z total = 0;
    for (Index k = first; k < end; k += step) total += term(r, k);
    return total;
  }

  Z two_way_sum(Index r, Index first, Index end) const {
    Index last = end - (end - first) % 2;
    return sum(r, first, last, 2) + sum(r, first + 1, last, 2) + sum(r, last, end);
  }
};

/// How a right-hand side is met: `forward` if each line depends on the earlier ones.
struct Place {
  bool forward, transposed, left_over;
};

void multiply_from_left(const Model& m, Place p, Vector<Z> y) {
  Index n = m.n, loose = n % 4;
  for (Index r = 0; r < n; ++r) {
    Index first = p.forward ? 0 : r, end = p.forward ? r + 1 : n;
    y[r] = p.left_over ? m.two_way_sum(r, first, end) : m.sum(r, first, end);
  }
  const std::vector<Index> corners[2][4] = {{{0, 2, 3, 1}, {1, 3, 2}, {2, 3}, {3}},
                                            {{0}, {1, 0}, {2, 1, 0}, {3, 2, 1, 0}}};
  for (Index i = p.forward ? loose : 0; !p.left_over && i + 4 <= n; i += 4)
    for (Index r = i; r < i + 4; ++r) {
      y[r] = p.forward ? m.sum(r, 0, i) : m.sum(r, i + 4, n);
      for (Index k : corners[p.forward][r - i]) y[r] += m.term(r, i + k);
    }
}

void multiply_from_right(const Model& m, Place p, Vector<Z> y) {
  Index n = m.n;
  auto d = [&](Index j) { return m.term(j, j); };
  y[0] = p.forward ? Z(0) + d(0) : p.transposed ? m.two_way_sum(0, 0, n) : d(0) + m.two_way_sum(0, 1, n);
  for (Index j = n % 2, k = j + 1; j < n; j += 2, k += 2) {
    bool in_block = p.transposed && !p.left_over;
    if (p.forward) {
      y[j] = d(j) + m.sum(j, 0, j);
      y[k] = in_block ? (m.term(k, j) + d(k)) + m.sum(k, 0, j) : d(k) + m.sum(k, 0, k);
    } else if (p.transposed && p.left_over) {
      y[j] = d(j) + m.sum(j, k, n);
      y[k] = m.sum(k, k, n);
    } else {
      y[j] =
          in_block ? (d(j) + m.term(j, k)) + m.sum(j, k + 1, n) : d(j) + (m.term(j, k) + m.sum(j, k + 1, n));
      y[k] = d(k) + m.sum(k, k + 1, n);
    }
  }
}

// In the models of the solves, a(r, r) is alpha and the other coefficients are negated.

Z sum_from_left(const Model& m, Place p, Index r) {
  Index n = m.n, first = p.forward ? 0 : r, end = p.forward ? r + 1 : n;
  Index in_groups = (p.forward ? r : n - 1 - r) - n % 4;
  if (p.left_over) return m.two_way_sum(r, first, end);
  if (in_groups < 0) return m.sum(r, first, end);
  Index solved = in_groups % 4, start = p.forward ? r - solved : r + 1;
  Z total = m.term(r, r) + (p.forward ? m.sum(r, 0, start) : m.sum(r, start + solved, n));
  for (Index k = start; k < start + solved; ++k) total += m.term(r, k);
  return total;
}

/// A solve from the right of an A as it lies takes its coefficients unnegated and alpha·B away, and the total
/// times (-1, -0), which for a zero is not its negation.
Z sum_from_right(const Model& m, Place p, Index r) {
  Index n = m.n, c = r - (r + n) % 2;
  const bool negated = !p.transposed;
  auto own_term = [&] { return negated ? -m.term(r, r) : m.term(r, r); };
  auto total = [&](Z sum) { return negated ? sum * Z(-1.0, -0.0) : sum; };
  if (c < 0 && p.forward) return negated ? total(Z(0) + own_term()) : m.term(0, 0);
  if (c < 0) return p.transposed ? m.two_way_sum(0, 0, n) : total(m.two_way_sum(0, 1, n) + own_term());
  Index solved_first = p.forward ? c : c + 1;
  Z own = r == solved_first ? own_term() : m.term(r, solved_first) + own_term();
  return total(own + (p.forward ? m.sum(r, 0, c) : m.sum(r, c + 2, n)));
}

/// What ZTRSM or ZTRMM makes of `b`, for an order of at most 32.
Dense<Z> modelled(bool solve, TriangularCase c, Z alpha, Operand<Z> a, Dense<Z> b) {
  bool left = c.side == Side::left, transposed = c.op != Op::none;
  bool forward = c.forward(), scales_b = !solve && !left && !transposed;
  Index n = a.rows(), count = left ? b.cols() : b.rows();
  auto coefficient = [&](Index r, Index k) {
    Z element = left ? a(r, k) : a(k, r);
    if (solve) return r == k ? alpha : !left && !transposed ? element : -element;
    return scales_b ? element : alpha * element;
  };
  for (Index j = 0; j < count; ++j) {
    Vector<Z> y = left ? b.col(j) : b.row(j);
    bool ungrouped = forward ? j >= count - count % 4 : j / 32 == count / 32 && j % 32 < count % 4;
    Place place{forward, transposed, left ? j < count % 2 : ungrouped};
    Model model{n, coefficient, {}};
    for (Index k = 0; k < n; ++k) model.x.push_back(scales_b ? alpha * y[k] : y[k]);
    if (!solve) (left ? multiply_from_left : multiply_from_right)(model, place, y);
    for (Index step = 0; solve && step < n; ++step) {
      Index r = forward ? step : n - 1 - step;
      const Z total = (left ? sum_from_left : sum_from_right)(model, place, r);
      // From the right a unit diagonal takes no reciprocal in a group of four lines, but a lone first one.
      const bool alone = r == 0 && n % 2 == 1;
      const bool unscaled = !left && c.diag == Diag::unit && !place.left_over && !alone;
      y[r] = model.x[r] = unscaled ? total : total * wide_reciprocal(a(r, r));
    }
  }
  return b;
}

TEST(DiagonalKernel, DoubleComplexSumsHaveTheirFixedOrder) {
  ScopedThreads one(1);
  Random random;
  // Whole parts of -1 to 1, zeros of either sign among them, cancel exactly, so that the sign of each zero
  // that a sum gives shows; every other right-hand side is zeros alone, and the diagonal is clear of zero.
  auto part = [&](bool zero) {
    double v = zero ? 0 : random.whole<double>(1);
    return v == 0 && random.uniform<double>() < 0 ? -0.0 : v;
  };
  auto whole = [&](Index rows, Index cols, bool is_b) {
    return Dense<Z>(rows, cols, [&](Index i, Index j) {
      bool zero = is_b && j % 2 == 0;
      return Z(part(zero) + (!is_b && i == j ? 2 : 0), part(zero));
    });
  };
  for (bool exact : {false, true}) {
    const Z alpha = exact ? Z(1, -1) : Z(0.7, -0.4);
    auto draw = [&](Index rows, Index cols, bool is_b) {
      return exact ? whole(rows, cols, is_b) : random_matrix<Z>(rows, cols, random);
    };
    for (Shape shape :
         {Shape{1, 3}, {6, 8}, {15, 39}, {29, 22}, {32, 5}, {7, 1}, {32, 1}, {18, 2}, {32, 3}, {5, 3}})
      for (TriangularCase c : triangular_cases()) {
        const Dense<Z> a = draw(shape.order, shape.order, false), full = triangular(c, a, 1, 0);
        const Dense<Z> b = draw(shape.rows(c.side), shape.cols(c.side), true);
        // A is also laid 128 elements a column, where a few right-hand sides are solved from a copy.
        const Dense<Z> stored = triangular(c, a), spaced = [&] {
          Dense<Z> at_128(shape.order, shape.order, 128 - shape.order);
          copy(stored, at_128);
          return at_128;
        }();
        for (bool solve : {false, true})
          for (const Dense<Z>* in_a : {&stored, &spaced})
            on_each_processor({1}, [&] {
              Dense<Z> got = b;
              call(solve ? entry::trsm<Z> : entry::trmm<Z>, c, alpha, *in_a, got);
              EXPECT_TRUE(same_bits(got, modelled(solve, c, alpha, {full, c.op}, b)))
                  << (solve ? "solve " : "multiply ") << c << ", order " << shape.order << ", lda "
                  << in_a->ld() << (exact ? ", whole" : "");
            });
      }
  }
}

// Each thread's share of the right-hand sides rounds as a call on that share alone, and a lone right-hand
// side is one share whatever the count of threads.
TEST(DiagonalKernel, DoubleComplexSharesRoundAsCallsOnThemAlone) {
  Random random;
  const Z alpha(0.7, -0.4);
  constexpr Index threads = 3;
  for (Shape shape : {Shape{13, 1}, {13, 2}, {29, 5}})
    for (TriangularCase c : triangular_cases()) {
      const Dense<Z> a = triangular(c, random_matrix<Z>(shape.order, shape.order, random));
      const Dense<Z> b = random_matrix<Z>(shape.rows(c.side), shape.cols(c.side), random);
      Index shares = min(threads, shape.count);
      for (bool solve : {false, true}) {
        auto* routine = solve ? entry::trsm<Z> : entry::trmm<Z>;
        Dense<Z> got = b, expected = b;
        on_threads({threads}, [&] { call(routine, c, alpha, a, got); });
        ScopedThreads one(1);
        for (Index share = 0; share < shares; ++share) {
          auto [first, end] = thread_partition(shares, share, {0, shape.count});
          bool left = c.side == Side::left;
          auto in_b = [&](Index k, Index j) -> Z& {
            return left ? expected(k, first + j) : expected(first + j, k);
          };
          Dense<Z> part(left ? shape.order : end - first, left ? end - first : shape.order,
                        [&](Index i, Index j) { return left ? in_b(i, j) : in_b(j, i); });
          call(routine, c, alpha, a, part);
          for (Index i = 0; i < part.rows(); ++i)
            for (Index j = 0; j < part.cols(); ++j) (left ? in_b(i, j) : in_b(j, i)) = part(i, j);
        }
        EXPECT_TRUE(same_bits(got, expected)) << (solve ? "solve " : "multiply ") << c << ", " << shape.count;
      }
    }
}

VORN_TYPED_SUITE(RealDiagonalKernel, Reals);

TYPED_TEST(RealDiagonalKernel, GivesTheSameBitsAtEitherWidth) {
  using T = TypeParam;
  Random random;
  const Dense<T> a = random_matrix<T>(29, 29, random), b = random_matrix<T>(29, 29, random);
  for (TriangularCase c : triangular_cases()) {
    std::optional<Dense<T>> first;
    on_each_processor({1, 3}, [&] {
      Dense<T> got = b;
      call(entry::trmm<T>, c, T(0.7), a, got);
      call(entry::trsm<T>, c, T(0.3), a, got);
      if (!first) first = got;
      EXPECT_TRUE(same_bits(got, *first)) << c;
    });
  }
}

/// Real lanes run apart, so however the right-hand sides fall into panels (full ones, then one of as many
/// vectors as is left, its last vector part empty, or a single narrower vector for a few), each has the bits
/// of a call on it alone, and nothing beyond B is written.
TYPED_TEST(RealDiagonalKernel, EachRightHandSideHasTheBitsOfACallOnItAlone) {
  using T = TypeParam;
  ScopedThreads one(1);
  Random random;
  const T alpha = T(0.7);
  for (Index order : {5, 32}) {
    const Dense<T> random_a = random_matrix<T>(order, order, random);
    const Dense<T> a(order, order, [&](Index i, Index k) { return random_a(i, k) + T(i == k ? 2 : 0); });
    for (Index count : {2, 3, 6, 12, 20, 24, 31, 33, 35, 41, 52, 63, 67, 72})
      for (TriangularCase c : triangular_cases()) {
        bool left = c.side == Side::left;
        Shape shape{order, count};
        const Dense<T> b = random_matrix<T>(shape.rows(c.side), shape.cols(c.side), random);
        // Right-hand side j of `m`, as a matrix of its own.
        auto line = [&](const Dense<T>& m, Index j) {
          return Dense<T>(left ? order : 1, left ? 1 : order,
                          [&](Index i, Index k) { return left ? m(i, j) : m(j, k); });
        };
        for (bool solve : {false, true})
          on_each_processor({1, 3}, [&] {
            auto* routine = solve ? entry::trsm<T> : entry::trmm<T>;
            Dense<T> whole = b;
            call(routine, c, alpha, triangular(c, a), whole);
            for (Index j = 0; j < count; ++j) {
              Dense<T> alone = line(b, j);
              call(routine, c, alpha, triangular(c, a), alone);
              ASSERT_TRUE(same_bits(line(whole, j), alone))
                  << (solve ? "solve " : "multiply ") << c << ", order " << order << ", " << count
                  << " right-hand sides, at " << j;
            }
          });
      }
  }
}

/// What a real solve of one diagonal block makes of `b`: line r's terms, its sources' coefficients negated
/// times their solutions, summed one at a time in ascending order from zero, with alpha times its own
/// right-hand side last where it depends on the lines before it and first where on those after it; then
/// times the reciprocal of its diagonal element.
template <Real T>
Dense<T> solved_in_order(TriangularCase c, T alpha, const Dense<T>& a, Dense<T> b) {
  const bool left = c.side == Side::left, forward = c.forward();
  const Index n = a.rows(), count = left ? b.cols() : b.rows();
  auto op_a = [&](Index i, Index k) { return c.op == Op::none ? a(i, k) : a(k, i); };
  auto coefficient = [&](Index r, Index k) { return left ? op_a(r, k) : op_a(k, r); };
  for (Index j = 0; j < count; ++j) {
    auto x = [&](Index k) -> T& { return left ? b(k, j) : b(j, k); };
    for (Index step = 0; step < n; ++step) {
      const Index r = forward ? step : n - 1 - step;
      T total = 0;
      if (!forward) total += alpha * x(r);
      for (Index k = forward ? 0 : r + 1; k < (forward ? r : n); ++k) total += -coefficient(r, k) * x(k);
      if (forward) total += alpha * x(r);
      x(r) = total * (c.diag == Diag::unit ? T(1) : T(1) / a(r, r));
    }
  }
  return b;
}

/// Both the kernel that reads the coefficients in A and the one that copies them first, which takes more
/// right-hand sides than a panel holds where the columns of A are 1 KB apart.
TYPED_TEST(RealDiagonalKernel, SolvesInTheOrderOfAScalarModel) {
  using T = TypeParam;
  ScopedThreads one(1);
  Random random;
  const Index order = 29, kilobyte_apart = 1024 / Index{sizeof(T)} - order;
  const Dense<T> a = random_matrix<T>(order, order, random);
  for (Index padding : {Index{3}, kilobyte_apart})
    for (Index count : {3, 70})
      for (TriangularCase c : triangular_cases()) {
        Shape shape{order, count};
        const Dense<T> b = random_matrix<T>(shape.rows(c.side), shape.cols(c.side), random);
        // The other triangle, and a unit diagonal, hold NaN, which must not be read.
        Dense<T> t(order, order, padding);
        for (Index k = 0; k < order; ++k)
          for (Index i = 0; i < order; ++i)
            if (in_triangle(c.uplo, i, k) && (i != k || c.diag == Diag::non_unit))
              t(i, k) = a(i, k) + T(i == k ? 2 : 0);
        const Dense<T> expected = solved_in_order(c, T(0.7), t, b);
        on_each_processor({1, 3}, [&] {
          Dense<T> got = b;
          call(entry::trsm<T>, c, T(0.7), t, got);
          EXPECT_TRUE(same_bits(got, expected)) << c << ", " << count << " right-hand sides, lda " << t.ld();
        });
      }
}

VORN_TYPED_SUITE(RankKKernel, Scalars);

TYPED_TEST(RankKKernel, AppliesAlphaToEachChunkOf64) {
  using T = TypeParam;
  constexpr Index n = 27, k = 150;
  Random random;
  const Dense<T> a = random_matrix<T>(n, k, random), before = random_matrix<T>(n, n, random);
  const T alpha = random.uniform<T>(), beta = random.uniform<T>();
  const Dense<T> expected(n, n, [&](Index i, Index j) {
    T c = beta * before(i, j);
    for (auto [chunk, rest] : blocks(k, 64)) {
      T total = 0;
      for (Index l = chunk.first; l < chunk.end; ++l) total += a(i, l) * a(j, l);
      c += alpha * total;
    }
    return i >= j ? c : before(i, j);
  });
  on_each_processor({1, 3}, [&] {
    Dense<T> c = before;
    entry::syrk<T>('L', 'N', n, k, alpha, a.data(), a.ld(), beta, c.data(), c.ld());
    EXPECT_TRUE(same_bits(c, expected));
  });
}

}  // namespace
}  // namespace vorn::test
