// Times the unfused double-complex medium kernel on the blocks of one panel, changing one thing at a time:
// whether the blocks of A and of C stay put or walk down a band of their real size, and whether the sums go
// straight into C or wait in the tile buffer as they do when the depth takes more than two slices.
//
//     cmake --build build --target script_zgemm_blocks
//     taskset -c 8 build/scripts/zgemm_blocks WALK MODE [BLOCKS [REPEATS [COLUMNS [ROWS [DEPTH]]]]]
//
// WALK is "fixed" (every call on the same block of A and of C, which stay in the first-level cache) or
// "walk" (A and C walk down BLOCKS blocks of rows, 43 by default: a band of 602 rows). MODE is "direct"
// (C += P) or "buffer" (S = P + S in the tile buffer). The block is that of the processors of class 1: 14
// rows by 136 steps, on 256-bit registers, unfused, by COLUMNS columns: 128 by default, the panel of a wide
// product, or 68; ROWS and DEPTH give other blocks, such as the few rows and short depths of small products,
// where what each tile does besides its steps shows. Against the peak of fused 256-bit
// multiply-adds in double precision, a figure of 0.86 is the target of ZGEMM of order 1200 on that class.
// LDB, where given, reads B where it lies, its columns LDB elements apart, as the path reads a B that is
// neither packed nor transposed (`ZSYMM` from the left and `ZHEMM` by A written out).
//
//     taskset -c 8 build/scripts/zgemm_blocks steps [COLUMNS [DEPTH [LDB]]]
//
// times, in nanoseconds a multiply-add, the steps alone that the unfused 256-bit tiles fix, on a block of
// two rows and one of four at that depth across COLUMNS columns of a B where it lies, each tile's sums begun
// at -0 and stored at its end: two rows by four columns with each part of B broadcast, as the tiles take
// them, and with each column of B in both halves of a register and A's parts spread over the lanes of its
// row, as the band of two rows now takes them; four rows by two columns, as the tile of four takes them.
// Beside the kernel on the same blocks (`fixed direct 1 3000 COLUMNS 2 DEPTH LDB`, and 4 rows) it shows what
// each tile costs besides its steps.
#include "blas/gemm/zgemm/medium_kernel.h"
#include "frame/isa.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "timing.h"

#include <immintrin.h>

using namespace vorn;
using namespace vorn::blas;
using namespace vorn::blas::zgemm;

namespace {

/// How the steps take B: two rows by four columns with each part of B broadcast, or with each column of B in
/// both halves of a register and A's parts over the lanes of their row; four rows by two columns, each part
/// of B broadcast.
enum class Layout { parts, halves, four_rows };

/// The steps of the tiles alone, over `cols` columns of B `ld` apart and `depth` steps of packed A (pairs of
/// rows), each tile's eight sums begun at -0 and stored to `c` at its end.
template <Layout L>
[[gnu::target("avx")]] void steps(const double* a, const double* b, Index ld, Index depth, Index cols,
                                  double* c) {
  constexpr Index width = L == Layout::four_rows ? 2 : 4;
  for (Index j = 0; j + width <= cols; j += width) {
    __m256d p[4], q[4];
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) p[t] = q[t] = _mm256_set1_pd(-0.0);
    for (Index k = 0; k < depth; ++k) {
      const __m256d x = _mm256_loadu_pd(a + 4 * k), y = _mm256_loadu_pd(a + 4 * (depth + k)),
                    re = _mm256_movedup_pd(x), im = _mm256_permute_pd(x, 15);
#pragma GCC unroll 4
      for (int t = 0; t < 4; ++t) {
        const double* at = b + 2 * (k + (j + (L == Layout::four_rows ? t / 2 : t)) * ld);
        if constexpr (L == Layout::halves) {
          const __m256d both = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(at));
          p[t] = _mm256_add_pd(_mm256_mul_pd(re, both), p[t]);
          q[t] = _mm256_add_pd(_mm256_mul_pd(im, both), q[t]);
        } else {
          const __m256d rows = L == Layout::four_rows && t % 2 == 1 ? y : x;
          p[t] = _mm256_add_pd(_mm256_mul_pd(rows, _mm256_broadcast_sd(at)), p[t]);
          q[t] = _mm256_add_pd(_mm256_mul_pd(rows, _mm256_broadcast_sd(at + 1)), q[t]);
        }
      }
    }
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
      const bool turned = L == Layout::halves;
      _mm256_storeu_pd(c + 8 * t, turned ? _mm256_unpacklo_pd(p[t], q[t]) : p[t]);
      _mm256_storeu_pd(c + 8 * t + 4, turned ? _mm256_unpackhi_pd(p[t], q[t]) : q[t]);
    }
  }
}

void time_steps(Index cols, Index depth, Index ld) {
  std::vector<double> a(8 * depth, 0.5), b(2 * ld * cols, 0.25), c(32);
  auto show = [&](const char* name, Index rows, auto* run) {
    const double best = 1e9 *
                        best_of(15,
                                [&] {
                                  for (int turn = 0; turn < 100; ++turn)
                                    run(a.data(), b.data(), ld, depth, cols, c.data());
                                }) /
                        100;
    std::printf("%-38s %.4f ns a multiply-add\n", name, best / double(round_down(cols, 4) * rows * depth));
  };
  std::printf("steps alone, %ld columns of B %ld apart, %ld steps\n", long(cols), long(ld), long(depth));
  show("two rows, parts of B broadcast", 2, &steps<Layout::parts>);
  show("two rows, columns of B in both halves", 2, &steps<Layout::halves>);
  show("four rows, parts of B broadcast", 4, &steps<Layout::four_rows>);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "steps") {
    const Index cols = argc > 2 ? std::atol(argv[2]) : 96, depth = argc > 3 ? std::atol(argv[3]) : 6;
    time_steps(cols, depth, argc > 4 ? std::atol(argv[4]) : depth);
    return 0;
  }
  const std::string walk = argc > 1 ? argv[1] : "fixed", mode = argc > 2 ? argv[2] : "direct";
  const Index blocks = argc > 3 ? std::atol(argv[3]) : 43;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  const Index cols = argc > 5 ? std::atol(argv[5]) : 128;
  const Index rows = argc > 6 ? std::atol(argv[6]) : 14, depth = argc > 7 ? std::atol(argv[7]) : 136;
  const Index ldb = argc > 8 ? std::atol(argv[8]) : 0;
  const bool walks = walk == "walk", buffered = mode == "buffer";

  std::mt19937 generator(1);
  std::uniform_real_distribution<double> part(-1, 1);
  auto filled = [&](Index n) {
    std::vector<Complex64> x(n);
    std::generate(x.begin(), x.end(), [&] { return Complex64{part(generator), part(generator)}; });
    return x;
  };
  const Index band = blocks * rows;
  std::vector<Complex64> a = filled(band * depth), b = filled(cols * std::max(depth, ldb)),
                         c = filled(band * cols), sums(tile_buffer_size(band, cols));
  auto* kernel = &medium_kernel<Avx>;

  long calls = 0;
  double best = 1e9 * best_of(repeats, [&] {
                  calls = 0;
                  for (int turn = 0; turn < 8; ++turn)
                    for (Index block = 0; block < blocks; ++block) {
                      Index at = walks ? block : 0;
                      Slice slice{.a = a.data() + at * rows * depth,
                                  .b = b.data(),
                                  .b_step = ldb != 0 ? 1 : 0,
                                  .b_col = ldb,
                                  .depth = depth,
                                  .mode = buffered ? Mode::accumulate : Mode::direct,
                                  .beta = 1,
                                  .c = Matrix<Complex64>{c.data() + at * rows, rows, cols, band},
                                  .sums = sums.data() + at * tile_buffer_size(rows, cols)};
                      kernel(kernel_class1, slice);
                      ++calls;
                    }
                });
  const double multiply_adds = double(calls) * double(rows * cols * depth);
  std::printf(
      "%s, %s, %ld blocks of %ld rows, %ld columns, %ld steps: %.1f GFLOP/s, %.4f ns a multiply-add\n",
      walk.c_str(), mode.c_str(), long(blocks), long(rows), long(cols), long(depth), 8 * multiply_adds / best,
      best / multiply_adds);
}
