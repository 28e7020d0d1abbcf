// What CHEMM from the right by an A of a tile's order or more costs at each layer of the product across the
// rows of C with the fused tiles: the entry as a program calls it; alpha·A written out and scaled as it is
// written; the product by it on C where it lies, in the pieces that the whole tiles of lines and of columns
// cut it into (lines by columns of X, and how many of those two fall short of a tile); and each piece alone,
// beside another library's call. What the pieces take beyond the entry's product is the walk's; what the
// product takes beyond its multiply-adds at two fused ones a cycle is the rounding's and the walk's.
//
//     cmake --build build --target script_right_tiles_layers
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_tiles_layers [OTHER.so]...
//         [M N]...
//
// Without shapes it takes 44 by 46, 64 by 64, 124 by 78, 95 by 83 and 40 by 100 (lower, alpha (0.7, -0.3),
// beta 1/2, tight). It prints nanoseconds a call. On one core of 4.5 GHz with two fused multiply-adds of
// 256 bits a cycle, OpenBLAS on its AVX2 kernels: 124 by 78 the entry 50.9 µs, written 1.2, product 49.5
// (96×64 whole 30.7, 96×14 7.1, 28×64 9.3, 28×14 2.3), OpenBLAS 50.4; the whole piece takes 1.15 times its
// multiply-adds at two a cycle, the short ones 1.2 to 1.4.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blas/gemm/tuning.h"
#include "blas/level3/tiled/right_tile_kernel.h"
#include "blas/level3/write_out.h"
#include "frame/isa.h"
#include "timing.h"

using vorn::Complex32, vorn::Index, vorn::Matrix;

extern "C" void chemm_(const char*, const char*, const std::int64_t*, const std::int64_t*, const Complex32*,
                       const Complex32*, const std::int64_t*, const Complex32*, const std::int64_t*,
                       const Complex32*, Complex32*, const std::int64_t*, std::size_t, std::size_t);
using Symm = decltype(chemm_);

namespace {

/// The pieces of the product: lines of C (rows) and columns of X, each split at its last whole tile.
struct Piece {
  vorn::Range lines, cols;
  int short_sides;
};

std::vector<Piece> pieces(Index count, Index order) {
  constexpr Index u = vorn::blas::cgemm::fused_tile_size;
  const Index whole_lines = count / u * u, whole_cols = order / u * u;
  std::vector<Piece> all;
  for (const vorn::Range lines : {vorn::Range{0, whole_lines}, vorn::Range{whole_lines, count}})
    for (const vorn::Range cols : {vorn::Range{0, whole_cols}, vorn::Range{whole_cols, order}})
      if (!lines.empty() && !cols.empty())
        all.push_back({lines, cols, int(lines.first == whole_lines) + int(cols.first == whole_cols)});
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Symm*> others;
  std::vector<std::int64_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], '/')) {
      void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
      if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
      others.push_back(reinterpret_cast<Symm*>(dlsym(handle, "chemm_")));
    } else {
      sizes.push_back(std::atoll(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {44, 46, 64, 64, 124, 78, 95, 83, 40, 100};
  const Complex32 alpha(0.7F, -0.3F), beta(0.5F);
  for (std::size_t s = 0; s + 1 < sizes.size(); s += 2) {
    const std::int64_t m = sizes[s], n = sizes[s + 1];
    std::vector<Complex32> a(n * n), b(m * n), c(m * n, Complex32(0.5F)), x(n * n);
    for (Index i = 0; i < n * n; ++i) a[i] = Complex32(1.0F / float(2 + i % 5), -1.0F / float(3 + i % 7));
    for (Index i = 0; i < m * n; ++i) b[i] = Complex32(1.0F / float(3 + i % 4), 1.0F / float(2 + i % 9));
    const Matrix<const Complex32> av{a.data(), n, n, n}, bv{b.data(), m, n, m};
    const Matrix<Complex32> cv{c.data(), m, n, m}, xv{x.data(), n, n, n};
    std::printf("chemm R %3ld by %3ld: entry %7.0f", long(m), long(n), nanoseconds_a_call([&] {
                  chemm_("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1);
                }));
    const double written = nanoseconds_a_call([&] {
      vorn::with_unfused_isa([&]<class Isa>(Isa) {
        vorn::blas::level3::write_out_whole<Isa>({av, vorn::Uplo::lower, true, false, xv});
        vorn::blas::level3::scale_factors<Isa>(alpha, xv);
      });
      for (Index i = 0; i < n; ++i) xv(i, i) = alpha * av(i, i).re;
    });
    const Index grouped = n / 4 * 4;
    auto piece = [&](const Piece& p) {
      vorn::with_fused_isa([&]<class Isa>(Isa) {
        vorn::blas::level3::multiply_by_right_tiles<Isa>(
            Matrix<const Complex32>(xv)(vorn::all, p.cols),
            std::min(std::max(grouped - p.cols.first, Index{0}), p.cols.size()), bv(p.lines, vorn::all), beta,
            cv(p.lines, p.cols), p.short_sides);
      });
    };
    const std::vector<Piece> all = pieces(m, n);
    const double product = nanoseconds_a_call([&] {
      for (const Piece& p : all) piece(p);
    });
    std::printf("  written %6.0f  product %7.0f  (", written, product);
    for (const Piece& p : all)
      std::printf(" %ldx%ld/%d %.0f", long(p.lines.size()), long(p.cols.size()), p.short_sides,
                  nanoseconds_a_call([&] { piece(p); }));
    std::printf(" )");
    for (Symm* other : others)
      std::printf("  other %7.0f", nanoseconds_a_call([&] {
                    other("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1);
                  }));
    std::printf(" ns\n");
  }
  return 0;
}
