/*
 * Checks the rank-k and rank-2k updates of one triangle of C against a model and against
 * themselves. For exact tests, whole-number factors go through `expect_exact`, which forms the
 * expected C from a general product and then calls the routine for both triangles and both
 * transpositions through `call`. Other tests use random values and compare bits between thread
 * counts, processors, memory limits or two paths through the code, so that a changed order of
 * rounding shows. The last two cover the reporting of illegal arguments and the choice of block
 * width.
 */
#include "blas/level3/rank_2k.h"
#include "blas/level3/rank_k.h"
#include "cases.h"

namespace vorn::test {
namespace {

namespace entry = blas::entry;
using blas::level3::Symmetry;

VORN_TYPED_SUITE(RankUpdate, Scalars);

/// `herk_by_levels` takes the levels of blocking of xSYRK, which ZHERK itself passes by.
enum class Routine { syrk, syr2k, herk, her2k, herk_by_levels };

// Whatever is not one of the two symmetric routines counts as Hermitian, `herk_by_levels`
// included, so a routine added to the enum is Hermitian here unless it is named.
bool is_hermitian(Routine r) { return r != Routine::syrk && r != Routine::syr2k; }
bool has_two_terms(Routine r) { return r == Routine::syr2k || r == Routine::her2k; }

// Takes all factors as T and narrows them to what the routine accepts: the imaginary part of alpha
// is dropped for `herk`, that of beta for every Hermitian routine. A model of the result must drop
// the same parts. With a real T a Hermitian routine matches no branch and C is left as it was, so
// callers take their routines from `routines`.
template <Scalar T>
void call(Routine routine, Uplo uplo, T alpha, Operand<T> a, Operand<T> b, T beta, Matrix<T> c) {
  // The argument lists agree up to the leading dimension of A and again from C on. `rest` is what
  // lies between: beta alone, or B, its leading dimension and beta.
  auto run = [&](auto& update, auto first_factor, auto... rest) {
    update(letter(uplo), letter(a.op), a.rows(), a.cols(), first_factor, a.stored.data(), a.stored.ld(),
           rest..., c.data(), c.ld());
  };
  if (routine == Routine::syrk) run(entry::syrk<T>, alpha, beta);
  if (routine == Routine::syr2k) run(entry::syr2k<T>, alpha, b.stored.data(), b.stored.ld(), beta);
  if constexpr (is_complex<T>) {
    if (routine == Routine::herk) run(entry::herk<T>, real(alpha), real(beta));
    if (routine == Routine::her2k) run(entry::her2k<T>, alpha, b.stored.data(), b.stored.ld(), real(beta));
    if (routine == Routine::herk_by_levels)
      blas::level3::update_by_levels<T, Symmetry::hermitian>({uplo, real(alpha), a, real(beta), c});
  }
}

// Shares no factor with 64, so chunks of 64 steps start at different places in the period: at
// columns 0, 27, 17 and so on.
constexpr Index period = 37;

/// Whole numbers in columns that repeat, so that a deep product is cheap to predict.
template <Scalar T>
struct Periodic : Dense<T> {
  Periodic(Index n, Index k, Random& random) : Dense<T>(n, k) {
    // Columns must be filled in ascending order, as each from column 37 on copies one already
    // written. Random numbers are drawn for the first 37 alone.
    for (Index j = 0; j < k; ++j)
      for (Index i = 0; i < n; ++i) (*this)(i, j) = j < period ? random.whole<T>() : (*this)(i, j - period);
  }

  /// Each column that is not a repeat, times the number of its occurrences.
  Dense<T> weighted_period() const {
    Index k = this->cols();
    // Column j occurs ceil((k - j) / 37) times: with k = 70, columns 0 to 32 occur twice and 33 to
    // 36 once, 70 in all. The weight goes on one factor of a product only, since the other repeats
    // in step with it.
    return {this->rows(), min(k, period),
            [&](Index i, Index j) { return (*this)(i, j) * RealOf<T>(ceil_div(k - j, period)); }};
  }
};

/// Checks both triangles and transpositions. The other triangle holds a mark that must stay; NaN stands in
/// all that must not be read: the imaginary parts of a Hermitian diagonal, and C when beta = 0.
template <Scalar T>
void expect_exact(Routine routine, Index n, Index k, T alpha, T beta, std::initializer_list<int> threads) {
  const bool hermitian = is_hermitian(routine);
  const Op mirror = hermitian ? Op::adjoint : Op::transpose;
  // The model must use the factors that `call` passes on. HER2K keeps a complex alpha; the rank-k
  // Hermitian updates take a real one.
  if (hermitian) beta = real(beta);
  if (hermitian && !has_two_terms(routine)) alpha = real(alpha);

  Random random;
  // With one term b is a copy of a, so the same product below serves both kinds of update.
  const Periodic<T> a(n, k, random), b = has_two_terms(routine) ? Periodic<T>(n, k, random) : a;
  // Stored already mirrored, so that applying `mirror` again gives back a and b, and one expected
  // result holds for both values of `op`.
  const Dense<T> a_mirrored(k, n, Operand<T>{a, mirror}), b_mirrored(k, n, Operand<T>{b, mirror});
  Dense<T> before = whole_matrix<T>(n, n, random);
  // A product over at most 37 columns stands for the whole depth k. Whole numbers add without
  // rounding while they fit the format, so the order in which the routine sums does not matter.
  Dense<T> term = scaled(alpha, product<T>(a.weighted_period(), b_mirrored(Range{0, min(k, period)}, all)));
  // The second term is the mirror of the first: the adjoint of alpha·A·Bᴴ is conj(alpha)·B·Aᴴ, and
  // for SYR2K the transpose of alpha·A·Bᵀ is alpha·B·Aᵀ.
  if (has_two_terms(routine)) term = sum(term, 1, Dense<T>(n, n, Operand<T>{term, mirror}));
  // The imaginary parts are zero while `after` is computed and become NaN afterwards. In the other
  // order the NaN would enter the expected result, even with beta = 0.
  if (hermitian) set_imaginary_diagonal(before, 0);
  const Dense<T> after = sum(term, beta, before);
  if (hermitian) set_imaginary_diagonal(before, NAN);

  const T mark = 77;
  for (Uplo uplo : both_triangles) {
    const Dense<T> start = triangle(uplo, beta == T(0) ? Dense<T>(n, n) : before, mark);
    const Dense<T> expected = triangle(uplo, after, mark);
    for (Op op : {Op::none, mirror})
      on_threads(threads, [&] {
        // The update works in place, so each count of threads starts from a fresh copy.
        Dense<T> c = start;
        bool plain = op == Op::none;
        call<T>(routine, uplo, alpha, {plain ? a : a_mirrored, op}, {plain ? b : b_mirrored, op}, beta, c);
        EXPECT_TRUE(same_values(c, expected))
            << "routine " << int(routine) << ", " << letter(uplo) << letter(op) << ", " << n << " by " << k;
      });
  }
}

template <Scalar T>
std::vector<Routine> routines(bool two_terms) {
  std::vector<Routine> found{two_terms ? Routine::syr2k : Routine::syrk};
  // Hermitian routines are listed for complex types alone; for a real one `call` would do nothing.
  if (is_complex<T>) found.push_back(two_terms ? Routine::her2k : Routine::herk);
  return found;
}

struct Size {
  Index n, k;
};

// The parity of k chooses beta: {7, 130} runs with beta = 0, {33, 65} with -3 + i, of which a
// Hermitian routine gets -3. A list of sizes needs both parities to cover both cases.
template <Scalar T>
void expect_exact(bool two_terms, std::initializer_list<Size> sizes, std::initializer_list<int> threads) {
  for (Routine routine : routines<T>(two_terms))
    for (auto [n, k] : sizes)
      expect_exact<T>(routine, n, k, scalar<T>(2, -1), k % 2 == 0 ? T(0) : scalar<T>(-3, 1), threads);
}

TYPED_TEST(RankUpdate, RankKIsExactInTheCore) {
  on_each_processor({1}, [] {
    expect_exact<TypeParam>(false, {{1, 1}, {2, 70}, {7, 130}, {33, 65}, {64, 64}, {131, 3}}, {1});
  });
}

TYPED_TEST(RankUpdate, RankKIsExactThroughTheLevels) {
  expect_exact<TypeParam>(false, {{129, 66}, {257, 257}, {5, 2049}}, {1, 3, 8});
  // An even depth takes beta = 0, with NaN in C, through the levels that cut at depths 512 and 2048.
  if (!is_complex<TypeParam>) expect_exact<TypeParam>(false, {{513, 513}, {513, 514}}, {1, 3, 8});
  if (!is_complex<TypeParam>) expect_exact<TypeParam>(false, {{1025, 2049}, {1025, 2050}}, {3});
}

TEST(RankUpdate, ThreadsShareATallRectangleAndTheDiagonalOfTheCore) {
  expect_exact<Complex32>(Routine::herk, 770, 257, 2, -3, {3});
  expect_exact<Complex64>(Routine::herk, 131, 65, 2, -3, {3, 8});
}

TEST(RankUpdate, ADeepSingleComplexUpdateHasTheSameBitsOnAnyThreads) {
  using T = Complex32;
  // The values are not whole, so a sum split differently among threads would round differently.
  // The first run is the reference for the others.
  Random random;
  for (Index n : {150, 300}) {
    const Dense<T> a = random_matrix<T>(n, 270, random), before = random_matrix<T>(n, n, random);
    std::optional<Dense<T>> first;
    on_threads({1, 3, 8}, [&] {
      Dense<T> c = before;
      call<T>(Routine::herk, Uplo::lower, 0.7F, a, a, 1.3F, c);
      if (!first) first = c;
      EXPECT_TRUE(same_bits(c, *first)) << n;
    });
  }
}

// CHERK of order 1 or 2 keeps its elements side by side in one register where registers are wide, and must
// round as the panels of the narrow ones do: a sum from +0 over each 64 steps, alpha, then beta·C, or 1·C
// after the first 64; A as stored and conjugated, a leading dimension past the rows, and zeros of either
// sign.
TEST(RankUpdate, ASingleComplexHermitianUpdateOfOrderOneOrTwoRoundsAsThePanelsOnEveryProcessor) {
  using T = Complex32;
  Random random;
  for (Index n : {1, 2})
    for (Index k : {1, 63, 65, 200})
      for (float beta : {0.0F, 1.0F, -0.6F}) {
        Dense<T> stored = random_matrix<T>(n + 1, k, random);
        // Both signs of the imaginary zero occur, by the parity of j. For n = 2 all these zeros
        // fall in row 0, as j is a multiple of 3.
        for (Index j = 0; j < k; j += 3) stored(j % (n + 1), j) = {-0.0F, j % 2 == 0 ? 0.0F : -0.0F};
        const Matrix<T> a = stored(Range{0, n}, all);
        // The extra last row makes the leading dimension exceed the k rows in use. It is filled
        // with 7, as a has no column k to read.
        const Dense<T> a_mirrored(k + 1, n, [&](Index l, Index i) { return l < k ? conj(a(i, l)) : T(7); });
        const Dense<T> before = random_matrix<T>(n, n, random);
        for (Uplo uplo : both_triangles)
          for (Op op : {Op::none, Op::adjoint}) {
            // Reset for each triangle and `op`, so bits are compared between processors and not
            // between the two ways of storing A.
            std::optional<Dense<T>> first;
            on_each_processor(every_class, [&] {
              Dense<T> c = before;
              const Operand<T> x =
                  op == Op::none ? Operand<T>{a, op} : Operand<T>{a_mirrored(Range{0, k}, all), op};
              call<T>(Routine::herk, uplo, T(0.7F), x, x, T(beta), c);
              if (!first) first = c;
              EXPECT_TRUE(same_bits(c, *first)) << letter(uplo) << letter(op) << ", " << n << " by " << k;
            });
          }
      }
}

TEST(RankUpdate, TheLevelsAlsoServeADoubleComplexHermitianUpdate) {
  for (auto [n, k] : {Size{131, 65}, {513, 513}})
    expect_exact<Complex64>(Routine::herk_by_levels, n, k, 2, -3, {1, 3});
}

TYPED_TEST(RankUpdate, Rank2KIsExact) {
  expect_exact<TypeParam>(true, {{1, 2}, {33, 1}, {129, 6}, {257, 3}, {70, 257}, {400, 2}}, {1, 3, 8});
  // One past 1024, the width that all rows but the first of the table in the last test give for
  // Complex32.
  if (std::same_as<TypeParam, Complex32>) expect_exact<TypeParam>(true, {{1025, 1}}, {8});
}

TEST(RankUpdate, Rank2KFormsItsLargestBlockInHalves) {
  // Each sum has one term, so only the order of the two additions to C decides the bits.
  constexpr Index n = 2047, k = 225;
  Random random;
  // Past column 0 the products are zero and leave C as it is.
  auto first_column_only = [&](Index, Index j) { return j == 0 ? random.uniform<double>() : 0; };
  const Dense<double> a(n, k, first_column_only), b(n, k, first_column_only);
  ScopedThreads three(3);
  // A square of order 2047 takes 33,521,672 bytes, more than the limit of 17,825,792, while 1024
  // of its columns take 16,769,024.
  ScopedMemoryLimit half_the_block(17 << 20);
  for (Uplo uplo : both_triangles) {
    Dense<double> c(n, n, [](Index, Index) { return 0.3; });
    // Each product is added to C by itself. Adding the two products together first could round
    // differently, as 0.3 is inexact and the factors are random.
    const Dense<double> expected(n, n, [&](Index i, Index j) {
      return in_triangle(uplo, i, j) ? (c(i, j) + a(i, 0) * b(j, 0)) + a(j, 0) * b(i, 0) : c(i, j);
    });
    call<double>(Routine::syr2k, uplo, 1, a, b, 1, c);
    EXPECT_TRUE(same_bits(c, expected)) << letter(uplo);
  }
}

// Calls the form of `expect_exact` that takes beta itself, because the one that takes a list of
// sizes never passes 1.
TYPED_TEST(RankUpdate, WithBetaOneAddsToTheRealPartOfTheDiagonal) {
  // The imaginary parts of a Hermitian diagonal are NaN, and must be dropped unread.
  for (bool two_terms : {false, true})
    for (Routine routine : routines<TypeParam>(two_terms))
      for (auto [n, k] : {Size{33, 65}, {129, 66}, {257, 257}})
        expect_exact<TypeParam>(routine, n, k, scalar<TypeParam>(2, -1), 1, {1, 3});
}

TYPED_TEST(RankUpdate, IsExactWithoutMemory) {
  ScopedMemoryLimit no_memory;
  // The depth is odd, so beta is not zero and C is read as well as written.
  for (bool two_terms : {false, true}) expect_exact<TypeParam>(two_terms, {{75, 67}}, {1, 3});
}

// An update of few columns goes to its kernel whole at any depth, as the levels would pass it: the bits are
// those of the levels, which cut orders past the narrowest of their blocks.
TYPED_TEST(RankUpdate, ADeepUpdateOfFewColumnsHasTheBitsOfTheLevels) {
  using T = TypeParam;
  Random random;
  for (Index n : {7, 32, 33, 64}) {
    const Dense<T> a = random_matrix<T>(n, 300, random), before = random_matrix<T>(n, n, random);
    for (Uplo uplo : both_triangles) {
      Dense<T> entered = before, by_levels = before;
      call<T>(Routine::syrk, uplo, T(0.7), a, a, T(0.3), entered);
      blas::level3::update_by_levels<T, Symmetry::symmetric>({uplo, T(0.7), a, T(0.3), by_levels});
      EXPECT_TRUE(same_bits(entered, by_levels)) << letter(uplo) << ", order " << n;
    }
  }
}

// Products that find no memory for their buffers sum as with memory.
TYPED_TEST(RankUpdate, RankKHasTheSameBitsWithoutMemory) {
  using T = TypeParam;
  Random random;
  const Dense<T> a = random_matrix<T>(300, 280, random);
  const Dense<T> before = random_matrix<T>(300, 300, random);
  for (Routine routine : routines<T>(false))
    on_threads({1, 3}, [&] {
      Dense<T> with_memory = before, without = before;
      call<T>(routine, Uplo::lower, T(0.7), a, a, T(0.3), with_memory);
      // Set after the first call, which still finds memory, and lifted at the end of the lambda,
      // before the next count of threads.
      ScopedMemoryLimit none;
      call<T>(routine, Uplo::lower, T(0.7), a, a, T(0.3), without);
      EXPECT_TRUE(same_bits(without, with_memory)) << "routine " << int(routine);
    });
}

TYPED_TEST(RankUpdate, WithoutAProductOnlyScalesTheTriangle) {
  using T = TypeParam;
  for (bool two_terms : {false, true})
    for (Routine routine : routines<T>(two_terms)) {
      for (T beta : {T(0), scalar<T>(2, 1)}) {
        expect_exact<T>(routine, 6, 0, 1, beta, {1});
        expect_exact<T>(routine, 6, 2, 0, beta, {1});
      }
      // This case cannot go through `expect_exact`, which expects a Hermitian diagonal to come out
      // real, whereas here the imaginary part 5 must remain.
      const Dense<T> a(1, 1);
      T c = scalar<T>(1, 5);
      call<T>(routine, Uplo::upper, 0, a, a, 1, {&c, 1, 1});
      EXPECT_EQ(c, scalar<T>(1, 5)) << "with beta = 1 even a Hermitian diagonal stays as it is";
    }
}

TYPED_TEST(RankUpdate, ReportsTheFirstIllegalArgumentAndWritesNothing) {
  using T = TypeParam;
  // Indexed by the value of `Routine`, so the order must be that of the enum.
  const std::string stems[] = {"SYRK", "SYR2K", "HERK", "HER2K"};
  // This one element stands for A, B and C, whatever sizes are claimed for them, so the arguments
  // must be rejected before any element is touched.
  T x = 7;
  for (bool two_terms : {false, true})
    for (Routine routine : routines<T>(two_terms)) {
      auto expect = [&](Index position, char uplo, char trans, Size size, Index lda, Index ldb, Index ldc) {
        auto a = operand<T>(Op(trans), &x, size.n, size.k, lda),
             b = operand<T>(Op(trans), &x, size.n, size.k, ldb);
        EXPECT_EQ(reported([&] {
                    call<T>(routine, Uplo(uplo), 0, a, b, 0, {&x, size.n, size.n, ldc});
                  }),
                  illegal<T>(stems[int(routine)], position));
      };
      char suited = is_hermitian(routine) ? 'c' : 't', unsuited = is_hermitian(routine) ? 'T' : 'C';
      // The first four calls make a later argument illegal too, which shows that the lowest
      // position is reported.
      expect(1, 'X', 'X', {0, 1}, 1, 1, 1);
      // A real symmetric update accepts 'C' as a transposition, so real types need a letter that
      // is wrong everywhere.
      expect(2, 'u', is_complex<T> ? unsuited : 'X', {-1, 1}, 1, 1, 1);
      expect(3, 'l', 'N', {-1, -1}, 1, 1, 1);
      expect(4, 'U', 'N', {0, -1}, 0, 1, 1);
      // Transposed, A is stored as k by n, here 2 by 1, so a leading dimension of 1 is too small
      // although n is 1.
      expect(7, 'U', suited, {1, 2}, 1, 1, 1);
      if (two_terms) expect(9, 'U', 'N', {2, 1}, 2, 1, 1);
      // B and its leading dimension put C's two places later in a rank-2k update.
      expect(two_terms ? 12 : 10, 'U', suited, {2, 1}, 1, 1, 1);
    }
  EXPECT_EQ(x, T(7));
}

TEST(RankUpdate, Rank2KChoosesItsBlockBySizeAndThreads) {
  struct Row {
    Index n, k, threads, s, d, c, z;
  };
  // The last four numbers are the widths for float, double, Complex32 and Complex64. Neighbouring
  // rows lie on either side of a switch: on one thread, going from 1200 by 56 to 1201 by 57 takes
  // float from 112 to 1120. A width may exceed the order, as 1120 does for order 500, or equal it,
  // as 1701 does on three threads.
  for (auto [n, k, threads, s, d, c, z] : {Row{1200, 56, 1, 112, 128, 128, 256},
                                           {1200, 56, 2, 112, 128, 1024, 256},
                                           {1201, 57, 1, 1120, 128, 1024, 256},
                                           {1701, 56, 2, 1120, 128, 1024, 256},
                                           {1701, 65, 3, 1701, 128, 1024, 1024},
                                           {500, 225, 1, 1120, 128, 1024, 256},
                                           {800, 300, 1, 1120, 1024, 1024, 1024},
                                           {1500, 300, 2, 1120, 1024, 1024, 1024},
                                           {500, 257, 2, 1120, 1024, 1024, 1024},
                                           {1500, 225, 3, 1500, 1500, 1024, 1024},
                                           {3000, 56, 3, 112, 128, 1024, 1024},
                                           {3001, 225, 3, 2240, 2048, 1024, 1024}}) {
    using blas::level3::rank_2k_width;
    EXPECT_EQ((std::array{rank_2k_width<float>(n, k, threads), rank_2k_width<double>(n, k, threads),
                          rank_2k_width<Complex32>(n, k, threads), rank_2k_width<Complex64>(n, k, threads)}),
              (std::array{s, d, c, z}))
        << n << " by " << k << " on " << threads;
  }
}

}  // namespace
}  // namespace vorn::test
