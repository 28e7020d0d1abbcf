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
#include "blas/gemm/zgemm/medium_kernel.h"
#include "frame/isa.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "timing.h"

using namespace vorn;
using namespace vorn::blas;
using namespace vorn::blas::zgemm;

int main(int argc, char** argv) {
  const std::string walk = argc > 1 ? argv[1] : "fixed", mode = argc > 2 ? argv[2] : "direct";
  const Index blocks = argc > 3 ? std::atol(argv[3]) : 43;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;
  const Index cols = argc > 5 ? std::atol(argv[5]) : 128;
  const Index rows = argc > 6 ? std::atol(argv[6]) : 14, depth = argc > 7 ? std::atol(argv[7]) : 136;
  const bool walks = walk == "walk", buffered = mode == "buffer";

  std::mt19937 generator(1);
  std::uniform_real_distribution<double> part(-1, 1);
  auto filled = [&](Index n) {
    std::vector<Complex64> x(n);
    std::generate(x.begin(), x.end(), [&] { return Complex64{part(generator), part(generator)}; });
    return x;
  };
  const Index band = blocks * rows;
  std::vector<Complex64> a = filled(band * depth), b = filled(cols * depth), c = filled(band * cols),
                         sums(tile_buffer_size(band, cols));
  auto* kernel = &medium_kernel<Avx>;

  long calls = 0;
  double best = 1e9 * best_of(repeats, [&] {
                  calls = 0;
                  for (int turn = 0; turn < 8; ++turn)
                    for (Index block = 0; block < blocks; ++block) {
                      Index at = walks ? block : 0;
                      Slice slice{.a = a.data() + at * rows * depth,
                                  .b = b.data(),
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
