// The same data give the same bits wherever the arrays lie: at a cache line, or a few reals past one.
#include "f77/blas1.h"
#include "f77/blas2.h"
#include "f77/definite.h"
#include "f77/general.h"
#include "f77/least_squares.h"
#include "f77/orthogonal.h"
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "f77/triangular.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

/// The arrays of one call: what it is given, and whether what it leaves there is part of its result (a
/// workspace is not).
template <Scalar T>
struct Argument {
  // placed_run copies these into fresh arrays for each run and passes the call the copies, so one
  // operand can serve several comparisons and each starts from the same numbers.
  std::vector<T> values;
  // An array with false here still reaches the call, but placed_run leaves it out of what it
  // returns. Results are therefore numbered without the workspaces: of {a, tau, work, c, q},
  // result 2 is c.
  bool result = true;
};

// The operand counts as a result, so even an array that the call only reads is compared
// afterwards.
template <Scalar T>
Argument<T> random_operand(Index size, Random& random) {
  std::vector<T> values(size);
  for (T& v : values) v = random.uniform<T>();
  return {values};
}

/// An array that the call only writes: a result, or a workspace.
template <Scalar T>
Argument<T> blank(Index size, bool result = true) {
  // NaN makes the starting contents the same in each run, and an element that the call reads
  // before writing it carries the NaN into its results.
  return {std::vector<T>(size, nan<T>), result};
}

template <Scalar T>
Argument<T> workspace(Index size) {
  return blank<T>(size, false);
}

/// Runs `call` on copies of the operands that lie `offset` bytes past a cache line, and returns what it left
/// in them.
template <Scalar T>
std::vector<std::vector<T>> placed_run(const std::vector<Argument<T>>& operands, Index offset,
                                       const std::function<void(std::vector<T*>&)>& call) {
  std::vector<Guarded<T>> placed;
  std::vector<T*> pointers;
  // Growth could also leave the pointers gathered so far aimed at arrays that are gone.
  placed.reserve(operands.size());  // a copy of an array would lie elsewhere
  for (const auto& operand : operands) {
    // One run gives all its operands the same offset, so arrays at different offsets are not tried
    // together.
    placed.emplace_back(std::ssize(operand.values), T{}, offset);
    std::ranges::copy(operand.values, placed.back().data());
    pointers.push_back(placed.back().data());
  }
  // An ASSERT that fails inside the call returns from the lambda alone; the arrays are still
  // collected and compared below.
  call(pointers);
  std::vector<std::vector<T>> left;
  for (std::size_t k = 0; k < operands.size(); ++k)
    if (operands[k].result) left.emplace_back(placed[k].begin(), placed[k].end());
  return left;
}

/// Every offset of a few reals, up to and past a 64-byte line, gives the bits of a cache-aligned call.
template <Scalar T>
testing::AssertionResult same_bits_at_every_offset(const std::vector<Argument<T>>& operands,
                                                   const std::function<void(std::vector<T*>&)>& call) {
  // The expected bits come from the library's own aligned run, so this tells whether the placement
  // matters and not whether the numbers are right.
  const auto aligned = placed_run(operands, 0, call);
  // The step is one real, also for complex elements. Double complex thus starts at offset 8, where
  // its elements of 16 bytes straddle the lines: the fourth takes bytes 56 to 71. Doubles go
  // through 9 offsets and floats through 18.
  for (Index offset = sizeof(RealOf<T>); offset <= 72; offset += sizeof(RealOf<T>)) {
    const auto moved = placed_run(operands, offset, call);
    for (std::size_t k = 0; k < aligned.size(); ++k) {
      Matrix<const T> got{moved[k].data(), std::ssize(moved[k]), 1},
          expected{aligned[k].data(), std::ssize(aligned[k]), 1};
      // The first difference ends the search, so the message names the smallest offset that fails.
      if (auto same = same_bits(got, expected); !same)
        return same << " in result " << k << " at offset " << offset;
    }
  }
  return testing::AssertionSuccess();
}

VORN_TYPED_SUITE(Placement, Scalars);

TYPED_TEST(Placement, LeavesTheBitsOfLevelOneAndTwoAlone) {
  using T = TypeParam;
  Random random;
  on_each_processor({1, 3}, [&] {
    // 9, 17 and 33 leave one element over for a loop that takes four or eight at a time, and 70
    // leaves two or six.
    for (Index n : {4, 9, 17, 33, 70, 300}) {
      SCOPED_TRACE(testing::Message() << "length " << n);
      // m is the leading dimension too, so the columns start at different places within a line
      // even where the array is aligned: with n = 4, a column of 7 doubles takes 56 bytes.
      const Index m = n + 3;
      const T alpha = random.uniform<T>(), beta = random.uniform<T>();
      auto x = random_operand<T>(n, random), y = random_operand<T>(n, random);
      // The product is a scalar, so the call stores it in an array of one element, where it is
      // compared like the other results.
      EXPECT_TRUE(same_bits_at_every_offset<T>({x, y, blank<T>(1)}, [&](std::vector<T*>& p) {
        if constexpr (is_complex<T>) {
          p[2][0] = f77::dotu(n, p[0], 1, p[1], 1) + f77::dotc(n, p[0], 1, p[1], 1);
        } else {
          p[2][0] = f77::dot(n, p[0], 1, p[1], 1);
        }
      })) << "dot";
      auto a = random_operand<T>(m * n, random), xm = random_operand<T>(m, random);
      // A is m by n, so 'N' takes n elements of x and gives m of y, while 'T' and 'C' take m and
      // give n. The two vectors change places accordingly.
      for (char trans : {'N', 'T', 'C'})
        EXPECT_TRUE(same_bits_at_every_offset<T>(
            {a, trans == 'N' ? x : xm, trans == 'N' ? xm : x},
            [&](std::vector<T*>& p) { f77::gemv(trans, m, n, alpha, p[0], m, p[1], 1, beta, p[2], 1); }))
            << "gemv " << trans;
      EXPECT_TRUE(same_bits_at_every_offset<T>({a, xm, x}, [&](std::vector<T*>& p) {
        if constexpr (is_complex<T>) {
          f77::gerc(m, n, alpha, p[1], 1, p[2], 1, p[0], m);
        } else {
          f77::ger(m, n, alpha, p[1], 1, p[2], 1, p[0], m);
        }
      })) << "ger";
      auto triangular = a;
      // trsv divides by the diagonal, so n is added to keep small random pivots from blowing up
      // the solution. Element (j, j) lies at j * m + j because the leading dimension is m, not n.
      for (Index j = 0; j < n; ++j) triangular.values[j * m + j] += T(n);
      for (char trans : {'N', 'T'})
        EXPECT_TRUE(same_bits_at_every_offset<T>({triangular, x},
                                                 [&](std::vector<T*>& p) {
                                                   // Both work in place on p[1], so trmv multiplies
                                                   // what trsv solved. The first reads the lower
                                                   // triangle and the second the upper one.
                                                   f77::trsv('L', trans, 'N', n, p[0], m, p[1], 1);
                                                   f77::trmv('U', trans, 'N', n, p[0], m, p[1], 1);
                                                 }))
            << "trsv and trmv " << trans;
    }
  });
}

/// The factorisations small enough to run on the level-1 and level-2 kernels alone, and drivers built on
/// them.
TYPED_TEST(Placement, LeavesTheBitsOfOrthogonalFactorisationsAlone) {
  using T = TypeParam;
  Random random;
  on_threads({1, 3}, [&] {
    // Keep m >= n in each pair: orgqr needs at least as many rows as columns, and gels with 'N'
    // leaves its solution in an array of m rows.
    for (auto [m, n] : {std::pair<Index, Index>{9, 9}, {17, 12}, {31, 24}, {80, 64}, {150, 120}}) {
      SCOPED_TRACE(testing::Message() << m << " by " << n);
      // The workspace has the same length at each offset, since a routine may choose its block
      // size by LWORK. 9 by 9 gets 64 * 18 + 81 = 1233 elements.
      const Index lwork = 64 * (m + n) + m * n, k = min(m, n);
      auto a = random_operand<T>(m * n, random), c = random_operand<T>(m * n, random);
      EXPECT_TRUE(same_bits_at_every_offset<T>({a, blank<T>(k), workspace<T>(lwork), c, blank<T>(m * m)},
                                               [&](std::vector<T*>& p) {
                                                 Index info = 0;
                                                 f77::geqrf(m, n, p[0], m, p[1], p[2], lwork, info);
                                                 // ormqr takes only 'C' in complex arithmetic and
                                                 // only 'T' in real, beside 'N'; the other letter is
                                                 // an illegal argument.
                                                 f77::ormqr('L', is_complex<T> ? 'C' : 'T', m, n, k, p[0], m,
                                                            p[1], p[3], m, p[2], lwork, info);
                                                 // orgqr overwrites the reflectors with Q, so it
                                                 // works on a copy and p[0] keeps what geqrf left.
                                                 // The copy fills the first n columns of p[4] and the
                                                 // rest stays NaN: of 17 by 17 elements, 17 * 12 =
                                                 // 204 are written.
                                                 std::copy_n(p[0], m * n, p[4]);
                                                 f77::orgqr(m, k, k, p[4], m, p[1], p[2], lwork, info);
                                                 ASSERT_EQ(info, 0);
                                               }))
          << "geqrf, ormqr and orgqr";
      EXPECT_TRUE(same_bits_at_every_offset<T>({a, c, workspace<T>(lwork)}, [&](std::vector<T*>& p) {
        Index info = 0;
        f77::gels('N', m, n, n, p[0], m, p[1], m, p[2], lwork, info);
        ASSERT_EQ(info, 0);
      })) << "gels";
      // LAPACK's complex gesvd takes a further real workspace, and the complex counterpart of
      // syevd is heevd, so these calls fit real types only.
      if constexpr (!is_complex<T>) {
        EXPECT_TRUE(same_bits_at_every_offset<T>(
            {a, blank<T>(k), blank<T>(m * m), blank<T>(n * n), workspace<T>(lwork)},
            [&](std::vector<T*>& p) {
              Index info = 0;
              f77::gesvd('A', 'A', m, n, p[0], m, p[1], p[2], m, p[3], n, p[4], lwork, info);
              ASSERT_EQ(info, 0);
            }))
            << "gesvd";
        // The square need not be symmetric, because syevd with 'L' reads the lower triangle alone.
        auto symmetric = random_operand<T>(n * n, random);
        // Its elements are Index and not T, so it cannot be an operand: it stays in one place
        // through all offsets and keeps what the run before left. syevd needs 3 + 5n of them, 48
        // for n = 9, and gets 80.
        std::vector<Index> iwork(8 * n + 8);
        EXPECT_TRUE(same_bits_at_every_offset<T>({symmetric, blank<T>(n), workspace<T>(lwork + 2 * n * n)},
                                                 [&](std::vector<T*>& p) {
                                                   Index info = 0;
                                                   f77::syevd('V', 'L', n, p[0], n, p[1], p[2],
                                                              lwork + 2 * n * n, iwork.data(),
                                                              std::ssize(iwork), info);
                                                   ASSERT_EQ(info, 0);
                                                 }))
            << "syevd";
      }
    }
  });
}

/// Factorisations large enough to stand on the products, which take panels that lie anywhere in the matrix.
TYPED_TEST(Placement, LeavesTheBitsOfBlockedFactorisationsAlone) {
  using T = TypeParam;
  Random random;
  on_threads({1, 3}, [&] {
    for (Index n : {150, 300}) {
      SCOPED_TRACE(testing::Message() << "order " << n);
      auto a = random_operand<T>(n * n, random);
      auto definite = a;
      // potrf needs a positive definite matrix, or INFO is not 0. At order 150 each diagonal
      // element gains 600, against 149 others in its row.
      for (Index j = 0; j < n; ++j) definite.values[j * n + j] += T(4 * n);
      EXPECT_TRUE(same_bits_at_every_offset<T>({a, blank<T>(n)}, [&](std::vector<T*>& p) {
        // The pivots are not compared themselves, but another choice of rows would show in the
        // factors left in p[0].
        std::vector<Index> pivots(n);
        Index info = 0;
        f77::getrf(n, n, p[0], n, pivots.data(), info);
        ASSERT_EQ(info, 0);
      })) << "getrf";
      EXPECT_TRUE(same_bits_at_every_offset<T>({definite}, [&](std::vector<T*>& p) {
        Index info = 0;
        // The second call reads the strict lower triangle as drawn, but the diagonal that the
        // first one left, whose elements are at most the square roots of the old ones, about 24.5
        // at order 150. The shift has to be large enough for both.
        f77::potrf('U', n, p[0], n, info);
        f77::potrf('L', n, p[0], n, info);
        ASSERT_EQ(info, 0);
      })) << "potrf";
    }
  });
}

/// Several right-hand sides go through the band and packed solves four at a time, in interleaved sums.
TYPED_TEST(Placement, LeavesTheBitsOfBandAndPackedSolvesAlone) {
  using T = TypeParam;
  Random random;
  ScopedThreads one_share(1);  // a share of fewer than four right-hand sides takes them one at a time
  for (Index n : {9, 40}) {
    SCOPED_TRACE(testing::Message() << "order " << n);
    // Upper band storage needs at least kd + 1 = 6 rows, so the last row of each column is unused.
    const Index kd = 5, ldab = kd + 2, nrhs = 8;  // columns of the band at two boundaries
    auto band = random_operand<T>(ldab * n, random), packed = random_operand<T>(n * (n + 1) / 2, random);
    auto b = random_operand<T>(n * nrhs, random);
    // Row kd of the band holds the diagonal. In the packed triangle below, it lies at j * (j + 1)
    // / 2 + j, which is 5 for j = 2. An element of exactly zero there would make INFO positive.
    for (Index j = 0; j < n; ++j) band.values[j * ldab + kd] += T(4);
    for (Index j = 0; j < n; ++j) packed.values[j * (j + 1) / 2 + j] += T(4);
    // With an upper triangle, 'N' solves from the last row up and 'T' from the first row down.
    for (char trans : {'N', 'T'}) {
      EXPECT_TRUE(same_bits_at_every_offset<T>({band, b},
                                               [&](std::vector<T*>& p) {
                                                 Index info = 0;
                                                 f77::tbtrs('U', trans, 'N', n, kd, nrhs, p[0], ldab, p[1], n,
                                                            info);
                                                 ASSERT_EQ(info, 0);
                                               }))
          << "tbtrs " << trans;
      EXPECT_TRUE(same_bits_at_every_offset<T>({packed, b},
                                               [&](std::vector<T*>& p) {
                                                 Index info = 0;
                                                 f77::tptrs('U', trans, 'N', n, nrhs, p[0], p[1], n, info);
                                                 ASSERT_EQ(info, 0);
                                               }))
          << "tptrs " << trans;
    }
  }
}

}  // namespace
}  // namespace vorn::test
