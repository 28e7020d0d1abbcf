// How a multiply is cut up: among threads, into blocks and into chunks.
#include "blas/gemm/paths.h"
#include "support/arrays.h"
#include "support/settings.h"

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

template <Real T>
void expect_plan(Index processor_class, Index fma, Extent size, Path path, Extent chunk = {}) {
  Plan plan = gemm_blocks(engine_of<T>(processor_class, fma), size);
  EXPECT_TRUE(plan.path == path && plan.chunk == chunk)
      << precision_letter<T> << " class " << processor_class << ": " << size.m << " by " << size.n << " by "
      << size.k;
}

TEST(GemmPlan, PathsAndChunks) {
  using enum Path;
  expect_plan<double>(1, 0, {3, 100, 9}, thin);
  expect_plan<double>(1, 0, {100, 5, 9}, thin);
  expect_plan<double>(1, 0, {4, 6, 9}, small, {28, 128, 128});
  expect_plan<double>(1, 0, {70, 256, 256}, small, {28, 128, 128});
  expect_plan<double>(1, 0, {70, 256, 257}, blocked, {28, 136, 136});
  expect_plan<double>(2, 0, {23, 679, 9}, blocked, {20, 136, 168});
  expect_plan<double>(3, 0, {24, 680, 9}, blocked, {24, 256, 168});
  expect_plan<double>(-1, 0, {20, 20, 20}, blocked, {16, 128, 64});
  expect_plan<double>(-2, 0, {20, 640, 20}, blocked, {16, 256, 128});
  expect_plan<double>(-3, 0, {20, 640, 20}, blocked, {16, 128, 128});
  expect_plan<double>(3, fma4_bit, {70, 256, 256}, small, {28, 128, 128});
  expect_plan<double>(3, fma4_bit, {71, 6, 6}, blocked, {752, 128, 104});
  expect_plan<float>(1, 0, {7, 12, 1}, thin);
  expect_plan<float>(1, 0, {8, 12, 1}, blocked, {8, 136, 136});
  expect_plan<float>(1, 0, {55, 12, 1}, blocked, {48, 136, 136});
  expect_plan<float>(2, 0, {60, 60, 60}, blocked, {48, 136, 168});
  expect_plan<float>(3, 0, {47, 680, 9}, blocked, {40, 256, 168});
  expect_plan<float>(-1, 0, {60, 639, 9}, blocked, {32, 128, 64});
  expect_plan<float>(-2, 0, {60, 640, 9}, blocked, {32, 256, 128});
  expect_plan<float>(-3, 0, {60, 640, 9}, blocked, {32, 128, 128});
  expect_plan<float>(3, fma3_bit, {4, 11, 1}, thin);
  expect_plan<float>(3, fma3_bit, {4, 12, 1}, blocked, {752, 128, 104});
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
