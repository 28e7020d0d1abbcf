// Times the single-complex tile kernel on the tiles of one strip, changing one thing at a time: whether the
// A tiles and the B blocks stay put or walk through a band and a strip of their real sizes, how deep the
// strip is, and how many row tiles take each B block in turn.
//
//     cmake --build build --target script_cgemm_tiles
//     taskset -c 8 build/scripts/cgemm_tiles WALK [DEPTH_TILES [ROW_TILES [TOGETHER [REPEATS [COLUMNS
//         [ROWS [STEPS]]]]]]]
//
// WALK is "fixed" (every call on the same tiles, which stay in the first-level cache), "a", "b" or "ab": the
// operands that walk. The defaults, 38 tiles each way and one row tile at a time, are those of a product of
// order 1200 on fused processors. COLUMNS (32 by default) is the width of each tile product: 2 times the last
// two columns of a tile alone, 30 the columns that go three at a time; ROWS and STEPS (u by default) give the
// rows and the depth of each, as the short tiles at the edges of a product have them. With NOAVX set, it runs
// the kernels of processors without AVX, as the processor table then says. With FREE set, on fused
// processors, it also times the same multiply-adds of whole blocks of four rows by three columns in a free
// order: each block summed over the whole depth of the strip and folded once, where the tiles fold their sums
// and carry C into them anew at every tile of the depth; and the same loop with each tile of the depth begun
// as the tiles begin it, its first products rounded and then added to C, and its sums stored at its end as
// the fold takes them, but neither folded nor C carried in, so that what stands between the two free orders
// is what the depth's tiles fix, and what the tiles take beyond it is their fold and their copy of C into
// the sums. With HUGE set, the operands lie on pages that the
// system is asked to make large. Under `valgrind --tool=cachegrind --cache-sim=yes --LL=524288,8,64` with one
// repeat, the misses of the last level count the lines that a 512 KB second-level cache would fetch
// (--LL=1048576,16,64 for 1 MB); less those of `fixed`, which fills the operands, and per call, they are what
// the walk fetches from further out.
#include "blas/gemm/cgemm/tiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <immintrin.h>
#include <sys/mman.h>

#include "timing.h"

using namespace vorn;
using namespace vorn::blas::cgemm;

namespace {

/// The multiply-adds of the tile products of one row tile in a free order: each block of four rows by three
/// columns sums over every tile of the depth in one chain a sum and is folded once at the end, where the
/// tiles fold it and carry C into it again at each tile of the depth. `Restarted`, each tile of the depth
/// begins its sums anew as the tiles do, with rounded products added to what carries C in, and leaves them
/// in memory at its end, where a fold would take them. Its results are not the library's.
template <bool Restarted>
[[gnu::target("avx,fma")]] void free_order(const auto& a_tile, const auto& b_block, Index depth_tiles,
                                           Index u, Index rows, Index columns, Complex32* c) {
  alignas(32) float entries[3][4][8], staged[3][4][8];
  std::fill_n(&entries[0][0][0], 3 * 4 * 8, -0.0F);
  for (Index j = 0; j + 3 <= columns; j += 3)
    for (Index i = 0; i + 4 <= rows; i += 4) {
      __m256 sums[3][4] = {};
      for (Index s = 0; s < depth_tiles; ++s) {
        const auto* a = reinterpret_cast<const float*>(a_tile(s) + i * u);
        const auto* b = reinterpret_cast<const float*>(b_block(s) + 2 * j * u);
        for (Index k = 0; k < u; k += 2) {
          __m256 pairs[3];
#pragma GCC unroll 3
          for (int w = 0; w < 3; ++w) pairs[w] = _mm256_loadu_ps(b + 4 * (w * u + k));
#pragma GCC unroll 4
          for (int r = 0; r < 4; ++r) {
            __m256 row = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(a + 2 * (r * u + k)));
#pragma GCC unroll 3
            for (int w = 0; w < 3; ++w)
              sums[w][r] = Restarted && k == 0
                               ? _mm256_add_ps(_mm256_mul_ps(row, pairs[w]), _mm256_load_ps(entries[w][r]))
                               : _mm256_fmadd_ps(row, pairs[w], sums[w][r]);
          }
        }
        if constexpr (Restarted) {
#pragma GCC unroll 3
          for (int w = 0; w < 3; ++w)
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) _mm256_store_ps(staged[w][r], sums[w][r]);
          asm volatile("" : : "r"(&staged[0][0][0]) : "memory");
        }
      }
#pragma GCC unroll 3
      for (int w = 0; w < 3; ++w)
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
          alignas(32) float lanes[8];
          _mm256_store_ps(lanes, sums[w][r]);
          Complex32& element = c[i + r + (j + w) * u];
          element.re += (lanes[0] + lanes[2]) - (lanes[1] + lanes[3]);
          element.im += (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("NOAVX") != nullptr) {
    Processor without = processor();
    without.avx = false;
    without.fma = 0;
    auto words = std::bit_cast<std::array<Index, sizeof(Processor) / sizeof(Index)>>(without);
    cpuinfo_query(words.data(), std::ssize(words), true);
  }
  const std::string walk = argc > 1 ? argv[1] : "fixed";
  const Index depth_tiles = argc > 2 ? std::atol(argv[2]) : 38,
              row_tiles = argc > 3 ? std::atol(argv[3]) : 38;
  const Index together = argc > 4 ? std::atol(argv[4]) : 1;
  const int repeats = argc > 5 ? std::atoi(argv[5]) : 5;
  const Index u = tile_size(), tile = u * u, columns = argc > 6 ? std::atol(argv[6]) : u,
              rows = argc > 7 ? std::atol(argv[7]) : u, steps = argc > 8 ? std::atol(argv[8]) : u;
  const bool huge = std::getenv("HUGE") != nullptr;
  auto room = [&](Index elements) {
    std::size_t bytes = round_up(elements * Index{sizeof(Complex32)}, Index{2} << 20);
    void* at = std::aligned_alloc(Index{2} << 20, bytes);
    if (huge) madvise(at, bytes, MADV_HUGEPAGE);
    return static_cast<Complex32*>(at);
  };
  Complex32 *a = room(row_tiles * depth_tiles * tile), *b = room(depth_tiles * 2 * tile),
            *c = room(together * tile);
  std::mt19937 generator(1);
  std::uniform_real_distribution<float> part(-1, 1);
  auto fill = [&](Complex32* x, Index n) {
    std::generate_n(x, n, [&] { return Complex32{part(generator), part(generator)}; });
  };
  fill(a, row_tiles * depth_tiles * tile), fill(b, depth_tiles * 2 * tile), fill(c, together * tile);

  const bool a_walks = walk.find('a') != std::string::npos, b_walks = walk.find('b') != std::string::npos;
  auto a_tile = [&](Index row, Index step) { return a_walks ? a + (row * depth_tiles + step) * tile : a; };
  auto b_block = [&](Index step) { return b_walks ? b + step * 2 * tile : b; };
  const TileKernels kernels;
  long calls = 0;
  double best = 1e9 * best_of(repeats, [&] {
                  calls = 0;
                  for (Index first = 0; first < row_tiles; first += together) {
                    Index count = std::min(together, row_tiles - first);
                    for (Index s = 0; s < depth_tiles; ++s)
                      for (Index r = 0; r < count; ++r) {
                        const Complex32* next = r + 1 < count ? a_tile(first + r + 1, s)
                                                : s + 1 < depth_tiles
                                                    ? a_tile(first, s + 1)
                                                    : a_tile((first + count) % row_tiles, 0);
                        kernels.add_product(
                            {{rows, columns, steps}, a_tile(first + r, s), b_block(s), c + r * tile, next});
                        ++calls;
                      }
                  }
                });
  std::printf("%s, %ld deep, %ld row tiles, %ld together, %ldx%ldx%ld: %.1f GFLOP/s\n", walk.c_str(),
              long(depth_tiles), long(row_tiles), long(together), long(rows), long(columns), long(steps),
              calls * 8.0 * rows * columns * steps / best);
  if (std::getenv("FREE") == nullptr || !has_fma() || u != fused_tile_size) return 0;
  const Index blocked_rows = round_down(rows, 4), blocked_columns = round_down(columns, 3);
  auto free_rate = [&](auto restarted) {
    double free_best = 1e9 * best_of(repeats, [&] {
                         for (Index row = 0; row < row_tiles; ++row)
                           free_order<restarted>([&](Index s) { return a_tile(row, s); }, b_block,
                                                 depth_tiles, u, blocked_rows, blocked_columns, c);
                       });
    return row_tiles * depth_tiles * 8.0 * blocked_rows * blocked_columns * u / free_best;
  };
  std::printf("free order, %ldx%ld of each row tile over the whole depth: %.1f GFLOP/s\n", long(blocked_rows),
              long(blocked_columns), free_rate(std::false_type{}));
  std::printf("free order begun anew at each tile of the depth: %.1f GFLOP/s\n", free_rate(std::true_type{}));
}
