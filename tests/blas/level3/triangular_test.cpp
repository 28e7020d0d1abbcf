#include "blas/level3/triangular.h"

#include <omp.h>

#include "cases.h"
#include "f77/blas3.h"
#include "f77/gemm.h"
#include "support/child.h"

namespace vorn::test {
namespace {

namespace entry = blas::entry;

VORN_TYPED_SUITE(Triangular, Scalars);

using ScalarsWithWForms = testing::Types<float, double, Complex64>;
VORN_TYPED_SUITE(TriangularW, ScalarsWithWForms);

/// Whole numbers, with powers of two on the diagonal, so that a solve is exact too.
template <Scalar T>
Dense<T> exactly_solvable(Index order, Random& random) {
  Dense<T> a = whole_matrix<T>(order, order, random);
  const T pivots[] = {2, -1, scalar<T>(1, -1), scalar<T>(-4, 0)};
  for (Index i = 0; i < order; ++i) a(i, i) = pivots[i % 4];
  return a;
}

/// Checks the multiply and the solve in every case, with NaN in all that they must not read.
template <Scalar T>
void expect_exact(Shape shape, std::initializer_list<int> threads) {
  Random random;
  const Dense<T> a = exactly_solvable<T>(shape.order, random);
  const T alpha = scalar<T>(2, -2);
  Dense<T> stored = a, full = a;
  for (TriangularCase c : triangular_cases()) {
    if (c.side == Side::left && c.op == Op::none) {  // the first case of each triangle and diagonal
      stored = triangular(c, a);
      full = triangular(c, a, 1, 0);
    }
    SCOPED_TRACE(testing::Message() << c << ", order " << shape.order << " by " << shape.count);
    const Dense<T> x = whole_matrix<T>(shape.rows(c.side), shape.cols(c.side), random);
    const Dense<T> b = product_from(c.side, {full, c.op}, x);
    on_threads(threads, [&] {
      Dense<T> multiplied = x, solved = b;
      call(entry::trmm<T>, c, alpha, stored, multiplied);
      EXPECT_TRUE(same_values(multiplied, scaled(alpha, b)));
      call(entry::trsm<T>, c, alpha, stored, solved);
      EXPECT_TRUE(same_values(solved, scaled(alpha, x)));
    });
  }
}

TYPED_TEST(Triangular, IsExactInTheBaseRoutine) {
  on_each_processor({1}, [] {
    for (Shape shape : {Shape{1, 1}, {2, 7}, {7, 2}, {31, 37}, {32, 70}, {33, 19}, {70, 5}, {70, 401}})
      expect_exact<TypeParam>(shape, {1, 3});
  });
}

TYPED_TEST(Triangular, IsExactThroughTheLevels) {
  for (Shape shape :
       {Shape{128, 41}, {129, 50}, {256, 9}, {257, 43}, {512, 3}, {513, 9}, {1024, 1}, {1025, 4}})
    expect_exact<TypeParam>(shape, {1, 3, 8});
}

TEST(Blocking, ALevelMakesTheFewestNearlyEqualBlocks) {
  struct Row {
    Index order;
    Uplo uplo;
    std::vector<Index> starts;
    std::size_t levels_below;
  };
  for (const Row& row : {Row{2500, Uplo::lower, {0, 832, 1666}, 2},
                         {1025, Uplo::upper, {0, 513}, 2},
                         {1024, Uplo::upper, {0, 512}, 1},
                         {417, Uplo::lower, {0, 102, 207, 312}, 0},
                         {129, Uplo::upper, {0, 65}, 0}}) {
    auto [cut, below] = blas::level3::cutting_level(blas::level3::trmm_limits, row.order, row.uplo);
    std::vector<Index> starts;
    cut.sweep(true, [&](Range block) { starts.push_back(block.first); });
    EXPECT_EQ(starts, row.starts) << row.order;
    EXPECT_EQ(below.size(), row.levels_below) << row.order;
  }
}

TEST(TiledTriangular, IsExactInEveryShapeOfTile) {
  on_each_processor({1, 3}, [] { expect_exact<Complex32>({135, 77}, {1}); });
}

TYPED_TEST(Triangular, IsExactWhenFewerThreadsComeThanItAskedFor) {
  omp_set_dynamic(true);
  expect_exact<TypeParam>({70, 120}, {2 * omp_get_num_procs()});
  omp_set_dynamic(false);
}

// In a child, since the unfused single-complex tiles, which the stack cannot hold, once recursed without end.
TYPED_TEST(Triangular, IsExactWithoutMemory) {
  int failed = in_child(
      [] {
        ScopedMemoryLimit no_memory;
        on_each_processor({1, 3}, [] { expect_exact<TypeParam>({270, 14}, {1}); });
        return testing::Test::HasFailure() ? 1 : 0;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(failed, 0);
}

// With a whole triangle packed, a tile at a time, or in blocks of an order above that which is packed whole.
TYPED_TEST(Triangular, KeepsItsBitsWithoutMemory) {
  using T = TypeParam;
  Random random;
  const T alpha = scalar<T>(0.7, -0.4);
  for (Shape shape : {Shape{70, 33}, {300, 40}, {1100, 4}}) {
    const Dense<T> a(shape.order, shape.order,
                     [&](Index i, Index j) { return random.uniform<T>() * RealOf<T>(i == j ? 4 : 0.125); });
    for (TriangularCase c : triangular_cases()) {
      if (shape.order > 1024 && c.op != Op::adjoint) continue;
      SCOPED_TRACE(testing::Message() << c << ", order " << shape.order << " by " << shape.count);
      const Dense<T> stored = triangular(c, a),
                     b = random_matrix<T>(shape.rows(c.side), shape.cols(c.side), random);
      on_each_processor({1, 3}, [&] {
        on_threads({1, 3}, [&] {
          for (auto* routine : {entry::trmm<T>, entry::trsm<T>}) {
            Dense<T> with_memory = b;
            call(routine, c, alpha, stored, with_memory);
            for (Index limit : {0, 1 << 17}) {
              ScopedMemoryLimit scarce(limit);
              Dense<T> without = b;
              call(routine, c, alpha, stored, without);
              EXPECT_TRUE(same_bits(without, with_memory))
                  << (routine == entry::trsm<T> ? "solve" : "multiply") << " with at most " << limit
                  << " bytes";
            }
          }
        });
      });
    }
  }
}

TYPED_TEST(Triangular, AZeroAlphaClearsBUnread) {
  using T = TypeParam;
  for (auto* routine : {entry::trmm<T>, entry::trsm<T>}) {
    Dense<T> b(5, 3);
    routine('r', 'l', 'c', 'n', 5, 3, 0, nullptr, 3, b.data(), b.ld());
    EXPECT_EQ(norm(b), 0);
  }
}

TYPED_TEST(Triangular, SolvesWithAnAlphaWhoseReciprocalOverflows) {
  using T = TypeParam;
  const T alpha = safe_minimum<T> / 256, large = std::numeric_limits<RealOf<T>>::max() / 4;
  for (TriangularCase c : triangular_cases()) {
    Dense<T> b(33, 33, [&](Index, Index) { return large; }), expected = scaled(alpha, b);
    call(entry::trsm<T>, c, alpha, identity<T>(33), b);
    EXPECT_TRUE(same_values(b, expected)) << c;
  }
}

/// Lines of X that are zero where op(A) has an infinite diagonal element stay zero, whatever those lines of B
/// hold, and the other lines are exact.
TYPED_TEST(Triangular, AnInfiniteDiagonalElementMakesItsLineZero) {
  using T = TypeParam;
  Random random;
  const std::vector<T> infinities = infinite_divisors<T>();
  const T alpha = scalar<T>(2, -2);
  for (Shape shape : {Shape{1, 1}, {5, 3}, {33, 7}, {135, 20}, {300, 6}})
    for (TriangularCase c : triangular_cases()) {
      if (c.diag == Diag::unit) continue;
      SCOPED_TRACE(testing::Message() << c << ", order " << shape.order << " by " << shape.count);
      const bool left = c.side == Side::left;
      const Index n = shape.order, lines[] = {0, n / 2, n - 1};
      Dense<T> full = triangular(c, exactly_solvable<T>(n, random), 1, 0);
      Dense<T> x = whole_matrix<T>(shape.rows(c.side), shape.cols(c.side), random);
      for (Index k : lines)
        for (Index j = 0; j < shape.count; ++j) (left ? x(k, j) : x(j, k)) = 0;
      Dense<T> b = product_from(c.side, {full, c.op}, x);
      for (Index i = 0; i < 3; ++i) {
        full(lines[i], lines[i]) = infinities[i % infinities.size()];
        for (Index j = 0; j < shape.count; ++j) (left ? b(lines[i], j) : b(j, lines[i])) = scalar<T>(5, -3);
      }
      const Dense<T> stored = triangular(c, full);
      on_threads({1, 3}, [&] {
        Dense<T> solved = b;
        call(entry::trsm<T>, c, alpha, stored, solved);
        EXPECT_TRUE(same_values(solved, scaled(alpha, x)));
      });
    }
}

/// A real solve in blocks of 32 whose blocks are diagonal, so that every line is one product:
/// x = (alpha·b)·(1/d), or (b)·(1/d) after a product that applied alpha.
template <Real T>
Dense<T> solved_in_diagonal_blocks(TriangularCase c, T alpha, const Dense<T>& a, Dense<T> b) {
  const Index n = a.rows(), width = 32, blocks = ceil_div(n, width);
  const bool left = c.side == Side::left, from_top = (left || c.op == Op::none) && c.uplo == Uplo::upper;
  const bool keeps_alpha = !std::isfinite(T(1) / alpha);
  const char op = c.op == Op::none ? 'N' : 'T';
  for (Index step = 0; step < blocks; ++step) {
    Index i = c.forward() == from_top ? step : blocks - 1 - step;
    Index near = i * width, far = min(near + width, n);
    Range block = from_top ? Range{near, far} : Range{n - far, n - near};
    Range from = c.forward() ? Range{0, block.first} : Range{block.end, n};
    auto at = [&](const Dense<T>& m, Range rows, Range cols) { return &m(rows.first, cols.first); };
    if (!from.empty()) {
      T factor = keeps_alpha ? T(-1) : T(0) - T(1) / alpha, beta = keeps_alpha ? alpha : T(1);
      bool stored_by_rows = (c.op == Op::none) == left;
      Range rows = stored_by_rows ? block : from, cols = stored_by_rows ? from : block;
      if (left)
        f77::gemm(op, 'N', block.size(), b.cols(), from.size(), factor, at(a, rows, cols), a.ld(),
                  at(b, from, {0, 1}), b.ld(), beta, &b(block.first, 0), b.ld());
      else
        f77::gemm('N', op, b.rows(), block.size(), from.size(), factor, at(b, {0, 1}, from), b.ld(),
                  at(a, rows, cols), a.ld(), beta, &b(0, block.first), b.ld());
    }
    T scale = keeps_alpha && !from.empty() ? T(1) : alpha;
    for (Index r = block.first; r < block.end; ++r) {
      T inverse = c.diag == Diag::unit ? T(1) : T(1) / a(r, r);
      for (Index j = 0; j < (left ? b.cols() : b.rows()); ++j) {
        T& x = left ? b(r, j) : b(j, r);
        x = (scale * x) * inverse;
      }
    }
  }
  return b;
}

VORN_TYPED_SUITE(RealTriangular, Reals);

/// Holds a real solve to the way in which it applies alpha, a contract of its rounding: in blocks of 32 the
/// product that brings a block up to date takes 1/alpha out of the lines solved before it, and the solve of
/// the block applies alpha again; where 1/alpha is not finite, the product applies alpha and the solve none.
/// The blocks of A are diagonal, so that the model, one product and one division a line, sums as the solve
/// does. With many right-hand sides the products read lines that the solve packed once for all of them; on
/// one thread, since threads would take shares of them.
TYPED_TEST(RealTriangular, TakesAlphaOutOfTheSolvedLinesAndPutsItBackOnTheDiagonal) {
  using T = TypeParam;
  ScopedThreads one(1);
  Random random;
  const Index n = 100;
  const T tiny = safe_minimum<T> / 256, large = std::numeric_limits<T>::max() / 4;
  for (auto [alpha, count] : {std::pair{T(3), 9}, {T(-0.7), 9}, {tiny, 9}, {T(3), 401}, {tiny, 401}}) {
    for (TriangularCase c : triangular_cases()) {
      SCOPED_TRACE(testing::Message() << c << ", alpha " << alpha << ", count " << count);
      const bool left = c.side == Side::left, from_top = (left || c.op == Op::none) && c.uplo == Uplo::upper;
      auto block_of = [&](Index i) { return from_top ? i / 32 : (n - 1 - i) / 32; };
      const T diagonal[] = {2, 3, -5};
      Dense<T> a(n, n, [&](Index i, Index j) {
        if (!in_triangle(c.uplo, i, j)) return nan<T>;
        if (i == j) return c.diag == Diag::unit ? nan<T> : diagonal[i % 3];
        return block_of(i) == block_of(j) ? T(0) : random.whole<T>(3);
      });
      Dense<T> b = random_matrix<T>(left ? n : count, left ? count : n, random);
      if (alpha == tiny) b = scaled(large, b);
      Dense<T> solved = b;
      call(entry::trsm<T>, c, alpha, a, solved);
      EXPECT_TRUE(same_bits(solved, solved_in_diagonal_blocks(c, alpha, a, b)));
    }
  }
}

TEST(ComplexSolve, InvertsADiagonalWhoseSquareIsOutOfRange) {
  for (double size : {0x1p700, 0x1p-700}) {
    Complex64 a(0, size), b(3 * size, 0);
    entry::trsm<Complex64>('L', 'U', 'N', 'N', 1, 1, 1, &a, 1, &b, 1);
    EXPECT_EQ(b, Complex64(0, -3));
  }
}

/// A W form, and the order up to which its base routine takes a whole problem.
template <Scalar T>
struct WForm {
  decltype(entry::trmmw<T>)* routine;
  decltype(entry::trmm<T>)* plain;
  Index base_order;
};

template <Scalar T>
const WForm<T> w_forms[] = {{f77::trmmw, f77::trmm, 128}, {f77::trsmw, f77::trsm, 256}};

TYPED_TEST(TriangularW, AQueryAnswersForTheFirstShareAndTouchesNothing) {
  using T = TypeParam;
  auto query = [](WForm<T> form, Index m, Index n, T alpha) {
    T work;
    form.routine('L', 'L', 'N', 'N', m, n, alpha, nullptr, max(1, m), nullptr, max(1, m), &work, -1);
    return work;
  };
  // Three threads give the first share 334 of 1000 columns. An order of 2048 is halved, each half halved
  // again, and each quarter cut into blocks of the base order; at each level every block but the first is
  // joined to those before it by one product, on one thread. Which of them asks for the most follows the
  // caches: a shallow product may pack taller chunks of A than a deep one.
  auto for_products = [](Index base_order) {
    ScopedThreads one(1);
    RealOf<T> most = 0;
    for (auto [width, whole] : {std::pair<Index, Index>{1024, 2048}, {512, 1024}, {base_order, 512}})
      for (Index depth = width; depth < whole; depth += width) {
        T work;
        f77::gemmw('N', 'N', width, 334, depth, T(1), nullptr, 2048, nullptr, 2048, T(1), nullptr, 2048,
                   &work, -1);
        most = std::max(most, real(work));
      }
    return T(most);
  };

  const Processor here = processor();
  for (const Processor& table :
       {here, with_caches(here, 32 << 10, 1 << 20), with_caches(here, 48 << 10, 2 << 20)}) {
    SCOPED_TRACE(testing::Message() << "caches of " << table.l1_bytes << " and " << table.l2_bytes
                                    << " bytes");
    ScopedProcessor caches(table);
    ScopedThreads three(3);
    for (WForm<T> form : w_forms<T>) {
      const T for_product = for_products(form.base_order);
      ASSERT_GT(real(for_product), 100000);
      EXPECT_EQ(query(form, 0, 5, 1), T(1));
      EXPECT_EQ(query(form, 500, 5, 0), T(1));
      EXPECT_EQ(query(form, form.base_order, 1000, 1), T(100000));
      EXPECT_EQ(query(form, 2048, 1000, 1), for_product);
    }
  }
}

TYPED_TEST(TriangularW, AWFormTakesAnyWorkspace) {
  using T = TypeParam;
  Random random;
  const TriangularCase c{Side::right, Uplo::upper, Op::adjoint, Diag::non_unit};
  const Dense<T> a = exactly_solvable<T>(300, random);
  const Dense<T> b = product_from(c.side, {triangular(c, a, 1, 0), c.op}, whole_matrix<T>(280, 300, random));
  for (WForm<T> form : w_forms<T>)
    on_threads({1, 3}, [&] {
      Dense<T> expected = b;
      call(form.plain, c, 2, a, expected);
      T answer;
      call(form.routine, c, 2, a, expected, &answer, -1);
      const Index wanted = Index(real(answer));
      for (Index lwork : {Index{0}, Index{5}, wanted}) {
        Dense<T> got = b;
        Guarded<T> work(max(1, lwork), nan<T>, sizeof(RealOf<T>));
        call(form.routine, c, 2, a, got, work.data(), lwork);
        EXPECT_TRUE(same_values(got, expected)) << lwork;
        EXPECT_EQ(work[0], lwork == 0 ? T(RealOf<T>(wanted - wanted % 16 + 32)) : answer);
        bool used = !std::all_of(work.begin() + 1, work.end(), is_nan<T>);
        EXPECT_EQ(used, lwork == wanted) << lwork;
      }
    });
}

TYPED_TEST(Triangular, ReportsTheFirstIllegalArgumentAndWritesNothing) {
  using T = TypeParam;
  struct Call {
    const char* options;
    Index m, n, lda, ldb, lwork, position;
  };
  T b = 7, work = 7;
  for (Call c : {Call{"XXNN", 0, 1, 1, 1, -1, 1},
                 {"LXXN", 1, 1, 1, 1, 1, 2},
                 {"LUXX", 1, 1, 1, 1, 1, 3},
                 {"LUNX", -1, 1, 1, 1, 1, 4},
                 {"LUNN", -1, -1, 1, 1, 1, 5},
                 {"LUNN", 1, -1, 0, 1, 1, 6},
                 {"RUNN", 1, 2, 1, 0, 1, 9},
                 {"RUNN", 2, 1, 1, 1, -2, 11},
                 {"LUNN", 1, 1, 1, 1, -2, 13}}) {
    auto report_of = [&](auto& routine, auto... rest) {
      const char* o = c.options;
      return reported([&] { routine(o[0], o[1], o[2], o[3], c.m, c.n, 0, &b, c.lda, &b, c.ldb, rest...); });
    };
    if constexpr (!std::same_as<T, Complex32>) {
      EXPECT_EQ(report_of(entry::trmmw<T>, &work, c.lwork), illegal<T>("TRMMW", c.position));
      EXPECT_EQ(report_of(entry::trsmw<T>, &work, c.lwork), illegal<T>("TRSMW", c.position));
    }
    if (c.position == 13) continue;
    EXPECT_EQ(report_of(entry::trmm<T>), illegal<T>("TRMM", c.position));
    EXPECT_EQ(report_of(entry::trsm<T>), illegal<T>("TRSM", c.position));
  }
  EXPECT_EQ(b, T(7));
  EXPECT_EQ(work, T(7));
}

TYPED_TEST(Triangular, ASmallCallForksNothingAndAllocatesNothing) {
  using T = TypeParam;
  ScopedThreads threads(8);
  Dense<T> a = identity<T>(4), b = a, c = a;
  Footprint taken = footprint([&] {
    call(entry::trmm<T>, triangular_cases()[0], 2, a, b);
    call(entry::trsm<T>, triangular_cases()[0], 2, a, b);
    entry::symm<T>('L', 'U', 4, 4, 1, a.data(), a.ld(), b.data(), b.ld(), 1, c.data(), c.ld());
    entry::syrk<T>('U', 'N', 4, 4, 1, a.data(), a.ld(), 1, c.data(), c.ld());
    entry::syr2k<T>('U', 'N', 4, 4, 1, a.data(), a.ld(), b.data(), b.ld(), 1, c.data(), c.ld());
    if constexpr (is_complex<T>) {
      entry::hemm<T>('R', 'L', 4, 4, 1, a.data(), a.ld(), b.data(), b.ld(), 1, c.data(), c.ld());
      entry::herk<T>('L', 'C', 4, 4, 1, a.data(), a.ld(), 1, c.data(), c.ld());
      entry::her2k<T>('L', 'N', 4, 4, 1, a.data(), a.ld(), b.data(), b.ld(), 1, c.data(), c.ld());
    }
  });
  EXPECT_EQ(taken.regions, 0);
  EXPECT_EQ(taken.heap_blocks, 0);
}

// A real call of order 64 on 8 threads takes one thread less time than waking a team of sleeping threads,
// whatever the policy that the process started with, and so do the products inside it.
template <Real T>
void expect_no_team_at_order_64() {
  ScopedThreads threads(8);
  ScopedWaitPolicy sleeping(true);
  const Index n = 64;
  Dense<T> a = identity<T>(n), b = a, c = a;
  Footprint taken = footprint([&] {
    call(entry::trmm<T>, triangular_cases()[0], 2, a, b);
    call(entry::trsm<T>, triangular_cases()[0], 2, a, b);
    entry::symm<T>('L', 'U', n, n, 1, a.data(), a.ld(), b.data(), b.ld(), 1, c.data(), c.ld());
    entry::syrk<T>('U', 'N', n, n, 1, a.data(), a.ld(), 1, c.data(), c.ld());
  });
  EXPECT_EQ(taken.regions, 0);
}

TEST(RealTriangularTeam, ACallOfASmallOrderWakesNoThread) {
  expect_no_team_at_order_64<float>();
  expect_no_team_at_order_64<double>();
}

}  // namespace
}  // namespace vorn::test
