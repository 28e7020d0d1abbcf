// Solvers that are handed an array with nothing in it touch none of it, and give what the reference gives
// when that array has room: the real tridiagonal solver and the mixed precision positive definite solver,
// each with no right-hand sides.
#include "f77/definite.h"
#include "f77/general.h"
#include "lapack/checks.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {

extern "C" decltype(f77::sgtsv_) reference_sgtsv_;
extern "C" decltype(f77::dgtsv_) reference_dgtsv_;
extern "C" decltype(f77::dsposv_) reference_dsposv_;

namespace {

VORN_TYPED_SUITE(RealEmptyArrays, Reals);

/// An array of no elements before a page that may not be touched.
template <Scalar T>
struct Nothing : BeforeGuardPage<T> {
  Nothing() : BeforeGuardPage<T>(0, 0, [](Index, Index) { return T{}; }) {}
};

/// Tridiagonal matrices that take each way through the elimination: no interchange, an interchange, a zero
/// pivot at the start, in the middle and at the end.
template <Real T>
std::vector<std::array<Dense<T>, 3>> tridiagonals(Index n, Random& random) {
  std::vector<std::array<Dense<T>, 3>> list;
  const Index off = max(n - 1, Index{0});
  const auto diagonals = [&](T dominance, T sub) -> std::array<Dense<T>, 3> {
    return {Dense<T>(off, 1, [&](Index, Index) { return sub * random.uniform<T>(); }),
            Dense<T>(n, 1, [&](Index, Index) { return dominance + random.uniform<T>(); }),
            Dense<T>(off, 1, [&](Index, Index) { return random.uniform<T>(); })};
  };
  list.push_back(diagonals(4, 1));
  list.push_back(diagonals(0, 8));
  for (Index zero : {Index{0}, n / 2, n - 1}) {
    list.push_back(diagonals(4, 1));
    list.back()[1](zero, 0) = 0;
    if (zero < off) list.back()[0](zero, 0) = 0;
    if (zero > 0) list.back()[2](zero - 1, 0) = 0;
  }
  return list;
}

TYPED_TEST(RealEmptyArrays, TridiagonalSolverWithoutRightHandSidesLeavesBAlone) {
  using T = TypeParam;
  Random random;
  auto gtsv = in_precision<T>(reference_sgtsv_, reference_dgtsv_, nullptr, nullptr);
  for (Index n : {1, 2, 3, 4, 7})
    for (const auto& matrix : tridiagonals<T>(n, random))
      for (Index ldb : {n, n + 3}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " ldb=" << ldb << " d(0)=" << matrix[1](0, 0));
        Nothing<T> nothing;
        for (T* b : {nothing.data(), static_cast<T*>(nullptr)}) {
          auto got = matrix, expected = matrix;
          Dense<T> room(ldb, 1);
          Index nrhs = 0, got_info = -99, expected_info = -99, order = n, lead = ldb;
          gtsv(&order, &nrhs, expected[0].data(), expected[1].data(), expected[2].data(), room.data(), &lead,
               &expected_info);
          f77::gtsv(n, 0, got[0].data(), got[1].data(), got[2].data(), b, ldb, got_info);
          EXPECT_EQ(got_info, expected_info);
          for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(got[k], expected[k])) << k;
        }
      }
}

TYPED_TEST(RealEmptyArrays, TridiagonalSolverWithoutRightHandSidesReportsBWithoutMemory) {
  using T = TypeParam;
  T dl = 1, d[2] = {4, 4}, du = 1;
  Nothing<T> nothing;
  Index info = -99;
  const ScopedMemoryLimit none;
  EXPECT_EQ(reported([&] { f77::gtsv(2, 0, &dl, d, &du, nothing.data(), 2, info); }), illegal<T>("GTSV", 6));
  EXPECT_EQ(info, -6);
}

/// A symmetric matrix that single precision factors, one too large for it that double factors, and one
/// that neither can.
std::vector<Dense<double>> symmetric_matrices(Index n, Random& random) {
  const Dense<double> noise = random_matrix<double>(n, n, random);
  auto with_diagonal = [&](auto diagonal) {
    return Dense<double>(n, n, [&](Index i, Index j) {
      return i == j ? diagonal(i) : (noise(min(i, j), max(i, j))) / double(n);
    });
  };
  return {with_diagonal([&](Index) { return 4.0; }),
          with_diagonal([&](Index i) { return i == n - 1 ? 1e39 : 4.0; }),
          with_diagonal([&](Index i) { return i == n / 2 ? -1.0 : 4.0; })};
}

TEST(MixedPositiveDefinite, WithoutRightHandSidesTouchesNoWorkspace) {
  Random random;
  for (Index n : {1, 2, 5, 40})
    for (const Dense<double>& a : symmetric_matrices(n, random))
      for (char uplo : {'U', 'L'})
        for (bool memory : {true, false}) {
          SCOPED_TRACE(testing::Message() << "n=" << n << " " << uplo << " a(n-1,n-1)=" << a(n - 1, n - 1)
                                          << (memory ? "" : " without memory"));
          Dense<double> got = a, expected = a;
          Index order = n, nrhs = 0, lda = a.ld(), ld = n, iter[2] = {-99, -99}, info[2] = {-99, -99};
          std::vector<double> room(n);
          std::vector<float> swork(n * n), expected_swork(n * n);
          Nothing<double> b, x, work;
          reference_dsposv_(&uplo, &order, &nrhs, expected.data(), &lda, room.data(), &ld, room.data(), &ld,
                            room.data(), expected_swork.data(), &iter[1], &info[1], 1);
          std::optional<ScopedMemoryLimit> none;
          if (!memory) none.emplace();
          f77::mixed_posv(uplo, n, 0, got.data(), lda, b.data(), n, x.data(), n, work.data(), swork.data(),
                          iter[0], info[0]);
          EXPECT_EQ(info[0], info[1]);
          EXPECT_EQ(iter[0], iter[1]);
          EXPECT_TRUE(same_bits(got, expected));
        }
}

}  // namespace
}  // namespace vorn::test
