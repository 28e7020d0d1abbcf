/*
 * Factors matrices into Q·R through the Fortran entry, the planned `factor` and the single panel,
 * and checks the outcome by multiplying back. The factored matrix and its tau are stored as a
 * `Reflections`, whose `times` then applies Q independently of the library. Two tests ask for
 * something else: equal bits with and without T, and a NaN or infinity that spreads to the end of
 * R.
 */
#include "lapack/qr/panel.h"
#include "lapack/qr/qr.h"
#include "provisions.h"

namespace vorn::test {
namespace {

using namespace lapack::qr;

VORN_TYPED_SUITE(Geqrf, Scalars);

/// A random matrix, but for a band of zero columns wide enough to hold a whole leaf of a panel.
template <Scalar T>
Dense<T> matrix_to_factor(Index m, Index n) {
  // The seed depends on the shape alone, so every provision factors the same matrix.
  Random random(m + n);
  // Columns 60 to 129 are zero, as far as the matrix has them: a 70 by 70 matrix ends in ten zero
  // columns, and one of 60 columns or fewer has none.
  return {m, n, [&](Index, Index j) { return Range{60, 130}.contains(j) ? T(0) : random.uniform<T>(); }};
}

/// Runs `factorise(a, tau)` and checks that Q·R = A and Qᴴ·Q = I.
template <Scalar T>
void check_factorisation(Index m, Index n, const std::function<void(Matrix<T>, Vector<T>)>& factorise) {
  SCOPED_TRACE(testing::Message() << m << " by " << n);
  const Dense<T> given = matrix_to_factor<T>(m, n), x = probes<T>(n), y = probes<T>(m);
  // `q.a` is a copy that gets factored in place, and tau starts as NaN so that an entry left unset
  // spoils the products below.
  Reflections<T> q{Storage::qr, given, Guarded<T>(min(m, n), nan<T>)};
  factorise(q.a, {q.tau.data(), q.tau.size()});
  Dense<T> r = triangle(Uplo::upper, q.a, 0);
  // R is applied to x first and Q to the result, so neither Q nor Q·R is ever formed.
  EXPECT_LT(relative_error(q.times(product<T>(r, x)), product<T>(given, x)), tolerance);
  EXPECT_LT(relative_error(q.times(q.times(y), true), y), tolerance);
}

template <Scalar T>
void check_entry(Provision provision, Index m, Index n) {
  check_factorisation<T>(m, n, [&](Matrix<T> a, Vector<T> tau) {
    // The query receives the real matrix and must leave it alone, or the second call would factor
    // something other than `given`.
    run_provided<T>(provision, n, 1, [&](T* work, Index lwork) {
      Index info = 1;
      f77::geqrf(m, n, a.data(), a.ld(), tau.data(), work, lwork, info);
      EXPECT_EQ(info, 0);
    });
  });
}

TYPED_TEST(Geqrf, FactorsEveryShape) {
  const std::pair<Index, Index> shapes[] = {{1, 1},     {1, 7},     {9, 1},    {70, 70},
                                            {333, 333}, {600, 150}, {101, 530}};
  for_each_provision([&](Provision provision) {
    for (auto [m, n] : shapes) check_entry<TypeParam>(provision, m, n);
  });
}

TYPED_TEST(Geqrf, WidePanelsTakeSeveralBlocksOfLeaves) {
  for (int threads : {1, 2}) check_entry<TypeParam>({threads, false, true}, 300, 1100);
}

TYPED_TEST(Geqrf, EveryPanelMethodFactors) {
  using T = TypeParam;
  for (PanelMethod panel : {PanelMethod::one_level, PanelMethod::unblocked})
    on_threads({1, 3}, [&] {
      check_factorisation<T>(200, 520, [&](Matrix<T> a, Vector<T> tau) {
        Guarded<T> work(a.cols());
        factor<T>({panel, 24, panel == PanelMethod::one_level}, a, tau, work);
      });
    });
}

/// The panel that ends the matrix leaves its T unformed where the blocks of leaves join; its factors stay
/// those of a panel whose T is formed.
TYPED_TEST(Geqrf, APanelWithoutItsTHasTheSameFactors) {
  using T = TypeParam;
  for (auto [m, n] : {std::pair<Index, Index>{64, 64}, {100, 72}, {130, 130}}) {
    SCOPED_TRACE(testing::Message() << m << " by " << n);
    const GeqrfPlan plan = geqrf_plan<T>(1, 2, n, n);
    const Dense<T> given = matrix_to_factor<T>(m, n);
    // The bool indexes both arrays: element 1 belongs to the run that forms T, element 0 to the
    // one that does not.
    Dense<T> factors[2] = {given, given}, taus[2] = {Dense<T>(n, 1), Dense<T>(n, 1)};
    for (bool t_wanted : {true, false}) {
      Dense<T> t(n, n), r(n, n);
      std::vector<T> work(std::size_t(n * n));
      factor_panel<T>({}, plan, {factors[t_wanted], taus[t_wanted].col(0), t, r}, work.data(), t_wanted);
    }
    // Equality is exact, not within a tolerance, because leaving T unformed may not change a
    // single rounding in the factors.
    EXPECT_TRUE(same_bits(Matrix<const T>(factors[0]), factors[1]));
    EXPECT_TRUE(same_bits(Matrix<const T>(taus[0]), taus[1]));
  }
}

TYPED_TEST(Geqrf, ShortOfMemoryItUpdatesFewerColumnsAtOnce) {
  using T = TypeParam;
  constexpr Index m = 80, n = 1500;
  // Half the bytes of the matrix, which is 240,000 for float. The limit spans the calls below,
  // whose provisions say there is memory, so WORK(2) must still be 1.
  ScopedMemoryLimit too_little_for_all_columns(m * n * sizeof(T) / 2);
  for (int threads : {1, 3}) check_entry<T>({threads, true, true}, m, n);
}

TYPED_TEST(Geqrf, TheSerialPathFitsItsBlocksToTheWork) {
  using T = TypeParam;
  ScopedMemoryLimit none;
  check_factorisation<T>(190, 170, [](Matrix<T> a, Vector<T> tau) {
    Guarded<T> work(17 * a.cols(), nan<T>);
    factor<T>({}, a, tau, work);
  });
}

TYPED_TEST(Geqrf, NanAndInfinityReachR) {
  using T = TypeParam;
  ScopedThreads threads(3);
  constexpr Index n = 150;
  for (T bad : {nan<T>, T(INFINITY)}) {
    Dense<T> a = matrix_to_factor<T>(n, n);
    // Column 10 lies before the zero columns and the last column after them, so the bad value has
    // to travel through the updates to reach the corner.
    a(20, 10) = bad;
    Guarded<T> tau(n), work(n);
    factor<T>({}, a, {tau.data(), n}, work);
    EXPECT_FALSE(is_finite(a(n - 1, n - 1)));
  }
}

}  // namespace
}  // namespace vorn::test
