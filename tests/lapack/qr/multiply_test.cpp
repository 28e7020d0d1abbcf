/*
 * Multiplies random matrices by Q or its adjoint from either side and compares the products with
 * reflectors applied one at a time. `check_products` holds the comparison, and each test hands it
 * a callback that reaches the library through a Fortran entry or through a chosen plan. The last
 * test compares two calls with each other instead, bit for bit.
 */
#include "lapack/qr/qr.h"
#include "provisions.h"

namespace vorn::test {
namespace {

using namespace lapack::qr;

VORN_TYPED_SUITE(Multiply, Scalars);

template <Scalar T>
using Multiplier = std::function<void(char side, char trans, Matrix<T> c)>;

/// Checks Q·C, Qᴴ·C, C·Q and C·Qᴴ on `lines` columns or rows, and that the reflectors stay as they were.
template <Scalar T>
void check_products(const Reflections<T>& q, Index lines, const Multiplier<T>& multiply) {
  // Q has as many rows as the stored vectors, even where there are fewer reflectors than that.
  const Dense<T> stored = q.a;
  Index order = stored.rows();
  Random random;
  for (char side : {'L', 'R'})
    for (char trans : {'N', is_complex<T> ? 'C' : 'T'}) {
      SCOPED_TRACE(testing::Message() << side << trans << ", order " << order << ", " << lines << " lines");
      bool left = side == 'L', adjoint = trans != 'N';
      const Dense<T> c = random_matrix<T>(left ? order : lines, left ? lines : order, random);
      Dense<T> got = c, x = probes<T>(c.cols());
      multiply(side, trans, got);
      // The probes multiply from the right in both cases: (Q·C)·x is Q·(C·x), and (C·Q)·x is
      // C·(Q·x), so Q is only ever applied to two vectors.
      Dense<T> expected = left ? q.times(product<T>(c, x), adjoint) : product<T>(c, q.times(x, adjoint));
      EXPECT_LT(relative_error(product<T>(got, x), expected), tolerance);
    }
  // The matrix is NaN outside the reflectors, and NaN equals nothing by value, so the comparison
  // has to be of bits.
  EXPECT_TRUE(same_bits(q.a, stored));
}

TYPED_TEST(Multiply, ByTheQOfAFactorisation) {
  using T = TypeParam;
  struct Case {
    Index order, k, lines;
  };
  // The trivial range only matters past 128 reflectors: it covers 128 to 255 of the 300, and 128
  // to 139 of the 140. With order 1 the vector is empty and a real tau is 2, so Q is just -1.
  for (Case c : {Case{1, 1, 3}, {30, 20, 7}, {300, 300, 5}, {170, 140, 150}}) {
    Reflections<T> q = random_reflections<T>(Storage::qr, c.order, c.k, c.k, {128, 256});
    for_each_provision([&](Provision provision) {
      check_products<T>(q, c.lines, [&](char side, char trans, Matrix<T> target) {
        run_provided<T>(provision, c.lines, std::same_as<T, Complex64> ? 0.5 : 1, [&](T* work, Index lwork) {
          Index info = 1;
          f77::ormqr(side, trans, target.rows(), target.cols(), c.k, q.a.data(), q.a.ld(), q.tau.data(),
                     target.data(), target.ld(), work, lwork, info);
          EXPECT_EQ(info, 0);
        });
      });
    });
  }
}

TYPED_TEST(Multiply, ByTheQOfATridiagonalReduction) {
  using T = TypeParam;
  constexpr Index lines = 21;
  for (Storage storage : {Storage::lower, Storage::upper})
    for (Index n : {2, 150}) {
      Reflections<T> q = random_reflections<T>(storage, n, n, n - 1);
      // The upper triangle leaves no mark to check, hence NaN.
      double mark = storage == Storage::upper ? NAN : std::same_as<T, Complex64> ? 0.5 : 1;
      for_each_provision([&](Provision provision) {
        check_products<T>(q, lines, [&](char side, char trans, Matrix<T> c) {
          run_provided<T>(provision, lines, mark, [&](T* work, Index lwork) {
            Index info = 1;
            f77::ormtr(side, char(storage), trans, c.rows(), c.cols(), q.a.data(), q.a.ld(), q.tau.data(),
                       c.data(), c.ld(), work, lwork, info);
            EXPECT_EQ(info, 0);
          });
        });
      });
    }
}

template <Scalar T>
void check_plan(const OrmqrPlan& plan, Index work_for_a_line) {
  // 141 reflectors are eleven blocks of 12 and a short one of 9, and an order of 150 leaves rows
  // below the last reflector.
  constexpr Index k = 141, lines = 75;
  Reflections<T> q = random_reflections<T>(Storage::qr, 150, k, k, {24, 41});
  check_products<T>(q, lines, [&](char side, char trans, Matrix<T> c) {
    // One element for each line gives 75 in all, and nine give 675.
    Guarded<T> work(work_for_a_line * lines, nan<T>);
    multiply<T>(plan, option<Side>(side), option<Op>(trans), q.a, {q.tau.data(), k}, c, work);
  });
}

TYPED_TEST(Multiply, NarrowBlocksMakeManyStagesAndChunks) {
  on_every_team([] { check_plan<TypeParam>({.parallel = true, .nb = 12, .chunk = 7}, 1); });
}

TYPED_TEST(Multiply, TheSerialPathFitsItsBlocksToTheWork) { check_plan<TypeParam>({false, 1, 1}, 9); }

// Blocks and single reflectors round differently, so equal bits show that both calls took the same blocks.
TYPED_TEST(Multiply, TheUpperTriangleIsBlockedWhateverTheWork) {
  using T = TypeParam;
  constexpr Index n = 100, lines = 10, ample = 100'000;
  Reflections<T> q = random_reflections<T>(Storage::upper, n, n, n - 1);
  auto result = [&](Index lwork) {
    // A fresh generator in each call gives both calls the same C, without which their bits could
    // not be compared.
    Random random;
    Dense<T> c = random_matrix<T>(n, lines, random);
    Guarded<T> work(lwork);
    Index info = 0;
    f77::ormtr('L', 'U', 'N', n, lines, q.a.data(), q.a.ld(), q.tau.data(), c.data(), c.ld(), work.data(),
               lwork, info);
    return c;
  };
  EXPECT_TRUE(same_bits(result(lines), result(ample)));
}

}  // namespace
}  // namespace vorn::test
