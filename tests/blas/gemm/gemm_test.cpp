// The real matrix multiply through its public entries.
#include "f77/gemm.h"

#include <numeric>

#include "blas/blas.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/serial.h"
#include "blas/gemm/small_kernel.h"
#include "blas/gemm/tiny.h"
#include "blas/gemm/tuning.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

using blas::Extent;

constexpr const char* every_transposition[] = {"NN", "nT", "cN", "tC"};

/// A product of whole numbers, which every order of summation gives exactly.
template <Real T>
class ExactProduct {
 public:
  ExactProduct(Extent size, std::string ops = "NN", T beta = 2)
      : size_(size),
        ops_(ops),
        beta_(beta),
        a_(stored(ops[0], size.m, size.k)),
        b_(stored(ops[1], size.k, size.n)),
        old_(beta == 0 ? Dense<T>(size.m, size.n) : stored('N', size.m, size.n)),
        expected_(product<T>({a_, option<Op>(ops[0])}, {b_, option<Op>(ops[1])})) {
    for (Index j = 0; j < size.n; ++j)
      for (Index i = 0; i < size.m; ++i)
        expected_(i, j) = alpha * expected_(i, j) + (beta == 0 ? 0 : beta * old_(i, j));
  }

  /// By the plain entry.
  void check() const {
    Dense<T> c = old_;
    f77::gemm(ops_[0], ops_[1], size_.m, size_.n, size_.k, alpha, a_.data(), a_.ld(), b_.data(), b_.ld(),
              beta_, c.data(), c.ld());
    EXPECT_TRUE(same_values(c, expected_)) << name();
  }

  /// By the entry that takes a workspace; returns its answer.
  Index check(Index lwork) const {
    Dense<T> c = old_;
    Guarded<T> work(max(lwork, 1), nan<T>, sizeof(T));
    f77::gemmw(ops_[0], ops_[1], size_.m, size_.n, size_.k, alpha, a_.data(), a_.ld(), b_.data(), b_.ld(),
               beta_, c.data(), c.ld(), work.data(), lwork);
    EXPECT_TRUE(same_values(c, lwork == -1 ? old_ : expected_)) << name();
    return Index(work[0]);
  }

  Index query() const { return check(-1); }

 private:
  static constexpr T alpha = -3;

  Dense<T> stored(char op, Index rows, Index cols) {
    return lsame(op, 'N') ? whole_matrix<T>(rows, cols, random_) : whole_matrix<T>(cols, rows, random_);
  }

  testing::Message name() const {
    return testing::Message() << size_.m << " by " << size_.n << " by " << size_.k << ' ' << ops_ << ", beta "
                              << beta_;
  }

  Random random_;
  Extent size_;
  std::string ops_;
  T beta_;
  Dense<T> a_, b_, old_, expected_;
};

VORN_TYPED_SUITE(Gemm, Reals);
VORN_TYPED_SUITE(GemmOnEachKernel, Reals);

TYPED_TEST(GemmOnEachKernel, EveryPathIsExact) {
  // Thin both ways; too short for the small kernels; small; direct with one chunk of depth and with two;
  // through the tile buffer; one step, in place on a copy of a transposed A.
  for (Extent size : {Extent{3, 40, 9},
                      {40, 5, 9},
                      {6, 13, 9},
                      {35, 14, 130},
                      {73, 23, 9},
                      {73, 13, 127},
                      {9, 13, 800},
                      {81, 11, 1}})
    for (const char* ops : every_transposition) {
      ExactProduct<TypeParam> product(size, ops, ops[0] == 'N' || ops[0] == 't' ? 0 : 2);
      ScopedThreads alone(1);
      on_each_processor(every_class, [&] { product.check(); });
    }
}

// A transposed A of one step is read as a column where its rows lie side by side, and gathered where they
// lie apart, on whatever path each class plans.
TYPED_TEST(GemmOnEachKernel, OneStepOfATransposedAIsExactWhereverItsRowsLie) {
  using T = TypeParam;
  Random random;
  for (Extent size : {Extent{81, 11, 1}, {44, 44, 1}, {45, 14, 1}, {32, 24, 1}, {20, 1, 1}})
    for (Index padding : {0, 2})
      for (char op_b : {'N', 'T'}) {
        Dense<T> a(1, size.m, padding),
            b = op_b == 'N' ? whole_matrix<T>(1, size.n, random) : whole_matrix<T>(size.n, 1, random);
        for (Index i = 0; i < size.m; ++i) a(0, i) = random.whole<T>(3);
        Dense<T> old = whole_matrix<T>(size.m, size.n, random),
                 expected = product<T>({a, Op::transpose}, {b, option<Op>(op_b)});
        for (Index j = 0; j < size.n; ++j)
          for (Index i = 0; i < size.m; ++i) expected(i, j) = T(-3) * expected(i, j) + T(2) * old(i, j);
        ScopedThreads alone(1);
        on_each_processor(every_class, [&] {
          Dense<T> c = old;
          f77::gemm('T', op_b, size.m, size.n, 1, T(-3), a.data(), a.ld(), b.data(), b.ld(), T(2), c.data(),
                    c.ld());
          EXPECT_TRUE(same_values(c, expected)) << size.m << " by " << size.n << ", LDA " << a.ld() << op_b;
        });
      }
}

TYPED_TEST(Gemm, SeveralChunksAreExactOnAnyTeam) {
  int variant = 0;
  for (Extent size :
       {Extent{760, 13, 106}, {770, 23, 540}, {75, 290, 350}, {30, 700, 70}, {66, 130, 60}, {3, 3, 40'000}})
    for (TypeParam beta : {0, 2}) {
      ExactProduct<TypeParam> product(size, every_transposition[(variant / 2 + variant) % 4], beta);
      ++variant;
      on_threads({1, 3, 8}, [&] { on_each_processor(every_class, [&] { product.check(); }); });
    }
}

// Above the threshold a product is made in the blocks of its thread grid, each rounded as if it were made
// alone, whether the team's threads sleep or spin. Where they sleep, a small one has them made one after
// another on the calling thread, some of them joined, which must change no bit; the smallest of these wake no
// thread and take no memory, the others share one block of memory at most, and a large one takes a team. A
// thin product with A transposed has its A begin one element past a cache line, where its sums in lanes must
// not change with the shape of a block.
TYPED_TEST(Gemm, RoundsAsTheSharesOfItsGridDo) {
  using T = TypeParam;
  using namespace blas;
  Random random;
  ScopedThreads team(8);
  // A team on one core runs on its caller alone and opens no region, whatever its shares.
  ScopedCores cores(8);
  enum class Threads { none, any, team };
  struct Case {
    Extent size;
    Threads threads = Threads::none;
    Op op_a = Op::none;
    Op op_b = Op::none;
  };
  for (Case c : {Case{{50, 50, 50}},
                 {{50, 50, 51}},
                 {{57, 58, 59}},
                 {{24, 50, 130}},
                 {{100, 62, 30}},
                 {{3, 200, 250}},
                 {{64, 64, 64}},
                 {{64, 64, 64}, Threads::none, Op::transpose, Op::transpose},
                 {{70, 70, 70}},
                 {{70, 70, 70}, Threads::none, Op::none, Op::transpose},
                 {{66, 61, 48}, Threads::none, Op::transpose, Op::none},
                 {{70, 70, 71}},
                 {{130, 20, 120}, Threads::any},
                 {{80, 80, 80}, Threads::any},
                 {{100, 100, 101}, Threads::any},
                 {{400, 400, 400}, Threads::team},
                 {{13, 11, 2048}, Threads::none, Op::transpose},
                 {{13, 7, 3000}, Threads::none, Op::transpose},
                 {{17, 11, 3000}, Threads::any, Op::transpose},
                 {{7, 13, 3000}, Threads::none, Op::transpose},
                 {{3, 30, 3000}, Threads::none, Op::transpose}}) {
    Index m = c.size.m, n = c.size.n, k = c.size.k;
    bool transposed = c.op_a != Op::none;
    Dense<T> stored_a = transposed ? random_matrix<T>(k + 1, m, random) : random_matrix<T>(m, k, random),
             stored_b = c.op_b != Op::none ? random_matrix<T>(n, k, random) : random_matrix<T>(k, n, random),
             old = random_matrix<T>(m, n, random);
    Operand<T> a{transposed ? stored_a(Range{1, k + 1}, all) : stored_a, c.op_a}, b{stored_b, c.op_b};
    for (bool sleep : {true, false}) {
      ScopedWaitPolicy policy(sleep);
      on_each_processor({1, 3}, [&] {
        double threshold = real_gemm::gemm_parthresh<T>(processor().processor_class);
        Index threads = m * n * k > threshold ? 8 : 1;
        Dense<T> got = old, expected = old;
        Footprint taken = footprint([&] { gemm<T>(T(0.7), a, b, T(0.3), got); });
        auto engine = real_gemm::engine<T>();
        for (Index rank = 0; rank < threads; ++rank) {
          auto [rows, cols] = thread_grid(threads, m, n, engine.traits.ample).block(rank, m, n);
          gemm_serial(engine, Product<T>{T(0.7), a, b, T(0.3), expected}.block(rows, cols), {});
        }
        auto name = [&] {
          return testing::Message() << m << " by " << n << " by " << k
                                    << (transposed ? " with A transposed" : "")
                                    << (c.op_b != Op::none ? " with B transposed" : "")
                                    << (sleep ? ", sleeping" : ", spinning");
        };
        EXPECT_TRUE(same_bits(got, expected)) << name();
        if (!sleep) return;
        if (c.threads == Threads::none) {
          EXPECT_EQ(taken.regions, 0) << name();
          EXPECT_EQ(taken.heap_blocks, 0) << name();
        } else if (c.threads == Threads::team) {
          EXPECT_EQ(taken.regions, threads > 1 ? 1 : 0) << name();
        } else if (taken.regions == 0) {
          EXPECT_LE(taken.heap_blocks, 1) << name();
        }
      });
    }
  }
}

// At a fixed number of threads the bits do not follow the wait policy: a thin product with A transposed,
// whose blocks may lead their sums by either operand, rounds alike whether its blocks are made by a team or
// in turn, joined or not.
TYPED_TEST(Gemm, ThinProductsRoundAlikeUnderEitherWaitPolicy) {
  using T = TypeParam;
  using namespace blas;
  Random random;
  for (Index m : {2, 3, 7, 13, 17})
    for (Index n : {3, 5, 7, 11, 40})
      for (Op op_b : {Op::none, Op::transpose}) {
        Index k = max(2048, 200'000 / (m * n));
        Dense<T> stored_a = random_matrix<T>(k + 1, m, random), old = random_matrix<T>(m, n, random);
        Dense<T> b = op_b == Op::none ? random_matrix<T>(k, n, random) : random_matrix<T>(n, k, random);
        Operand<T> a{stored_a(Range{1, k + 1}, all), Op::transpose};
        on_threads({3, 8}, [&] {
          on_each_processor({1}, [&] {
            auto under = [&](bool sleep) {
              ScopedWaitPolicy policy(sleep);
              Dense<T> c = old;
              gemm<T>(T(0.7), a, {b, op_b}, T(0.3), c);
              return c;
            };
            EXPECT_TRUE(same_bits(under(true), under(false)))
                << m << " by " << n << " by " << k << (op_b == Op::none ? "" : " with B transposed");
          });
        });
      }
}

// Threads that spin join so soon that a team pays from the smallest grid, but for single precision with fused
// kernels below order 64, where the shares are made in turn. Either way the bits are those of the shares.
TYPED_TEST(Gemm, TakesATeamOfSpinningThreadsWhereItPays) {
  using T = TypeParam;
  using namespace blas;
  Random random;
  ScopedThreads team(8);
  ScopedCores cores(8);
  ScopedWaitPolicy spinning(false);
  for (Index n : {51, 56, 64}) {
    Dense<T> a = random_matrix<T>(n, n, random), b = random_matrix<T>(n, n, random),
             old = random_matrix<T>(n, n, random);
    on_each_processor({1}, [&] {
      auto engine = real_gemm::engine<T>();
      Dense<T> got = old, expected = old;
      Footprint taken = footprint([&] { gemm<T>(T(0.7), a, b, T(0.3), got); });
      for (Index rank = 0; rank < 8; ++rank) {
        auto [rows, cols] = thread_grid(8, n, n, engine.traits.ample).block(rank, n, n);
        gemm_serial(engine, Product<T>{T(0.7), a, b, T(0.3), expected}.block(rows, cols), {});
      }
      EXPECT_TRUE(same_bits(got, expected)) << n;
      bool in_turn = is_single<T> && engine.traits.fused && n < 64;
      EXPECT_EQ(taken.regions, in_turn ? 0 : 1) << n;
    });
  }
}

// Where a product may be made in blocks of rows or of columns, every bit is that of the whole. Each engine
// at hand is put to the test: somewhere it says that a product divides alike, and is held to it, or it
// refuses where the blocks' bits do differ, as those of the unfused kernels do where the columns fall
// elsewhere in their chunks.
TYPED_TEST(Gemm, ProductsDivideAlikeWhereTheEngineSaysTheyDo) {
  using T = TypeParam;
  using namespace blas;
  Random random;
  ScopedThreads alone(1);
  const Index part = 2 * column_granule;
  struct Case {
    Extent size;
    bool by_rows;
    Dense<T> a, b, old;
  };
  std::vector<Case> cases;
  for (bool by_rows : {false, true})
    for (Extent size :
         {Extent{32, 2 * column_granule + 7, 1}, {32, 5 * column_granule + 1, 70}, {20, 500, 224}}) {
      if (by_rows) size = {size.n, size.m, size.k};
      cases.push_back({size, by_rows, random_matrix<T>(size.m, size.k, random),
                       random_matrix<T>(size.k, size.n, random), random_matrix<T>(size.m, size.n, random)});
    }
  for (const Processor& table : processors(every_class)) {
    ScopedProcessor on(table);
    Index alike = 0, refused = 0;
    for (const Case& c : cases) {
      auto [m, n, k] = c.size;
      Dense<T> whole = c.old, blocks = c.old;
      gemm<T>(T(0.7), c.a, c.b, T(0.3), whole);
      Index lines = c.by_rows ? m : n;
      for (Index first = 0; first < lines; first += part) {
        Range cut{first, first + 2 * part > lines ? lines : first + part};
        if (c.by_rows) {
          gemm<T>(T(0.7), c.a(cut, all), c.b, T(0.3), blocks(cut, all));
        } else {
          gemm<T>(T(0.7), c.a, c.b(all, cut), T(0.3), blocks(all, cut));
        }
        if (cut.end == lines) break;
      }
      const bool same = same_bits(whole, blocks);
      if (divide_alike<T>(c.size, c.by_rows ? Extent{part, n, k} : Extent{m, part, k})) {
        ++alike;
        EXPECT_TRUE(same) << m << " by " << n << " by " << k << " on class " << table.processor_class
                          << (c.by_rows ? " in rows" : "");
      } else {
        refused += same ? 0 : 1;
      }
    }
    EXPECT_GT(alike + refused, 0) << "class " << table.processor_class << ", AVX " << table.avx << ", FMA "
                                  << table.fma;
  }
}

// C is so large that it swallows a 1 but not a 2, so the result shows whether the two terms met before it.
TYPED_TEST(Gemm, TwoChunksOfDepthGoStraightIntoCAndMoreThroughTheTileBuffer) {
  using T = TypeParam;
  constexpr T large = is_single<T> ? 0x1p24 : 0x1p53;
  ScopedThreads alone(1);
  on_each_processor(every_class, [&] {
    auto excess = [&](Index k, Index second_term) {
      Dense<T> a(72, k, [&](Index, Index step) { return step == 0 || step == second_term ? 1 : 0; });
      Dense<T> b(k, 12, [](Index, Index) { return 1; }), c(72, 12, [&](Index, Index) { return large; });
      blas::gemm<T>(1, a, b, 1, c);
      return c(71, 11) - large;
    };
    Index kb = gemm_blocks(blas::real_gemm::engine<T>(), {72, 12, 1000}).chunk.k;
    EXPECT_EQ(excess(kb, kb - 1), 2);
    EXPECT_EQ(excess(2 * kb, 2 * kb - 1), 0);
    EXPECT_EQ(excess(2 * kb + 1, 2 * kb), 2);
    bool balances_chunks =
        has_fma() ||
        blas::row_of(blas::real_gemm::tuning<T>.unfused_classes, processor().processor_class).balanced;
    EXPECT_EQ(excess(kb + 1, kb - 1), balances_chunks ? 0 : 2);
  });
}

// The same terms, both in the middle one of three chunks, on each class whose row runs the staggered kernel.
// The rows of the first block of rows pack B, unless it is transposed.
TEST(GemmUpperClasses, StaggerInTheRowsThatFindBPacked) {
  constexpr Index m = 32, n = 8;
  ScopedThreads alone(1);
  int staggered = 0;
  on_each_processor(every_class, [&] {
    const auto& row =
        blas::row_of(blas::real_gemm::tuning<double>.unfused_classes, processor().processor_class);
    if (has_fma() || row.kernel != blas::real_gemm::UnfusedKernel::staggered) return;
    ++staggered;
    const Index kb = row.kb, packing = row.mb;
    Dense<double> a(m, 3 * kb,
                    [&](Index, Index step) { return step == 0 ? 0x1p53 : step == kb || step == 2 * kb - 1; });
    Dense<double> ones(3 * kb, 3 * kb, [](Index, Index) { return 1; });
    for (char op_b : {'N', 'T'}) {
      Dense<double> c(m, n), expected(m, n, [&](Index i, Index j) {
        bool early = (op_b == 'T' || i >= packing) && j % 4 < 3;
        return 0x1p53 + (early ? 0 : 2);
      });
      f77::gemm('N', op_b, m, n, 3 * kb, 1.0, a.data(), a.ld(), ones.data(), ones.ld(), 0.0, c.data(),
                c.ld());
      EXPECT_TRUE(same_bits(c, expected)) << op_b;
    }
  });
  EXPECT_GT(staggered, 0);
}

TYPED_TEST(Gemm, ProductsAboveTheCapsAreExact) {
  ScopedThreads alone(1);
  for (const char* setting : {"", "1"}) {
    ScopedVariable reduce("VORN_REDUCE_MEM", setting);
    for (Extent size : {Extent{8200, 13, 5}, {9, 8203, 5}, {9, 13, 4100}, {9, 769, 260}}) {
      ExactProduct<TypeParam> product(size, size.m > 9 ? "TN" : "NT", size.k > 5 ? 0 : 2);
      on_each_processor({1, 3}, [&] { product.check(); });
    }
  }
}

TYPED_TEST(Gemm, WithoutMemoryTheProductIsStillComputed) {
  ScopedMemoryLimit none;
  for (Extent size : {Extent{30, 30, 30}, {90, 70, 50}})
    for (const char* ops : every_transposition) {
      ExactProduct<TypeParam> product(size, ops, 0);
      on_threads({1, 3}, [&] { product.check(); });
    }
}

// Without memory for its buffers a product takes smaller pieces on the stack, summed as with memory: on the
// small path with B copied, and on the blocked path with several blocks of the depth and of the columns,
// with and without the tile buffer, with leftover columns, and with rows that make no whole panel, where
// the kernel packs B and where it staggers.
TYPED_TEST(Gemm, WithoutMemoryEveryBitIsAsWithMemory) {
  using T = TypeParam;
  struct Case {
    Extent size;
    const char* ops;
  };
  Random random;
  for (Case c : {Case{{360, 360, 360}, "NT"},
                 {{203, 77, 700}, "NN"},
                 {{203, 77, 700}, "TT"},
                 {{70, 200, 200}, "TT"},
                 {{61, 130, 300}, "NN"},
                 {{30, 1100, 2100}, "NT"}}) {
    auto [m, n, k] = c.size;
    Dense<T> a = c.ops[0] == 'N' ? random_matrix<T>(m, k, random) : random_matrix<T>(k, m, random);
    Dense<T> b = c.ops[1] == 'N' ? random_matrix<T>(k, n, random) : random_matrix<T>(n, k, random);
    const Dense<T> old = random_matrix<T>(m, n, random);
    auto product = [&] {
      Dense<T> got = old;
      f77::gemm(c.ops[0], c.ops[1], m, n, k, T(0.7), a.data(), a.ld(), b.data(), b.ld(), T(0.3), got.data(),
                got.ld());
      return got;
    };
    on_threads({1, 3}, [&] {
      on_each_processor(every_class, [&] {
        Dense<T> with_memory = product();
        ScopedMemoryLimit none;
        EXPECT_TRUE(same_bits(product(), with_memory)) << m << " by " << n << " by " << k << ' ' << c.ops;
      });
    });
  }
}

// Beside a few rows, the unfused kernels' packed B may outgrow the stack: the product is made there in
// narrower chunks of columns, with the bits that its whole buffers give in a workspace, and takes no heap.
// The fused kernels take their own way, with the same bits.
TYPED_TEST(Gemm, AFewRowsWhoseBuffersOutgrowTheStackAreMadeThereInNarrowerChunks) {
  using T = TypeParam;
  using namespace blas;
  Random random;
  for (Extent size : {Extent{8, 103, 100}, {4, 100, 200}})
    for (auto [op_a, op_b] : {std::pair{Op::none, Op::none}, {Op::transpose, Op::none}}) {
      auto [m, n, k] = size;
      const Dense<T> stored_a =
                         op_a == Op::none ? random_matrix<T>(m, k, random) : random_matrix<T>(k, m, random),
                     stored_b =
                         op_b == Op::none ? random_matrix<T>(k, n, random) : random_matrix<T>(n, k, random),
                     old = random_matrix<T>(m, n, random);
      on_each_processor(every_class, [&] {
        const auto engine = real_gemm::engine<T>();
        Dense<T> in_pieces = old, in_work = old;
        auto product = [&](Dense<T>& c) {
          return Product<T>{T(0.7), {stored_a, op_a}, {stored_b, op_b}, T(0.3), c};
        };
        std::vector<T> work(real_gemm::gemm_workspace(engine, product(in_work)));
        real_gemm::gemm_serial(engine, product(in_work), std::span(work));
        Footprint taken = footprint([&] { real_gemm::gemm_serial(engine, product(in_pieces), {}); });
        if (!engine.traits.fused) {
          EXPECT_EQ(taken.heap_blocks, 0) << m << " by " << n << " by " << k;
        }
        EXPECT_TRUE(same_bits(in_pieces, in_work)) << m << " by " << n << " by " << k;
      });
    }
}

TYPED_TEST(Gemm, SmallProductsTakeNoMemoryAndNoThreads) {
  ScopedThreads many(8);
  for (const char* ops : every_transposition) {
    ExactProduct<TypeParam> product({32, 32, 32}, ops);
    on_each_processor(every_class, [&] {
      Footprint taken = footprint([&] { product.check(); });
      EXPECT_EQ(taken.heap_blocks, 0);
      EXPECT_EQ(taken.regions, 0);
    });
  }
  // The largest that the small path takes without a workspace, with A copied for being transposed.
  if (is_single<TypeParam>) return;
  for (const char* ops : {"NN", "TN"}) {
    ExactProduct<TypeParam> product({63, 40, 128}, ops);
    on_each_processor({3}, [&] {
      EXPECT_EQ(product.query(), 1);
      EXPECT_EQ(footprint([&] { product.check(); }).heap_blocks, 0) << ops;
    });
  }
}

// Runs `body` on every processor class and kind of kernel, under caches reported not at all, small and large,
// each with and without the reduced caps: the settings under which a shortcut past the plan must go just
// where the plan goes. Returns whether any of those classes has fused kernels.
template <class Body>
bool on_every_table(const Body& body) {
  bool fused = false;
  for (const Processor& kind : processors(every_class))
    for (auto [l1, l2] : {std::pair<Index, Index>{-1, -1}, {32 << 10, 256 << 10}, {1 << 20, 32 << 20}}) {
      const Processor table = with_caches(kind, l1, l2);
      fused = fused || table.fma != 0;
      SCOPED_TRACE(testing::Message() << "class " << table.processor_class << ", AVX " << table.avx
                                      << ", FMA word " << table.fma << ", caches " << l1 << " and " << l2);
      ScopedProcessor scope(table);
      for (const char* reduce : {"", "1"}) {
        ScopedVariable variable("VORN_REDUCE_MEM", reduce);
        body();
      }
    }
  return fused;
}

// A symmetric square of fewer rows than the small path's least height, read transposed, beside 1 to 256
// columns in single precision: the product goes in place without the plan just where the full question,
// the tiny kernels first and then the plan, takes it in place, with its bits, on every class and kind of
// kernel, under caches reported small, large or not at all, and under the reduced caps; elsewhere, and
// beyond 256 columns, nothing is done.
TEST(GemmSmallSquare, GoesInPlaceJustWhereThePlanTakesItThere) {
  using T = float;
  using namespace blas;
  constexpr Index least_height = real_gemm::SmallShape::least_height;
  constexpr Index most = most_small_square.n;
  std::vector<Index> widths(most + 1);
  std::iota(widths.begin(), widths.end(), 1);
  widths.push_back(2 * most);
  Random random;
  std::vector<Dense<T>> squares;
  for (Index order = 1; order < least_height; ++order) {
    const Dense<T> any = random_matrix<T>(order, order, random);
    squares.emplace_back(order, order, least_height - order);
    for (Index j = 0; j < order; ++j)
      for (Index i = 0; i < order; ++i) squares.back()(i, j) = any(min(i, j), max(i, j));
  }
  const Dense<T> b = random_matrix<T>(least_height - 1, widths.back(), random);
  const Dense<T> before = random_matrix<T>(least_height - 1, widths.back(), random);
  Index taken = 0;
  const bool fused = on_every_table([&] {
    for (const Dense<T>& square : squares)
      for (Index n : widths)
        for (T beta : {T(0), T(1)}) {
          const Index order = square.rows();
          const Matrix<const T> lines = b(Range{0, order}, Range{0, n});
          Dense<T> planned(order, n, [&](Index i, Index j) { return beta == 0 ? nan<T> : before(i, j); });
          const Dense<T> unchanged = planned;
          Dense<T> quick = planned;
          const Product<T> p{1, {square, Op::transpose}, lines, beta, planned};
          const bool tiny = real_gemm::is_tiny(p) && real_gemm::tiny_kernel_for(p) != nullptr;
          const bool full = !tiny && multiply_symmetric_in_place(p);
          const bool went = small_square_in_place({order, n, order});
          if (went) multiply_small_square_in_place(square.data(), square.ld(), lines, beta, quick);
          EXPECT_EQ(went, full && n <= most) << order << " by " << n << ", beta " << beta;
          EXPECT_TRUE(same_bits(quick, went ? planned : unchanged))
              << order << " by " << n << ", beta " << beta;
          taken += went;
        }
  });
  // Without fused kernels, on a processor that has none, the way is never taken; with them it must be.
  if (fused) {
    EXPECT_GT(taken, 0);
  }
}

// A product by a square from the right, A as it lies, in single precision beside 1 to 64 rows by orders 1 to
// 32: it goes in place without the plan just where the full question, the tiny kernels first and then the
// plan, takes it in one block in place, with the bits of the multiply, on every class and kind of kernel,
// under caches reported small, large or not at all, and under the reduced caps; elsewhere, and beyond 64
// rows or order 32, nothing is done.
TEST(GemmSmallSquare, GoesInPlaceFromTheRightJustWhereThePlanTakesItThere) {
  using T = float;
  using namespace blas;
  constexpr Extent most = most_right_small_square;
  std::vector<Index> heights(most.m + 1), orders(most.n + 1);
  std::iota(heights.begin(), heights.end(), 1);
  std::iota(orders.begin(), orders.end(), 1);
  heights.push_back(2 * most.m);
  orders.push_back(2 * most.n);
  Random random;
  const Dense<T> a = random_matrix<T>(heights.back(), orders.back(), random);
  const Dense<T> square = random_matrix<T>(orders.back(), orders.back(), random);
  const Dense<T> before = random_matrix<T>(heights.back(), orders.back(), random);
  Index taken = 0;
  const bool fused = on_every_table([&] {
    for (Index m : heights)
      for (Index order : orders)
        for (T beta : {T(0), T(1)}) {
          const Matrix<const T> rows = a(Range{0, m}, Range{0, order});
          const Matrix<const T> b = square(Range{0, order}, Range{0, order});
          Dense<T> planned(m, order, [&](Index i, Index j) { return beta == 0 ? nan<T> : before(i, j); });
          const Dense<T> unchanged = planned;
          Dense<T> quick = planned;
          const Product<T> p{1, rows, b, beta, planned};
          const bool tiny = real_gemm::is_tiny(p) && real_gemm::tiny_kernel_for(p) != nullptr;
          const bool full = !tiny && reads_in_place(p, real_gemm::in_place_a_bytes);
          if (full) multiply(p);
          const bool went = small_square_in_place_from_right({m, order, order});
          if (went) multiply_by_small_square_in_place(rows, b.data(), b.ld(), beta, quick);
          EXPECT_EQ(went, full && m <= most.m && order <= most.n)
              << m << " by " << order << ", beta " << beta;
          EXPECT_TRUE(same_bits(quick, went ? planned : unchanged))
              << m << " by " << order << ", beta " << beta;
          taken += went;
        }
  });
  // Without fused kernels, on a processor that has none, the way is never taken; with them it must be.
  if (fused) {
    EXPECT_GT(taken, 0);
  }
}

// Single-precision products of 1 to 17 rows and 1 to 9 steps beside 1 to 64 columns and a few more up to
// 512, either operand transposed: the product goes in place without the plan just where the full question,
// the tiny kernels, then the thin way and then the plan, takes it in place on one thread, with its bits, for
// alphas 1 and 0.7, betas 0 and 1 and operands whose lines lie end to end or apart, on every class and kind
// of kernel, under caches reported small, large or not at all, and under the reduced caps; elsewhere nothing
// is done. Those bits are the product's with alpha 1 on alpha·B formed beforehand.
TEST(GemmSmallInPlace, GoesInPlaceJustWhereThePlanTakesItThere) {
  using T = float;
  using namespace blas;
  using namespace blas::real_gemm;
  constexpr Extent most = most_small_in_place;
  std::vector<Index> widths(64);
  std::iota(widths.begin(), widths.end(), 1);
  for (Index n : {most.n / 2, most.n - 1, most.n, most.n + 1, 2 * most.n}) widths.push_back(n);
  const std::vector<Index> multiplied{12, 13, 24, 35, 49, most.n - 1, most.n};
  constexpr Index rows = most.m + 1, depth = most.k + 1, cols = 2 * most.n;
  Random random;
  const Dense<T> any = random_matrix<T>(max(rows, cols), max(rows, cols), random);
  const Dense<T> before = random_matrix<T>(rows, cols, random);
  // The operands' values from `any`, stored as `op` says, their lines `apart` elements past their ends.
  auto stored = [&](Op op, Index r, Index c, Index apart) {
    const bool turned = op != Op::none;
    Dense<T> x(turned ? c : r, turned ? r : c, apart);
    for (Index j = 0; j < x.cols(); ++j)
      for (Index i = 0; i < x.rows(); ++i) x(i, j) = any(i, j);
    return x;
  };
  // The question reads only the shape and the operations.
  auto shaped = [&](const Dense<T>& x, Op op, Index r, Index c) {
    return Operand<T>{op == Op::none ? x(Range{0, r}, Range{0, c}) : x(Range{0, c}, Range{0, r}), op};
  };
  Dense<T> c_of_question(rows, cols);
  Index taken = 0;
  const bool fused = on_every_table([&] {
    for (Index m = 1; m <= rows; ++m)
      for (Index k = 1; k <= depth; ++k)
        for (Index n : widths)
          for (const char* ops : every_transposition) {
            const Op op_a = option<Op>(ops[0]), op_b = option<Op>(ops[1]);
            const Extent size{m, n, k};
            {
              // The entry's question: the tiny kernels, the thin way alone, and then the plan of one
              // thread, blocked and in place.
              const Product<T> p{1, shaped(any, op_a, m, k), shaped(any, op_b, k, n), 1,
                                 c_of_question(Range{0, m}, Range{0, n})};
              const bool tiny = is_tiny(p) && tiny_kernel_for(p) != nullptr;
              const Engine<T> chosen = engine<T>();
              const Blocking cuts = plan_of(chosen, size);
              const bool full = !tiny && !thin_alone<T>(size) && threads_for(chosen, size) == 1 &&
                                cuts.plan.path == Path::blocked && in_place_needs(chosen, cuts, p).made();
              const bool went = small_in_place(size);
              EXPECT_EQ(went, full && size.within(most)) << ops << " " << m << " by " << n << " by " << k;
              if (!went || std::ranges::find(multiplied, n) == multiplied.end()) continue;
            }
            for (Index apart : {0, 3}) {
              const Dense<T> a = stored(op_a, m, k, apart), b = stored(op_b, k, n, apart);
              for (T alpha : {T(1), T(0.7)})
                for (T beta : {T(0), T(1)}) {
                  Dense<T> planned(m, n, [&](Index i, Index j) { return beta == 0 ? nan<T> : before(i, j); });
                  Dense<T> quick = planned, on_scaled = planned;
                  multiply(Product<T>{alpha, {a, op_a}, {b, op_b}, beta, planned});
                  multiply_small_in_place(op_a != Op::none, op_b != Op::none, m, n, k, alpha, a.data(),
                                          a.ld(), b.data(), b.ld(), beta, quick.data(), quick.ld());
                  const auto trace = testing::Message()
                                     << ops << " " << m << " by " << n << " by " << k << ", alpha " << alpha
                                     << ", beta " << beta << ", lines " << apart << " apart";
                  EXPECT_TRUE(same_bits(quick, planned)) << trace;
                  // Each factor is alpha·b, rounded once, wherever the kernel forms it.
                  Dense<T> scaled = b;
                  for (Index j = 0; j < b.cols(); ++j)
                    for (Index i = 0; i < b.rows(); ++i) scaled(i, j) = alpha * b(i, j);
                  multiply(Product<T>{1, {a, op_a}, {scaled, op_b}, beta, on_scaled});
                  EXPECT_TRUE(same_bits(on_scaled, planned)) << trace;
                  ++taken;
                }
            }
          }
  });
  // Without fused kernels, on a processor that has none, the way is never taken; with them it must be.
  if (fused) {
    EXPECT_GT(taken, 0);
  }
}

TYPED_TEST(Gemm, WorksInAWorkspaceOfTheSizeItAsksFor) {
  ScopedThreads alone(1);
  // Without a second-level cache the answer has no margin. A block made in place copies a transposed A
  // into the buffer for packed A, its columns as far apart as a packed A's steps.
  struct Case {
    Extent size;
    const char* ops;
  };
  for (auto [size, ops] : {Case{{71, 7, 338}, "NT"},
                           {{760, 13, 2000}, "NT"},
                           {{40, 300, 400}, "NT"},
                           {{61, 8, 34}, "TN"},
                           {{63, 5, 33}, "TT"}}) {
    ExactProduct<TypeParam> product(size, ops);
    on_each_processor(every_class, [&] {
      ScopedProcessor bare(with_caches(processor(), 0, 0));
      Index wanted = product.query();
      EXPECT_EQ(footprint([&] { EXPECT_EQ(product.check(wanted), wanted); }).heap_blocks, 0);
    });
  }

  ExactProduct<TypeParam> large({200, 200, 200});
  Index wanted = large.query();
  EXPECT_EQ(footprint([&] { EXPECT_EQ(large.check(wanted - 1), wanted); }).heap_blocks, 1);
  on_threads({3, 8}, [&] { EXPECT_EQ(large.check(wanted), large.query()); });
}

/// A query touches no matrix and runs no kernel.
template <Real T>
Index answer(Index processor_class, Index fma, const char* ops, Extent size, Index l2_bytes = 2 << 20) {
  ScopedProcessor scope(with_caches({.family = 6, .processor_class = processor_class, .avx = 0, .fma = fma},
                                    16 << 10, l2_bytes));
  Index ld = std::max({size.m, size.n, size.k});
  T unread = 0, work = 0;
  f77::gemmw(ops[0], ops[1], size.m, size.n, size.k, T{1}, &unread, ld, &unread, ld, T{0}, &unread, ld, &work,
             -1);
  return Index(work);
}

TEST(GemmWorkspace, Answers) {
  ScopedThreads alone(1);
  EXPECT_EQ(answer<double>(3, fma4_bit, "NN", {1000, 1000, 1000}), 2'740'883);
  EXPECT_EQ(answer<float>(3, fma3_bit, "NN", {1000, 1000, 1000}),
            839'680 + 1'675'264 + 1'277'952 + 5124 + 4097);
  EXPECT_EQ(answer<double>(1, 0, "NN", {1000, 1000, 1000}), 1'359'872 + 333'824 + 522'240 + 498 + 2049);
  EXPECT_EQ(answer<float>(-1, 0, "NN", {1000, 1000, 1000}), 1'576'960 + 790'528 + 790'528 + 2596 + 4097);
  EXPECT_EQ(answer<double>(3, fma3_bit, "NN", {3, 100, 100}), 1);
  EXPECT_EQ(answer<float>(3, fma3_bit, "NN", {100, 11, 100}), 1);
  // The small path's buffers are counted in whole first-level caches of 2048 doubles, plus one, for a chunk
  // of the small path: a transposed A is copied for its rows, and a transposed B for the chunk's columns.
  // A product whose buffers fit on the stack asks for nothing.
  {
    using namespace blas;
    using namespace blas::real_gemm;
    const Index unit = 2048, depth = small_path.chunk_depth;
    auto in_units = [&](Index elements) { return next_multiple(elements, unit); };
    const Index scaled_a = in_units(small_shape<double>.full_height * depth), rest = unit + 1;
    const Index most_rows = (multiply_stack_bytes / Index{sizeof(double)} - 4) / depth;
    EXPECT_EQ(answer<double>(1, 0, "TN", {most_rows, 20, 20}), 1);
    EXPECT_EQ(answer<double>(1, 0, "TN", {most_rows + 1, 20, 20}),
              in_units((most_rows + 1) * depth) + unit + scaled_a + rest);
    EXPECT_EQ(answer<double>(1, 0, "NT", {20, 20, 20}),
              unit + in_units(small_path.chunk_cols * depth) + scaled_a + rest);
  }
  // Packed B is spaced for twelve columns here, not seven.
  EXPECT_EQ(answer<double>(3, fma3_bit, "NN", {760, 7, 338}, 0), 157'696 + 6144 + 6144 + 658 + 2049);

  Index for_one_share = answer<double>(3, fma3_bit, "NN", {250, 500, 1000});
  Index for_reduced_caps = answer<double>(3, fma3_bit, "NN", {1000, 384, 1000});
  on_threads({8}, [&] { EXPECT_EQ(answer<double>(3, fma3_bit, "NN", {1000, 1000, 1000}), for_one_share); });
  ScopedVariable reduce("VORN_REDUCE_MEM", "1");
  EXPECT_EQ(answer<double>(3, fma3_bit, "NN", {1000, 1000, 1000}), for_reduced_caps);
}

TYPED_TEST(Gemm, WithoutTermsOnlyBetaActs) {
  using T = TypeParam;
  auto after = [](T alpha, Index k, T beta, T old, Index lwork) {
    Dense<T> unread(5, 5), c(5, 4, [&](Index, Index) { return old; });
    T work = 0;
    f77::gemmw('N', 'T', 5, 4, k, alpha, unread.data(), 5, unread.data(), 5, beta, c.data(), c.ld(), &work,
               lwork);
    EXPECT_EQ(work, 1);
    return c(4, 3);
  };
  EXPECT_EQ(after(-0.0, 5, 2, 3, 1), 6);
  EXPECT_EQ(after(1, 0, 0, nan<T>, 1), 0);
  EXPECT_EQ(after(0, 5, 1, 3, 1), 3);
  EXPECT_EQ(after(0, 5, 2, 3, -1), 3);
  EXPECT_TRUE(is_nan(after(0, 5, nan<T>, 3, 1)));
}

TYPED_TEST(Gemm, TheFirstIllegalArgumentIsReported) {
  using T = TypeParam;
  struct Case {
    const char* ops;
    Index m, n, k, lda, ldb, ldc, position;
  };
  for (Case call : {Case{"XX", -1, 7, 3, 5, 7, 5, 1},
                    {"NX", -1, 7, 3, 5, 7, 5, 2},
                    {"NN", -1, -1, 3, 5, 7, 5, 3},
                    {"NN", 5, -1, -1, 5, 7, 5, 4},
                    {"NN", 5, 7, -1, 0, 7, 5, 5},
                    {"NN", 5, 7, 3, 4, 2, 5, 8},
                    {"TN", 5, 7, 3, 2, 3, 5, 8},
                    {"TN", 5, 7, 3, 3, 2, 4, 10},
                    {"NT", 5, 7, 3, 5, 6, 5, 10},
                    {"NN", 5, 7, 3, 5, 3, 4, 13},
                    {"NN", 0, 7, 3, 1, 3, 0, 13}}) {
    std::vector<T> ones(49, 1), c = ones;
    T work = 9;
    auto with_arguments = [&](auto entry) {
      return reported([&] {
        entry(call.ops[0], call.ops[1], call.m, call.n, call.k, T{1}, ones.data(), call.lda, ones.data(),
              call.ldb, T{0}, c.data(), call.ldc);
      });
    };
    EXPECT_EQ(with_arguments([](auto... all) { f77::gemm(all...); }), illegal<T>("GEMM", call.position));
    EXPECT_EQ(with_arguments([&](auto... all) { f77::gemmw(all..., &work, 1); }),
              illegal<T>("GEMM", call.position));
    EXPECT_EQ(c, ones);
    EXPECT_EQ(work, 9);
  }
}

}  // namespace
}  // namespace vorn::test
