#include "blas/blas.h"

#include "blas/gemm/gemm.h"
#include "frame/threads.h"

#include <omp.h>
#include <cmath>
#include <functional>
#include <string>

#include "cases.h"

namespace vorn::test {
namespace {

namespace entry = blas::entry;

VORN_TYPED_SUITE(Symm, Scalars);

template <Scalar T>
void call(bool hermitian, Side side, Uplo uplo, T alpha, const Dense<T>& a, const Dense<T>& b, T beta,
          Dense<T>& c) {
  auto* routine = entry::symm<T>;
  if constexpr (is_complex<T>) routine = hermitian ? entry::hemm<T> : routine;
  routine(letter(side), letter(uplo), c.rows(), c.cols(), alpha, a.data(), a.ld(), b.data(), b.ld(), beta,
          c.data(), c.ld());
}

/// Checks both sides and triangles, with NaN in all that must not be read. With beta = 0 that includes C.
template <Scalar T>
void expect_exact(bool hermitian, Shape shape, T alpha, T beta, std::initializer_list<int> threads) {
  Random random;
  const Dense<T> a = mirrored(Uplo::upper, whole_matrix<T>(shape.order, shape.order, random), hermitian);

  for (Side side : both_sides) {
    Index m = shape.rows(side), n = shape.cols(side);
    const Dense<T> b = whole_matrix<T>(m, n, random), before = whole_matrix<T>(m, n, random);
    const Dense<T> expected = sum(scaled(alpha, product_from(side, a, b)), beta, before);
    for (Uplo uplo : both_triangles) {
      SCOPED_TRACE(testing::Message() << letter(side) << letter(uplo) << ", order " << shape.order
                                      << (hermitian ? ", Hermitian" : ""));
      Dense<T> stored = alpha == T(0) ? Dense<T>(shape.order, shape.order) : triangle(uplo, a);
      if (hermitian) set_imaginary_diagonal(stored, NAN);
      on_threads(threads, [&] {
        Dense<T> c = beta == T(0) ? Dense<T>(m, n) : before;
        call(hermitian, side, uplo, alpha, stored, b, beta, c);
        EXPECT_TRUE(same_values(c, expected));
      });
    }
  }
}

template <Scalar T>
void expect_exact(Shape shape, T alpha, T beta, std::initializer_list<int> threads) {
  expect_exact(false, shape, alpha, beta, threads);
  if (is_complex<T>) expect_exact(true, shape, alpha, beta, threads);
}

// Of order 124, a double-complex A is written out with its columns a line further apart than the others.
TYPED_TEST(Symm, IsExactThroughTheLevels) {
  using T = TypeParam;
  for (Shape shape : {Shape{1, 1},
                      {32, 7},
                      {33, 30},
                      {124, 3},
                      {128, 41},
                      {128, 3},
                      {129, 50},
                      {256, 9},
                      {257, 20},
                      {513, 9},
                      {1024, 2},
                      {1025, 9}})
    expect_exact<T>(shape, scalar<T>(2, -1), shape.count % 2 == 0 ? T(0) : scalar<T>(-3, 1), {1, 3, 8});
}

// Enough right-hand sides that on one thread the real products read the lines of B packed once for all of
// them, which with an alpha of 1 the diagonal blocks share. Theirs are more than a chunk of the multiply's
// rows.
TYPED_TEST(Symm, IsExactWithTheLinesOfBPackedOnce) {
  using T = TypeParam;
  for (T alpha : {T(1), scalar<T>(2, -1)}) expect_exact<T>({300, 603}, alpha, scalar<T>(-3, 1), {1});
}

// Of order 45 beside a few right-hand sides A is read from its triangle by the kernel in place, blocks of
// rows whose diagonal blocks are whole or cut short; beside two, and a symmetric one of order 36, A is
// written out whole, in blocks of registers and past them. From the left, of orders four to seven beside a
// few columns, A is read from its triangle by one tile's way, at addresses that the order fixes, and by the
// blocks at 128 bits.
TEST(TiledSymm, IsExactInEveryShapeOfTile) {
  on_each_processor({1, 3}, [] {
    for (Shape shape : {Shape{135, 133}, {45, 7}, {45, 2}, {36, 7}, {4, 3}, {5, 4}, {6, 9}, {7, 5}})
      expect_exact<Complex32>(shape, {2, -1}, {-3, 1}, {1, 2});
  });
}

/// Hands the heap back full of NaN: blocks of many sizes, filled and freed, which the next calls' memory may
/// come from.
void leave_nan_on_the_heap() {
  std::vector<std::vector<float>> blocks;
  for (std::size_t size = 1024; size <= 256 * 1024; size *= 2)
    for (int copies = 0; copies < 8; ++copies) blocks.emplace_back(size, NAN);
}

TEST(TiledSymm, AnOddOrderTakesNothingFromTheMemoryPastItsDiagonalTiles) {
  // A diagonal tile of odd order ends in a step of zeros, whichever triangle holds A.
  for (Shape shape : {Shape{105, 32}, {75, 40}}) {
    leave_nan_on_the_heap();
    expect_exact<Complex32>(shape, {2, -1}, {-3, 1}, {1});
  }
}

TEST(TiledSymm, IsExactBeyondTheOrderThatIsExpandedAtOnce) {
  // The parts of A that join the blocks lie in its first and last lines, so it may be zero elsewhere.
  using T = Complex32;
  constexpr Index order = 4097;
  Random random;
  Dense<T> a(order, order, [](Index i, Index j) { return i == j ? 2.0F : 0.0F; });
  for (Index i = 1; i < order - 1; ++i)
    for (Index edge : {Index{0}, order - 1}) a(edge, i) = conj(a(i, edge) = random.whole<T>());
  const Dense<T> b = whole_matrix<T>(order, 1, random), expected = product<T>(a, b);
  auto adjoint_of = [](const Dense<T>& x) { return Dense<T>(1, x.rows(), adjoint(x)); };
  for (Uplo uplo : both_triangles) {
    Dense<T> left(order, 1), right(1, order);
    call<T>(true, Side::left, uplo, 1, a, b, 0, left);
    call<T>(true, Side::right, uplo, 1, a, adjoint_of(b), 0, right);
    EXPECT_TRUE(same_values(left, expected));
    EXPECT_TRUE(same_values(right, adjoint_of(expected)));
  }
}

/// A, B and C before the call, with the general product that each way must give bit for bit, in single
/// complex: A as the general product reads it, square and symmetric or Hermitian.
struct GeneralCase {
  using T = Complex32;
  static constexpr T alpha{0.7F, -1.3F};
  bool hermitian;
  Shape shape;
  T beta;
  Dense<T> a, b, before;

  GeneralCase(bool hermitian, Shape shape, T beta, Random& random)
      : hermitian(hermitian),
        shape(shape),
        beta(beta),
        a(mirrored(Uplo::upper, random_matrix<T>(shape.order, shape.order, random), hermitian)),
        b(random_matrix<T>(shape.order, shape.count, random)),
        // With a beta of zero, C is all NaN, which must not be read.
        before(beta == T(0) ? Dense<T>(shape.order, shape.count)
                            : random_matrix<T>(shape.order, shape.count, random)) {}

  Dense<T> expected() const {
    Dense<T> c = before;
    blas::gemm<T>(alpha, a, b, beta, c);
    return c;
  }
  static Dense<T> turned(const Dense<T>& x) { return Dense<T>(x.cols(), x.rows(), transposed(x)); }
  /// A copy whose columns lie a multiple of 2 KB apart.
  static Dense<T> spread(const Dense<T>& x) {
    Dense<T> y(x.rows(), x.cols(), round_up(x.rows(), 256) - x.rows());
    copy(x, y);
    return y;
  }
  std::string name() const {
    return "order " + std::to_string(shape.order) + " beside " + std::to_string(shape.count) +
           (hermitian ? ", Hermitian" : "");
  }
};

// On tiles, on C in place where A is short, and on one tile by itself; by an A short of a tile across the
// lines of C, with orders whose lines take the vector path, the scalar path or both, counts of lines that end
// in registers of every width, and from the right a B whose columns lie 4 KB apart (509 rows and the padding
// of 3), which goes through copies, and one or two rows, which a symmetric A of order 8 or more takes in
// place. From the right also into a C whose columns lie a multiple of 2 KB apart, where more of them than
// the first-level cache has ways share a set, and C turned back goes a few columns at a time; and from a B
// whose columns lie a multiple of 2 KB apart, which the fused tiles across the lines of C read through
// copies; from the left into such a C too, turned back a few of its columns at a time. Beside three to nine
// right-hand sides the kernel in place reads A from its triangle at orders 16 to 35, whole blocks of eight
// rows and a short last one, by one tile's way from the left beside three and seven, and from the right from
// order 48; and from the right beside four to 31 rows that fill their registers, or all but one of them, by
// an A of up to two tiles, across the lines of C by the fused tiles, whose columns past the last whole tile
// go by threes where they hold one or two groups of four and a few more (orders 36, 71, 74 and 100); and
// by an A short of a tile of two groups beside 32 rows or more, which go by threes too (order 10); one or two
// rows past whole registers of four go four columns at a time with the columns in the lanes, C not read with
// beta zero (orders 9 to 31 beside 5, 6, 9, 10 and 14 rows). Both
// triangles on either side: from the right the blocks of eight rows read the steps beside their diagonal
// down the columns of the triangle on one side and turn them from its rows on the other, eight, four and
// one to three steps at a time (orders 32 to 128 leave every remainder of eight after the first block). A
// Hermitian diagonal takes alpha times a real, where the general product takes a full product, alike but for
// the sign of a zero.
const std::pair<Shape, Complex32> general_cases[] = {
    {{71, 71}, {-0.6F, 0.9F}},  {{32, 71}, {-0.6F, 0.9F}}, {{20, 71}, {-0.6F, 0.9F}},
    {{5, 3}, {-0.6F, 0.9F}},    {{3, 40}, {-0.6F, 0.9F}},  {{1, 5}, {1, 0.9F}},
    {{4, 9}, {-0.6F, 0.9F}},    {{4, 6}, {0, 0}},          {{7, 13}, {1, -0.9F}},
    {{13, 38}, {-0.6F, 0.9F}},  {{9, 5}, {-0.6F, 0.9F}},   {{11, 4}, {1, -0.9F}},
    {{14, 6}, {-0.6F, 0.9F}},   {{6, 11}, {0, 0}},         {{12, 509}, {-0.6F, 0.9F}},
    {{31, 6}, {-0.6F, 0.9F}},   {{16, 3}, {-0.6F, 0.9F}},  {{21, 9}, {-0.6F, 0.9F}},
    {{24, 3}, {-0.6F, 0.9F}},   {{19, 7}, {-0.6F, 0.9F}},  {{35, 3}, {-0.6F, 0.9F}},
    {{48, 3}, {-0.6F, 0.9F}},   {{51, 5}, {-0.6F, 0.9F}},  {{13, 2}, {-0.6F, 0.9F}},
    {{27, 1}, {0, 0}},          {{36, 45}, {-0.6F, 0.9F}}, {{74, 38}, {1, -0.9F}},
    {{10, 40}, {-0.6F, 0.9F}},  {{41, 8}, {-0.6F, 0.9F}},  {{38, 5}, {1, 0}},
    {{53, 7}, {1, -0.9F}},      {{64, 32}, {0, 0}},        {{100, 40}, {1, -0.9F}},
    {{128, 37}, {-0.6F, 0.9F}}, {{97, 33}, {1, -0.9F}},    {{99, 64}, {0, 0}},
    {{13, 5}, {0, 0}},          {{22, 10}, {1, 0}},        {{17, 14}, {1, -0.9F}}};

void on_general_cases(const std::function<void(const GeneralCase&)>& check) {
  Random random;
  for (bool hermitian : {false, true})
    for (auto [shape, beta] : general_cases) check(GeneralCase(hermitian, shape, beta, random));
}

TEST(TiledSymm, RoundsAsTheGeneralProductDoes) {
  using T = Complex32;
  on_general_cases([](const GeneralCase& x) {
    on_threads({1, 3}, [&] {
      const Dense<T> expected = x.expected();
      for (Uplo uplo : both_triangles) {
        Dense<T> left = x.before;
        call(x.hermitian, Side::left, uplo, x.alpha, x.a, x.b, x.beta, left);
        EXPECT_TRUE(same_bits(left, expected)) << letter(uplo) << ", " << x.name();
      }
      // From the left into a C whose columns lie a multiple of 2 KB apart, which C turned back reaches a few
      // at a time.
      Dense<T> spread_left = x.spread(x.before);
      call(x.hermitian, Side::left, Uplo::upper, x.alpha, x.a, x.b, x.beta, spread_left);
      EXPECT_TRUE(same_bits(spread_left, expected)) << x.name() << ", C spread";
      // On the right the transpose of A, Hermitian too where A is, from either triangle.
      for (Uplo uplo : both_triangles) {
        Dense<T> right = x.turned(x.before);
        call(x.hermitian, Side::right, uplo, x.alpha, x.turned(x.a), x.turned(x.b), x.beta, right);
        EXPECT_TRUE(same_bits(right, x.turned(expected))) << letter(uplo) << ", " << x.name();
      }
    });
  });
}

// The copies in blocks and the kernels that read A from its triangle, by every instruction set that runs
// here, and under valgrind by FMA4; from the left A read from its triangle where the kernel in place would
// read it written out.
TEST(TiledSymmKernel, RoundsAsTheGeneralProductDoesByEveryInstructionSet) {
  using T = Complex32;
  on_general_cases([](const GeneralCase& x) {
    on_each_processor({1, 3}, [&] {
      const Dense<T> expected = x.expected();
      Dense<T> left = x.before, spread_right = x.spread(x.turned(x.before));
      call(x.hermitian, Side::left, Uplo::lower, x.alpha, x.a, x.b, x.beta, left);
      EXPECT_TRUE(same_bits(left, expected)) << x.name() << ", from the left";
      call(x.hermitian, Side::right, Uplo::lower, x.alpha, x.turned(x.a), x.turned(x.b), x.beta,
           spread_right);
      EXPECT_TRUE(same_bits(spread_right, x.turned(expected))) << x.name() << ", C spread";
      // B's columns 2 KB apart or more, which share a set of the first-level cache, each tile of lines of C
      // and the lines past the last on a copy of their rows of B.
      Dense<T> right = x.turned(x.before);
      call(x.hermitian, Side::right, Uplo::lower, x.alpha, x.turned(x.a), x.spread(x.turned(x.b)), x.beta,
           right);
      EXPECT_TRUE(same_bits(right, x.turned(expected))) << x.name() << ", B spread";
    });
  });
}

// From the right by an A short of a tile across the lines of C, an infinity of B reaches only its own line,
// and there as the product by the tiles gives it: infinite sums, and NaN where the copy back multiplies an
// infinite part by zero, after the completing step of an odd order and without it; lines on the vector path
// and on the scalar path, in registers of every width.
TEST(TiledSymm, KeepsTheInfinitiesOfBInTheirLinesFromTheRight) {
  using T = Complex32;
  const T alpha{0.7F, -1.3F};
  Random random;
  for (bool hermitian : {false, true})
    for (Shape shape : {Shape{5, 3}, {6, 9}, {7, 4}, {9, 7}, {12, 5}})
      for (T beta : {T{-0.6F, 0.9F}, T{1}}) {
        const Dense<T> a =
            mirrored(Uplo::upper, random_matrix<T>(shape.order, shape.order, random), hermitian);
        Dense<T> b = random_matrix<T>(shape.order, shape.count, random);
        b(shape.order - 1, 1) = {std::numeric_limits<float>::infinity(), 0.25F};
        const Dense<T> before = random_matrix<T>(shape.order, shape.count, random);
        auto turned = [](const Dense<T>& x) { return Dense<T>(x.cols(), x.rows(), transposed(x)); };
        on_each_processor({1, 3}, [&] {
          Dense<T> expected = before, right = turned(before);
          blas::gemm<T>(alpha, a, b, beta, expected);
          call(hermitian, Side::right, Uplo::lower, alpha, turned(a), turned(b), beta, right);
          EXPECT_TRUE(same_bits(right, turned(expected))) << "order " << shape.order << ", " << shape.count
                                                          << " rows" << (hermitian ? ", Hermitian" : "");
        });
      }
}

// By bands of A, or a tile at a time where a band finds no memory; a few right-hand sides by A written out
// for the kernel that works on C in place, unless A then finds no memory.
TEST(TiledSymm, KeepsItsBitsWithoutMemory) {
  using T = Complex32;
  const T alpha{0.7F, -1.3F}, beta{-0.6F, 0.9F};
  Random random;
  for (Shape shape : {Shape{70, 33}, {300, 40}, {100, 3}}) {
    const Dense<T> a = random_matrix<T>(shape.order, shape.order, random);
    for (bool hermitian : {false, true})
      for (Side side : both_sides) {
        const Dense<T> b = random_matrix<T>(shape.rows(side), shape.cols(side), random),
                       before = random_matrix<T>(shape.rows(side), shape.cols(side), random);
        for (Uplo uplo : both_triangles)
          on_each_processor({1, 3}, [&] {
            on_threads({1, 3}, [&] {
              Dense<T> with_memory = before;
              call(hermitian, side, uplo, alpha, a, b, beta, with_memory);
              for (Index limit : {0, 1 << 17}) {
                ScopedMemoryLimit scarce(limit);
                Dense<T> without = before;
                call(hermitian, side, uplo, alpha, a, b, beta, without);
                EXPECT_TRUE(same_bits(without, with_memory))
                    << letter(side) << letter(uplo) << (hermitian ? " Hermitian" : "") << ", order "
                    << shape.order << ", at most " << limit << " bytes";
              }
            });
          });
      }
  }
}

// A Hermitian diagonal written out for the kernel in place, which multiplies each element of A by alpha in
// full, takes the zero of its imaginary part, and of its real part where that is zero, with the sign that
// gives alpha times a real as the tiles do, each zero of the product with its sign. Where none does, as for
// -0 by a real alpha, and C comes out with a zero in that line, or where an infinite alpha makes a NaN, the
// tiles make the product. All else is zeros
// or ones, whose sums show the sign of each zero term. In the first case, with C and B of (-0, +0) and beta
// 1, and alpha·A of (+0, +0) off the diagonal, a real part comes out -0 only where its diagonal term is -0;
// in the second, a diagonal of -0 by 2 shows the sign of its imaginary part in that of the line whose terms
// off the diagonal come from the mirrored triangle. In the third, alpha (-2, -0) makes the imaginary part of
// each product by a diagonal of 2 a -0, beside terms off the diagonal that are zeros too, which C of -0 shows
// from the right. A tile at a time, for want of memory for A, is the oracle.
TEST(TiledSymm, KeepsTheZerosOfAHermitianDiagonalInPlace) {
  using T = Complex32;
  const Shape shape{100, 3};  // whose A written out lies beyond the stack
  struct Case {
    T off_diagonal;
    std::array<float, 4> diagonal;
    T b, c;
    std::vector<T> alphas;
  };
  for (const Case& e : {Case{{0, 0},
                             {-1.5F, 2, -0.0F, 0},
                             {-0.0F, 0},
                             {-0.0F, 0},
                             {{0, -1.25F}, {0, 1.25F}, {-0.0F, -1.25F}, {2, 0}, {-2, -0.0F}, {INFINITY, 1}}},
                        Case{{-1, 0}, {-0.0F, -0.0F, -0.0F, -0.0F}, {1, 0}, {-1, -0.0F}, {{2, 0}}},
                        Case{{1, 0}, {2, 2, 2, 2}, {1, 0}, {-0.0F, -0.0F}, {{-2, -0.0F}}}}) {
    const Dense<T> a(shape.order, shape.order, [&](Index i, Index j) {
      return i == j ? T{e.diagonal[j % 4], NAN} : e.off_diagonal;
    });
    for (T alpha : e.alphas)
      for (Side side : both_sides) {
        const Dense<T> b(shape.rows(side), shape.cols(side), [&](Index, Index) { return e.b; }),
            before(shape.rows(side), shape.cols(side), [&](Index, Index) { return e.c; });
        for (Uplo uplo : both_triangles)
          on_threads({1, 3}, [&] {
            Dense<T> in_place = before, tiles = before;
            call(true, side, uplo, alpha, a, b, T{1}, in_place);
            ScopedMemoryLimit scarce(0);
            call(true, side, uplo, alpha, a, b, T{1}, tiles);
            EXPECT_TRUE(same_bits(in_place, tiles))
                << letter(side) << letter(uplo) << ", alpha " << alpha.re << " + " << alpha.im << "i";
          });
      }
  }
}

// Where alpha·r has an imaginary part of -0, by alpha (2, -0) and a diagonal of 2 or by (2, +0) and -2, the
// kernel in place gives it only by the sign of the zero written out beside r. Each line's sum beside its own
// column of B, of (1, -0) or (1, +0), and else of -0, has only zero terms of -0 in its imaginary part, over
// an even depth, which adds no zero of its own.
TEST(TiledSymm, KeepsTheSignOfAZeroImaginaryPartOfAlphaTimesTheDiagonal) {
  using T = Complex32;
  for (Index order : {8, 14})
    for (float r : {2.0F, -2.0F}) {
      const float zero = r > 0 ? -0.0F : 0.0F;
      const Dense<T> a(order, order,
                       [&](Index i, Index j) {
                         return i == j ? T{r, NAN} : T{0, 0};
                       }),
          b(order, order,
            [&](Index i, Index j) {
              return i == j ? T{1, zero} : T{-0.0F, -0.0F};
            }),
          before(order, order, [](Index, Index) {
            return T{-0.0F, -0.0F};
          });
      for (Side side : both_sides)
        for (Uplo uplo : both_triangles) {
          Dense<T> in_place = before, tiles = before;
          call(true, side, uplo, T{2, zero}, a, b, T{1}, in_place);
          ScopedMemoryLimit scarce(0);
          call(true, side, uplo, T{2, zero}, a, b, T{1}, tiles);
          EXPECT_TRUE(same_bits(in_place, tiles))
              << letter(side) << letter(uplo) << " " << order << ", " << r;
        }
    }
}

// A Hermitian diagonal that the kernel in place cannot write out as the tiles hold it, as a -0 by a real
// alpha or by one of two positive parts, is written out alike but for the sign of a zero part, which can
// reach C only in a zero part of that line whose terms are all zeros. With random lines the product keeps the
// tiles' bits in place. In the second case one line of such a -0 comes out as in the last case of the test
// above, with a zero imaginary part whose sign shows that of the diagonal's where its terms come from the
// mirrored triangle, beside lines of random A and C; there the tiles make the product. In the third, of whole
// numbers, C is -alpha·A·B, and every element comes out as zeros of terms that cancel, +0 whatever the
// diagonal. A tile at a time, for want of memory for A, is the oracle.
TEST(TiledSymm, ChecksTheLinesOfADiagonalThatItCannotWriteOutAsTheTilesHoldIt) {
  using T = Complex32;
  enum class Kind { random, zero_part, cancelling };
  Random random;
  for (Shape shape : {Shape{100, 4}, {20, 7}, {40, 33}})
    for (Kind kind : {Kind::random, Kind::zero_part, Kind::cancelling}) {
      const Index line = shape.order - 1;  // whose terms off the diagonal lie in one triangle
      Dense<T> a = kind == Kind::cancelling
                       ? mirrored(Uplo::upper, whole_matrix<T>(shape.order, shape.order, random))
                       : random_matrix<T>(shape.order, shape.order, random);
      for (Index i = 0; kind == Kind::zero_part && i < shape.order; ++i) a(i, line) = a(line, i) = T{-1, 0};
      for (Index j = 0; j < shape.order; j += 3) a(j, j).re = -0.0F;
      a(line, line).re = -0.0F;
      const T beta = kind == Kind::random ? T{0.5F, -1} : T{1};
      for (Side side : both_sides) {
        const Index m = shape.rows(side), n = shape.cols(side);
        const Dense<T> b = kind == Kind::zero_part    ? Dense<T>(m, n,
                                                              [](Index, Index) {
                                                                return T{1, 0};
                                                              })
                           : kind == Kind::cancelling ? whole_matrix<T>(m, n, random)
                                                      : random_matrix<T>(m, n, random);
        for (T alpha : {T{2, 0}, T{1.5F, 2.5F}, T{-1, -0.0F}}) {
          Dense<T> before = kind == Kind::cancelling ? scaled(-alpha, product_from(side, a, b))
                                                     : random_matrix<T>(m, n, random);
          for (Index i = 0; kind == Kind::zero_part && i < shape.count; ++i)
            (side == Side::left ? before(line, i) : before(i, line)) = T{-1, -0.0F};
          for (Uplo uplo : both_triangles)
            on_each_processor({1, 3}, [&] {
              on_threads({1, 3}, [&] {
                Dense<T> in_place = before, tiles = before;
                call(true, side, uplo, alpha, a, b, beta, in_place);
                ScopedMemoryLimit scarce(0);
                call(true, side, uplo, alpha, a, b, beta, tiles);
                EXPECT_TRUE(same_bits(in_place, tiles))
                    << letter(side) << letter(uplo) << ", order " << shape.order << ", alpha " << alpha.re
                    << " + " << alpha.im << "i, case " << int(kind);
                if (kind == Kind::cancelling) {
                  EXPECT_TRUE(same_bits(in_place, Dense<T>(m, n, [](Index, Index) { return T{0}; })));
                }
              });
            });
        }
      }
    }
}

// The reduced caps of VORN_REDUCE_MEM clip the bands of A written out in full, never its depth: a cut in the
// depth would send C once more through the copy by (1, 0) of its tiles, and a sum that overflows in its real
// part alone, (inf, NaN) after one copy, would come out NaN in both parts.
TEST(TiledSymm, KeepsItsBitsUnderTheReducedCaps) {
  using T = Complex32;
  const Shape shape{1100, 3};  // deeper than the reduced caps' 1024
  Random random;
  Dense<T> a = random_matrix<T>(shape.order, shape.order, random);
  a(0, 10) = a(10, 0) = T{3e38F, 0};
  for (bool hermitian : {false, true})
    for (Side side : both_sides) {
      Dense<T> b = random_matrix<T>(shape.rows(side), shape.cols(side), random);
      for (Index j = 0; j < shape.count; ++j) (side == Side::left ? b(10, j) : b(j, 10)) = T{2, 0};
      for (Uplo uplo : both_triangles)
        on_threads({1, 3}, [&] {
          Dense<T> usual(b.rows(), b.cols()), reduced(b.rows(), b.cols());
          call(hermitian, side, uplo, T{1}, a, b, T{0}, usual);
          ScopedVariable reduce("VORN_REDUCE_MEM", "1");
          call(hermitian, side, uplo, T{1}, a, b, T{0}, reduced);
          EXPECT_TRUE(std::isinf(usual(0, 0).re));
          EXPECT_TRUE(same_bits(reduced, usual))
              << letter(side) << letter(uplo) << (hermitian ? " Hermitian" : "");
        });
    }
}

TYPED_TEST(Symm, AZeroAlphaOnlyScalesC) {
  for (TypeParam beta : {0, 1, 2}) expect_exact<TypeParam>({5, 3}, 0, beta, {1});
}

TYPED_TEST(Symm, IsExactWhenFewerThreadsComeThanItAskedFor) {
  omp_set_dynamic(true);
  expect_exact<TypeParam>({70, 120}, 2, -1, {2 * omp_get_num_procs()});
  omp_set_dynamic(false);
}

TYPED_TEST(Symm, IsExactWithoutMemory) {
  ScopedMemoryLimit no_memory;
  on_each_processor({1, 3}, [] { expect_exact<TypeParam>({270, 14}, 2, -1, {1, 3}); });
}

// Each element of C sees the operations of the product by alpha·A written out, on the left transposed.
// From the right by an A of a few columns, or of any order beside a few rows, and beside lines of every
// remainder of a register, a zero of it skips its step, so that the infinity of B beside it stays out of C,
// and a beta of zero reads no C. On the left the square is read as it lies where the multiply would copy it
// first: on the small path and in one block of the blocked one, in place or packed; and below order 8 where
// it would make the product in place from a copy of it, as at orders 4 to 7 beside 13 and 37 columns in
// single precision. Beside a few columns, where it would sum a transposed A on its thin path, in order of
// depth or in lanes, every term counts, and so the infinity of B makes NaN of a zero of A. Orders 10 to 128
// write A out in squares of registers of every width, the diagonal ones read whole beside the NaN of the
// other triangle, 10 to 16 with every loop unrolled for the order, and those below 10 an element at a time.
TYPED_TEST(Symm, RoundsAsTheProductByAWrittenOut) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    const T alpha = T(0.7);
    Random random;
    for (Index order : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17, 20, 30, 61, 128})
      for (Index count : {1, 2, 3, 7, 8, 13, 37}) {
        Dense<T> a = mirrored(Uplo::upper, random_matrix<T>(order, order, random), false);
        a(order - 1, 0) = a(0, order - 1) = 0;
        a(order / 2, order / 2) = -0.0;
        const Dense<T> square(order, order, [&](Index i, Index j) { return alpha * a(i, j); });
        const Shape shape{order, count};
        for (Side side : both_sides) {
          const Index m = shape.rows(side), n = shape.cols(side);
          Dense<T> b = random_matrix<T>(m, n, random);
          (side == Side::left ? b(order - 1, 0) : b(0, order - 1)) = std::numeric_limits<T>::infinity();
          for (T beta : {T(0), T(-0.6), T(1)}) {
            const Dense<T> before = beta == T(0) ? Dense<T>(m, n) : random_matrix<T>(m, n, random);
            // On one thread, where the multiply's shares are those of the call.
            on_threads({1}, [&] {
              on_each_processor({1, 3}, [&] {
                Dense<T> expected = before;
                const Operand<T> turned{square, Op::transpose};
                blas::multiply(side == Side::left ? blas::Product<T>{1, turned, b, beta, expected}
                                                  : blas::Product<T>{1, b, square, beta, expected});
                for (Uplo uplo : both_triangles) {
                  Dense<T> c = before;
                  call<T>(false, side, uplo, alpha, triangle(uplo, a), b, beta, c);
                  EXPECT_TRUE(same_bits(c, expected))
                      << letter(side) << letter(uplo) << ", " << m << " × " << n << ", beta " << beta;
                }
              });
            });
          }
        }
      }
  }
}

// From the left by an order below four beside a few columns, which the multiply sums on its thin path on
// every class, each element of C begins at +0 and takes every term in turn: beside a column of B of +0 and an
// A all negative, every term is -0, and the element comes out +0, with beta 0 and with beta 1 beside a C of
// -0.
TYPED_TEST(Symm, FromTheLeftBesideAFewColumnsEachSumBeginsAtPlusZero) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    Random random;
    for (Index order : {1, 2, 3})
      for (Index n : {1, 2, 5, 12, 16}) {
        Dense<T> a(order, order, [&](Index i, Index j) { return T(-1) - T(i + j) / 8; });
        Dense<T> b = random_matrix<T>(order, n, random);
        for (Index k = 0; k < order; ++k) b(k, n - 1) = 0;
        for (T beta : {T(0), T(1)})
          on_each_processor(every_class, [&] {
            for (Uplo uplo : both_triangles) {
              Dense<T> c(order, n, [&](Index, Index) { return beta == T(0) ? nan<T> : T(-0.0); });
              call<T>(false, Side::left, uplo, T(0.7), triangle(uplo, a), b, beta, c);
              for (Index i = 0; i < order; ++i)
                EXPECT_TRUE(c(i, n - 1) == 0 && !std::signbit(c(i, n - 1)))
                    << letter(uplo) << ", " << order << " × " << n << ", beta " << beta << ", row " << i;
            }
          });
      }
  }
}

// A Hermitian diagonal r is written out as r + 0i, whose +0 alone decides the sign of some zeros of C: from
// the left, beside zeros of A off the diagonal, B of (-0, 1) and of (1, -0), and C of (-0, 0) with beta 1, a
// row of C whose terms off the diagonal are all -0 in one part comes out -0 there or not by that +0, in each
// triangle. The product by the square written out, each zero of the mirrored triangle conjugated, is the
// oracle; written with r - 0i it comes out otherwise, on the classes whose multiply takes its narrow path
// there. From the right these B and C give the same bits by either square, and so do those of single
// precision from the left and the medium path of the lower classes.
TEST(DoubleComplexSymm, WritesAHermitianDiagonalWithAnImaginaryPartOfPlusZero) {
  using T = Complex64;
  for (Index m : {1, 2, 3, 4, 5, 8, 13, 20, 31, 40, 70})
    for (Index n : {1, 2, 3, 6, 33})
      for (Uplo uplo : both_triangles) {
        const Dense<T> square =
            mirrored(uplo, Dense<T>(m, m, [](Index i, Index j) { return T{i == j ? 1.0 : 0}; }));
        const Dense<T> before(m, n, [](Index, Index) { return T{-0.0, 0}; });
        Dense<T> wrong = square, stored = triangle(uplo, square);
        for (Index k = 0; k < m; ++k) wrong(k, k) = T{1, -0.0};
        set_imaginary_diagonal(stored, NAN);
        on_each_processor({3, 2, 1}, [&] {
          bool shown = false;
          for (T part : {T{-0.0, 1}, T{1, -0.0}}) {
            const Dense<T> b(m, n, [&](Index, Index) { return part; });
            for (T alpha : {T{1}, T{2, 0}}) {
              auto by = [&](const Dense<T>& written) {
                Dense<T> c = before;
                blas::multiply(blas::Product<T>{alpha, written, b, T{1}, c});
                return c;
              };
              const Dense<T> expected = by(square);
              shown = shown || !same_bits(by(wrong), expected);
              Dense<T> c = before;
              call(true, Side::left, uplo, alpha, stored, b, T{1}, c);
              EXPECT_TRUE(same_bits(c, expected)) << letter(uplo) << ", " << m << " × " << n << ", alpha "
                                                  << alpha.re << ", B " << part.re << " + " << part.im << "i";
            }
          }
          EXPECT_TRUE(shown) << letter(uplo) << ", " << m << " × " << n;
        });
      }
}

// From the right a zero of A skips its term wherever the multiply skips that zero of the square written out.
// With B all -0 and C -0, a term of +0 in the skipped one's place would turn a sum of -0 into +0, and one of
// a zero by the infinity in B's last step NaN. Beside a
// few rows, where C is summed across its rows from the triangle (three columns past its whole registers
// down them), by an A of a few columns, and beside more rows, on the kernels of every class.
TYPED_TEST(Symm, FromTheRightAZeroOfASkipsItsTermAsInTheProductByTheSquare) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    for (Index order : {5, 8, 9, 13, 19, 20, 58})
      for (Index count : {1, 2, 3, 5, 40}) {
        const Dense<T> a(order, order, [](Index i, Index j) { return (i + j) % 5 == 0 ? T(0) : T(1); });
        const Shape shape{order, count};
        for (Uplo uplo : both_triangles) {
          const Index m = shape.rows(Side::right), n = shape.cols(Side::right);
          Dense<T> b(m, n, [](Index, Index) { return T(-0.0); });
          b(0, n - 1) = std::numeric_limits<T>::infinity();
          on_each_processor(every_class, [&] {
            Dense<T> c(m, n, [](Index, Index) { return T(-0.0); }), expected = c;
            blas::multiply(blas::Product<T>{1, b, a, T(1), expected});
            call<T>(false, Side::right, uplo, T(1), triangle(uplo, a), b, T(1), c);
            EXPECT_TRUE(same_bits(c, expected)) << letter(uplo) << ", " << m << " × " << n;
          });
        }
      }
  }
}

// From the right by an A of up to 11 columns beside 1 to 72 rows, every remainder past the blocks of rows
// that C is summed down in, each element of C has the bits of the product by alpha·A written out: where no
// factor of a block of columns is zero and no step tests one, and where a zero of A in one column of the last
// block makes that block test every step, so that the infinity of B beside it stays out of C.
TYPED_TEST(Symm, FromTheRightBesideRowsOfEveryRemainderRoundsAsTheProductByAWrittenOut) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    const T alpha = T(0.7);
    Random random;
    for (Index order = 1; order <= 11; ++order)
      for (bool zero : {false, true}) {
        Dense<T> a = mirrored(Uplo::upper, random_matrix<T>(order, order, random), false);
        if (zero) a(order - 1, 0) = a(0, order - 1) = 0;
        const Dense<T> square(order, order, [&](Index i, Index j) { return alpha * a(i, j); });
        for (Index m = 1; m <= 72; ++m) {
          Dense<T> b = random_matrix<T>(m, order, random);
          if (zero) b(m - 1, 0) = std::numeric_limits<T>::infinity();
          for (T beta : {T(0), T(-0.6)}) {
            const Dense<T> before = beta == T(0) ? Dense<T>(m, order) : random_matrix<T>(m, order, random);
            on_each_processor(every_class, [&] {
              Dense<T> expected = before;
              blas::multiply(blas::Product<T>{1, b, square, beta, expected});
              for (Uplo uplo : both_triangles) {
                Dense<T> c = before;
                call<T>(false, Side::right, uplo, alpha, triangle(uplo, a), b, beta, c);
                EXPECT_TRUE(same_bits(c, expected)) << letter(uplo) << ", " << m << " × " << order
                                                    << ", beta " << beta << (zero ? ", a zero" : "");
              }
            });
          }
        }
      }
  }
}

// From the right, where the multiply packs A, it packs it from its triangle; elsewhere A is written out.
// Either way each element of C has the bits of the product by A written out: alpha·A (on the left
// transposed), or the Hermitian A with its mirror conjugated and its diagonal real, here laid out as the call
// lays it out, from order 32 in blocks of registers, and on the left below it by pairs of columns, the last
// line of an odd order by itself, as from the right beside four rows or more alpha·A of a Hermitian one at
// every order from 5; a symmetric one of a lone product on the narrow path is
// read as it lies, which that path reads in place at orders 5, 9 and 14 beside 6 columns, and at order 9
// beside any count of its columns, with the bits of the product by it transposed. Where that path would pack
// the square in panels of rows, they are packed from the triangle, in panels of every height, and with the
// rows past a multiple of four that the panels of 5, 6 and 10 rows hold side by side. Beside columns or rows
// of every remainder of a pair, on the kernels of each class. The shares of the threads are products of their
// own, whether a team makes them or this thread in turn, and those of the multiply's path of few columns,
// which sums each column apart, are so too when it makes them at once. A packed from the right needs no
// memory for a square, and keeps its bits without memory. From the right beside a few rows, or by an A of a
// few columns, A is read from its triangle on that path: a zero of it skips its step there as a zero of the
// square does, and an element with one part of zero does not. A symmetric A beside a few rows with no zero
// element takes the path that skips nothing; an infinity of it there becomes NaN in the product by one that
// forms each factor. Beside a few rows the lower triangle takes a B whose columns lie 4 KB apart, which is
// read from a copy of it.
TEST(DoubleComplexSymm, RoundsAsTheProductByAWrittenOut) {
  using T = Complex64;
  const T alpha{0.7, -1.3}, beta{-0.6, 0.9};
  Random random;
  struct Case {
    Shape shape;
    bool packed, without_zeros = false;
  };
  for (bool hermitian : {false, true})
    for (auto [shape, packed, without_zeros] :
         {Case{{128, 65}, true},  {{101, 67}, true},       {{5, 70}, false},       {{37, 101}, false},
          {{66, 4}, false},       {{33, 2}, false},        {{32, 1}, false},       {{100, 4}, false},
          {{40, 7}, false},       {{3, 5}, false},         {{9, 3}, false},        {{23, 2}, false},
          {{1, 70}, false},       {{2, 3}, false},         {{2, 11}, false},       {{3, 20}, false},
          {{44, 1}, false, true}, {{103, 2}, false, true}, {{33, 3}, false, true}, {{70, 2}, false, true},
          {{20, 1}, false, true}, {{7, 3}, false, true},   {{127, 3}, false},      {{4, 1}, false},
          {{5, 2}, false},        {{12, 5}, false},        {{24, 9}, false},       {{8, 2}, false},
          {{7, 6}, false},        {{14, 6}, false},        {{5, 6}, false},        {{11, 5}, false},
          {{13, 7}, false},       {{31, 6}, false},        {{8, 20}, false},       {{9, 12}, false},
          {{10, 33}, false},      {{13, 30}, false},       {{14, 40}, false},      {{16, 20}, false},
          {{17, 64}, false},      {{22, 12}, false},       {{29, 5}, false, true}, {{6, 5}, false},
          {{15, 4}, false},       {{18, 7}, false},        {{19, 4}, false},       {{20, 6}, false},
          {{21, 8}, false},       {{23, 5}, false},        {{25, 4}, false},       {{26, 9}, false},
          {{27, 6}, false},       {{28, 4}, false},        {{30, 7}, false},       {{4, 9}, false},
          {{6, 9}, false, true},  {{4, 3}, false},         {{6, 3}, false, true},  {{9, 38}, false},
          {{9, 60}, false},       {{13, 45}, false},       {{13, 5}, false},       {{13, 10}, false},
          {{17, 11}, false},      {{17, 26}, false, true}}) {
      Dense<T> a = mirrored(Uplo::upper, random_matrix<T>(shape.order, shape.order, random), hermitian);
      // A zero and an element of imaginary part alone, each with its mirror.
      const Index last = shape.order - 1;
      auto mirror = [&](Index i, Index j, T x) {
        a(i, j) = x;
        a(j, i) = hermitian ? conj(x) : x;
      };
      if (without_zeros) {
        if (!hermitian) mirror(1, 2, T{std::numeric_limits<double>::infinity(), 0.5});
      } else {
        if (last > 0) mirror(0, last, T{0});
        if (last > 1) mirror(1, 0, T{0, 2.5});
      }
      // On a cache line, each column four elements longer than the order.
      const Index ld = shape.order + 4;
      std::vector<T> storage(ld * shape.order + 4);
      const Matrix<T> square{
          storage.data() + (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) / 16 % 4, shape.order,
          shape.order, ld};
      for (Index j = 0; j < shape.order; ++j)
        for (Index i = 0; i < shape.order; ++i) square(i, j) = hermitian ? a(i, j) : alpha * a(i, j);
      const Operand<T> written{square, hermitian ? Op::none : Op::transpose};
      for (Side side : both_sides) {
        const Index m = shape.rows(side), n = shape.cols(side);
        Dense<T> b = random_matrix<T>(m, n, random);
        const Dense<T> before = random_matrix<T>(m, n, random);
        const Index spaced_ld = 256;
        Dense<T> spaced(m, n, side == Side::right && m <= 3 ? spaced_ld - m : 3);
        // Beside the zero only a skipped step keeps NaN out of C; beside the infinity of A, a factor of NaN
        // makes NaN of what would be infinite.
        if (side == Side::right && !without_zeros) b(0, 0) = T{std::numeric_limits<double>::infinity(), 1};
        if (side == Side::right && without_zeros) b(0, 1) = b(0, 2) = T{0.5, 0.25};
        // On the left a zero of B skips its step beside a Hermitian A, and counts beside a symmetric one.
        if (side == Side::left && without_zeros) b(0, n - 1) = T{0};
        for (Index j = 0; j < n; ++j)
          for (Index i = 0; i < m; ++i) spaced(i, j) = b(i, j);
        for (Uplo uplo : both_triangles) {
          Dense<T> stored = triangle(uplo, a);
          if (hermitian) set_imaginary_diagonal(stored, NAN);
          auto check = [&](const char* memory) {
            on_threads({1, 3, 8}, [&] {
              const Index count = side == Side::left ? n : m;
              const Index shares = std::min<Index>(omp_get_max_threads(), count);
              on_each_processor({3, 2, 1}, [&] {
                Dense<T> expected = before, c = before;
                const T by = hermitian ? alpha : T(1);
                for (Index i = 0; i < shares; ++i) {
                  const Range own = thread_partition(shares, i, {0, count});
                  const ScopedThreads one(1);
                  blas::multiply(side == Side::left
                                     ? blas::Product<T>{by, written, b(all, own), beta, expected(all, own)}
                                     : blas::Product<T>{by, b(own, all), square, beta, expected(own, all)});
                }
                call(hermitian, side, uplo, alpha, stored, uplo == Uplo::lower ? spaced : b, beta, c);
                EXPECT_TRUE(same_bits(c, expected))
                    << letter(side) << letter(uplo) << ", " << shape.order << " by " << shape.count
                    << (hermitian ? ", Hermitian" : "") << memory;
              });
            });
          };
          check("");
          if (!packed || side == Side::left) continue;
          const ScopedMemoryLimit no_memory;
          check(", without memory");
        }
      }
    }
}

// From the right beside one to three rows, a Hermitian A of order 4 to 32 is written out turned, and so is a
// symmetric one as alpha·A, and the product looks for zeros only where the write-out saw one. A diagonal
// whose real part alone is zero, the only zero of A, skips its step as the square's zero does: with an
// infinity of B in that step, a term taken would make NaN. At the first, a middle and the last place of the
// diagonal, of even and odd orders.
TEST(DoubleComplexSymm, FromTheRightAZeroOnlyOnTheDiagonalSkipsItsStep) {
  using T = Complex64;
  Random random;
  const T alpha{0.7, -1.3}, beta{-0.6, 0.9};
  for (bool hermitian : {false, true})
    for (Index order : {4, 7, 10, 13, 24, 27, 32})
      for (Index rows : {1, 2, 3})
        for (Index k : {Index{0}, order / 2, order - 1})
          for (Uplo uplo : both_triangles) {
            Dense<T> square = mirrored(uplo, random_matrix<T>(order, order, random), hermitian);
            square(k, k) = T{0};
            Dense<T> stored = triangle(uplo, square), b = random_matrix<T>(rows, order, random);
            if (hermitian) set_imaginary_diagonal(stored, 1.5);
            b(0, k) = T{std::numeric_limits<double>::infinity(), 1};
            const Dense<T> before = random_matrix<T>(rows, order, random);
            Dense<T> written = square;
            if (!hermitian)
              for (Index j = 0; j < order; ++j)
                for (Index i = 0; i < order; ++i) written(i, j) = alpha * square(i, j);
            on_threads({1}, [&] {
              on_each_processor({3, 2, 1}, [&] {
                Dense<T> expected = before, c = before;
                blas::multiply(blas::Product<T>{hermitian ? alpha : T(1), b, written, beta, expected});
                call(hermitian, Side::right, uplo, alpha, stored, b, beta, c);
                EXPECT_TRUE(same_bits(c, expected)) << letter(uplo) << ", " << order << " by " << rows
                                                    << ", at " << k << (hermitian ? ", Hermitian" : "");
              });
            });
          }
}

// A square written out of an order above 64 and the product's buffers come in one block of the heap, which
// the allocator keeps from call to call where two or three of them went back to the system. A call too small
// for a team makes the shares of its threads in turn, and writes the square out once for all of them.
TYPED_TEST(Symm, ASquareOfOneBlockTakesOneBlockOfTheHeap) {
  using T = TypeParam;
  if constexpr (!std::same_as<T, Complex32>) {
    Random random;
    for (Index order : {65, 100, 128})
      for (bool hermitian : is_complex<T> ? std::vector{false, true} : std::vector{false}) {
        const Dense<T> a = whole_matrix<T>(order, order, random);
        for (Side side : both_sides)
          for (auto [count, threads] : {std::pair{128, 1}, {4, 8}}) {
            Shape shape{order, count};
            const Dense<T> b = whole_matrix<T>(shape.rows(side), shape.cols(side), random);
            Dense<T> c(shape.rows(side), shape.cols(side));
            on_threads({threads}, [&] {
              Footprint taken =
                  footprint([&] { call<T>(hermitian, side, Uplo::lower, T(2), a, b, T(0), c); });
              EXPECT_EQ(taken.regions, 0);
              EXPECT_LE(taken.heap_blocks, 1) << letter(side) << ", order " << order << " by " << count
                                              << (hermitian ? ", Hermitian" : "");
            });
          }
      }
  }
}

// Where the product by a square above order 64 keeps its buffers on the stack, the square alone comes from
// the heap: a block for both, sized by the product's workspace query, is megabytes, which the allocator hands
// back to the system at every call. Packed whole for the unfused kernels, the square would outgrow the
// stack, and is packed there in narrower chunks of its columns.
TYPED_TEST(Symm, ASquareBesideAFewRowsTakesNoMoreHeapThanItself) {
  using T = TypeParam;
  if constexpr (!is_complex<T>) {
    Random random;
    for (Index order : {68, 100}) {
      const Dense<T> a = whole_matrix<T>(order, order, random);
      for (Index rows : {4, 8}) {
        const Dense<T> b = whole_matrix<T>(rows, order, random);
        on_each_processor(every_class, [&] {
          Dense<T> c(rows, order);
          Footprint taken = footprint([&] { call<T>(false, Side::right, Uplo::upper, T(2), a, b, T(1), c); });
          EXPECT_LE(taken.heap_bytes, 2 * order * order * Index{sizeof(T)}) << rows << " by " << order;
        });
      }
    }
  }
}

TYPED_TEST(Symm, ReportsTheFirstIllegalArgumentAndWritesNothing) {
  using T = TypeParam;
  struct Call {
    char side, uplo;
    Index m, n, lda, ldb, ldc, position;
  };
  T x = 7;
  for (Call c : {Call{'X', 'X', 0, 1, 1, 1, 1, 1},
                 {'l', 'X', -1, 1, 1, 1, 1, 2},
                 {'r', 'u', -1, -1, 1, 1, 1, 3},
                 {'L', 'l', 1, -1, 0, 1, 1, 4},
                 {'R', 'U', 1, 2, 1, 0, 1, 7},
                 {'R', 'U', 2, 1, 1, 1, 1, 9},
                 {'L', 'U', 0, 1, 1, 1, 0, 12}}) {
    auto report_of = [&](auto& routine) {
      return reported([&] { routine(c.side, c.uplo, c.m, c.n, 0, &x, c.lda, &x, c.ldb, 0, &x, c.ldc); });
    };
    EXPECT_EQ(report_of(entry::symm<T>), illegal<T>("SYMM", c.position));
    if constexpr (is_complex<T>) {
      EXPECT_EQ(report_of(entry::hemm<T>), illegal<T>("HEMM", c.position));
    }
  }
  EXPECT_EQ(x, T(7));
}

}  // namespace
}  // namespace vorn::test
