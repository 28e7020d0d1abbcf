/*
 * Draws random reflectors, has the library overwrite them with the leading columns of their
 * product Q, and compares those columns with the reflectors applied one by one. Two tests go
 * through the Fortran entries under each provision of threads, WORK and memory. The others call
 * the library with a plan of their own, to reach block sizes and kernels directly. They all judge
 * the result by its action on probe vectors.
 */
#include "lapack/qr/qr.h"
#include "provisions.h"

namespace vorn::test {
namespace {

using namespace lapack::qr;

VORN_TYPED_SUITE(Generate, Scalars);

/// Runs `generate` on a copy of the reflectors, and checks that it leaves the first columns of their product.
template <Scalar T>
void check_generation(const Reflections<T>& q, const std::function<void(Matrix<T>)>& generate) {
  SCOPED_TRACE(testing::Message() << q.a.rows() << " by " << q.a.cols() << ", " << q.tau.size()
                                  << " reflectors");
  // The library overwrites `got`, while `q.a` keeps the vectors that `times` reads afterwards.
  // `times` continues x with zero rows, so Q·x involves just the first `got.cols()` columns of Q.
  Dense<T> got = q.a, x = probes<T>(got.cols());
  generate(got);
  EXPECT_LT(relative_error(product<T>(got, x), q.times(x)), tolerance);
}

struct Shape {
  Index m, n, k;
  Range trivial = {};
};

TYPED_TEST(Generate, FromAFactorisation) {
  using T = TypeParam;
  // With no reflectors, as in {9, 5, 0}, the matrix starts as NaN throughout and must become the
  // first five columns of the identity.
  const Shape shapes[] = {{1, 1, 1},       {2, 1, 1, {0, 1}}, {9, 5, 0},
                          {140, 128, 128}, {400, 210, 70},    {310, 300, 290, {128, 256}}};
  for (auto [m, n, k, trivial] : shapes) {
    Reflections<T> q = random_reflections<T>(Storage::qr, m, n, k, trivial);
    for_each_provision([&](Provision provision) {
      check_generation<T>(q, [&](Matrix<T> a) {
        run_provided<T>(provision, a.cols(), is_complex<T> ? 0.5 : 1, [&](T* work, Index lwork) {
          // Starting at 1 shows that the routine itself sets INFO to 0.
          Index info = 1;
          f77::orgqr(a.rows(), a.cols(), q.tau.size(), a.data(), a.ld(), q.tau.data(), work, lwork, info);
          EXPECT_EQ(info, 0);
        });
      });
    });
  }
}

TYPED_TEST(Generate, FromATridiagonalReduction) {
  using T = TypeParam;
  const std::pair<Index, Range> cases[] = {{1, {}}, {2, {}}, {3, {0, 2}}, {129, {}}, {300, {128, 256}}};
  for (Storage storage : {Storage::lower, Storage::upper}) {
    bool serial = is_complex<T> && (storage == Storage::lower || !is_single<T>);
    for (auto [n, trivial] : cases) {
      Reflections<T> q = random_reflections<T>(storage, n, n, n - 1, trivial);
      // NaN skips the check of WORK(2). Of the complex types, only single precision on the upper
      // triangle expects 1.
      double mark = n == 1 && storage == Storage::lower ? NAN : serial ? 0.5 : 1;
      for_each_provision([&](Provision provision) {
        check_generation<T>(q, [&](Matrix<T> a) {
          run_provided<T>(provision, q.tau.size(), mark, [&](T* work, Index lwork) {
            Index info = 1;
            f77::orgtr(char(storage), a.rows(), a.data(), a.ld(), q.tau.data(), work, lwork, info);
            EXPECT_EQ(info, 0);
          });
        });
      });
    }
  }
}

TYPED_TEST(Generate, NarrowBlocksMakeManyStagesWithEitherKernels) {
  using T = TypeParam;
  // The trivial reflectors cover a whole block, and a whole group inside the next.
  Reflections<T> q = random_reflections<T>(Storage::qr, 170, 160, 141, {24, 41});
  for (Kernels kernels : {Kernels{true, 5, true}, Kernels{false, 5, false}})
    on_every_team([&] {
      check_generation<T>(q, [&](Matrix<T> a) {
        Guarded<T> work(a.cols());
        generate<T>({true, 12, kernels, 1}, a, {q.tau.data(), q.tau.size()}, work);
      });
    });
}

TYPED_TEST(Generate, NarrowBlocksMakeManyStagesInTheUpperTriangle) {
  using T = TypeParam;
  constexpr Index n = 141;
  // Upper storage keeps reflector j in column j + 1, so n reflectors need n + 1 columns. Dropping
  // column 0 below puts reflector j in column j.
  Reflections<T> q = random_reflections<T>(Storage::upper, n, n + 1, n, {24, 41});
  on_every_team([&] {
    Dense<T> got(n, n, q.a(all, Range{1, n + 1})), x = probes<T>(n);
    Guarded<T> work(n);
    generate_upper<T>({true, 12}, got, {q.tau.data(), n}, work);
    EXPECT_LT(relative_error(product<T>(got, x), q.times(x)), tolerance);
  });
}

TYPED_TEST(Generate, TheSerialPathFitsItsBlocksToTheWork) {
  using T = TypeParam;
  Reflections<T> q = random_reflections<T>(Storage::qr, 200, 190, 170);
  check_generation<T>(q, [&](Matrix<T> a) {
    // The NaN would spread into Q if an element of WORK were read before it is written.
    Guarded<T> work(9 * a.cols(), nan<T>);
    generate<T>({false, 1, {}, 64}, a, {q.tau.data(), q.tau.size()}, work);
  });
}

}  // namespace
}  // namespace vorn::test
