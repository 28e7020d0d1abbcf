// Calls whose teams run on fewer threads than they have shares, and calls from inside a program's regions.
#include <omp.h>

#include <thread>
#include <vector>

#include "f77/definite.h"
#include "f77/gemm.h"
#include "f77/general.h"
#include "support/arrays.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

/// A product, an LU and a Cholesky factor, large enough to divide their work among threads; the LU and the
/// Cholesky factor wait at their team's barrier at every step, and so do the complex products.
template <Scalar T>
struct Results {
  static constexpr Index n = 320;
  Dense<T> product, lu, cholesky;
  Guarded<Index> pivots{n};

  Results(const Dense<T>& a, const Dense<T>& definite) : product(n, n), lu(a), cholesky(definite) {
    Index info = 0;
    f77::gemm('N', 'C', n, n, n, T(1), a.data(), a.ld(), definite.data(), definite.ld(), T(0), product.data(),
              product.ld());
    f77::getrf(n, n, lu.data(), lu.ld(), pivots.data(), info);
    f77::potrf('L', n, cholesky.data(), cholesky.ld(), info);
  }

  testing::AssertionResult same_as(const Results& other) const {
    if (auto same = same_bits<const T, const T>(product, other.product); !same)
      return same << " in the product";
    if (auto same = same_bits<const T, const T>(lu, other.lu); !same) return same << " in the LU";
    if (!identical(pivots, other.pivots)) return testing::AssertionFailure() << "other pivots";
    return same_bits<const T, const T>(cholesky, other.cholesky) << " in the Cholesky factor";
  }
};

template <class T>
struct SharedCores : testing::Test {
  static constexpr Index n = Results<T>::n;
  Random random;
  const Dense<T> a = random_matrix<T>(n, n, random);
  const Dense<T> definite =
      Dense<T>(n, n, [&](Index i, Index j) { return i == j ? T(n) : (a(i, j) + conj(a(j, i))) / T(4); });
  Results<T> results() const { return Results<T>(a, definite); }
};

TYPED_TEST_SUITE(SharedCores, Scalars);

// The shares stay as the thread count gives them, however many threads run them: the caller alone, a few,
// or those that several program threads calling at once leave one another.
TYPED_TEST(SharedCores, CallsOnFewerThreadsGiveTheBitsOfTheWholeTeam) {
  for (int threads : {3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    ScopedThreads scoped(threads);
    const Results whole = this->results();
    for (Index cores : {1, 2}) {
      ScopedCores few(cores);
      EXPECT_TRUE(this->results().same_as(whole)) << "on " << cores << " cores";
    }
    ScopedCores few(threads + 1);
    std::vector<std::thread> callers;
    callers.reserve(4);
    std::atomic<int> same = 0;
    for (int i = 0; i < 4; ++i)
      callers.emplace_back([&] {
        ScopedThreads own(threads);  // a new thread starts from the runtime's first settings
        same += this->results().same_as(whole) ? 1 : 0;
      });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(same, 4) << "from program threads";
  }
}

// A real product whose team would make every share on the caller, the cores being taken, makes them in
// turn without opening a team, and gives the team's bits; with a core to spare it opens one.
TEST(SharedCoresProducts, WhoseSharesWouldAllRunOnTheCallerOpenNoTeam) {
  constexpr Index n = 200;
  Random random;
  const Dense<double> a = random_matrix<double>(n, n, random), b = random_matrix<double>(n, n, random);
  ScopedThreads scoped(8);
  auto product = [&](Index cores, Index regions) {
    ScopedCores few(cores);
    Dense<double> c(n, n);
    EXPECT_EQ(footprint([&] {
                f77::gemm('N', 'N', n, n, n, 1.0, a.data(), a.ld(), b.data(), b.ld(), 0.0, c.data(), c.ld());
              }).regions,
              regions)
        << "on " << cores << " cores";
    return c;
  };
  const Dense<double> on_a_team = product(2, 1);
  EXPECT_TRUE((same_bits<const double, const double>(product(1, 0), on_a_team)));
}

// Inside a program's region a call divides its work as one outside does on the thread count that a region
// nested there would get: 1 with nesting off; with nesting on, the count that the member has set for the next
// level, not the count around the region nor the region's size.
TYPED_TEST(SharedCores, CallsInsideARegionFollowTheCountOfANestedRegion) {
  auto outside = [&](int threads) {
    ScopedThreads scoped(threads);
    return this->results();
  };
  const Results alone = outside(1), on_three = outside(3), on_eight = outside(8);
  ASSERT_FALSE(on_three.same_as(alone));
  ASSERT_FALSE(on_three.same_as(on_eight));
  ScopedThreads around(8);
  const int levels = omp_get_max_active_levels();
  for (int active_levels : {1, 2}) {
    omp_set_max_active_levels(active_levels);
    std::atomic<int> same = 0;
#pragma omp parallel num_threads(4)
    {
      omp_set_num_threads(3);
      same += this->results().same_as(active_levels > 1 ? on_three : alone) ? 1 : 0;
    }
    EXPECT_EQ(same, 4) << "with " << active_levels << " active levels";
  }
  omp_set_max_active_levels(levels);
}

}  // namespace
}  // namespace vorn::test
