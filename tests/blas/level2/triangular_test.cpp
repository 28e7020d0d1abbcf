// xTRMV and xTRSV: exact on whole numbers, and against scalar models of their orders of addition.
#include "blas/vectors.h"
#include "f77/blas2.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Triangular, Scalars);

/// op(A), with NaN wherever A must not be read.
template <Scalar T>
struct Problem {
  char uplo, trans, diag;
  Dense<T> a;

  Index size() const { return a.rows(); }
  bool unit() const { return diag == 'U'; }
  // Transposing swaps the triangles, so 'L' with 'T' also counts as upper. Line i of op(A) then
  // uses only elements j >= i, and a solve must run from the last line up.
  bool acts_as_upper() const { return (uplo == 'U') == (trans == 'N'); }
  T element(Index i, Index j) const { return trans == 'N' ? a(i, j) : conj_if(trans == 'C', a(j, i)); }
  // A unit diagonal contributes x itself and never reads the stored element, which may be NaN.
  T term(Index i, Index j, T x) const { return i == j && unit() ? x : element(i, j) * x; }

  void multiply(StridedArray<T>& x) const {
    f77::trmv(uplo, trans, diag, size(), a.data(), a.ld(), x.data(), x.inc());
  }
  void solve(StridedArray<T>& x) const {
    f77::trsv(uplo, trans, diag, size(), a.data(), a.ld(), x.data(), x.inc());
  }
};

template <Scalar T>
void for_each_form(const Dense<T>& full, const std::function<void(const Problem<T>&)>& check) {
  for (char uplo : {'U', 'L'})
    for (char trans : {'N', 'T', 'C'})
      for (char diag : {'N', 'U'}) {
        SCOPED_TRACE(testing::Message() << uplo << trans << diag << " of order " << full.rows());
        Problem<T> problem{uplo, trans, diag, triangle(option<Uplo>(uplo), full)};
        // With diag 'U' the stored diagonal must be ignored, and NaN there exposes any read of it.
        for (Index i = 0; problem.unit() && i < full.rows(); ++i) problem.a(i, i) = nan<T>;
        check(problem);
      }
}

/// Indices in the order in which their terms are taken.
struct Order : std::vector<Index> {
  Order up(Index first, Index end) {
    for (Index j = first; j < end; ++j) push_back(j);
    return *this;
  }
  Order down(Index first, Index end) {
    for (Index j = end - 1; j >= first; --j) push_back(j);
    return *this;
  }
  Order panels_down(Index first, Index end) {
    // The groups go downwards but the indices inside each go up: panels_down(1, 9) gives 5, 6, 7,
    // 8, 1, 2, 3, 4. The length must be a multiple of 4, or the lowest indices are left out.
    for (Index j = end - 4; j >= first; j -= 4) insert(this->end(), {j, j + 1, j + 2, j + 3});
    return *this;
  }
};

template <Scalar T>
T add_chunks(T sum, Index i, Index end, bool sum_last, auto p) {
  // Chunks of eight come first, then one of four if it fits, then single terms: 0 to 12 splits
  // into 0 to 7, 8 to 11, and 12.
  for (Index rows : {8, 4})
    for (; i + rows <= end; i += rows) {
      T chunk = p(i);
      for (Index k = 1; k < rows - 1; ++k) chunk += p(i + k);
      // `chunk` holds all but its last term. That term either completes the chunk before it meets
      // `sum`, or is added after the two have been joined, which rounds differently.
      sum = sum_last ? sum + (chunk + p(i + rows - 1)) : (chunk + sum) + p(i + rows - 1);
    }
  for (; i < end; ++i) sum += p(i);
  return sum;
}

template <Scalar T>
T product_model(const Problem<T>& problem, StridedArray<T>& x, Index i) {
  const Index n = x.size(), odd = n % 4, k = (i + 4 - odd) % 4;
  auto p = [&](Index j) { return problem.term(i, j, x[j]); };
  auto add = [&](T sum, const Order& order) {
    for (Index j : order) sum += p(j);
    return sum;
  };
  if (problem.trans == 'N' && problem.uplo == 'U') return add(0, Order{}.up(i, n));
  if (problem.trans == 'N') {
    if (i < odd) return add(0, Order{}.down(0, i + 1));
    // The last line of a group starts with the pair i - 1, i instead of i alone. For n = 10 and i
    // = 9 the order is 8, 9, then 6, 7, then 2 to 5, then 1, 0.
    Index lead = k == 3 ? i - 1 : i;
    return add(0, Order{}.up(lead, i + 1).up(i - k, lead).panels_down(odd, i - k).down(0, odd));
  }
  if (problem.uplo == 'U') {
    // Terms before the group are added in chunks, those of the group singly. For n = 10 and i = 7
    // the group starts at 6, so 0 to 3 form a chunk and 4, 5, 6 and 7 follow one by one.
    Index first = i < odd ? 0 : i - k;
    return add(add_chunks(T(0), 0, first, false, p), Order{}.up(first, i + 1));
  }
  if (i >= n - odd) return add(0, Order{}.up(i, n));
  Index end = i / 4 * 4 + 4;
  // On the first line of a group with a unit diagonal, x[i] enters third, after two products. This
  // line also closes its chunks before adding them, hence the flag passed below.
  T start = i % 4 == 0 && problem.unit() ? p(i + 1) + p(i + 2) + p(i) + p(i + 3) : add(0, Order{}.up(i, end));
  return add_chunks(start, end, n, i % 4 == 0, p);
}

template <Scalar T>
Order substitution_order(const Problem<T>& problem, Index i) {
  // `end` closes the group of four that holds line i, cut off at n. Forward substitution needs no
  // groups: it takes the terms 0 to i - 1 in order.
  const Index n = problem.size(), whole = n / 4 * 4, end = min(n, i / 4 * 4 + 4);
  if (!problem.acts_as_upper()) return Order{}.up(0, i);
  Order order;
  if (problem.trans != 'N') {
    order = order.up(end, n);
  } else if (i < whole) {
    // Lines past the last whole group come first, then whole groups from the bottom up. For n = 10
    // and i = 1 this gives 8, 9, 4, 5, 6, 7, and the rest of the line's own group follows.
    order = order.up(whole, n).panels_down(end, whole);
  }
  if (i + 1 < end && i < whole && problem.unit()) return order.up(end - 1, end).up(i + 1, end - 1);
  return problem.trans == 'N' ? order.down(i + 1, end) : order.up(i + 1, end);
}

/// Unknown i, from b[i] and the unknowns found before it.
template <Scalar T>
T unknown_model(const Problem<T>& problem, StridedArray<T>& x, Index i) {
  const Index odd = x.size() % 4, whole = x.size() - odd;
  constexpr bool is_double = std::same_as<T, double>;
  Index ways = odd == 1 && is_double ? 4 : 2, dealt = 0;
  if ((is_double || std::same_as<T, Complex32>)&&problem.uplo == 'U' && problem.trans != 'N' && i >= whole &&
      odd < 3)
    dealt = round_down(whole, odd == 1 ? 8 * ways : 8);
  // b[i] starts the first sum and the rest start at 0, so it takes part in the rounding of that
  // sum alone.
  T p[] = {x[i], 0, 0, 0};
  for (Index j = 0; j < dealt; ++j) p[j / 4 % ways] -= problem.term(i, j, x[j]);
  T t = (p[0] + p[2]) + (p[1] + p[3]);
  for (Index j : substitution_order(problem, i))
    if (j >= dealt) t -= problem.term(i, j, x[j]);
  if (problem.unit()) return t;
  if constexpr (is_complex<T>) {
    using Wide = std::conditional_t<is_single<T>, double, long double>;
    // The squares of the diagonal's parts can leave the range of the element type. The wider type
    // holds them, and each part of the quotient is rounded back once.
    Wide re = problem.element(i, i).re, im = problem.element(i, i).im, size = re * re + im * im;
    return {RealOf<T>((t.re * re + t.im * im) / size), RealOf<T>((t.im * re - t.re * im) / size)};
  } else {
    return t / problem.element(i, i);
  }
}

TYPED_TEST(Triangular, AddsInItsFixedOrder) {
  using T = TypeParam;
  Random random;
  on_each_processor({1}, [&] {
    for (Index n : {1, 2, 3, 4, 5, 6, 7, 10, 15, 17, 29, 30, 33, 37, 46, 69})
      for_each_form<T>(random_matrix<T>(n, n, random), [&](const Problem<T>& problem) {
        auto x = random_vector<T>(n, 1, random), expected = x;
        for (Index i = 0; i < n; ++i) expected[i] = product_model(problem, x, i);
        problem.multiply(x);
        ASSERT_TRUE(same_values(x.memory(), expected.memory())) << "in the product";
        // Each unknown replaces its right-hand side in `expected`, and later lines read it from
        // there, so the lines must be visited in the direction of the substitution.
        for (Index i : problem.acts_as_upper() ? Order{}.down(0, n) : Order{}.up(0, n))
          expected[i] = unknown_model(problem, expected, i);
        problem.solve(x);
        ASSERT_TRUE(same_values(x.memory(), expected.memory())) << "in the solve";
      });
  });
}

TYPED_TEST(Triangular, IsExactOnWholeNumbersWithAndWithoutStaging) {
  using T = TypeParam;
  constexpr Index n = 131;
  Random random;
  auto full = whole_matrix<T>(n, n, random);
  // The diagonal is never 0 and each quotient is a whole number of the original x, so the solve
  // has nothing to round and must return exactly what went in.
  for (Index i = 0; i < n; ++i) full(i, i) = scalar<T>(i % 2 == 0 ? 2 : -4, 1);
  auto round_trips = [&](const Problem<T>& problem) {
    for (Index inc : {1, -1, 3}) {
      auto x = whole_vector<T>(n, inc, random, sizeof(RealOf<T>)), original = x, expected = x;
      for (Index i = 0; i < n; ++i) {
        expected[i] = 0;
        for (Index j : problem.acts_as_upper() ? Order{}.up(i, n) : Order{}.up(0, i + 1))
          expected[i] += problem.term(i, j, x[j]);
      }
      problem.multiply(x);
      ASSERT_TRUE(same_values(x.memory(), expected.memory())) << inc;
      problem.solve(x);
      ASSERT_TRUE(same_values(x.memory(), original.memory())) << inc;
    }
  };
  for_each_form<T>(full, round_trips);
  // From here to the end of the test the same round trips run under the memory limit, and the
  // results must not change.
  ScopedMemoryLimit no_memory;
  for_each_form<T>(full, round_trips);
}

TYPED_TEST(Triangular, SkipsNoZeroOfX) {
  // Every coefficient off the diagonal is NaN and x is zero, so every line with a source must come out NaN.
  using T = TypeParam;
  for (Index n : {2, 7, 13})
    for_each_form<T>({n, n, [](Index i, Index j) { return i == j ? T(1) : nan<T>; }},
                     [&](const Problem<T>& problem) {
                       // One line has no terms off the diagonal: the last if op(A) is upper, the
                       // first if it is lower. It alone must stay free of NaN.
                       const Index free_line = problem.acts_as_upper() ? n - 1 : 0;
                       for (Index inc : {1, -2})
                         for (bool solve : {false, true}) {
                           StridedArray<T> x(n, inc, [] { return T(0); });
                           solve ? problem.solve(x) : problem.multiply(x);
                           for (Index i = 0; i < n; ++i)
                             ASSERT_EQ(is_nan(x[i]), i != free_line)
                                 << (solve ? "solve" : "multiply") << ", line " << i << ", increment " << inc;
                         }
                     });
}

TYPED_TEST(Triangular, GivesZerosTheirFixedSigns) {
  using T = TypeParam;
  constexpr Index n = 7;
  for_each_form<T>({n, n, [](Index, Index) { return -1; }}, [](const Problem<T>& problem) {
    // A unit diagonal would add x itself, which is +0, so not every term would be -0.
    if (problem.unit() || problem.trans == 'C') return;
    StridedArray<T> x(n, 1, [] { return T(0); });
    problem.multiply(x);
    // Every term is -0. Only the sums of a transposed upper triangle start from +0.
    for (Index i = 0; i < n; ++i)
      EXPECT_EQ(std::signbit(real(x[i])), problem.uplo == 'L' || problem.trans == 'N') << i;
  });
  if constexpr (is_complex<T>) {
    for (Index inc : {1, 2}) {
      T a[4] = {};
      StridedArray<T> x(2, inc, [] { return conj(T(1)); });
      f77::trmv('L', 'C', 'U', 2, a, 2, x.data(), inc);
      EXPECT_EQ(std::signbit(x[1].im), inc != 1) << "conjugated twice, -0 survives only a copy";
    }
  }
}

TYPED_TEST(Triangular, DividesByNumbersWhoseSquaresAreOutOfRange) {
  using T = TypeParam;
  for (RealOf<T> size : {safe_minimum<T>, 1 / safe_minimum<T>}) {
    // For complex types x / d is 1 / (1 + i) = 0.5 - 0.5i, although size * size itself overflows
    // or underflows.
    T d = scalar<T>(size, size), a[] = {d, 0, 0, d}, x[] = {size, size};
    f77::trsv('U', 'T', 'N', 2, a, 2, x, 1);
    EXPECT_EQ(x[1], is_complex<T> ? scalar<T>(0.5, -0.5) : T(1));
  }
}

TYPED_TEST(Triangular, AnInfiniteDiagonalElementMakesItsUnknownZero) {
  // x is whole with a zero where A has an infinity, so that the other unknowns are exact whatever that line
  // of b holds.
  using T = TypeParam;
  Random random;
  for (Index n : {1, 3, 4, 9, 14})
    for (Index k : {Index{0}, n / 2, n - 1}) {
      auto full = whole_matrix<T>(n, n, random);
      for (Index i = 0; i < n; ++i) full(i, i) = scalar<T>(i % 2 == 0 ? 2 : -4, 1);
      for_each_form<T>(full, [&](const Problem<T>& problem) {
        if (problem.unit()) return;
        auto x = whole_vector<T>(n, 1, random), b = x;
        // With x[k] = 0, column k adds nothing to b, so b stays right for the other lines after
        // element (k, k) is replaced by an infinity.
        x[k] = b[k] = 0;
        problem.multiply(b);
        Problem<T> infinite = problem;
        for (T d : infinite_divisors<T>()) {
          infinite.a(k, k) = d;
          auto solved = b;
          // Any finite number over an infinity is 0, so line k may start from an arbitrary value.
          solved[k] = scalar<T>(5, -3);
          infinite.solve(solved);
          ASSERT_TRUE(same_values(solved.memory(), x.memory()))
              << "line " << k << " of " << n << " over " << d;
        }
      });
    }
}

TYPED_TEST(Triangular, ReportsTheFirstIllegalArgument) {
  using T = TypeParam;
  T a = 2, x = 7;
  // Lower-case letters are legal, so 'u' passes, and of the two wrong options the earlier,
  // argument 2, is reported.
  EXPECT_EQ(reported([&] { f77::trmv('u', 'X', 'X', 1, &a, 1, &x, 1); }), illegal<T>("TRMV", 2));
  EXPECT_EQ(reported([&] { f77::trsv('l', 'c', 'n', 1, &a, 1, &x, 0); }), illegal<T>("TRSV", 8));
  EXPECT_EQ(x, T(7));
}

}  // namespace
}  // namespace vorn::test
