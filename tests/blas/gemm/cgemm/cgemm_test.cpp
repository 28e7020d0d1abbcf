// CGEMM: exact products through its entry, and every kernel against a scalar model of its rounding.
#include <omp.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/complex_product.h"
#include "frame/isa.h"
#include "frame/threads.h"
#include "support/child.h"
#include "support/process_timers.h"

namespace vorn::test {
namespace {

using C = Complex32;
using Problem = ComplexProduct<C>;

void expect_exact(Shape s, C beta, std::initializer_list<int> threads) {
  const Problem p{s, Numbers::whole, {2, -1}, beta};
  const Dense<C> exact = p.exact();
  on_each_processor(
      {1, 3}, [&] { on_threads(threads, [&] { EXPECT_TRUE(same_values(p.by_entry(), exact)) << s; }); });
}

TEST(Cgemm, IsExactForEveryTransposition) {
  for (Shape s : {Shape{1, 1, 1}, {3, 9, 7}, {64, 64, 32}, {71, 65, 33}, {33, 70, 129}})
    for (Op op_a : every_op)
      for (Op op_b : every_op) expect_exact({s.m, s.n, s.k, op_a, op_b}, op_a == op_b ? 0 : C(-1, 3), {1});
}

TEST(Cgemm, IsExactOnThreads) {
  for (Shape s : {Shape{129, 257, 65, Op::adjoint}, {5, 1025, 70, Op::none, Op::transpose}, {1025, 2, 200}})
    expect_exact(s, {-1, 3}, {1, 3, 8});
}

TEST(Cgemm, IsExactBeyondOneBlock) {
  for (Shape s : {Shape{4097, 4, 17}, {17, 4, 4097, Op::transpose}, {6, 3 * 4096 + 1, 6}, {6, 3 * 4100, 6}})
    expect_exact(s, 0, {1, 3});
}

TEST(Cgemm, IsExactWhenFewerThreadsComeThanItAskedFor) {
  omp_set_dynamic(true);
  expect_exact({70, 300, 70}, 1, {8 * omp_get_num_procs()});
  omp_set_dynamic(false);
}

TEST(Cgemm, OnlyScalesCWhenTheProductHasNoTerms) {
  for (C beta : {C(0), C(1), C(-1, 3)})
    for (Index k : {0, 5}) {
      Problem p{{7, 5, k}, Numbers::whole, k == 0 ? 2.0F : 0.0F, beta};
      Dense<C> expected = p.exact();
      fill<C>(p.stored_a, nan<C>);
      EXPECT_TRUE(same_values(p.by_entry(), expected));
    }
}

TEST(Cgemm, ReportsUnderItsOwnName) {
  C x = 7;
  EXPECT_EQ(reported([&] { f77::gemm('C', 'N', 1, 1, 2, x, &x, 1, &x, 2, x, &x, 1); }),
            illegal<C>("GEMM", 8));
  EXPECT_EQ(x, C(7));
}

// The unfused tiles of one tile of each operand take 128 KB, more than a small thread's stack could spare; a
// depth shorter than a tile needs no tiles of C. A product of order 64 is still too small to repay a team of
// sleeping threads, whatever the policy that the process started with, and its shares run on the calling
// thread.
TEST(Cgemm, ASmallCallForksNothingAndAllocatesOnlyForUnfusedTiles) {
  ScopedThreads threads(8);
  ScopedWaitPolicy sleeping(true);
  on_each_processor({1}, [] {
    Footprint taken = footprint([] { Problem{{32, 32, 32}, Numbers::whole, 1, 1}.by_entry(); });
    EXPECT_EQ(taken.regions, 0);
    EXPECT_EQ(taken.heap_blocks, 0);
    Footprint deeper = footprint([] { Problem{{64, 64, 64}, Numbers::whole, 1, 1}.by_entry(); });
    EXPECT_EQ(deeper.regions, 0);
    if (!has_fma()) {
      EXPECT_EQ(deeper.heap_blocks, 1);
    }
  });
}

// Threads that spin join so soon that a team pays from order 41; below that, and wherever teams sleep, the
// shares are made in turn. Either way the bits are those of the shares.
TEST(Cgemm, TakesATeamOfSpinningThreadsFromOrder41) {
  ScopedThreads threads(8);
  for (Index n : {40, 41, 51}) {
    const Problem p{{n, n, n}, Numbers::fractions, {0.7F, -1.3F}, 2};
    auto made = [&](bool sleep, Index regions) {
      ScopedWaitPolicy policy(sleep);
      std::optional<Dense<C>> c;
      EXPECT_EQ(footprint([&] { c.emplace(p.by_entry()); }).regions, regions)
          << n << (sleep ? " sleeping" : "");
      return *c;
    };
    EXPECT_TRUE(same_bits(made(false, n > 40 ? 1 : 0), made(true, 0))) << n;
  }
}

// The unfused tiles, which the stack cannot hold, then take a reserve that two calls at once take in turn.
TEST(Cgemm, WithoutMemoryEveryBitIsAsWithMemory) {
  for (Shape s : {Shape{300, 200, 150, Op::adjoint}, {70, 65, 300, Op::none, Op::transpose}}) {
    const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, 2};
    on_each_processor({1, 3}, [&] {
      on_threads({1, 3}, [&] {
        const Dense<C> with_memory = p.by_entry();
        ScopedMemoryLimit none;
        std::optional<Dense<C>> other;
        std::thread at_once([&, threads = omp_get_max_threads()] {
          ScopedThreads same(threads);
          other.emplace(p.by_entry());
        });
        EXPECT_TRUE(same_bits(p.by_entry(), with_memory)) << s;
        at_once.join();
        EXPECT_TRUE(same_bits(*other, with_memory)) << s;
      });
    });
  }
}

/// Whether two threads at once, without memory, give `expected` in each of `calls` calls, while the calling
/// thread does `meanwhile` again and again.
bool two_at_once_give(const Problem& p, const Dense<C>& expected, int calls,
                      const std::function<void()>& meanwhile) {
  ScopedMemoryLimit none;
  std::atomic<int> running = 2;
  std::atomic<bool> same = true;
  auto work = [&] {
    for (int call = 0; call < calls; ++call)
      if (!same_bits(p.by_entry(), expected)) same = false;
    --running;
  };
  std::thread first(work), second(work);
  while (running > 0) meanwhile();
  first.join();
  second.join();
  return same;
}

// The reserve is held by a thread of the process, whatever the program does to the process's timers: while a
// third thread deletes every one of them, and in a child that deletes the handle of a timer that it made
// before it forked, which has the number of the first timer made after the fork.
TEST(Cgemm, TwoCallsWithoutMemoryTakeTheReserveInTurnWhateverBecomesOfTheTimers) {
  const Problem p{{200, 200, 200}, Numbers::fractions, {0.7F, -1.3F}, 2};
  on_each_processor({1}, [&] {
    if (has_fma()) return;
    const Dense<C> expected = p.by_entry();
    EXPECT_TRUE(two_at_once_give(p, expected, 10, [] { delete_process_timers(); }));
    int child = in_child(
        [&] {
          sigevent never{};
          never.sigev_notify = SIGEV_NONE;
          timer_t before_the_fork;
          if (timer_create(CLOCK_MONOTONIC, &never, &before_the_fork) != 0) return 2;
          return in_child(
              [&] {
                bool deleted = false;
                auto delete_stale = [&] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  if (!std::exchange(deleted, true)) timer_delete(before_the_fork);
                };
                return two_at_once_give(p, expected, 10, delete_stale) ? 0 : 1;
              },
              std::chrono::seconds(60));
        },
        std::chrono::seconds(90));
    EXPECT_EQ(child, 0);
  });
}

TEST(Cgemm, GivesTheSameBitsWithLessMemory) {
  ScopedThreads threads(3);
  const Problem p{{2048, 7, 1024}, Numbers::fractions, {0.7F, -1.3F}, 2};
  const Dense<C> unlimited = p.by_entry();
  {
    ScopedMemoryLimit none;
    EXPECT_TRUE(same_bits(p.by_entry(), unlimited));
  }
  ScopedMemoryLimit just_the_reduced_block(16'500'000);
  ScopedVariable reduce("VORN_REDUCE_MEM", "1");
  Footprint taken = footprint([&] { EXPECT_TRUE(same_bits(p.by_entry(), unlimited)); });
  EXPECT_EQ(taken.heap_blocks, 1);
}

/// Element (i, j) after one tile of the depth has been added to `c`.
C modelled_step(const Problem& p, Index i, Index j, blas::Extent tile, Range steps, C c) {
  Index u = has_fma() ? 32 : 64;
  bool fused = has_fma() && (tile.m < u) + (tile.n < u) + (tile.k < u) <= 1;
  bool parted = tile.k > 4 && i % u < tile.m / 4 * 4;
  // The sums that C does not join start as their first products: x + -0 is x.
  float sums[2][4] = {{c.re, -0.0F, c.im, -0.0F}, {-0.0F, -0.0F, -0.0F, -0.0F}};
  for (Index k = 0; k < tile.k; ++k) {
    C a = p.alpha * p.a()(i, steps.first + k), b = p.b()(steps.first + k, j);
    const float factors[4][2] = {{a.re, b.re}, {a.im, b.im}, {a.re, b.im}, {a.im, b.re}};
    for (int n = 0; auto [x, y] : factors) {
      float& sum = sums[parted ? k % 2 : 0][n++];
      sum = fused && k > 0 ? std::fma(x, y, sum) : x * y + sum;
    }
  }
  auto [even, odd] = sums;
  return {(even[0] + odd[0]) - (even[1] + odd[1]), (even[2] + even[3]) + (odd[2] + odd[3])};
}

Dense<C> modelled(const Problem& p, Index block_cols = 4096) {
  Index u = has_fma() ? 32 : 64, shares = ompaaz();
  Dense<C> c(p.shape.m, p.shape.n, [&](Index i, Index j) { return p.beta * p.old(i, j); });
  std::vector<Range> strips;
  for (Index share = 0; share < shares; ++share)
    for (Block block : blocks(thread_partition(shares, share, {0, p.shape.n}), block_cols))
      for (Block strip : blocks(block.head, u)) strips.push_back(strip.head);
  for (Range cols : strips)
    for (auto [rows, later_rows] : blocks(p.shape.m, u))
      for (auto [steps, later_steps] : blocks(p.shape.k, u))
        for (Index j = cols.first; j < cols.end; ++j)
          for (Index i = rows.first; i < rows.end; ++i)
            c(i, j) = modelled_step(p, i, j, {rows.size(), cols.size(), steps.size()}, steps, c(i, j));
  // The step that completes an odd depth adds a product of zeros, +0, to the sums it meets, and so to each
  // part. The sums go back to C through a product with one, so an element with an infinite part gets NaN in
  // its other part.
  const float completing = p.shape.k % 2 == 1 ? 0.0F : -0.0F;
  return {c.rows(), c.cols(), [&](Index i, Index j) {
            return C{c(i, j).re + completing, c(i, j).im + completing} * C(1);
          }};
}

/// `p` as its model gives it, as drawn; with a NaN in the last row of op(A) and an infinity in the last
/// column of op(B), at steps inside the depth, which must reach only their own elements; and with beta one, A
/// of -0, B of ones and C of -0 + 0i, whose sums of zeros have the signs that the order of the operations
/// gives, and B of -0 - 0i beside an alpha·op(A) of positive parts, whose sums of re·re keep the sign of
/// B's real part, conjugated or not.
void expect_modelled_with_special_values(Problem p) {
  const Shape s = p.shape;
  EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " alpha " << p.alpha << " beta " << p.beta;
  (s.op_a == Op::none ? p.stored_a(s.m - 1, s.k / 2) : p.stored_a(s.k / 2, s.m - 1)) = {0.5F, nan<float>};
  p.stored_b(s.op_b == Op::none ? s.k - 1 : s.n - 1, s.op_b == Op::none ? s.n - 1 : s.k - 1) = {
      std::numeric_limits<float>::infinity(), 0.25F};
  EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " beta " << p.beta << " with NaN and Inf";
  if (p.beta != C{1}) return;
  fill<C>(p.stored_a, {-0.0F, -0.0F});
  fill<C>(p.stored_b, {1, 1});
  fill<C>(p.c, {-0.0F, 0.0F});
  EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " alpha " << p.alpha << " of zeros";
  const C positive = conj(p.alpha) * C{1, 1};
  fill<C>(p.stored_a, s.op_a == Op::adjoint ? conj(positive) : positive);
  fill<C>(p.stored_b, {-0.0F, -0.0F});
  EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " alpha " << p.alpha << " of zeros in B";
}

TEST(CgemmKernel, RoundsAsItsModelInEveryShapeOfTile) {
  on_each_processor({1, 3}, [] {
    // One tile and a part of one in each direction: the full shape, and all seven short ones. The widths
    // of the short columns, 4, 1 and 7, are cut into blocks of three, two and one in different ways. The
    // last two columns of a fused tile go by six rows and then four; 22 rows end in both, and two scalar
    // rows; scalar rows go two at a time beside four columns or more, and a lone one, or those beside
    // fewer columns, one at a time. A depth of at most four takes every row on the scalar path, several
    // rows at once: 15 rows are eight, four and three. A product within one tile of A runs without a
    // region. Whole tiles of C take a last tile of the depth of half a tile as they take a full one, and
    // so do short last tiles of the depth, odd and even, of 13 steps or more: a block of rows passes its
    // sums to the next one there, which fewer steps do not. Unfused tiles pass them from 17 steps on, odd
    // ones completed.
    Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{u + 7, u + 4, u + 5, Op::adjoint},
                    {u + 2, u + 1, u + 4, Op::none, Op::adjoint},
                    {u, u, 1},
                    {u + 15, u + 3, 2, Op::transpose, Op::adjoint},
                    {u, u, u, Op::adjoint, Op::transpose},
                    {u, u, 6, Op::transpose},
                    {u + 4, u + 7, u + 3},
                    {u + 22, u + 2, u, Op::transpose},
                    {2 * u, u, u + u / 2, Op::adjoint},
                    {2 * u, 2 * u, u + 13, Op::none, Op::transpose},
                    {u + 6, u + 5, 3 * u - 2, Op::transpose},
                    {u, u + 2, 2 * u + 12},
                    {u + 5, u + 3, u + 19, Op::transpose}})
      on_threads({1, 2}, [&] {
        const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, {-0.6F, 0.9F}};
        EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s;
      });
  });
}

// Products of a few terms are read where they lie, and must still round as the tiles do. Five or six rows at
// depth 5 or more are four on the vector path and the rest on the scalar path; at depth 2, all on the scalar
// path.
TEST(CgemmKernel, RoundsAsItsModelWhenReadWhereItLies) {
  on_each_processor({1, 3}, [] {
    for (Shape s : {Shape{2, 2, 2},
                    {1, 1, 1, Op::adjoint, Op::adjoint},
                    {5, 1, 6, Op::transpose, Op::adjoint},
                    {6, 1, 5, Op::adjoint},
                    {13, 1, 2, Op::adjoint},
                    {3, 3, 3, Op::none, Op::transpose}})
      for (C beta : {C{-0.6F, 0.9F}, C{0}})
        on_threads({1, 2}, [&] {
          const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, beta};
          EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " beta " << beta;
        });
  });
}

// A product short of a tile in all three directions reads A and C where they lie, and must round as one
// unfused tile does on every thread count: rows by eights, then fours on the vector path, then one to three
// on the scalar one; columns in pairs and one left over; every transposition and conjugation of either
// operand; a beta of zero, whose C of NaN must not be read, of one and another.
TEST(CgemmKernel, RoundsAsItsModelWithinOneTileInEveryDirection) {
  on_each_processor({1, 3}, [] {
    const Index u = blas::cgemm::tile_size();
    const Op ops[] = {Op::none, Op::transpose, Op::adjoint};
    int turn = 0;
    for (Index m : std::vector<Index>{1, 2, 3, 4, 6, 7, 8, 11, 12, 13, 19, u - 1})
      for (Index n : std::vector<Index>{1, 2, 5, u - 1})
        for (Index k : std::vector<Index>{1, 3, 4, 5, 6, u - 1}) {
          const Shape s{m, n, k, ops[turn % 3], ops[turn / 3 % 3]};
          ++turn;
          for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
            on_threads({1, 3}, [&] {
              const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, beta};
              EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " beta " << beta;
            });
        }
  });
}

// A depth shorter than a tile is multiplied with C where it lies, and must still round as the tiles of the
// shares' strips would: fused only where a tile is full in its rows and its columns, which the shares of
// three threads cut narrower. Rows go eight, then four, then the last one to three at a time: after the
// vector rows of a tile come one to three scalar rows, and at a depth of at most four all rows are scalar.
// A depth of at most four goes down each column where the rows fill their registers: fused in whole tiles,
// unfused in the short tile of rows and the strip of one column. A single step goes so at any count of rows
// from half a register on, the last rows short of a register in the last whole one, in each block of rows of
// A, and so do two to four steps beside fewer columns than a tile, of five to seven rows past the registers
// or of more than three registers.
// One or two rows of C take their B by fours of columns, and leave one to three columns over. A few columns
// of a tile of rows or more go as one tile does, its rows by eights, then fours, then one to three, and so do
// fewer rows than a register beside a tile's columns or more. Three columns of five steps of an A as stored
// go down the columns as deeper ones do, beside few rows and beside more than a tile's room of them.
TEST(CgemmKernel, RoundsAsItsModelAtADepthShorterThanATile) {
  on_each_processor({1, 3}, [] {
    Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{2 * u + 13, u + 5, 7, Op::transpose},
                    {u + 3, 2 * u, 1},
                    {u, u, 4, Op::adjoint, Op::adjoint},
                    {u + 6, 3 * u + 1, u - 1, Op::none, Op::transpose},
                    {15, 9, 2, Op::none, Op::adjoint},
                    {12, 5, 9, Op::adjoint},
                    {2 * u + 8, u + 1, 3, Op::adjoint},
                    {8, u + 2, 2, Op::transpose, Op::transpose},
                    {2, u + 9, 5, Op::adjoint, Op::adjoint},
                    {1, 2 * u + 6, u - 1, Op::none, Op::transpose},
                    {2, 2 * u + 3, 6, Op::transpose},
                    {2 * u + 13, 5, 7, Op::transpose},
                    {u + 3, 1, 9, Op::adjoint, Op::adjoint},
                    {3 * u + 4, 7, u - 1, Op::none, Op::transpose},
                    {u + 6, 2, 3},
                    {u + 7, u + 2, 1, Op::adjoint, Op::transpose},
                    {9, u + 5, 1, Op::transpose, Op::adjoint},
                    {1029, 2, 1, Op::adjoint},
                    {6, u + 3, 1, Op::transpose},
                    {5, 2 * u, 1, Op::none, Op::adjoint},
                    {5, u + 6, 7},
                    {7, 2 * u + 1, u - 1, Op::adjoint, Op::transpose},
                    {2 * u + 13, 3, 2, Op::transpose},
                    {u + 20, 7, 4, Op::none, Op::adjoint},
                    {4 * u - 5, 3, 5, Op::none, Op::transpose},
                    {13, 3, 5, Op::none, Op::adjoint},
                    {21, u - 1, 3, Op::adjoint, Op::transpose}})
      for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
        on_threads({1, 3}, [&] {
          const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, beta};
          EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " beta " << beta;
        });
  });
}

// A depth of a few tiles is multiplied with C where it lies too, if some tile of C is short, and each tile of
// the depth must round as its own: fused if no more than one of its rows, its columns and its steps is short,
// which the last tile of the depth may be and the others are not. A last tile of at most four steps takes
// every row on the scalar path, from the element that the tiles before it leave on the vector path: after
// rows by eights of three columns, by fours with a step's two parts in the halves of a register, and one to
// three rows; fused in a tile full in its rows and its columns.
TEST(CgemmKernel, RoundsAsItsModelOverSeveralTilesOfTheDepthWhereCLies) {
  on_each_processor({1, 3}, [] {
    Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{u + 5, 7, 2 * u, Op::transpose},
                    {9, u + 3, u + 6, Op::none, Op::adjoint},
                    {2 * u + 13, u, u + 9, Op::adjoint},
                    {u, 2 * u + 1, 2 * u, Op::none, Op::transpose},
                    {6, 3, 3 * u + 7},
                    {2, u + 7, u + 6, Op::transpose, Op::adjoint},
                    {1, 13, 2 * u - 1},
                    {u + 13, 7, u + 3, Op::transpose},
                    {u + 10, u, u + 4, Op::adjoint},
                    {19, 12, u + 2, Op::transpose, Op::adjoint},
                    {6, 5, u + 3, Op::transpose},
                    {12, u + 3, u + 1, Op::none, Op::transpose}})
      for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
        on_threads({1, 3}, [&] {
          const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, beta};
          EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " beta " << beta;
        });
  });
}

// A B as stored beside at most a register of rows is read where it lies at an odd depth too, whose
// completing step is never read: four rows on the vector path by threes of columns, then twos and one, and
// eight rows by threes and ones; an odd last tile on the vector path and a last tile of one or three steps
// on the scalar path. NaN, infinities and signed zeros must reach only their own elements.
TEST(CgemmKernel, RoundsAsItsModelWhereBLiesAtAnOddDepth) {
  on_each_processor({1, 3}, [] {
    Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{4, 6, 2 * u + 3},
                    {7, 7, u + 7},
                    {5, 5, u + 1},
                    {8, 4, u + 9},
                    {6, 4, 2 * u + 5},
                    {4, 7, u + 3, Op::none, Op::transpose}})
      for (C beta : {C{-0.6F, 0.9F}, C{1}})
        expect_modelled_with_special_values({s, Numbers::fractions, {0.7F, -1.3F}, beta});
  });
}

// One to three columns beside the rows of a transposed or conjugated A take each row along the depth where it
// lies, or one or two the rows turned into the lanes, and must round as the tiles do: tall C of a few tiles
// of rows and a short last one, a short depth odd and even, several tiles of the depth fused in full tiles of
// rows, and a last tile of one to four steps on the scalar path; one to three rows on the scalar path after
// the vector rows, or alone, through every tile of the depth; three columns beside at most 16 rows as one
// tile, but at a depth of a tile.
TEST(CgemmKernel, RoundsAsItsModelWithAFewColumnsBesideATransposedA) {
  on_each_processor({1, 3}, [] {
    Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{3 * u + 25, 1, 16, Op::adjoint},
                    {2 * u + 8, 2, 2 * u + 5, Op::transpose, Op::adjoint},
                    {u + 4, 3, u - 1, Op::adjoint, Op::transpose},
                    {2 * u + 7, 1, u + 3, Op::transpose},
                    {3 * u, 2, 2 * u + 4, Op::adjoint},
                    {u + 12, 3, 9, Op::transpose},
                    {4 * u - 1, 2, 5, Op::adjoint, Op::adjoint},
                    {2 * u + 2, 1, 2 * u, Op::transpose, Op::transpose},
                    {1, 1, u - 1, Op::adjoint, Op::transpose},
                    {2, 2, 3 * u - 5, Op::adjoint, Op::adjoint},
                    {3, 3, 9, Op::transpose},
                    {13, 3, 12, Op::adjoint, Op::transpose},
                    {8, 3, u, Op::transpose, Op::adjoint},
                    {u + 2, 1, u + 3, Op::adjoint}})
      for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
        on_threads({1, 2}, [&] {
          const Problem p{s, Numbers::fractions, {0.7F, -1.3F}, beta};
          EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << s << " beta " << beta;
        });
  });
}

// One to three rows of a transposed or conjugated A take each row along the depth beside any number of
// columns, two columns of a row in the halves of a register, and must round as the tiles do: passes of
// sixteen, eight and six columns and of fewer after them, a lone last column, and a single column; B as it is
// stored, read two steps at once, or transposed or conjugated, two columns side by side; odd and even depths
// within a tile and over several; strips past a tile of columns, which three threads cut into shares whose
// tiles are fused where full. Steps of NaN in A and of infinities in B must reach only their own elements;
// an A of -0 by a B of ones, beside a C of (-0, +0) and beta one, leaves the sums of re·re at -0, which the
// completing step of an odd depth makes +0.
TEST(CgemmKernel, RoundsAsItsModelWithOneToThreeRowsOfATransposedA) {
  on_each_processor({1, 3}, [] {
    const Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{1, 17, 9, Op::transpose},
                    {1, 13, 9, Op::transpose, Op::transpose},
                    {2, 5, 9, Op::adjoint, Op::transpose},
                    {1, 1, u - 1, Op::adjoint, Op::transpose},
                    {1, 5, 4, Op::adjoint, Op::adjoint},
                    {1, 2 * u + 5, 2 * u + 3, Op::transpose, Op::adjoint},
                    {2, 7, 8, Op::adjoint, Op::transpose},
                    {2, u + 9, u + 1, Op::transpose},
                    {2, 3, 2 * u, Op::adjoint, Op::adjoint},
                    {3, 5, 17, Op::transpose, Op::transpose},
                    {3, 6, 40, Op::transpose, Op::adjoint},
                    {3, u + 2, 3 * u - 1, Op::adjoint}})
      for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
        on_threads({1, 3}, [&] {
          expect_modelled_with_special_values({s, Numbers::fractions, {0.7F, -1.3F}, beta});
        });
  });
}

// Four columns or more of a transposed or conjugated B, beside rows of C that fill no tile, take B into their
// blocks four columns by four steps at a time where registers are wide, then two by two, and the last step
// and column alone, and must round as the tiles do: with NaN, infinities and signed zeros.
TEST(CgemmKernel, RoundsAsItsModelWithATurnedBBesideAFewRows) {
  on_each_processor({1, 3}, [] {
    const Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{4, u + 7, 6, Op::none, Op::adjoint},
                    {4, u + 2, u + 2, Op::transpose, Op::transpose},
                    {5, u + 6, u + 3, Op::adjoint, Op::adjoint},
                    {8, u + 1, 2 * u + 4, Op::none, Op::adjoint},
                    {3, u + 4, 10, Op::transpose, Op::adjoint},
                    {12, u, 4, Op::none, Op::transpose}})
      for (C beta : {C{-0.6F, 0.9F}, C{1}})
        on_threads({1, 3}, [&] {
          expect_modelled_with_special_values({s, Numbers::fractions, {0.7F, -1.3F}, beta});
        });
  });
}

// Beside four to eight columns, at a depth short of a tile, a block of four rows on the vector path takes a
// step of its rows in each register from a depth of twelve, B's parts broadcast from where B lies, three
// columns at a time and two for the last four; a lone row past the blocks of four at any depth, and two rows
// from a depth of twelve, take four columns of a row to a register: a step of four columns of a transposed or
// conjugated B in one load and a short register's columns one by one, two steps of a column of a B as stored
// at a load for a lone row, two rows a step at a time. Shallower blocks and three rows stay in the halves of
// two columns. All must round as the tiles do: with NaN, infinities and signed zeros.
TEST(CgemmKernel, RoundsAsItsModelWithAFewRowsAcrossAFewColumns) {
  on_each_processor({1, 3}, [] {
    for (Shape s : {Shape{5, 6, 27, Op::adjoint, Op::adjoint},
                    {6, 4, 19},
                    {7, 8, 14, Op::transpose, Op::transpose},
                    {5, 5, 3, Op::none, Op::adjoint},
                    {6, 7, 22, Op::transpose},
                    {6, 8, 13, Op::none, Op::adjoint},
                    {13, 8, 17, Op::none, Op::transpose},
                    {7, 5, 31, Op::adjoint},
                    {5, 8, 6}})
      for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
        expect_modelled_with_special_values({s, Numbers::fractions, {0.7F, -1.3F}, beta});
  });
}

// One or two columns beside an A as stored, of any depth but one and of any rows, and one to three beside
// four rows or more of a transposed or conjugated A of two steps or more, three to a depth of a tile, of four
// steps or more beside a tile of rows or more, and deeper beside at most four tiles of rows, and so three
// beside an A as stored from six steps on, take the rows of C in the lanes with A read where it lies, and
// must round as the tiles do: whole tiles of rows fused in whole tiles of the depth and in a whole last one,
// a short tile of rows unfused; rows by eights and by fours, and one to three after them or alone on the
// scalar path, beside one or two registers of rows, whose even steps, odd steps and short register take loops
// of their own beside two columns, or one register at a time beside three; a transposed A turned two steps at
// a time for each tile of the depth, an odd last step alone; a last tile of the depth of one to four steps,
// and a depth of at most four, on the scalar path; the five steps of the shortest vector path, one odd step
// after the first; odd depths and even; B as it is stored, transposed or
// conjugated; an alpha whose real part is one, whose products by it are left out as beta's are, and another;
// NaN, infinities and signed zeros.
TEST(CgemmKernel, RoundsAsItsModelWithOneToThreeColumnsInTheLanes) {
  on_each_processor({1, 3}, [] {
    const Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{3 * u + 5, 1, u},
                    {2 * u + 12, 1, u + 9, Op::none, Op::adjoint},
                    {2 * u, 2, u + 3, Op::none, Op::transpose},
                    {u + 6, 2, 2 * u + 7, Op::none, Op::adjoint},
                    {u + 4, 2, u + 5},
                    {8, 1, 3 * u, Op::none, Op::transpose},
                    {3, 1, u + 1, Op::none, Op::transpose},
                    {2, 2, u},
                    {1, 2, 2 * u - 1, Op::none, Op::adjoint},
                    {4 * u - 3, 2, 4 * u - 1, Op::none, Op::transpose},
                    {4 * u - 3, 1, 5},
                    {4 * u - 2, 2, 3, Op::none, Op::adjoint},
                    {4 * u - 1, 1, 2, Op::none, Op::transpose},
                    {2 * u + 13, 2, 2, Op::transpose},
                    {u + 9, 1, 9, Op::adjoint, Op::adjoint},
                    {8, 2, 5, Op::adjoint, Op::transpose},
                    {4 * u - 1, 1, 3, Op::transpose, Op::adjoint},
                    {3 * u + 6, 2, 8, Op::adjoint},
                    {u + 7, 2, 9, Op::transpose, Op::adjoint},
                    {2 * u + 10, 2, 6, Op::adjoint, Op::transpose},
                    {u + 5, 2, 2 * u + 1},
                    {u + 7, 2, 2 * u + 5, Op::transpose, Op::adjoint},
                    {6, 1, 3 * u + 2, Op::adjoint},
                    {4, 2, u + 1, Op::transpose, Op::transpose},
                    {5, 2, 3, Op::adjoint, Op::adjoint},
                    {5, 2, 3},
                    {37, 2, 3, Op::none, Op::transpose},
                    {124, 2, 5, Op::none, Op::adjoint},
                    {7, 1, 30, Op::none, Op::adjoint},
                    {u + 7, 3, 9, Op::transpose, Op::adjoint},
                    {2 * u + 13, 3, u, Op::adjoint},
                    {u - 5, 3, 2, Op::transpose, Op::transpose},
                    {13, 3, 2 * u + 9, Op::adjoint},
                    {u + 9, 3, 7},
                    {2 * u + 5, 3, u, Op::none, Op::adjoint},
                    {10, 3, 2 * u + 3, Op::none, Op::transpose},
                    {u + 6, 3, 5, Op::adjoint, Op::adjoint},
                    {2 * u + 13, 3, 2 * u + 7},
                    {4 * u, 3, u + 3, Op::transpose, Op::adjoint},
                    {u + 2, 3, 3 * u, Op::adjoint, Op::transpose}})
      for (C alpha : {C{0.7F, -1.3F}, C{1, 0.4F}})
        for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
          on_threads({1, 3}, [&] {
            expect_modelled_with_special_values({s, Numbers::fractions, alpha, beta});
          });
  });
}

// Beside a C whose columns lie 2 KB or 4 KB apart, more of them than a set or two of the first-level cache
// hold, rows on the scalar path go two or four columns at a time in the halves over a short depth, five to
// seven rows as two blocks in turn beside each group of columns, and one step with beta zero down each
// column, with a fence after each stretch of columns over a depth of at most three, and must round as the
// tiles do.
TEST(CgemmKernel, RoundsAsItsModelBesideACWhoseColumnsCrowdTheCache) {
  on_each_processor({1, 3}, [] {
    for (Shape s : {Shape{2, 53, 2, Op::transpose},
                    {1, 50, 4, Op::adjoint, Op::adjoint},
                    {3, 17, 3, Op::none, Op::transpose},
                    {2, 14, 1, Op::transpose, Op::adjoint},
                    {6, 51, 3, Op::adjoint},
                    {7, 60, 1, Op::none, Op::transpose},
                    {13, 49, 1, Op::adjoint, Op::adjoint},
                    {3, 86, 1, Op::transpose},
                    {1, 70, 1, Op::none, Op::adjoint},
                    {2, 64, 1},
                    {5, 31, 4, Op::transpose, Op::adjoint},
                    {7, 57, 2, Op::none, Op::transpose},
                    // Past the columns between two fences: two rows whose pairs of elements go by one store,
                    // eight columns at a time and five, four rows two pairs at a time, four, eight and three
                    // rows of one step, and seven beside fewer columns, fenced more often.
                    {2, 53, 3, Op::adjoint, Op::transpose},
                    {2, 100, 2, Op::none, Op::adjoint},
                    {4, 50, 3, Op::adjoint, Op::transpose},
                    {4, 127, 1, Op::transpose},
                    {8, 100, 1, Op::none, Op::adjoint},
                    {3, 75, 1},
                    {7, 26, 1, Op::none, Op::adjoint}})
      for (Index ld : {256, 512})
        for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
          on_threads({1, 3}, [&] {
            Problem p{s, Numbers::fractions, {0.7F, -1.3F}, beta};
            p.c = spaced(p.c, ld);
            expect_modelled_with_special_values(p);
          });
  });
}

// One step beside a few columns goes down each column of C where it lies, a last short register of rows
// taken whole from C before the registers that it overlaps are written, and must round as one unfused tile
// does: rows of a whole register, and one to seven past them, beside one to seven columns, every
// transposition and conjugation.
TEST(CgemmKernel, RoundsAsItsModelAtOneStep) {
  on_each_processor({1, 3}, [] {
    const Index u = blas::cgemm::tile_size();
    for (Shape s : {Shape{u + 11, 2, 1, Op::transpose},
                    {13, 1, 1, Op::adjoint, Op::adjoint},
                    {2 * u + 21, 3, 1, Op::none, Op::transpose},
                    {4 * u - 3, 7, 1},
                    {7, 3, 1, Op::transpose, Op::adjoint},
                    {4, 2, 1, Op::adjoint},
                    {u - 1, 5, 1, Op::none, Op::adjoint},
                    // Beside more columns too, by registers of four rows and then of two and of one, past
                    // the rows of one pass over the columns, and of one to three rows alone.
                    {9, u + 22, 1, Op::transpose, Op::adjoint},
                    {26, u + 1, 1},
                    {22, 18, 1, Op::adjoint, Op::adjoint},
                    {27, 11, 1, Op::none, Op::adjoint},
                    {259, 9, 1, Op::adjoint, Op::transpose},
                    {129, 4, 1, Op::transpose},
                    {1, u + 9, 1, Op::transpose, Op::adjoint},
                    {2, 7, 1, Op::adjoint},
                    {3, 2 * u + 1, 1, Op::none, Op::transpose}})
      for (C alpha : {C{0.7F, -1.3F}, C{1, 0.4F}})
        for (C beta : {C{-0.6F, 0.9F}, C{0}, C{1}})
          on_threads({1, 3}, [&] {
            expect_modelled_with_special_values({s, Numbers::fractions, alpha, beta});
          });
  });
}

// Each step of the depth in turn is NaN in one element of A and infinite in one of B, in rows and columns
// that differ from step to step within a tile of the depth and together cover all of them. Six rows below the
// first tile take both of the kernel's paths. A depth shorter than a tile leaves C where it lies, and so does
// one of a few tiles, where tiles of C are short.
TEST(CgemmKernel, KeepsEveryBitButWhichNaNFromEveryStep) {
  on_each_processor({1, 3}, [&] {
    Index u = blas::cgemm::tile_size();
    for (Index depth : {u, u - 3, 2 * u + 5})
      for (Index k = 0; k < depth; ++k) {
        Problem p{{u + 6, u + 2, depth}, Numbers::fractions, {0.7F, -1.3F}, {-0.6F, 0.9F}};
        for (Index i = k % u; i < p.shape.m; i += u) p.stored_a(i, k) = {0.5F, nan<float>};
        for (Index j = u - 1 - k % u; j < p.shape.n; j += u)
          p.stored_b(k, j) = {std::numeric_limits<float>::infinity(), 0.25F};
        EXPECT_TRUE(same_bits(p.by_entry(), modelled(p))) << "step " << k << " of " << depth;
      }
  });
}

TEST(Cgemm, WidensItsBlocksSoThatNoShareNeedsOneMore) {
  // A block of 4100 columns ends in a narrow strip, which with one row is not fused.
  ScopedThreads two(2);
  const Problem p{{1, 4 * 4096 + 1, 32}, Numbers::fractions, {0.7F, -1.3F}, 0};
  EXPECT_TRUE(same_bits(p.by_entry(), modelled(p, 4100)));
}

TEST(Cgemm, WritesCBackThroughAProductWithOne) {
  Problem p{{1, 1, 1}, Numbers::whole, 1, 0};
  p.stored_a(0, 0) = p.stored_b(0, 0) = std::numeric_limits<float>::max();
  C c = p.by_entry()(0, 0);
  EXPECT_TRUE(std::isinf(c.re) && std::isnan(c.im)) << c;
}

}  // namespace
}  // namespace vorn::test
