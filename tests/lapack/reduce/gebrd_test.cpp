/*
 * Checks the reduction of a matrix to bidiagonal form, by its algebra on random input and by its
 * bits where memory is refused. A Reduced keeps the input in `given`, while run(), run_reference()
 * or a direct call with a plan overwrites `a` and fills d, e, tauq and taup. expect_valid()
 * rebuilds B and both unitary factors from those outputs, so it must come after a reduction. The
 * argument checks pass null matrices instead.
 */
#include "lapack/reduce/gebrd.h"

#include "f77/singular.h"
#include "lapack/reflections.h"

extern "C" {
decltype(vorn::f77::sgebrd_) reference_sgebrd_;
decltype(vorn::f77::dgebrd_) reference_dgebrd_;
decltype(vorn::f77::cgebrd_) reference_cgebrd_;
decltype(vorn::f77::zgebrd_) reference_zgebrd_;
}

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Gebrd, Scalars);

template <Scalar T>
constexpr Index nb = is_complex<T> ? 32 : 28;

/// A matrix, and what a reduction makes of it.
template <Scalar T>
struct Reduced {
  Index m, n, k = min(m, n);
  // Members are initialized in this order, so the constructor fills `given` first and `a` then
  // starts as its copy.
  Dense<T> given, a = given;
  Guarded<T> tauq{k, nan<T>}, taup{k, nan<T>};
  Dense<RealOf<T>> d{k, 1}, e{k - 1, 1};

  Reduced(Index rows, Index cols, Random random = Random())
      : m(rows), n(cols), given(random_matrix<T>(m, n, random)) {}

  Index queried() const { return (m + n) * nb<T>; }

  /// Returns WORK(1).
  T run(Index lwork) {
    // WORK starts as NaN, so a result computed from an element that was never written fails the
    // checks.
    Guarded<T> work(lwork, nan<T>);
    Index info = -99;
    f77::gebrd(m, n, a.data(), a.ld(), d.data(), e.data(), tauq.data(), taup.data(), work.data(), lwork,
               info);
    EXPECT_EQ(info, 0);
    return work[0];
  }

  void run_reference(Index lwork) {
    Guarded<T> work(lwork);
    Index lda = a.ld(), info;
    in_precision<T>(reference_sgebrd_, reference_dgebrd_, reference_cgebrd_, reference_zgebrd_)(
        &m, &n, a.data(), &lda, d.data(), e.data(), tauq.data(), taup.data(), work.data(), &lwork, &info);
  }

  /// A·P = Q·B with unitary Q and P, and B stands in A too.
  void expect_valid() const {
    // B is upper bidiagonal if m >= n and lower bidiagonal otherwise. At 3 by 2, e(0, 0) belongs
    // at (0, 1); at 2 by 3, it belongs at (1, 0).
    const Index below = m < n, right = 1 - below;
    const Dense<T> b(m, n, [&](Index i, Index j) {
      return i == j ? d(i, 0) : i + right == j + below && max(i, j) < k ? e(min(i, j), 0) : 0;
    });
    for (Index i = 0; i < k; ++i) ASSERT_EQ(a(i, i), b(i, i));
    for (Index i = 0; i < k - 1; ++i) ASSERT_EQ(a(i + below, i + right), b(i + below, i + right));

    // P's vectors lie along the rows of A, so the adjoint turns them into columns that factor()
    // can read as it reads Q's.
    const Reflections<T> q = factor(a, tauq, below), p = factor({n, m, adjoint<T>(a)}, taup, right);
    const Dense<T> x = probes<T>(n);
    EXPECT_TRUE(
        close_to(unitary_image(q, product<T>(b, x)), product<T>(given, unitary_image(p, x)), max(m, n)));
  }

  /// The reflectors in `columns`. If their heads lie below the diagonal, the last one is void.
  Reflections<T> factor(const Dense<T>& columns, const Guarded<T>& tau, bool below) const {
    // The factor whose heads lie one off the diagonal has k - 1 reflectors. At 1 by 1 that is P,
    // with none, while Q has one. The last tau must be exactly zero, and it is not copied.
    EXPECT_TRUE(!below || tau[k - 1] == T(0));
    Reflections<T> q{below ? Storage::lower : Storage::qr, columns, Guarded<T>(k - below)};
    std::copy_n(tau.begin(), q.tau.size(), q.tau.begin());
    return q;
  }
};

TYPED_TEST(Gebrd, FactorsEveryShapeWithAnyWorkspaceOnAnyTeam) {
  using T = TypeParam;
  struct Case {
    Index m, n, extra_work;  ///< beyond the answer to a query; if negative, WORK is as short as can be
  };
  // In the last two, some threads have no columns left, or no rows, before the first panel ends.
  for (Case c : {Case{1, 1, -1},
                 {1, 7, 0},
                 {40, 1, 0},
                 {33, 50, -1},
                 {350, 350, 0},
                 {391, 333, -1},
                 {322, 401, 9000},
                 {900, 131, 0},
                 {131, 900, -1}})
    on_every_team([&] {
      SCOPED_TRACE(testing::Message() << c.m << " by " << c.n);
      Reduced<T> r(c.m, c.n);
      const bool blocked = r.k > (is_complex<T> ? 256 : 128);
      // WORK(1) depends on the shape, not on the LWORK passed. At 900 by 131, real types exceed
      // 128 and answer 1031 * 28 = 28868, while complex ones stay within 256 and answer 900.
      EXPECT_EQ(r.run(c.extra_work < 0 ? max(c.m, c.n) : r.queried() + c.extra_work),
                T(blocked ? r.queried() : max(c.m, c.n)));
      r.expect_valid();
    });
}

TYPED_TEST(Gebrd, WithoutMemoryItIsTheReferenceAlgorithm) {
  using T = TypeParam;
  ScopedThreads threads(3);
  ScopedMemoryLimit no_memory;
  for (auto [m, n] : {std::pair{300, 290}, {290, 300}}) {
    Reduced<T> ours(m, n), reference(m, n);
    // One shape gets the full answer to a query and the other one element less: 590 * 28 = 16520
    // and 16519 for real types.
    const Index lwork = m > n ? ours.queried() : ours.queried() - 1;
    ours.run(lwork);
    reference.run_reference(lwork);
    EXPECT_TRUE(same_bits(ours.a, reference.a));
    ours.expect_valid();
  }
}

TYPED_TEST(Gebrd, APlanMayUpdateTileByTile) {
  using T = TypeParam;
  ScopedThreads threads(3);
  Reduced<T> r(310, 290);
  Guarded<T> work(r.m);
  lapack::reduce::gebrd<T>(
      {.nb = 13, .parallel = true, .tiled_update = true, .tile_cols = 40, .tile_rows = 70}, r.a,
      {r.d.data(), r.e.data(), r.tauq.data(), r.taup.data()}, work);
  r.expect_valid();
}

TEST(Gebrd, ASmallCallForksNothingAndAllocatesNothing) {
  ScopedThreads threads(8);
  Reduced<double> r(100, 90);
  const Footprint taken = footprint([&] { r.run(100); });
  EXPECT_EQ(taken.regions + taken.heap_blocks, 0);
}

TYPED_TEST(Gebrd, AnswersQueriesAndReportsIllegalArguments) {
  using T = TypeParam;
  struct Case {
    // `bad` is the position of the first illegal argument, or 0, and INFO is its negative. An
    // `answer` of 0 leaves WORK(1) unchecked. In the last case LWORK = 6 is below max(5, 7), yet
    // WORK(1) still gives 12 * nb.
    Index m, n, lda, lwork, bad, answer;
  };
  for (Case c : {Case{5, 7, 5, -1, 0, 12 * nb<T>},
                 {0, 7, 1, 1, 0, 1},
                 {7, 0, 7, -1, 0, 1},
                 {-1, -1, 0, 0, 1, 0},
                 {1, -1, 0, 0, 2, 0},
                 {3, 2, 2, -1, 4, 0},
                 {0, 2, 0, 2, 4, 0},
                 {0, 0, 1, 0, 10, 1},
                 {5, 7, 5, 6, 10, 12 * nb<T>}}) {
    Guarded<T> work(1);
    T* none = nullptr;
    Index info = -99;
    EXPECT_EQ(reported([&] {
                f77::gebrd(c.m, c.n, none, c.lda, nullptr, nullptr, none, none, work.data(), c.lwork, info);
              }),
              c.bad ? illegal<T>("GEBRD", c.bad) : Report{});
    EXPECT_EQ(info, -c.bad);
    EXPECT_TRUE(c.answer == 0 || work[0] == T(c.answer));
  }
}

}  // namespace
}  // namespace vorn::test
