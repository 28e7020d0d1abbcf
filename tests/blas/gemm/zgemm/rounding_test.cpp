// Every kernel and path of ZGEMM against a scalar model of its order of operations.

#include <array>

#include "blas/gemm/tuning.h"
#include "blas/gemm/zgemm/panel_kernel.h"
#include "frame/isa.h"
#include "problem.h"

namespace vorn::test {
namespace {

using namespace blas::zgemm;

const Z some_alpha{0.7, -1.3}, some_beta{-0.6, 0.9};

/// Calls `expect(shape, beta, turn)` for each depth from 1 to 4, size and kind of beta, with the pairs of
/// operations in turn.
void for_each_short_depth(std::initializer_list<std::pair<Index, Index>> sizes, const auto& expect) {
  int turn = 0;
  for (Index k = 1; k <= 4; ++k)
    for (auto [m, n] : sizes)
      for (Z beta : {some_beta, Z(1), Z(0)}) {
        ++turn;
        expect(Shape{m, n, k, every_op[turn % 3], every_op[turn / 3 % 3]}, beta, turn);
      }
}

// The medium path

/// P = Σ a·Re b and Q = Σ a·Im b of one element.
struct Sums {
  Z p, q;
  friend Sums operator+(Sums x, Sums y) { return {x.p + y.p, x.q + y.q}; }
};

class MediumModel {
 public:
  explicit MediumModel(const Problem& problem) : p_(problem) {
    panels_ = cut(p_.shape.n, units_.n, true);
    slices_ = cut(p_.shape.k, units_.k, row_.balanced);
  }

  Z operator()(Index i, Index j) const {
    bool single = std::ranges::any_of(panels_, [&](Range r) { return r.size() % 2 == 1 && j == r.end - 1; });
    Z c = p_.old(i, j);
    if (p_.shape.k <= 2 * units_.k) {
      for (Range s : slices_) c = combine(sums(i, j, s, single), s.first == 0 ? p_.beta : 1, c, single);
      return c;
    }
    Sums kept = sums(i, j, slices_.front(), single);
    for (Range s : std::span(slices_).subspan(1, slices_.size() - 2))
      kept = single ? sums(i, j, s, true) + kept : accumulate(i, j, s, kept);
    return combine(sums(i, j, slices_.back(), single) + kept, p_.beta, c, single);
  }

 private:
  static std::vector<Range> cut(Index n, Index unit, bool balance) {
    std::vector<Range> pieces;
    for (Index first = 0; first < n; first = pieces.back().end) {
      Index left = n - first;
      pieces.push_back(
          {first, first + (balance && left > unit && left < 2 * unit ? left / 2 : min(left, unit))});
    }
    return pieces;
  }

  double mul_add(double x, double y, double z) const { return fused_ ? std::fma(x, y, z) : x * y + z; }

  Sums step(Sums s, Index i, Index j, Index k) const {
    Z a = p_.alpha == 1.0 ? p_.a()(i, k) : p_.alpha * p_.a()(i, k), b = p_.b()(k, j);
    return {{mul_add(a.re, b.re, s.p.re), mul_add(a.im, b.re, s.p.im)},
            {mul_add(a.re, b.im, s.q.re), mul_add(a.im, b.im, s.q.im)}};
  }

  Sums sums(Index i, Index j, Range slice, bool single) const {
    Sums sets[2] = {};
    for (Index k = slice.first; k < slice.end; ++k) {
      Sums& set = sets[single ? (k - slice.first) % 2 : 0];
      set = step(set, i, j, k);
    }
    return sets[1] + sets[0];
  }

  bool in_even_block(Index i) const {
    Index m = p_.shape.m;
    return m % 2 == 0 || i < m / units_.m * units_.m;
  }

  Sums accumulate(Index i, Index j, Range slice, Sums kept) const {
    Index phase = upper_ && in_even_block(i) ? (slice.size() - 1) % 8 : 0;
    Range panel = *std::ranges::find_if(panels_, [&](Range r) { return r.contains(j); });
    bool early_p = phase >= 3, early_q = !fused_ && phase >= 5 && (j - panel.first) % 2 == 0;
    Sums before = sums(i, j, {slice.first, slice.end - 1}, false);
    Sums early = step(before + kept, i, j, slice.end - 1), late = step(before, i, j, slice.end - 1) + kept;
    return {early_p ? early.p : late.p, early_q ? early.q : late.q};
  }

  Z combine(Sums s, Z beta, Z c, bool single) const {
    Z w{mul_add(c.re, beta.re, -(c.im * beta.im)), mul_add(c.im, beta.re, c.re * beta.im)};
    Z iq{-s.q.im, s.q.re};
    return row_.rounding == MediumRounding::lower_classes && !single ? (s.p + iq) + w : (s.p + w) + iq;
  }

  const Problem& p_;
  const MediumClass& row_ = blas::row_of(medium_classes, processor().processor_class);
  bool upper_ = row_.rounding == MediumRounding::upper_classes, fused_ = upper_ && has_fma();
  // The blocks of rows, panels and slices are the table's; the model follows how the kernel sums across them.
  blas::Extent units_ = medium_blocks(row_.processor_class, p_.shape.m, p_.shape.n).units;
  std::vector<Range> panels_, slices_;
};

void expect_medium_model(Shape shape, Z alpha = some_alpha, Z beta = some_beta) {
  Problem problem(shape, Numbers::fractions, alpha, beta);
  EXPECT_TRUE(same_bits(problem.computed(), Dense<Z>(shape.m, shape.n, MediumModel(problem)))) << shape;
}

// With beta zero C holds NaN, which no element may take.
TEST(ZgemmMediumKernel, UpdatesCDirectlyInEveryTileShape) {
  on_each_processor(every_class, [] {
    for (Index m = 4; m <= 15; ++m)
      for (Z beta : {some_beta, Z(0)})
        expect_medium_model({m, 65 + m % 2, m - 3, every_op[m % 3], every_op[m / 3 % 3]}, some_alpha, beta);
    // Bands of two rows by a packed B, a few steps and more.
    for (Index k : {9, 13}) expect_medium_model({6, 67, k, Op::none, Op::adjoint});
    // Three rows beyond the tiles by a B as it lies: together, and over enough steps as a band of two and a
    // row.
    for (Z beta : {some_beta, Z(0), Z(1)})
      for (Index k : {5, 15, 16, 23}) {
        expect_medium_model({7, 69, k, Op::none, Op::none}, some_alpha, beta);
        expect_medium_model({11, 66, k, Op::transpose, Op::none}, 1, beta);
      }
    expect_medium_model({5, 131, 250}, 1, 0);
  });
}

// A depth of at most four updates C where it lies: across odd and even blocks of rows and columns, every
// pair of operations, and each kind of beta.
TEST(ZgemmMediumKernel, UpdatesCWhereItLiesAtAShortDepth) {
  on_each_processor(every_class, [] {
    for_each_short_depth({{4, 65}, {7, 69}, {8, 137}, {301, 70}},
                         [](Shape shape, Z beta, int) { expect_medium_model(shape, some_alpha, beta); });
    expect_medium_model({9, 66, 2, Op::adjoint, Op::adjoint}, 1, some_beta);
  });
}

// Columns of C 4 KB or 8 KB apart, all in one set of the first-level cache, go one at a time, each with the
// sums that it takes beside another; and beside many columns, the bands of 5 to 9 rows a chunk of columns at
// a time, the odd last column in the last chunk.
TEST(ZgemmMediumKernel, UpdatesColumnsInOneSetOfTheCacheAsElsewhere) {
  on_each_processor(every_class, [] {
    auto expect = [](Shape shape, Z beta, int turn) {
      Problem p(shape, Numbers::fractions, some_alpha, beta);
      const Dense<Z> expected(shape.m, shape.n, MediumModel(p));
      const Index ld = turn % 2 == 0 ? 256 : 512;
      Dense<Z> c = spaced(p.c, ld);
      blas::zgemm::driver(p.into(c), {});
      EXPECT_TRUE(same_bits(c, expected)) << shape << " LDC " << ld;
    };
    for_each_short_depth({{4, 70}, {5, 67}}, expect);
    int turn = 0;
    for (Index m : {5, 6, 7, 9})
      for (Index k : {5, 9, 16})
        for (Z beta : {some_beta, Z(1), Z(0)}) {
          ++turn;
          expect({m, 97 + 2 * (turn % 2), k, every_op[turn / 3 % 3], every_op[turn % 3]}, beta, turn);
        }
  });
}

// Five or seven rows below the bands of a tile's height, six beside C's columns in one set, and nine rows
// whole walk the columns once over a short depth by a B as it lies: alone and below one or two bands, with an
// odd last column, chunks of columns beside one set, every kind of beta, and the depth beyond which they do
// not.
TEST(ZgemmMediumKernel, WalksTheLastRowsAcrossTheColumnsOnce) {
  on_each_processor(every_class, [] {
    int turn = 0;
    for (Index m : {5, 6, 7, 9, 10, 11, 13})
      for (Index k : {1, 6, 15, 16})
        for (Z beta : {some_beta, Z(1), Z(0)}) {
          ++turn;
          const Shape shape{m, 97 + turn % 2, k, every_op[turn % 3], Op::none};
          Problem p(shape, Numbers::fractions, turn % 2 == 0 ? some_alpha : Z(1), beta);
          const Dense<Z> expected(shape.m, shape.n, MediumModel(p));
          for (Index ld : {m, Index{256}}) {
            Dense<Z> c = spaced(p.c, ld);
            blas::zgemm::driver(p.into(c), {});
            EXPECT_TRUE(same_bits(c, expected)) << shape << " LDC " << ld;
          }
        }
  });
}

TEST(ZgemmMediumKernel, CarriesSumsThroughTheTileBuffer) {
  on_each_processor(every_class, [] {
    for (Index m : {10, 11, 15}) expect_medium_model({m, 65, 523});
  });
}

TEST(ZgemmMediumKernel, TakesTheOldSumEarlyAtSomeDepths) {
  on_each_processor(every_class, [] {
    Index slice = blas::row_of(medium_classes, processor().processor_class).blocks.units.k;
    for (Index middle = 96; middle < 104; ++middle)
      expect_medium_model({4 + middle % 3, 65, slice + 2 * middle});
  });
}

// Not among the tests that run under valgrind, whose fused operations lose the sign of a zero.
TEST(ZgemmMedium, KeepsTheSignOfAZeroOnlyInPairedColumns) {
  on_each_processor(every_class, [] {
    Dense<Z> a(4, 1, [](Index, Index) { return Z(-0.0, 0); }), b(1, 65, [](Index, Index) { return Z(1, 1); });
    Dense<Z> c(4, 65, [](Index, Index) { return Z(-0.0, 0); });
    driver({1, a, b, 1, c}, {});
    EXPECT_TRUE(std::signbit(c(0, 0).re));
    EXPECT_FALSE(std::signbit(c(0, 64).re));
  });
}

// On either side of the width from which a class takes wider panels.
TEST(ZgemmMedium, WidensItsPanelsForAWideC) {
  on_each_processor(processor_classes, [] {
    using blas::zgemm::MediumClass;
    const Index wide = MediumClass::wide *
                       blas::row_of(blas::zgemm::medium_classes, processor().processor_class).blocks.units.n;
    for (Index n : {wide - 1, wide + 1}) expect_medium_model({4, n, 3});
  });
}

TEST(ZgemmMedium, ChangesNoBitByComputingInBands) {
  ScopedProcessor upper(processors({2}).back());
  expect_medium_model({655, 65, 368});
}

TEST(ZgemmMedium, CutsTheDepthSoonerToReduceMemory) {
  ScopedProcessor class1(processors({1}).back());
  Problem problem({6, 66, 801}, Numbers::fractions, some_alpha, some_beta);
  Dense<Z> in_two = problem.c;
  for (Range depth : {Range{0, 408}, Range{408, 801}}) driver(problem.into(in_two).slice(depth), {});
  EXPECT_FALSE(same_bits(problem.computed(), in_two));
  ScopedVariable reduce("VORN_REDUCE_MEM", "0");
  EXPECT_TRUE(same_bits(problem.computed(), in_two));
}

// The narrow path

Z panel_sum(Z sum, Operand<Z> a, auto b, Index i, Index j, bool gathering) {
  for (Index k = 0; k < a.cols(); ++k) {
    Z x = a(i, k), y = b(k, j);
    sum.re = (sum.re + x.re * y.re) - x.im * y.im;
    sum.im = gathering ? (sum.im + x.re * y.im) + x.im * y.re : (sum.im + x.im * y.re) + x.re * y.im;
  }
  return sum;
}

/// The classes whose rows take the narrow path.
std::vector<Index> narrow_classes() {
  std::vector<Index> classes;
  for (const MediumClass& row : medium_classes)
    if (row.narrow_step > 0) classes.push_back(row.processor_class);
  return classes;
}

/// The first column of each chunk gathers. B wider than the class's step goes in the fewest chunks of at
/// most that many columns: whole steps where the step divides it, else all but the last one column wider
/// than an even share. With `nonfinite`, of every three columns of B one holds a NaN and one an infinity in
/// each part, which becomes NaN in one part of an element and stays infinite in the other, as the signs of A
/// fall. Where `lda` is given, A's columns lie that far apart.
void expect_narrow_model(Shape shape, Z alpha, Z beta, bool nonfinite = false, Index lda = 0) {
  Problem p(shape, Numbers::fractions, alpha, beta);
  if (lda > 0) p.stored_a = spaced(p.stored_a, lda);
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (Index j = 0; nonfinite && j < shape.n; ++j) {
    Index k = (5 * j + 1) % shape.k;
    Z& b = shape.op_b == Op::none ? p.stored_b(k, j) : p.stored_b(j, k);
    if (j % 3 == 0) b.re = nan<double>;
    if (j % 3 == 1) b = {-inf, inf};
  }
  Dense<Z> b(shape.k, shape.n,
             [&](Index k, Index j) { return alpha == 1.0 ? p.b()(k, j) : alpha * p.b()(k, j); });
  Dense<Z> expected(shape.m, shape.n, [&](Index i, Index j) {
    Index n = shape.n, step = blas::row_of(medium_classes, processor().processor_class).narrow_step;
    Index width = n <= step ? n : n % step == 0 ? step : n / ceil_div(n, step) + 1;
    bool gathering = j % width == 0;
    return panel_sum(p.old(i, j) * beta, p.a(), Matrix<Z>(b), i, j, gathering);
  });
  EXPECT_TRUE(same_bits(p.computed(), expected)) << shape;
}

TEST(ZgemmPanelKernel, FollowsItsOrderAtEveryHeightAndDepth) {
  const std::vector<Index> classes = narrow_classes();
  on_each_processor(classes, [] {
    for (Op op : every_op)
      for (Index k = 1; k <= 33; ++k)
        expect_narrow_model({3 + k, 4 + k % 2, k, op, every_op[k % 3]}, k % 2 ? 1 : some_alpha, some_beta);
    expect_narrow_model({17, 40, 191}, some_alpha, 0);
    expect_narrow_model({17, blas::zgemm::widest_narrow, 192, Op::adjoint}, 1, 1);
    // Full panels at 256 bits take two columns a step, with NaN in B as without.
    for (Op op : every_op)
      expect_narrow_model({29, 13, 70, Op::none, op}, op == Op::none ? 1 : some_alpha, some_beta, true);
  });
}

// Where C holds the sums, each panel height takes its columns in blocks of its width from the one that
// gathers, the last few in smaller blocks, through more of the depth than one pass holds; with B in place and
// packed, NaN and infinities in B.
TEST(ZgemmPanelKernel, TakesEachHeightAndWidthOfColumnsOnC) {
  const std::vector<Index> classes = narrow_classes();
  on_each_processor(classes, [] {
    int turn = 0;
    for (Index m : {4, 5, 6, 7, 8, 12, 16, 17, 20})
      for (Index n : {7, 13, 64}) {
        ++turn;
        Op op_a = every_op[turn % 3], op_b = every_op[turn / 3 % 3];
        expect_narrow_model({m, n, 2 * panel_depth_in_c + 3, op_a, op_b}, turn % 2 ? 1 : some_alpha,
                            turn % 4 ? some_beta : Z(0), turn % 3 == 0);
      }
    // Panels of four to six rows beside fewer columns than a block takes, and beside every count left
    // after the blocks; a fifth row beside each count of pairs of columns, one left over or none.
    for (Index m : {4, 5, 6, 13, 17})
      for (Index n : {4, 5, 6, 9, 10, 11, 12, 26, 45}) {
        ++turn;
        Op op_a = every_op[turn % 3], op_b = every_op[turn / 3 % 3];
        expect_narrow_model({m, n, 40 + turn % 5, op_a, op_b}, turn % 2 ? 1 : some_alpha,
                            turn % 4 ? some_beta : Z(turn % 8 == 0 ? 0 : 1), turn % 3 == 0);
      }
  });
}

// A block of fewer rows than a panel, which the blocks of a tall share can leave last, adds each term to C in
// turn after beta·C, with B transposed as it lies and packed by alpha.
TEST(ZgemmPanelKernel, AddsTheRowsThatNoPanelTakes) {
  const std::vector<Index> classes = narrow_classes();
  on_each_processor(classes, [] {
    for (Z alpha : {Z(1), some_alpha}) {
      Problem p({2, 64, 33, Op::none, Op::transpose}, Numbers::fractions, alpha, some_beta);
      Dense<Z> out = p.c;
      blas::zgemm::Product block = p.into(out);
      large_front(packing_plan_of(engine(), block), block, {});
      Dense<Z> expected(2, 64, [&](Index i, Index j) {
        Z sum = p.old(i, j) * some_beta;
        for (Index k = 0; k < 33; ++k)
          sum += p.a()(i, k) * (alpha == 1.0 ? p.b()(k, j) : alpha * p.b()(k, j));
        return sum;
      });
      EXPECT_TRUE(same_bits(out, expected)) << "alpha " << alpha.re;
    }
  });
}

// A depth of at most four updates C where it lies, beta·C included: in one chunk of columns or several, at
// odd and even heights, with every pair of operations, each kind of beta, and infinities and NaN in B. A
// transposed A is read in place or turned first, over more rows than one turn takes too, and where its rows
// lie 4 KB apart beside a few columns.
TEST(ZgemmPanelKernel, UpdatesCWhereItLiesAtAShortDepth) {
  const std::vector<Index> classes = narrow_classes();
  on_each_processor(classes, [] {
    for_each_short_depth({{4, 4}, {7, 33}, {13, 64}, {64, 61}, {201, 9}}, [](Shape shape, Z beta, int turn) {
      expect_narrow_model(shape, turn % 2 ? 1 : some_alpha, beta, turn % 4 == 0);
    });
    for (Op op_a : {Op::transpose, Op::adjoint})
      for (Index k = 1; k <= 4; ++k)
        expect_narrow_model({19, 5, k, op_a, every_op[k % 3]}, 1, some_beta, k == 2, 256);
  });
}

// Small blocks of fewer rows than one panel takes, or of more, and tall ones over a short depth beside a few
// columns, and nine rows beside any count of the narrow path's columns over a short depth, go on C where
// they lie, beta·C included: at odd and even heights, an odd last row beside two and
// one to three last columns, and across pairs of columns past those that gather, with a transposed A over two
// chunks of the depth beside few columns or many, alpha·B of one chunk of the depth scaled for several chunks
// of columns, each pair of operations, each kind of beta (zero on a C of NaN), both kinds of alpha, and
// infinities and NaN in B. Past the bound of their multiply-adds, blocks of one or two rows over a multiple
// of four beside a few columns over a short depth go there too where C is read, and on the panels with beta
// zero or a conjugated B.
TEST(ZgemmPanelKernel, UpdatesSmallBlocksWhereTheyLie) {
  const std::vector<Index> classes = narrow_classes();
  on_each_processor(classes, [] {
    int turn = 0;
    const Shape shapes[] = {{5, 5, 5},    {15, 7, 7},   {6, 6, 6},    {5, 7, 9},   {4, 7, 40},
                            {4, 12, 35},  {16, 16, 16}, {18, 33, 47}, {5, 10, 6},  {13, 8, 5},
                            {4, 40, 9},   {9, 10, 6},   {43, 8, 8},   {127, 6, 6}, {100, 16, 8},
                            {25, 13, 13}, {62, 16, 16}, {37, 7, 16},  {9, 60, 9},  {9, 64, 16}};
    for (Shape shape : shapes)
      for (Op op_a : every_op)
        for (Op op_b : every_op)
          for (Z beta : {Z(0), Z(1), some_beta}) {
            ++turn;
            expect_narrow_model({shape.m, shape.n, shape.k, op_a, op_b}, turn % 2 ? 1 : some_alpha, beta,
                                turn % 3 == 0);
          }
  });
}

// With beta one, blocks of a few rows over a few steps by an A and a B as they lie form alpha·B a block of
// columns at a time as they reach it: each element as alpha·B packed before, at every width of the first
// and the last block, in one chunk of columns and several, with NaN and infinities in B.
TEST(ZgemmPanelKernel, ScalesBABlockOfColumnsAtATime) {
  const std::vector<Index> classes = narrow_classes();
  on_each_processor(classes, [] {
    for (Index m : {5, 6})
      for (Index n : {5, 6, 7, 9, 10, 37, 64})
        for (Index k : {5, 6, 8}) expect_narrow_model({m, n, k}, some_alpha, 1, n % 2 == 1);
  });
}

/// Runs the kernel in its gathering mode and then on the panel that this left, saving B each time.
void expect_prepacked_modes(Index rows, Index in_ld, Index out_ld, Index step_ld) {
  constexpr Index cols = 3, depth = 5;
  Problem p({rows, cols, depth}, Numbers::fractions, 1, 1);
  Dense<Z> in(rows, cols, in_ld - rows), out(rows, cols, out_ld - rows), saved(depth, cols),
      saved_again = saved;
  std::vector<SplitStep> panel(depth);
  with_unfused_isa([&]<class Isa>(Isa) {
    gather_and_multiply<Isa>({p.stored_b, p.c, out, saved}, p.a(), panel.data());
  });

  Guarded<Z> spaced(depth * step_ld, nan<Z>, sizeof(double));
  for (Index k = 0; k < depth; ++k) std::memcpy(as_reals(&spaced[k * step_ld]), &panel[k], sizeof(SplitStep));
  if (in_ld == 12) copy<Z>(p.c, in);
  Dense<Z> expected(rows, cols, [&](Index i, Index j) {
    Z sum = panel_sum(in_ld == 12 ? in(i, j) : 0, p.a(), p.b(), i, j, false);
    return out_ld == 12 ? sum : sum + out(i, j);
  });
  with_unfused_isa([&]<class Isa>(Isa) {
    multiply_packed<Isa>({p.stored_b, in, out, saved_again}, reinterpret_cast<SplitStep*>(spaced.data()),
                         step_ld);
  });
  EXPECT_TRUE(same_bits(out, expected)) << rows << " rows, " << in_ld << " into " << out_ld;
  EXPECT_TRUE(same_bits(saved, p.stored_b));
  EXPECT_TRUE(same_bits(saved_again, p.stored_b));
}

TEST(ZgemmPanelKernel, ReadsAPackedPanelAndSavesB) {
  on_each_processor(every_class, [] {
    for (Index rows : {4, 5, 6, 7, 8, 12})
      for (Index in_ld : {12, 13})
        for (Index out_ld : {12, 14}) expect_prepacked_modes(rows, in_ld, out_ld, in_ld + 2 * (out_ld - 12));
  });
}

// The small path

// Rows in pairs sum their terms in order, in blocks of one to four pairs beside one to four columns, at every
// depth; an odd last row sums in two halves unless it conjugates, beside one to eight columns at a time. Each
// part of alpha·S and beta·C is two rounded products and their sum, and a beta of zero reads no C (NaN
// there). A single pair of rows takes its steps of A as formed once for all the columns up to a depth of
// 128, and past it as the pairs of more rows do. Beside enough columns, C's columns lie 2 KB and 4 KB apart
// too, where C is walked once, a few columns at a time, with any count of columns left over, or over a
// longer depth across all the columns, the pair's steps formed once and the odd row's signs taken once a
// step, its pairs of a transposed B loaded whole or in pieces. C is walked once a column at a time by a
// single row over up to 4 steps and by a pair over 3 and 4, two columns at a time by a single row and three
// rows over 5 to 8 steps, and four at a time beside two sets by three rows over 5 steps and a single row
// over 6; with beta zero too by a single row, and beside fewer columns by a single row over 1 to 4 steps,
// two at a time by a pair over 5 and 6 steps and three rows over 5 to 7, and beside two sets by a single
// row two or four at a time over 1 to 4; where its stores drain every few columns, with a stretch left
// over. Three rows beside one set over 4 to 10 steps, and 11 beside many columns, or beside two sets over
// 2 to 7, form their rows of A once for the walk and sum all three rows of four columns at a time (two over
// 4 steps beside many columns of one set) in one sweep, then two and one, beside counts of columns that leave
// each; and a pair over one step beside 20 to 24 columns of one set a column at a time.
TEST(ZgemmSmall, SumsTheOddRowInTwoHalvesUnlessItConjugates) {
  on_each_processor(every_class, [] {
    int turn = 0;
    for (Shape s :
         {Shape{3, 27, 3}, {2, 30, 2},  {1, 51, 4}, {3, 26, 1}, {3, 9, 5},    {8, 3, 11},  {5, 2, 3},
          {2, 7, 6},       {19, 3, 4},  {17, 2, 1}, {1, 4, 2},  {9, 1, 2},    {3, 14, 3},  {1, 13, 2},
          {6, 3, 1},       {3, 5, 2},   {1, 6, 7},  {3, 5, 9},  {2, 11, 128}, {3, 6, 129}, {3, 27, 12},
          {1, 26, 9},      {2, 26, 3},  {2, 49, 4}, {3, 49, 7}, {3, 50, 1},   {3, 26, 5},  {1, 49, 3},
          {1, 97, 6},      {1, 60, 1},  {1, 40, 2}, {1, 33, 4}, {1, 70, 4},   {1, 75, 5},  {1, 100, 8},
          {2, 50, 5},      {2, 30, 6},  {2, 55, 1}, {3, 40, 6}, {3, 52, 2},   {3, 50, 8},  {3, 28, 4},
          {3, 40, 8},      {3, 27, 10}, {3, 61, 9}, {2, 22, 1}, {2, 20, 1},   {3, 100, 6}})
      for (Op op_a : {Op::transpose, Op::adjoint})
        for (Op op_b : every_op) {
          const Z beta = ++turn % 3 == 0 ? Z(0) : some_beta;
          Problem p({s.m, s.n, s.k, op_a, op_b}, Numbers::fractions, some_alpha, beta);
          ASSERT_TRUE(is_small(p.into(p.c))) << p.shape;
          Dense<Z> expected(s.m, s.n, [&](Index i, Index j) {
            auto t = [&](Index k) { return p.a()(i, k) * p.b()(k, j); };
            bool halves = s.m % 2 == 1 && i == s.m - 1 && op_a != Op::adjoint && op_b != Op::adjoint;
            Z sum = 0, even = 0, odd = 0;
            Index paired = halves ? round_down(s.k, 2) : 0;
            for (Index k = 0; k < paired; k += 2) even += t(k), odd += t(k + 1);
            if (halves) sum = even + odd;
            for (Index k = paired; k < s.k; ++k) sum += t(k);
            return beta == 0.0 ? p.alpha * sum : p.beta * p.c(i, j) + p.alpha * sum;
          });
          EXPECT_TRUE(same_bits(p.computed(), expected)) << p.shape << " beta " << beta.re;
          if (s.n < 20) continue;
          for (Index ld : {128, 256}) {
            Dense<Z> c = spaced(p.c, ld);
            blas::zgemm::driver(p.into(c), {});
            EXPECT_TRUE(same_bits(c, expected)) << p.shape << " beta " << beta.re << " LDC " << ld;
          }
        }
  });
}

/// C = beta·C, and then alpha·b(k, j)·a(i, k) added for each k in turn but where b(k, j) is zero.
Dense<Z> column_multiples(const Problem& p) {
  return {p.shape.m, p.shape.n, [&](Index i, Index j) {
            Z sum = p.beta == 0.0 ? Z(0) : p.beta == 1.0 ? p.c(i, j) : p.beta * p.c(i, j);
            for (Index step = 0; step < p.shape.k; ++step)
              if (!(p.b()(step, j) == 0.0)) sum += p.alpha * p.b()(step, j) * p.a()(i, step);
            return sum;
          }};
}

// Columns of A shorter than a kernel's and longer ones add their multiples in turn, and skip those of the
// zeros of B, even where A is infinite, at each width of register, but not those of a B with one part zero.
// The path serves a C of more columns too, as a share of few columns joined to others, and a depth longer
// than the factors that it forms at once, with a zero deep in a block of steps and none in the last. Two
// rows of a B as it lies go as longer columns do over a long depth, eight columns at a time and the rest in
// one group or two; beside groups of four columns, two and three rows form the factors of each block of
// steps first, over an odd depth too, where an element whose parts sum to zero is not a zero. Each kind of
// beta scales a column of either parity of length, or of more elements than registers hold together; a beta
// of zero reads no C (NaN there), and one of one leaves C as it is. One to three rows of an A whose steps
// lie 4 KB apart, beside many columns, go on a copy of A.
TEST(ZgemmSmall, UpdatesColumnsAndSkipsTheZerosOfB) {
  on_each_processor(every_class, [] {
    int turn = 0;
    // Seven columns of one to three rows, or three or six of more rows, which the path takes too; two rows
    // beside eight columns and six, or seven and four, over a long depth with each kind of beta; two and
    // three rows beside groups of four columns.
    for (auto [m, n, k] : {std::array<Index, 3>{1, 7, 3},
                           {2, 7, 3},
                           {3, 7, 3},
                           {7, 3, 3},
                           {4, 3, 3},
                           {13, 6, 70},
                           {29, 3, 3},
                           {2, 14, 45},
                           {2, 11, 40},
                           {2, 11, 41},
                           {3, 10, 70},
                           {2, 16, 41},
                           {3, 8, 9},
                           {1, 25, 13},
                           {2, 40, 24},
                           {3, 33, 20}})
      for (Op op_b : every_op) {
        const Z beta = std::array{some_beta, Z(1), Z(0)}[(turn++ + k) % 3];
        Problem p({m, n, k, Op::none, op_b}, Numbers::fractions, some_alpha, beta);
        if (n > 24) p.stored_a = spaced(p.stored_a, 256);
        // Element (step, j) of op(B).
        auto b = [&](Index step, Index j) -> Z& {
          return op_b == Op::none ? p.stored_b(step, j) : p.stored_b(j, step);
        };
        // Zeros in one column of each of two registers side by side, and in a last column alone; elements of
        // one zero part beside them are not zeros.
        b(1, 1) = b(2, n - 1) = 0;
        b(1, 0) = Z(0, 0.75), b(0, n - 1) = Z(-0.5, 0);
        if (n > 3) b(0, 3) = 0, b(0, 2) = Z(0, -0.25);
        if (k > 3) b(k - 8, n - 2) = 0, p.stored_a(m - 1, k - 8) = INFINITY;
        // Elements whose parts sum to zero are not zeros either, in a group of columns and in the last ones.
        if (k > 8) b(k / 2, 0) = Z(0.5, -0.5), b(k / 2 + 1, n - 1) = b(k / 2 + 1, n - 2) = Z(-0.25, 0.25);
        p.stored_a(min(m - 1, Index{4}), 1) = INFINITY;
        p.stored_a(0, 0) = -INFINITY;
        p.stored_a(m - 1, 2) = INFINITY;
        // An infinity that a beta of one must leave as it is: multiplied by one it would give NaN.
        if (beta == 1.0) p.c(m - 1, n - 1) = Z(INFINITY, -0.5);
        const Dense<Z> expected = column_multiples(p);
        Dense<Z> c = p.c;
        blas::zgemm::small(p.into(c));
        EXPECT_TRUE(same_bits(c, expected)) << m << " rows, " << p.shape << " beta " << beta.re;
        if (m < 4 || n < 4) {
          EXPECT_TRUE(same_bits(p.computed(), expected)) << m << " rows, " << p.shape << " beta " << beta.re;
        }
      }
  });
}

// A single column of four rows or more over a depth long enough goes in registers, and sums as one
// streamed: rows in pairs of any count and an odd last row, a zero of B skipped, one with a part of zero not,
// an infinite A, across the blocks of steps whose factors the path forms at once.
TEST(ZgemmSmall, SumsASingleColumnAsStreamed) {
  on_each_processor(every_class, [] {
    int turn = 0;
    for (auto [m, k] : {std::pair<Index, Index>{4, 32}, {5, 41}, {7, 70}, {13, 21}, {64, 8}})
      for (Op op_b : every_op) {
        const Z beta = std::array{some_beta, Z(1), Z(0)}[turn++ % 3];
        Problem p({m, 1, k, Op::none, op_b}, Numbers::fractions, some_alpha, beta);
        p.stored_b(op_b == Op::none ? 1 : 0, op_b == Op::none ? 0 : 1) = 0;
        p.stored_b(op_b == Op::none ? 2 : 0, op_b == Op::none ? 0 : 2) = Z(0, -0.25);
        p.stored_a(m - 1, 1) = INFINITY;
        const Dense<Z> expected = column_multiples(p);
        Dense<Z> c = p.c;
        blas::zgemm::small(p.into(c));
        EXPECT_TRUE(same_bits(c, expected)) << p.shape << " beta " << beta.re;
      }
  });
}

// Where the columns of C lie 2 KB, 4 KB or 8 KB apart, columns of fewer than four rows go a few at a time
// over a short depth, one at a time over a shorter one or beside many columns, with any count of columns left
// over, and beside many columns in stretches whose stores drain, two registers at a time a step or two
// deeper too, and sum as elsewhere.
TEST(ZgemmSmall, SumsColumnsInTheirOrderWhereCCrowdsTheCache) {
  on_each_processor(every_class, [] {
    int turn = 0;
    for (Shape s : {Shape{1, 27, 2},
                    {2, 26, 1},
                    {3, 25, 3},
                    {2, 49, 4},
                    {2, 27, 6},
                    {3, 28, 9},
                    {1, 49, 1},
                    {1, 60, 4},
                    {2, 50, 3},
                    {3, 51, 2},
                    {3, 100, 4},
                    {1, 67, 3},
                    {2, 49, 5},
                    {1, 53, 7},
                    {2, 70, 8},
                    {3, 61, 7}})
      for (Op op_b : every_op) {
        const Z beta = std::array{some_beta, Z(1), Z(0)}[turn++ % 3];
        Problem p({s.m, s.n, s.k, Op::none, op_b}, Numbers::fractions, some_alpha, beta);
        p.stored_b(0, 0) = 0;
        const Dense<Z> expected = column_multiples(p);
        for (Index ld : {128, 256, 512}) {
          Dense<Z> c = spaced(p.c, ld);
          blas::zgemm::driver(p.into(c), {});
          EXPECT_TRUE(same_bits(c, expected)) << p.shape << " beta " << beta.re << " LDC " << ld;
        }
      }
  });
}

}  // namespace
}  // namespace vorn::test
