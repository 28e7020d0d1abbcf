// ZGEMM and ZGEMMW through their entries.

#include "blas/gemm/thread_grid.h"
#include "f77/gemm.h"
#include "problem.h"

namespace vorn::test {
namespace {

const Z some_alpha{2, -1}, some_beta{-1, 3};

Dense<Z> by_zgemmw(const Problem& p, Z* work, Index lwork) {
  Dense<Z> c = p.c;
  auto [m, n, k, op_a, op_b] = p.shape;
  f77::gemmw(letter(op_a), letter(op_b), m, n, k, p.alpha, p.stored_a.data(), p.stored_a.ld(),
             p.stored_b.data(), p.stored_b.ld(), p.beta, c.data(), c.ld(), work, lwork);
  return c;
}

/// A query reads no array.
Z query(Shape s, Z alpha = 1) {
  Z answer = nan<Z>, *none = nullptr;
  Index ld = max(1, max(s.m, max(s.n, s.k)));
  f77::gemmw(letter(s.op_a), letter(s.op_b), s.m, s.n, s.k, alpha, none, ld, none, ld, some_beta, none, ld,
             &answer, -1);
  return answer;
}

Processor table_of(Index processor_class, Index l1_bytes = 32 << 10, Index l2_bytes = 256 << 10) {
  return with_caches(processors({processor_class}).back(), l1_bytes, l2_bytes);
}

void expect_exact_everywhere(const Problem& p, std::initializer_list<int> threads) {
  Dense<Z> exact = p.exact();
  on_each_processor(processor_classes, [&] {
    on_threads(threads, [&] { EXPECT_TRUE(same_values(p.by_entry(), exact)) << p.shape; });
  });
}

TEST(Zgemm, IsExactForEveryTranspositionOnEveryPath) {
  const std::pair<Z, Z> scalars[] = {{some_alpha, some_beta}, {1, 0}, {some_alpha, 1}};
  for (Shape s :
       {Shape{3, 9, 7}, {9, 3, 8}, {4, 4, 1}, {27, 64, 32}, {13, 33, 33}, {29, 65, 33}, {7, 67, 350}})
    for (Op op_a : every_op)
      for (Op op_b : every_op)
        for (auto [alpha, beta] : scalars)
          expect_exact_everywhere({{s.m, s.n, s.k, op_a, op_b}, Numbers::whole, alpha, beta}, {1});
}

TEST(Zgemm, IsExactOnThreads) {
  for (Shape s : {Shape{129, 129, 65, Op::adjoint},
                  {257, 33, 129, Op::none, Op::transpose},
                  {5, 1025, 257},
                  {1025, 5, 200, Op::transpose, Op::adjoint}})
    expect_exact_everywhere({s, Numbers::whole, some_alpha, s.op_a == Op::none ? 0 : some_beta}, {1, 3, 8});
}

TEST(Zgemm, IsExactBeyondTheLimitsOfOneBlock) {
  // 39427 rows leave the narrow path a last block of 3 rows, and 8193 columns exceed a medium block.
  for (Shape s : {Shape{449, 5, 33},
                  {39427, 4, 2, Op::adjoint},
                  {5, 7, 1025, Op::none, Op::adjoint},
                  {4, 65, 4097},
                  {4097, 65, 2},
                  {4, 8193, 2, Op::transpose}})
    expect_exact_everywhere({s, Numbers::whole, some_alpha, some_beta}, {1});
  ScopedVariable reduce("VORN_REDUCE_MEM", "1");
  expect_exact_everywhere({{801, 65, 3}, Numbers::whole, some_alpha, 0}, {1});
}

TEST(Zgemm, OnlyScalesCWhenTheProductHasNoTerms) {
  for (Z beta : {Z(0, -0.0), Z(1), some_beta})
    for (Index k : {0, 5}) {
      Problem p({7, 5, k}, Numbers::whole, k == 0 ? some_alpha : 0, beta);
      Dense<Z> expected = p.exact();
      fill<Z>(p.stored_a, nan<Z>);
      EXPECT_TRUE(same_values(p.by_entry(), expected));
      Z work = nan<Z>;
      EXPECT_TRUE(same_values(by_zgemmw(p, &work, 1), expected));
      EXPECT_EQ(work, Z(1));
    }
}

TEST(Zgemm, ReportsTheFirstIllegalArgumentAndWritesNothing) {
  struct Case {
    char transa, transb;
    Index m, n, k, lda, ldb, ldc, position;
  };
  for (Case t : {Case{'X', 'X', 2, 2, 2, 2, 2, 2, 1},
                 {'n', 'X', -1, 2, 2, 2, 2, 2, 2},
                 {'c', 't', -1, -1, 2, 2, 2, 2, 3},
                 {'N', 'N', 2, -1, 2, 2, 2, 2, 4},
                 {'N', 'N', 2, 2, -1, 2, 2, 2, 5},
                 {'N', 'N', 0, 2, 2, 0, 2, 2, 8},
                 {'C', 'N', 1, 1, 2, 1, 2, 2, 8},
                 {'N', 'T', 1, 2, 1, 1, 1, 1, 10},
                 {'N', 'N', 2, 2, 2, 2, 2, 1, 13}}) {
    Z a[4] = {}, c[4] = {7, 7, 7, 7}, work = 7;
    EXPECT_EQ(reported([&] {
                f77::gemm(t.transa, t.transb, t.m, t.n, t.k, Z(1), a, t.lda, a, t.ldb, Z(0), c, t.ldc);
              }),
              illegal<Z>("GEMM", t.position));
    EXPECT_EQ(reported([&] {
                f77::gemmw(t.transa, t.transb, t.m, t.n, t.k, Z(1), a, t.lda, a, t.ldb, Z(0), c, t.ldc, &work,
                           1);
              }),
              illegal<Z>("GEMM", t.position));
    EXPECT_EQ(std::ranges::count(c, Z(7)), 4);
    EXPECT_EQ(work, Z(7));
  }
}

// Above its threshold a product is made in the blocks of its thread grid, each rounded as if it were made
// alone. A team makes them only where they repay waking it, sleeping threads here whatever the policy that
// the process started with; otherwise the calling thread makes them one after another, joined into block
// columns on the narrow path, and then a small product wakes no thread and takes no memory. NaN, infinities
// and -0 among the operands tell whether the blocks were joined only where that keeps every bit.
TEST(Zgemm, MakesTheBlocksOfItsGridOnATeamOnlyWhereTheyRepayIt) {
  ScopedWaitPolicy sleeping(true);
  struct Case {
    Index processor_class;
    Shape shape;
    int threads;
    bool team;
    bool odd = false;
    Index heap_blocks = 0;  ///< on the calling thread; the medium path takes one for each block that packs B
  };
  for (Case c : {Case{1, {50, 50, 50}, 3, false},
                 {1, {50, 50, 51}, 3, false},
                 {1, {56, 56, 56, Op::transpose, Op::adjoint}, 8, false},
                 {1, {56, 56, 56}, 8, false, true},
                 {1, {66, 70, 42, Op::transpose, Op::adjoint}, 3, false, true, 3},
                 {1, {12, 12, 1000}, 8, false, true},
                 {1, {30, 300, 20}, 8, false},
                 {1, {300, 3, 200, Op::adjoint}, 8, false},
                 {1, {64, 64, 64}, 8, true},
                 {2, {100, 100, 101}, 3, true}}) {
    ScopedProcessor table(table_of(c.processor_class));
    Problem p(c.shape, Numbers::fractions, some_alpha, some_beta);
    const Z odd[] = {{NAN, -0.0}, {INFINITY, -0.0}, {-0.0, -0.0}};
    for (Dense<Z>* operand : {&p.stored_a, &p.stored_b, &p.c})
      for (Index i = 5; c.odd && i < operand->rows() * operand->cols(); i += 89)
        (*operand)(i % operand->rows(), i / operand->rows()) = odd[i % 3];
    auto [m, n, k, op_a, op_b] = c.shape;
    Dense<Z> got = p.c, expected = p.c;
    {
      ScopedThreads team(c.threads);
      Footprint taken = footprint([&] { got = p.by_entry(); });
      EXPECT_EQ(taken.regions, c.team ? 1 : 0) << c.shape;
      if (!c.team) {
        EXPECT_EQ(taken.heap_blocks, c.heap_blocks) << c.shape;
      }
    }
    double threshold = blas::row_of(blas::zgemm::medium_classes, c.processor_class).threads;
    Index blocks = double(m) * double(n) * double(k) > threshold ? c.threads : 1;
    for (Index rank = 0; rank < blocks; ++rank) {
      auto [rows, cols] =
          blas::thread_grid(blocks, m, n, {128, 400}, blas::AtSquare::go_on).block(rank, m, n);
      blas::zgemm::driver(p.into(expected).block(rows, cols), {});
    }
    EXPECT_TRUE(same_bits(got, expected)) << c.shape << " on " << c.threads << " threads";
  }
}

TEST(Zgemm, GivesEachThreadABlockWhateverTheSizeAndAllocatesNothingWhenSmall) {
  ScopedThreads threads(3);
  for (Index processor_class : {1, 2, -1}) {
    ScopedProcessor table(table_of(processor_class));
    Problem p({32, 32, 32}, Numbers::whole, some_alpha, some_beta);
    EXPECT_EQ(footprint([&] { p.by_entry(); }).heap_blocks, 0);
  }
  Problem tiny({2, 9, 3}, Numbers::whole, some_alpha, some_beta);
  Dense<Z> c = tiny.c;
  EXPECT_EQ(footprint([&] { blas::zgemm::zgemmomp(tiny.into(c), {}); }).regions, 1);
  EXPECT_TRUE(same_values(c, tiny.exact()));
}

TEST(Zgemm, ComputesWithoutMemory) {
  ScopedMemoryLimit none;
  for (Index n : {9, 70})
    expect_exact_everywhere({{9, n, 40, Op::adjoint}, Numbers::whole, some_alpha, 0}, {1});
}

// Without memory for its buffers each path works on the stack in smaller pieces, summed as with memory: the
// medium path with odd rows and the tile buffer, and the narrow one with B packed and read where it lies,
// with more columns than a piece holds, and with a block of rows too short for a panel.
TEST(Zgemm, WithoutMemoryEveryBitIsAsWithMemory) {
  struct Case {
    Shape shape;
    Z alpha, beta;
  };
  for (Case c : {Case{{301, 150, 400, Op::adjoint}, some_alpha, some_beta},
                 {{301, 150, 400, Op::none, Op::transpose}, some_alpha, 0},
                 {{203, 64, 300}, some_alpha, some_beta},
                 {{451, 64, 100}, 1, some_beta}}) {
    const Problem p(c.shape, Numbers::fractions, c.alpha, c.beta);
    on_each_processor(processor_classes, [&] {
      on_threads({1, 3}, [&] {
        Dense<Z> with_memory = p.by_entry();
        ScopedMemoryLimit none;
        EXPECT_TRUE(same_bits(p.by_entry(), with_memory)) << p.shape;
      });
    });
  }
}

TEST(Zgemm, NeedsFarLessMemoryThanItsQueryAnswers) {
  // The path without memory would round differently.
  ScopedThreads one(1);
  ScopedProcessor table(table_of(1));
  Problem p({520, 65, 4096}, Numbers::fractions, 1, 0);
  Dense<Z> unlimited = p.computed();
  ScopedMemoryLimit limit(20 << 20);
  EXPECT_GT(query(p.shape).re * sizeof(Z), 30 << 20);
  EXPECT_TRUE(same_bits(p.computed(), unlimited));
}

/// Whether a call with WORK of the query's answer makes its buffers there, as it does only where they fit.
bool makes_its_buffers_in_the_answer(const Problem& p) {
  const Index answer = Index(query(p.shape, p.alpha).re);
  std::vector<Z> work(answer, nan<Z>);
  Dense<Z> with_memory = p.by_entry();
  if (!same_bits(by_zgemmw(p, work.data(), answer), with_memory)) return false;
  // The first element gives back the answer.
  return std::any_of(work.begin() + 1, work.end(), [](Z z) { return !std::isnan(z.re); });
}

// A query's answer suffices for the buffers of the path, on every class, with or without VORN_REDUCE_MEM and
// a level-1 size in the table. Where the path needs no buffers of its own, or the narrow path keeps them in
// its stack block, it asks for nothing: on class 1 the depth at which its chunk of B outgrows that block is a
// boundary.
TEST(Zgemmw, AnswersQueries) {
  using namespace blas::zgemm;
  ScopedThreads one(1);
  for (Index processor_class : processor_classes) {
    SCOPED_TRACE(processor_class);
    ScopedProcessor table(table_of(processor_class));
    for (Shape s :
         {Shape{200, 200, 300}, {101, 339, 200}, {7, 330, 10}, {300, 64, 500, Op::none, Op::transpose}})
      EXPECT_TRUE(makes_its_buffers_in_the_answer({s, Numbers::fractions, some_alpha, some_beta})) << s;
    for (auto [shape, alpha] : {std::pair{Shape{0, 1000, 1000}, Z(1)},
                                {Shape{1000, 1000, 1000}, Z(0)},
                                {Shape{least_packed - 1, 1000, 1000}, Z(2)}})
      EXPECT_EQ(query(shape, alpha), Z(1)) << shape;
  }

  ScopedProcessor table(table_of(1));
  Index deepest = 1;  // the deepest narrow product of class 1 whose chunk of B fits the stack block
  while ((panel_depth + round_up(deepest + 1, panel_depth) - 1) * class1_column_step <= narrow_stack_elements)
    ++deepest;
  EXPECT_EQ(query({1000, 64, 1000}, 1), Z(1)) << "B read where it lies";
  EXPECT_EQ(query({1000, 64, deepest}, 2), Z(1));
  EXPECT_GT(query({1000, 64, deepest + 1}, 2).re, 1);
  EXPECT_TRUE(makes_its_buffers_in_the_answer({{200, 64, deepest + 1}, Numbers::fractions, 2, some_beta}));

  for (const char* reduce : {"0", "1"}) {
    ScopedVariable variable("VORN_REDUCE_MEM", reduce);
    ScopedProcessor without_l1(table_of(1, 0));
    EXPECT_TRUE(makes_its_buffers_in_the_answer({{300, 300, 900}, Numbers::fractions, some_alpha, some_beta}))
        << reduce;
  }
}

TEST(Zgemmw, AnswersForTheFirstBlockOfTheGrid) {
  struct Case {
    int threads;
    Index m, n, block_rows, block_cols;
  };
  ScopedProcessor table(table_of(-1, 16));
  for (Case t : {Case{2, 1000, 1000, 500, 1000},
                 {3, 100, 900, 100, 300},
                 {4, 100, 100000, 50, 50000},
                 {4, 300, 300, 75, 300},
                 {8, 1000, 1000, 250, 500},
                 {12, 1000, 1000, 167, 500},
                 {16, 200, 200, 50, 50}}) {
    ScopedThreads one(1);
    Z for_the_block = query({t.block_rows, t.block_cols, 100});
    ScopedThreads team(t.threads);
    EXPECT_EQ(query({t.m, t.n, 100}), for_the_block) << t.threads << " threads";
  }
}

TEST(Zgemmw, WorksInAWorkspaceThatIsAlignedOnlyAsAReal) {
  ScopedThreads one(1);
  on_each_processor({1, 3}, [] {
    for (Index n : {40, 70}) {
      Problem p({15, n, 400}, Numbers::whole, some_alpha, some_beta);
      Z wanted = query(p.shape, p.alpha);
      for (Index lwork : {Index(wanted.re), Index{1}}) {
        Guarded<Z> work(lwork, nan<Z>, sizeof(double));
        Footprint cost =
            footprint([&] { EXPECT_TRUE(same_values(by_zgemmw(p, work.data(), lwork), p.exact())); });
        EXPECT_EQ(cost.heap_blocks, lwork == 1 ? 1 : 0);
        EXPECT_EQ(work[0], wanted);
      }
    }
  });
}

}  // namespace
}  // namespace vorn::test
