// How a multiply is cut up: among threads, into blocks and into chunks.
#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/paths.h"
#include "support/arrays.h"
#include "support/settings.h"

namespace vorn::blas {

std::ostream& operator<<(std::ostream& out, Extent size) {
  return out << size.m << " by " << size.n << " by " << size.k;
}

void PrintTo(Extent size, std::ostream* out) { *out << size; }

}  // namespace vorn::blas

namespace vorn::test {
namespace {

using namespace blas;
using namespace blas::real_gemm;
using blas::Extent;

/// Only plans are made under these tables, so they may promise instructions that this machine lacks.
template <Real T>
Engine<T> engine_of(Index processor_class, Index fma) {
  ScopedProcessor scope({.family = 6, .processor_class = processor_class, .avx = 0, .fma = fma});
  return engine<T>();
}

TEST(GemmPlan, ThreadGrids) {
  using Grid = std::pair<Index, Index>;
  struct Case {
    Index threads, m, n;
    Grid fused, unfused;
  };
  for (auto [threads, m, n, fused, unfused] : {
           Case{2, 100, 1000, {1, 2}, {1, 2}},
           {2, 100, 150, {2, 1}, {2, 1}},
           {3, 100, 1000, {1, 3}, {1, 3}},
           {3, 384, 9000, {3, 1}, {3, 1}},
           {4, 1000, 1000, {2, 2}, {4, 1}},
           {4, 3000, 3000, {4, 1}, {4, 1}},
           {4, 100, 2000, {2, 2}, {2, 2}},
           {6, 2000, 2000, {3, 2}, {6, 1}},
           {8, 1000, 1000, {4, 2}, {4, 2}},
           {8, 200, 4000, {2, 4}, {1, 8}},
           {8, 3, 3, {4, 2}, {4, 2}},
           {12, 4000, 4000, {6, 2}, {12, 1}},
           {16, 3000, 3000, {4, 4}, {16, 1}},
       })
    for (Index fma : {Index{0}, fma3_bit})
      for (AmpleBlock ample :
           {engine_of<float>(1, fma).traits.ample, engine_of<double>(1, fma).traits.ample}) {
        ThreadGrid grid = thread_grid(threads, m, n, ample);
        EXPECT_EQ(Grid(grid.rows, grid.cols), fma ? fused : unfused)
            << threads << " for " << m << " by " << n;
      }

  AmpleBlock ample = engine_of<double>(1, fma3_bit).traits.ample;
  EXPECT_EQ(thread_grid(4, 1000, 1000, ample).block(1, 1000, 1000).cols, (Range{500, 1000}));
  EXPECT_EQ(thread_grid(4, 100, 2000, ample).block(1, 100, 2000).rows, (Range{50, 100}));
}

/// The plan for `size` under a table of this class and these caches, which holds while the plan is made.
template <Real T>
Plan plan_under(Index processor_class, Index fma, Extent size, Index l1_bytes = 32 << 10,
                Index l2_bytes = 256 << 10) {
  ScopedProcessor scope({.family = 6,
                         .processor_class = processor_class,
                         .l1_bytes = l1_bytes,
                         .l2_bytes = l2_bytes,
                         .avx = 0,
                         .fma = fma});
  return gemm_blocks(engine<T>(), size);
}

// The fused blocks of the classes other than 3 follow the caches. Under caches of 32 and 256 KB a step of a
// panel of B, 48 bytes in either precision, leaves 170 steps in a quarter of 32 KB, which make 168 in whole
// eights, and over those a row of packed A takes 8 bytes a step, in floats stored twice, so that half of
// 256 KB holds 97 rows, 96 in whole tiles of two panels of 4. A chunk of B is 48 columns. A table that
// reports smaller caches than 32 and 256 KB, or none, counts as that. A chunk of A holds from 8 to 2,048
// rows, and all of packed B, over the product's depth within the caps (2,048 in double, 4,096 in single), at
// most 16 MB in whole chunks.
TEST(GemmPlan, FusedBlocksFollowTheCaches) {
  struct Case {
    Extent size;
    Index l1_bytes, l2_bytes;
    Extent chunk;
    Index most_doubles, most_singles;
  };
  for (auto [size, l1_bytes, l2_bytes, chunk, most_doubles, most_singles] : {
           // 16 MB / 8 / 1,000 = 2,097 doubles, 2,064 in chunks of 48; 4,194 floats, 4,176.
           Case{{1000, 1000, 1000}, 32 << 10, 256 << 10, {96, 48, 168}, 2064, 4176},
           Case{{1000, 1000, 1000}, 16 << 10, 128 << 10, {96, 48, 168}, 2064, 4176},
           Case{{1000, 1000, 1000}, -1, -1, {96, 48, 168}, 2064, 4176},
           // 12 KB hold 256 steps; 1 MB holds 512 rows of 2 KB. The depth is capped: 16 MB / 8 / 2,048
           // = 1,024 doubles, 1,008 in chunks, and 16 MB / 4 / 4,096 floats alike.
           {{2000, 3000, 5000}, 48 << 10, 2 << 20, {512, 48, 256}, 1008, 1008},
           // A depth of 100 leaves 163 rows in 128 KB, 160 in tiles; 20,971 doubles make 20,928 in chunks,
           // 41,943 floats 41,904.
           {{500, 500, 100}, 32 << 10, 256 << 10, {160, 48, 168}, 20928, 41904},
           // A depth of 162 leaves 101 rows, 96 in tiles.
           {{500, 500, 162}, 32 << 10, 256 << 10, {96, 48, 168}, 12912, 25872},
           // 1 MB of first-level cache would take 5,461 steps, 5,456 in eights, and over the depth of 2,048
           // doubles 128 KB then hold 8 rows, over 4,096 floats only 4.
           {{3000, 100, 30000}, 1 << 20, 256 << 10, {8, 48, 5456}, 1008, 1008},
           // 32 MB over 8 steps would hold 524,288 rows.
           {{3000, 100, 8}, 32 << 10, 64 << 20, {2048, 48, 168}, 262128, 524256},
           // 2 MB over 320 steps of 8 bytes: 409 rows, 408 in tiles.
           {{3000, 100, 320}, 64 << 10, 2 << 20, {408, 48, 336}, 6528, 13104},
       })
    for (Index processor_class : {1, 2, -1, -2, -3}) {
      Plan doubles = plan_under<double>(processor_class, fma3_bit, size, l1_bytes, l2_bytes);
      Plan singles = plan_under<float>(processor_class, fma3_bit, size, l1_bytes, l2_bytes);
      EXPECT_EQ(doubles.chunk, chunk) << size.m << " by " << size.n << " by " << size.k;
      EXPECT_EQ(singles.chunk, chunk) << size.m << " by " << size.n << " by " << size.k;
      EXPECT_EQ(doubles.most_cols, most_doubles) << size.m << " by " << size.n << " by " << size.k;
      EXPECT_EQ(singles.most_cols, most_singles) << size.m << " by " << size.n << " by " << size.k;
    }
  // The small path of these classes: double precision up to 60 by 60 by 256.
  EXPECT_EQ(plan_under<double>(2, fma3_bit, {60, 60, 256}).path, Path::small);
  for (Extent size : {Extent{61, 60, 256}, {60, 61, 256}, {60, 60, 257}})
    EXPECT_EQ(plan_under<double>(2, fma3_bit, size).path, Path::blocked);
  EXPECT_EQ(plan_under<float>(2, fma3_bit, {60, 60, 60}).path, Path::blocked);
}

// ZGEMM's medium path: each class cuts in the blocks of rows, panels and slices of its row, and a product of
// `MediumClass::wide` panels or more takes the row's wide panels. A block of rows holds no more than the
// product's rows, in fours.
TEST(GemmPlan, ZgemmMediumBlocksOfEachClass) {
  struct Case {
    Index m, n;
    Extent units;
  };
  for (Index processor_class : every_class) {
    const zgemm::MediumClass& row = row_of(zgemm::medium_classes, processor_class);
    const Extent units = row.blocks.units;
    const Index wide = zgemm::MediumClass::wide * units.n;
    for (auto [m, n, expected] : {Case{units.m, wide - 1, units},
                                  {units.m + 1, wide, {units.m, row.wide_cols, units.k}},
                                  {units.m - 1, 10, {round_down(units.m - 1, 4), units.n, units.k}},
                                  {5, wide, {4, row.wide_cols, units.k}}}) {
      zgemm::MediumBlocks blocks = zgemm::medium_blocks(processor_class, m, n);
      EXPECT_EQ(blocks.units, expected) << m << " by " << n << " on class " << processor_class;
      EXPECT_EQ(blocks.gaps, row.blocks.gaps) << m << " by " << n << " on class " << processor_class;
    }
  }
}

// ZGEMM's plan of a share: the small path below `least_packed` rows or columns; on classes 1 to 3 the narrow
// path up to `widest_narrow` columns, in chunks of the class-1 column step on class 1 and of the upper one
// above it, its partial sums apart from C from `narrow_long_depth` on; and else the medium path in the blocks
// of its row, whose depth is balanced on the upper classes only and which alone heeds VORN_REDUCE_MEM.
TEST(GemmPlan, ZgemmPathsCapsAndUnits) {
  using namespace zgemm;
  struct Case {
    Index processor_class, m, n, k;
    zgemm::Path path;
    Extent caps = {}, units = {};
    bool balanced = false, buffered = false;
  };
  const Index few = least_packed - 1, narrow = widest_narrow, deep = narrow_long_depth;
  auto narrow_units = [](Index processor_class) {
    return Extent{panel_rows, row_of(medium_classes, processor_class).narrow_step, panel_depth};
  };
  const Extent class1_units = narrow_units(1), upper_units = narrow_units(3);
  auto medium = [](Index processor_class, Index m, Index n) {
    return medium_blocks(processor_class, m, n).units;
  };
  for (const char* reduce : {"", "1"}) {
    ScopedVariable variable("VORN_REDUCE_MEM", reduce);
    const Extent caps = *reduce ? reduced_medium_caps : medium_caps;
    for (Case c : {Case{1, few, 100, 100, zgemm::Path::small},
                   {-1, 100, few, 100, zgemm::Path::small},
                   {1, 100, narrow, deep - 1, zgemm::Path::narrow, narrow_caps, class1_units},
                   {1, 100, narrow, deep, zgemm::Path::narrow, narrow_caps, class1_units, false, true},
                   {3, least_packed, least_packed, 1, zgemm::Path::narrow, narrow_caps, upper_units},
                   {1, 100, narrow + 1, 100, zgemm::Path::medium, caps, medium(1, 100, narrow + 1), true},
                   {2, 100, 340, 100, zgemm::Path::medium, caps, medium(2, 100, 340), true},
                   {-1, 100, narrow, 100, zgemm::Path::medium, caps, medium(-1, 100, narrow)},
                   {-3, 7, 10, 100, zgemm::Path::medium, caps, medium(-3, 7, 10)}}) {
      ScopedProcessor table({.family = 6, .processor_class = c.processor_class, .avx = 0, .fma = 0});
      // Only the sizes are read.
      Matrix<const Complex64> a{nullptr, c.m, c.k, c.m}, b{nullptr, c.k, c.n, c.k};
      zgemm::Plan plan =
          zgemm::plan_of(zgemm::engine(), {1, a, b, 0, Matrix<Complex64>{nullptr, c.m, c.n, c.m}});
      EXPECT_TRUE(plan.path == c.path && plan.caps == c.caps && plan.units == c.units &&
                  plan.balanced == c.balanced && plan.buffered == c.buffered)
          << c.m << " by " << c.n << " by " << c.k << " on class " << c.processor_class << ", reduced "
          << reduce;
    }
  }
}

TEST(GemmPlan, BlocksRespectTheCaps) {
  Engine<double> fused = engine_of<double>(3, fma3_bit);
  auto block_for = [&](Extent size) { return blocking(fused.traits, gemm_blocks(fused, size), size).block; };
  EXPECT_EQ(block_for({8192, 2048, 2048}), (Extent{8192, 2048, 2048}));
  EXPECT_EQ(block_for({8193, 5000, 5000}), (Extent{4512, 1792, 1768}));
  EXPECT_EQ(block_for({100, 4096, 4096}), (Extent{100, 2048, 2048}));
  for (auto [setting, cols] : {std::pair{"1", 384}, {"no", 384}, {"", 769}, {" 1", 769}}) {
    ScopedVariable reduce("VORN_REDUCE_MEM", setting);
    EXPECT_EQ(block_for({100, 769, 100}).n, cols) << '"' << setting << '"';
  }
}

// The rules that every row of the tables must follow, whatever its values, probed at the edges of each row: a
// small path that begins where the thin one ends and ends where its row says; threads above the row's
// threshold and not at it; chunks of whole register tiles of rows, within the product's rows where a row of
// its own cuts them, and unfused of whole panels of B, with the wide columns from `ClassBlocks::wide` chunks
// on; a depth in whole granules, within the caps; all of packed B within what a multiply may keep; and a team
// that pays no sooner than threads are wanted. The values themselves are the table's, and only the table
// states them.
template <Real T>
void expect_rows_follow_the_rules() {
  auto where = [](Index processor_class, Index fma) {
    return testing::Message() << precision_letter<T> << " class " << processor_class << (fma ? " fused" : "");
  };
  ScopedThreads team(3);
  for (Index processor_class : every_class)
    for (Index fma : {Index{0}, fma3_bit}) {
      Engine<T> engine = engine_of<T>(processor_class, fma);
      const DriverTraits& traits = engine.traits;
      const KernelShape& shape = engine.packed.shape;
      const ClassBlocks& row = row_of(tuning<T>.unfused_classes, processor_class);
      // The row that cuts the product, if the class has one of its own.
      const ClassBlocks* own = !fma ? &row : row.own_fused ? &tuning<T>.fused_class3 : nullptr;
      Extent largest_small = own != nullptr ? own->largest_small : tuning<T>.fitted_largest_small;
      Extent least = traits.least;
      EXPECT_EQ(gemm_blocks(engine, least).path, largest_small.m > 0 ? Path::small : Path::blocked)
          << where(processor_class, fma);
      for (Extent below : {Extent{least.m - 1, least.n, least.k}, {least.m, least.n - 1, least.k}})
        EXPECT_EQ(gemm_blocks(engine, below).path, Path::thin) << where(processor_class, fma);
      if (largest_small.m > 0) {
        EXPECT_TRUE(least.within(largest_small)) << where(processor_class, fma);
        Plan small = gemm_blocks(engine, largest_small);
        EXPECT_EQ(small.path, Path::small) << where(processor_class, fma);
        EXPECT_EQ(small.chunk.m, small_shape<T>.full_height) << where(processor_class, fma);
        auto [m, n, k] = largest_small;
        for (Extent beyond : {Extent{m + 1, n, k}, {m, n + 1, k}, {m, n, k + 1}})
          EXPECT_EQ(gemm_blocks(engine, beyond).path, Path::blocked) << where(processor_class, fma);
      }
      double threshold = gemm_parthresh<T>(processor_class);
      EXPECT_EQ(threads_for(engine, {Index(threshold), 1, 1}), 1) << where(processor_class, fma);
      EXPECT_EQ(threads_for(engine, {Index(threshold) + 1, 1, 1}), 3) << where(processor_class, fma);
      EXPECT_TRUE(traits.least_block.within(traits.reduced_caps) && traits.reduced_caps.within(traits.caps))
          << where(processor_class, fma);
      std::vector<Extent> sizes = {{1000, 1000, 1000}, {100, 5000, 300}, {3000, 60, 40},
                                   {4, 12, 1},         {8, 12, 1},       {55, 12, 1},
                                   {60, 60, 60},       {71, 6, 6},       {70, 256, 257}};
      if (own != nullptr) {
        // The edges of the row's own chunks: the rows of a product of fewer rows, and the wide columns.
        Index wide = ClassBlocks::wide * own->nb;
        for (Extent edge : {Extent{own->mb - 1, wide - 1, 9}, {own->mb, wide, 9}, {own->mb + 5, wide + 1, 9}})
          sizes.push_back(edge);
      }
      for (Extent size : sizes) {
        if (!traits.least.within(size) || size.within(largest_small)) continue;
        Plan plan = gemm_blocks(engine, size);
        ASSERT_EQ(plan.path, Path::blocked) << where(processor_class, fma) << ", " << size;
        EXPECT_EQ(plan.chunk.m % shape.rows, 0) << where(processor_class, fma) << ", " << size;
        // Unfused, B is packed chunk by chunk, and a chunk of leftover columns would be a strip at every
        // chunk. (Fused, the chunk's columns only round the blocks beyond the caps.)
        if (!fma) {
          EXPECT_EQ(plan.chunk.n % shape.cols, 0) << where(processor_class, fma) << ", " << size;
        }
        EXPECT_EQ(plan.chunk.k % tuning<T>.fitted.depth_granule, 0)
            << where(processor_class, fma) << ", " << size;
        EXPECT_TRUE(plan.chunk.within(traits.caps)) << where(processor_class, fma) << ", " << size;
        if (plan.most_cols < std::numeric_limits<Index>::max()) {
          EXPECT_LE(plan.most_cols * min(size.k, traits.caps.k) * Index{sizeof(T)}, most_kept_bytes)
              << where(processor_class, fma) << ", " << size;
        }
        if (own != nullptr) {
          Index rows = fma ? own->mb : min(own->mb, round_down(size.m, shape.rows));
          Index cols = !fma && size.n >= ClassBlocks::wide * own->nb ? own->wide_nb : own->nb;
          EXPECT_TRUE(plan.chunk == (Extent{rows, cols, own->kb}) && plan.skews == own->skews &&
                      plan.bufmult == own->bufmult)
              << where(processor_class, fma) << ", " << size << ": " << plan.chunk;
        }
      }
      EXPECT_LE(traits.team.spinning, traits.team.sleeping) << where(processor_class, fma);
      EXPECT_GE(traits.team.sleeping, gemm_parthresh<T>(processor_class)) << where(processor_class, fma);
    }
}

TEST(GemmPlan, EveryRowFollowsTheRules) {
  expect_rows_follow_the_rules<float>();
  expect_rows_follow_the_rules<double>();

  // The complex multiplies: caps of whole tiles and column steps, and blocks of rows in pairs.
  using namespace zgemm;
  for (const MediumClass& row : medium_classes) {
    EXPECT_EQ(narrow_caps.n % max(row.narrow_step, Index{1}), 0) << row.processor_class;
    EXPECT_LE(row.narrow_step, widest_narrow_step) << row.processor_class;
  }
  EXPECT_LE(widest_narrow, narrow_caps.n);
  EXPECT_TRUE(reduced_medium_caps.within(medium_caps));
  for (Index processor_class : every_class) {
    for (Extent size : {Extent{1000, 1000, 0}, {13, 65, 0}, {7, 10, 0}, {8, 320, 0}}) {
      MediumBlocks blocks = medium_blocks(processor_class, size.m, size.n);
      EXPECT_EQ(blocks.units.m % 2, 0) << processor_class << ", " << size;
      EXPECT_LE(blocks.units.m, max(size.m, 4)) << processor_class << ", " << size;
      EXPECT_TRUE(blocks.units.within(medium_caps)) << processor_class << ", " << size;
    }
    EXPECT_LE(team.spinning, team.sleeping);
    double threshold = row_of(medium_classes, processor_class).threads;
    EXPECT_FALSE(wants_threads({processor_class}, {Index(threshold), 1, 1})) << processor_class;
    EXPECT_TRUE(wants_threads({processor_class}, {Index(threshold) + 1, 1, 1})) << processor_class;
  }
  for (Extent caps : {cgemm::usual_caps, cgemm::reduced_caps}) {
    EXPECT_EQ(caps.m % cgemm::largest_tile_size, 0) << caps;
    EXPECT_EQ(caps.n % cgemm::largest_tile_size, 0) << caps;
    EXPECT_EQ(caps.k % cgemm::largest_tile_size, 0) << caps;
  }
  EXPECT_TRUE(cgemm::reduced_caps.within(cgemm::usual_caps));
  EXPECT_LE(cgemm::team.spinning, cgemm::team.sleeping);

  // A band of packed tiles of A keeps no more than a multiply may, unless it is one row of tiles.
  for (Index fma : {Index{0}, fma3_bit}) {
    ScopedProcessor table({.family = 6, .processor_class = 3, .avx = 0, .fma = fma});
    Index u = cgemm::tile_size();
    for (Index k : {Index{1}, Index{100}, Index{4096}, Index{70'000}, Index{300'000}}) {
      Index height = cgemm::band_height(1'000'000, k);
      EXPECT_EQ(height % u, 0) << "depth " << k;
      if (height > u) {
        EXPECT_LE(height * round_up(k, u) * Index{sizeof(Complex32)}, most_kept_bytes) << "depth " << k;
      }
    }
  }
}

// A table that a test or a caller sets may hold a class that no row has: it is planned with the rows of the
// default class, and nothing is read past a table.
TEST(GemmPlan, AClassWithoutARowTakesTheDefaultRows) {
  auto [least, most] = std::ranges::minmax(processor_classes);
  for (Index unknown : {least - 1, most + 1}) {
    EXPECT_EQ(&row_of(zgemm::medium_classes, unknown), &row_of(zgemm::medium_classes, default_class));
    EXPECT_EQ(&row_of(double_tuning.unfused_classes, unknown),
              &row_of(double_tuning.unfused_classes, default_class));
    EXPECT_EQ(zgemm::medium_blocks(unknown, 1000, 1000).units,
              zgemm::medium_blocks(default_class, 1000, 1000).units);
  }
}

TEST(GemmPlan, TheLastTwoChunksAreBalanced) {
  auto sizes = [](Chunks walk) {
    std::vector<Index> found;
    for (Range chunk : walk) found.push_back(chunk.size());
    return found;
  };
  EXPECT_EQ(sizes(chunks(208, 104)), (std::vector<Index>{104, 104}));
  EXPECT_EQ(sizes(chunks(255, 104)), (std::vector<Index>{104, 75, 76}));
  EXPECT_EQ(sizes(chunks(105, 104, false)), (std::vector<Index>{104, 1}));
}

}  // namespace
}  // namespace vorn::test
