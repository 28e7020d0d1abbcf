// Times a small single-complex product four ways: through the entry as a program calls it, through the
// multiply below the argument checks, as the copies and the tile product alone that it comes to when its
// rows and depth fit in one tile (A in, B in, C in by beta, the product, C out by one), and, for a depth
// shorter than a tile, as the kernel alone that reads C where it lies; on operands in the first-level cache.
// What the entry takes beyond the pieces or the kernel is the cost of a call before and around its
// arithmetic; what they take is its floor with these layouts.
//
//     cmake --build build --target script_cgemm_call_cost
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/cgemm_call_cost [M N K]...
//
// Without sizes it takes orders 2, 4, 8, 16 and 32, and 8×8×1 and 64×64×1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/gemm.h"
#include "frame/isa.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::cgemm;

extern "C" void cgemm_(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const std::int64_t*, const Complex32*, const Complex32*, const std::int64_t*,
                       const Complex32*, const std::int64_t*, const Complex32*, Complex32*,
                       const std::int64_t*, std::int64_t, std::int64_t);

namespace {

void time_product(std::int64_t m, std::int64_t n, std::int64_t k) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<float> part(-1, 1);
  auto values = [&](std::int64_t count) {
    std::vector<Complex32> v(std::max<std::int64_t>(count, 1));
    for (Complex32& x : v) x = {part(generator), part(generator)};
    return v;
  };
  std::vector<Complex32> a = values(m * k), b = values(k * n), c = values(m * n);
  const Complex32 alpha{1, 0}, beta{1, 0};
  double entry = nanoseconds_a_call(
      [&] { cgemm_("N", "N", &m, &n, &k, &alpha, a.data(), &m, b.data(), &k, &beta, c.data(), &m, 1, 1); });
  const blas::Product<Complex32> p{alpha,
                                   operand(Op::none, a.data(), m, k, m),
                                   operand(Op::none, b.data(), k, n, k),
                                   beta,
                                   {c.data(), m, n, m}};
  double multiply = nanoseconds_a_call([&] { blas::multiply(p); });

  const Index u = tile_size();
  std::printf("cgemm %ldx%ldx%ld: entry %.0f ns, multiply %.0f ns", long(m), long(n), long(k), entry,
              multiply);
  if (k < u)
    std::printf(", the kernel in place %.0f ns", nanoseconds_a_call([&] {
                  with_best_isa([&]<class Isa>(Isa) { in_place_kernel<Isa>(p, 1); });
                }));
  if (m > u || k > u || n > u) return (void)std::printf("\n");
  alignas(64) static Complex32 a_tile[64 * 64], strip[2 * 64 * 64], c_tile[64 * 64];
  const TileKernels kernels;
  Matrix<Complex32> sums{c_tile, m, n, u};
  double pieces = nanoseconds_a_call([&] {
    kernels.pack_a(Source::of(p.a), multiplied_by(alpha), a_tile);
    kernels.pack_b(Source::of(p.b), strip);
    kernels.scale_tile(beta, {p.c}, sums);
    kernels.add_product({{m, n, k}, a_tile, strip, c_tile, a_tile});
    kernels.scale_tile(1, {sums}, p.c);
  });
  double product = nanoseconds_a_call([&] {
    kernels.add_product({{m, n, k}, a_tile, strip, c_tile, a_tile});
  });
  double a_in = nanoseconds_a_call([&] { kernels.pack_a(Source::of(p.a), multiplied_by(alpha), a_tile); });
  double b_in = nanoseconds_a_call([&] { kernels.pack_b(Source::of(p.b), strip); });
  double c_in = nanoseconds_a_call([&] { kernels.scale_tile(beta, {p.c}, sums); });
  double c_out = nanoseconds_a_call([&] { kernels.scale_tile(1, {sums}, p.c); });
  std::printf(
      ", its pieces %.0f ns, of which the tile product %.0f ns, A in %.0f, B in %.0f, C in %.0f, C out "
      "%.0f\n",
      pieces, product, a_in, b_in, c_in, c_out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4) {
    for (int i = 1; i + 2 < argc; i += 3)
      time_product(std::atol(argv[i]), std::atol(argv[i + 1]), std::atol(argv[i + 2]));
    return 0;
  }
  for (std::int64_t n : {2, 4, 8, 16, 32}) time_product(n, n, n);
  time_product(8, 8, 1);
  time_product(64, 64, 1);
}
