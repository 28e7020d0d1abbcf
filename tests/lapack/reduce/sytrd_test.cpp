/*
 * Checks the reduction of a Hermitian matrix to tridiagonal form from either stored triangle. A
 * Reduced holds the stored triangle in `a` and the full matrix in `given`; a reduction overwrites
 * `a` and fills t and tau, which expect_valid() then combines into Q and T. Other tests compare
 * bits across vector widths, memory limits and the reference routine, or count parallel regions
 * and heap blocks. The eigenvalue driver is held against a spectrum known in closed form.
 */
#include "lapack/reduce/sytrd.h"

#include <numbers>

#include "f77/symmetric_eigen.h"
#include "lapack/reflections.h"

extern "C" {
decltype(vorn::f77::ssytrd_) reference_ssytrd_;
decltype(vorn::f77::dsytrd_) reference_dsytrd_;
decltype(vorn::f77::chetrd_) reference_chetrd_;
}

namespace vorn::test {
namespace {

using Precisions = testing::Types<float, double, Complex32>;
VORN_TYPED_SUITE(Sytrd, Precisions);

template <Scalar T>
constexpr Index nb = is_complex<T> ? 32 : 28;

/// An order at which a team takes the first dozens of steps.
template <Scalar T>
constexpr Index large = is_complex<T>  ? 271
                        : is_single<T> ? 411
                                       : 351;

/// A Hermitian matrix, and what a reduction makes of one triangle. The other holds NaN, and the diagonal has
/// imaginary parts, which must be ignored.
template <Scalar T>
struct Reduced {
  Uplo uplo;
  Index n;
  // `given` is mirrored from `a`, so `a` must be declared, and thus initialized, first.
  Dense<T> a, given;
  Guarded<T> tau{n - 1, nan<T>};
  TwoDiagonals<RealOf<T>> t{n, [](Index) { return NAN; }, [](Index) { return NAN; }};

  Reduced(Uplo stored, Index order, Random random = Random())
      : uplo(stored), n(order), a(triangle(uplo, random_matrix<T>(n, n, random))), given(mirrored(uplo, a)) {}

  void run(Index lwork) {
    Guarded<T> work(lwork, nan<T>);
    Index info = -99;
    f77::sytrd(letter(uplo), n, a.data(), a.ld(), t.d.data(), t.e.data(), tau.data(), work.data(), lwork,
               info);
    EXPECT_EQ(info, 0);
    // The answer in WORK(1) ignores the LWORK passed. For float, n = 411 gives 411 * 28 = 11508
    // even when LWORK is 1.
    EXPECT_EQ(work[0], T(n < nb<T> ? 1 : n * nb<T>));
  }

  void run_reference(Index lwork) {
    Guarded<T> work(lwork);
    const char stored = letter(uplo);
    Index lda = a.ld(), info;
    // The trailing 1 is the length of the character argument, which Fortran compilers pass by
    // value after the visible arguments.
    in_precision<T>(reference_ssytrd_, reference_dsytrd_, reference_chetrd_, nullptr)(
        &stored, &n, a.data(), &lda, t.d.data(), t.e.data(), tau.data(), work.data(), &lwork, &info, 1);
  }

  /// A·Q = Q·T with a unitary Q, T stands in A too, and the other triangle is untouched.
  void expect_valid() const {
    // The expected A takes its three middle diagonals from T and the rest from `a` itself, and
    // triangle() then restores the unstored half. So the comparison tests that T stands in A and
    // that the other half was left alone. At n = 1 the lone element is not compared with T.
    const Dense<T> tridiagonal = t.template matrix<T>();
    const Dense<T> laid_out(
        n, n, [&](Index i, Index j) { return n > 1 && std::abs(i - j) <= 1 ? tridiagonal(i, j) : a(i, j); });
    EXPECT_TRUE(same_values(a, triangle(uplo, laid_out)));

    const Reflections<T> q{Storage(uplo), a, tau};
    const Dense<T> x = probes<T>(n);
    EXPECT_TRUE(close_to(q.times(product<T>(tridiagonal, x)), product<T>(given, unitary_image(q, x)), n));
  }
};

TYPED_TEST(Sytrd, ReducesEitherTriangleWithAnyWorkspaceOnAnyTeam) {
  using T = TypeParam;
  struct Case {
    // An LWORK of 37 * 32 is just what a query answers for complex types and more than the 37 * 28
    // of real ones.
    Index n, lwork;
  };
  for (Uplo uplo : both_triangles)
    for (Case c : {Case{1, 1},
                   {2, 1},
                   {3, 6},
                   {37, 37 * 32},
                   {large<T> - 1, 1},
                   {large<T>, 4 * large<T>},
                   {large<T> + 1, 40 * large<T>}})
      on_every_team([&] {
        SCOPED_TRACE(testing::Message() << letter(uplo) << c.n);
        Reduced<T> r(uplo, c.n);
        r.run(c.lwork);
        r.expect_valid();
      });
}

TYPED_TEST(Sytrd, ATeamGivesTheSameBitsAtEveryVectorWidth) {
  ScopedThreads threads(3);
  for (Uplo uplo : both_triangles) {
    Reduced<TypeParam> first(uplo, large<TypeParam>);
    // Exactly one parallel region shows that a team really ran, without which the comparison would
    // say nothing about teams.
    EXPECT_EQ(footprint([&] { first.run(1); }).regions, 1);
    // The copy is taken after the first run, which thus uses the processor's own width. The
    // override ends with each pass of the loop, so the next triangle starts at full width again.
    Processor narrow = processor();
    narrow.avx = 0;
    ScopedProcessor scoped(narrow);
    Reduced<TypeParam> again(uplo, large<TypeParam>);
    again.run(1);
    EXPECT_TRUE(same_bits(again.a, first.a));
  }
}

TYPED_TEST(Sytrd, APlanMayChooseOtherGroupsAndSeparatePasses) {
  using T = TypeParam;
  ScopedThreads threads(3);
  for (Uplo uplo : both_triangles)
    for (auto [group, fusion] : {std::pair{4, false}, {1, true}, {7, true}, {7, false}}) {
      SCOPED_TRACE(testing::Message() << letter(uplo) << group << ' ' << fusion);
      Reduced<T> r(uplo, large<T>);
      // This goes straight to the plan, past the Fortran interface, so there is no INFO or WORK(1)
      // to check. The workspace handed over is empty.
      lapack::reduce::sytrd<T>({.parallel = true, .group = group, .fusion = fusion, .nb = nb<T>}, uplo, r.a,
                               {r.t.d.data(), r.t.e.data(), r.tau.data()}, {});
      r.expect_valid();
    }
}

TYPED_TEST(Sytrd, WithoutMemoryItIsTheReferenceAlgorithm) {
  using T = TypeParam;
  constexpr Index n = 401;
  ScopedThreads threads(8);
  ScopedMemoryLimit no_memory;
  for (Uplo uplo : both_triangles)
    for (Index lwork : {Index{1}, 7 * n, 9 * n - 1}) {  // only the last allows panels
      Reduced<T> ours(uplo, n), reference(uplo, n);
      ours.run(lwork);
      reference.run_reference(lwork);
      EXPECT_TRUE(same_bits(ours.a, reference.a) && same_bits(ours.t.d, reference.t.d))
          << letter(uplo) << lwork;
    }
}

// With the LWORK that a query answers, WORK holds every vector that a team needs, or they fit on the stack.
TYPED_TEST(Sytrd, WithTheQuerysAnswerItKeepsItsBitsWithoutMemory) {
  using T = TypeParam;
  for (int count : {1, 3})
    for (Index n : {Index{2}, nb<T> - 1, nb<T>, Index{100}, large<T>}) {
      ScopedThreads threads(count);
      // The answer jumps at n = nb: for real types, 27 needs 1 element and 28 needs 28 * 28 = 784.
      // The orders in the loop lie on both sides of that step.
      const Index lwork = n < nb<T> ? 1 : n * nb<T>;
      Reduced<T> with(Uplo::lower, n), without(Uplo::lower, n);
      with.run(lwork);
      {
        const ScopedMemoryLimit heap_refused(2048);  // what a workspace holds in itself
        without.run(lwork);
      }
      EXPECT_TRUE(same_bits(with.a, without.a) && same_bits(with.t.d, without.t.d))
          << count << " threads, n=" << n;
    }
}

TEST(Sytrd, TheEigenvalueDriverFindsAClosedFormSpectrum) {
  constexpr Index n = large<double>, lwork = 3 * n;
  ScopedThreads threads(3);
  Dense<double> a(n, n, [](Index i, Index j) { return min(i, j) + 1; });
  Guarded<double> w(n), work(lwork);
  Index info;
  f77::syev('N', 'U', n, a.data(), a.ld(), w.data(), work.data(), lwork, info);
  ASSERT_EQ(info, 0);
  for (Index k = 0; k < n; ++k) {
    // Eigenvalues come in ascending order, so k = 0 takes the largest angle and the smallest
    // value. For n = 1 the formula gives sin(pi / 6) = 0.5 and 0.25 / 0.25 = 1, the sole element
    // of A. The tolerance scales with the largest eigenvalue, w[n - 1], because the error of a
    // small one is relative to the norm of A.
    const double sine = std::sin(std::numbers::pi * double(2 * (n - k) - 1) / (4 * n + 2));
    EXPECT_NEAR(w[k], 0.25 / (sine * sine), 30 * unit_roundoff<double> * w[n - 1]);
  }
}

TEST(Sytrd, ASmallCallForksNothingAndAllocatesNothing) {
  ScopedThreads threads(8);
  Reduced<double> r(Uplo::lower, 100);
  const Footprint taken = footprint([&] { r.run(1); });
  EXPECT_EQ(taken.regions + taken.heap_blocks, 0);
}

TYPED_TEST(Sytrd, AnswersQueriesAndReportsIllegalArguments) {
  using T = TypeParam;
  struct Case {
    char uplo;
    // `bad` is the position of the first illegal argument, so 'x' with n = -1 reports 1, not 2.
    // Unlike in the bidiagonal test, WORK(1) is compared in each case, and must read 0 after an
    // error.
    Index n, lda, lwork, bad, answer;
  };
  for (Case c : {Case{'u', nb<T>, 40, -1, 0, nb<T> * nb<T>},
                 {'l', nb<T> - 1, 40, -1, 0, 1},
                 {'L', 1, 1, -1, 0, 1},
                 {'L', 0, 1, 1, 0, 1},
                 {'x', -1, 0, 0, 1, 0},
                 {'U', -1, 0, 0, 2, 0},
                 {'U', 3, 2, -1, 4, 0},
                 {'U', 0, 0, 1, 4, 0},
                 {'U', 3, 3, 0, 9, 0}}) {
    Guarded<T> work(1);
    T* none = nullptr;
    Index info = -99;
    EXPECT_EQ(reported([&] {
                f77::sytrd(c.uplo, c.n, none, c.lda, nullptr, nullptr, none, work.data(), c.lwork, info);
              }),
              c.bad ? illegal<T>(is_complex<T> ? "HETRD" : "SYTRD", c.bad) : Report{});
    EXPECT_EQ(info, -c.bad);
    EXPECT_EQ(work[0], T(c.answer));
  }
}

}  // namespace
}  // namespace vorn::test
