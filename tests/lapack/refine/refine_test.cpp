#include "refinable.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Refinement, Scalars);

/// A well-conditioned matrix of the kind. Its elements are small multiples of 1/256, so that its product with
/// whole numbers is exact.
template <Scalar T>
Dense<T> matrix_of(const Kind& kind, Index n, Random& random) {
  const Dense<T> g = whole_matrix<T>(n, n, random, kind.tridiagonal() || kind.name[1] == 'B' ? 20 : 6);
  return {n, n, [&](Index i, Index j) {
            if (!kind.holds(i, j)) return T(0);
            if (i == j)
              return kind.diag == Diag::unit ? T(1) : scalar<T>(1 + i % 3, kind.hermitian() ? 0 : 0.5);
            bool mirror = (kind.symmetric() || kind.hermitian()) && i > j;
            return (mirror ? conj_if(kind.hermitian(), g(j, i)) : g(i, j)) / RealOf<T>(256);
          }};
}

/// A system with a known solution of up to 100, and a start that is wrong by up to `noise`.
template <Scalar T>
struct Example {
  Kind kind;
  Dense<T> a, solution, b, start;

  Example(const Kind& of, Index n, Index nrhs, Random& random, RealOf<T> noise = 1)
      : kind(of),
        a(matrix_of<T>(of, n, random)),
        solution(whole_matrix<T>(n, nrhs, random, 100)),
        b(product<T>({a, of.op}, solution)),
        start(n, nrhs, [&](Index i, Index j) { return solution(i, j) + noise * random.uniform<T>(); }) {}

  double backward_error(const Dense<T>& x, Index j) const {
    const Operand<T> op_a(a, kind.op);
    long double worst = 0;
    for (Index i = 0; i < a.rows(); ++i) {
      Wider<T> r(b(i, j));
      long double d = abs1(r);
      for (Index k = 0; k < a.rows(); ++k) {
        Wider<T> element(op_a(i, k)), xk(x(k, j));
        r -= element * xk;
        d += abs1(element) * abs1(xk);
      }
      if (d != 0) worst = std::max(worst, abs1(r) / d);
    }
    return double(worst);
  }

  double forward_error(const Dense<T>& x, Index j) const {
    RealOf<T> error = 0, size = 0;
    for (Index i = 0; i < a.rows(); ++i) {
      error = std::max(error, magnitude(x(i, j) - solution(i, j)));
      size = std::max(size, abs1(x(i, j)));
    }
    return error / size;
  }
};

template <Scalar T>
void for_each_kind(const std::function<void(const Kind&)>& body) {
  for (const Kind& kind : all_kinds<T>()) {
    SCOPED_TRACE(kind);
    body(kind);
  }
}

template <Scalar T>
void expect_same(const Refined<T>& got, const Refined<T>& expected) {
  EXPECT_TRUE(same_bits(got.x, expected.x));
  EXPECT_TRUE(same_bits(got.ferr, expected.ferr));
  EXPECT_TRUE(same_bits(got.berr, expected.berr));
}

TYPED_TEST(Refinement, EveryKindBoundsItsErrorsAlikeOnAnyNumberOfThreads) {
  using T = TypeParam;
  constexpr Index n = 37;
  constexpr double eps = unit_roundoff<T>;
  Random random;
  for_each_kind<T>([&](const Kind& kind) {
    const Index nrhs = kind.tridiagonal() || kind.name[1] == 'B' ? 56 : 7;  // work for three threads
    // A triangle's solution is not improved, so it starts as good as a solve leaves it.
    const Example<T> example(kind, n, nrhs, random, kind.triangular() ? 100 * eps : 1);
    const Refinable<T> system(kind, example.a, example.a);
    ScopedThreads one(1);
    const Refined<T> alone = system.refine(example.b, example.start);
    for (Index j = 0; j < nrhs; ++j) {
      EXPECT_NEAR(alone.berr(j, 0), example.backward_error(alone.x, j), 8 * eps);
      EXPECT_GE(alone.ferr(j, 0), example.forward_error(alone.x, j));
      EXPECT_LE(alone.ferr(j, 0), 20 * n * eps);
      EXPECT_TRUE(kind.triangular() || alone.berr(j, 0) <= 8 * eps) << alone.berr(j, 0);
    }
    EXPECT_EQ(bool(same_bits(alone.x, example.start)), kind.triangular());

    ScopedThreads three(3);
    EXPECT_EQ(footprint([&] { expect_same(system.refine(example.b, example.start), alone); }).regions, 1);
  });
}

// Factors of 4·A remove a quarter of the error, which is too little for a second correction, and a triangle
// gets none. So the errors stay far above roundoff, where a fault in |A|·|x| or in the estimate shows.
TYPED_TEST(Refinement, AColumnThatStagnatesHasItsErrorsMeasured) {
  using T = TypeParam;
  constexpr Index n = 11;
  Random random;
  for_each_kind<T>([&](const Kind& kind) {
    const Example<T> example(kind, n, 1, random);
    const Dense<T> too_large(n, n, [&](Index i, Index j) { return example.a(i, j) * RealOf<T>(4); });
    const Refined<T> got = Refinable<T>(kind, example.a, too_large).refine(example.b, example.start);
    const double error = example.forward_error(got.x, 0);
    EXPECT_NEAR(error / example.forward_error(example.start, 0), kind.triangular() ? 1 : 0.75, 0.01);
    const double estimate = got.ferr(0, 0) * (kind.triangular() ? 1 : 4);
    const double slack = kind.name == "PT" ? 3 * 4 : 4;  // ‖A⁻¹‖·‖w‖ loses the spread of the diagonal too
    EXPECT_TRUE(estimate > error / 2 && estimate < slack * error) << estimate << " for " << error;
    EXPECT_NEAR(got.berr(0, 0), example.backward_error(got.x, 0), 8 * unit_roundoff<T>);
  });
}

TEST(Refinement, StopsAfterFiveCorrections) {
  auto one = [](double value) { return Dense<double>(1, 1, [=](Index, Index) { return value; }); };
  // Each correction leaves a quarter of the error.
  Refined<double> got = Refinable<double>({"GE"}, one(3), one(4)).refine(one(3), one(0));
  EXPECT_EQ(got.x(0, 0), 1 - 1.0 / 1024);
}

/// The multiple of eps in the weights of the forward bound.
Index rounding_terms(const Kind& kind, Index n) {
  if (kind.name == "GB") return min(Kind::kl + Kind::ku + 2, n + 1);
  if (kind.name == "PB") return min(2 * Kind::kd + 2, n + 1);
  if (kind.name == "TB") return Kind::kd + 2;
  return kind.tridiagonal() ? 4 : n + 1;
}

TYPED_TEST(Refinement, ExactZeroAndNanColumns) {
  using T = TypeParam;
  constexpr Index exact = 0, zero = 1, with_nan = 2;
  for (Index n : {1, 16})
    for_each_kind<T>([&](const Kind& kind) {
      const Dense<T> a = identity<T>(n), x(n, 3, [](Index, Index j) { return j == zero ? 0 : 1; });
      Dense<T> b = x;
      b(0, with_nan) = nan<T>;
      const Refined<T> got = Refinable<T>(kind, a, a).refine(b, x);
      EXPECT_TRUE(same_values(got.x, x));
      EXPECT_EQ(got.berr(exact, 0), 0);
      EXPECT_NEAR(got.ferr(exact, 0) / unit_roundoff<T>, 2 * rounding_terms(kind, n), 0.01);
      EXPECT_EQ(got.berr(zero, 0), kind.tridiagonal() ? 1 : 0);
      EXPECT_NEAR(got.ferr(zero, 0) / safe_minimum<T>, kind.tridiagonal() ? 4 : 0, 0.01);
      EXPECT_TRUE(is_nan(got.berr(with_nan, 0)));
      EXPECT_TRUE(is_nan(got.ferr(with_nan, 0)));
    });
}

TYPED_TEST(Refinement, AnEmptySystemHasNoErrors) {
  using T = TypeParam;
  const Dense<T> a(0, 0), b(0, 2);
  const Refined<T> got = Refinable<T>({"PO"}, a, a).refine(b, b);
  EXPECT_EQ(norm(got.ferr) + norm(got.berr), 0);
}

TEST(Refinement, OneColumnOrNoMemoryMeansOneThreadInTheCallersArrays) {
  ScopedThreads threads(3);
  Random random;
  for (Index nrhs : {1, 5}) {
    const Example<double> example({"SP"}, 300, nrhs, random);
    const Refinable<double> system(example.kind, example.a, example.a);
    const Refined<double> expected = system.refine(example.b, example.start);
    std::optional<ScopedMemoryLimit> limit;
    if (nrhs > 1) limit.emplace(8'000);  // room for the copies of IWORK but not for those of WORK
    Footprint taken = footprint([&] { expect_same(system.refine(example.b, example.start), expected); });
    EXPECT_EQ(taken.regions, 0);
    EXPECT_EQ(taken.heap_blocks, nrhs > 1 ? 1 : 0);
  }
}

}  // namespace
}  // namespace vorn::test
