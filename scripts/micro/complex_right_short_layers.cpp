// What CSYMM and CHEMM from the right by an A of order below 8 cost at each layer of the call, on operands in
// the first-level cache: through the entry as a program calls it; alpha·A written out in full, scaled in
// registers, and the product across the rows of C by it; that product's kernel alone, whose operations the
// tiles fix for each element (unfused, the vector path's sums for the columns of whole groups of four and the
// scalar path's for the rest); and the kernel by A padded to whole groups, every column on the vector path;
// beside each other library's call. What a layer takes beyond the one below it is its share of the call's
// cost around the arithmetic.
//
//     cmake --build build --target script_complex_right_short_layers
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/complex_right_short_layers \
//         [OTHER.so]... [s|h M N]...
//
// Without shapes it takes h 1 1, s 1 4, h 3 4, s 3 6, h 3 6, s 14 6, h 14 6, h 21 6, s 16 7 and h 28 7
// (lower, alpha 1, beta 1, tight). It prints nanoseconds a call.
//
// One pinned core of a machine with AVX2 and FMA3, OpenBLAS on its AVX2 kernels (entry, square and product,
// kernel, other library): `CHEMM` of 1 by 1 21–26, 20, 15, 25; `CSYMM` of 3 by 6 70–73, 71–75, 52–54, 48–50;
// `CHEMM` of 14 by 6 111–113, 116–118, 92–99, 75–76; 28 by 7 195–197, 196–199, 172–174, 139–143. From order 6
// beside three rows or more the kernel alone takes longer than the other library's whole call, and the frame
// around it, the checks, the choice of path and the write-out of A, 15–20 ns. The kernel by A padded to
// whole groups takes about as long a column of A (by 8 at 14 rows 133 ns, against 92 by 6): the scalar
// path's columns cost no more than the vector path's, and what bounds these calls is the kernel's unfused
// arithmetic, whose operations the tiles fix, where the other library fuses.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blas/level3/tiled/right_tile_kernel.h"
#include "frame/isa.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::level3;

using Symm = void(const char*, const char*, const std::int64_t*, const std::int64_t*, const Complex32*,
                  const Complex32*, const std::int64_t*, const Complex32*, const std::int64_t*,
                  const Complex32*, Complex32*, const std::int64_t*, std::size_t, std::size_t);
extern "C" Symm csymm_, chemm_;

namespace {

void layers(const std::vector<void*>& others, bool hermitian, std::int64_t m, std::int64_t n) {
  std::vector<Complex32> a(n * n), b(m * n), c(m * n);
  for (std::int64_t i = 0; i < n * n; ++i) a[i] = {1.0F / float(2 + i % 5), 1.0F / float(3 + i % 7)};
  for (std::int64_t i = 0; i < m * n; ++i) b[i] = {1.0F / float(3 + i % 4), 0.25F}, c[i] = {0.5F, -0.5F};
  const Complex32 alpha{1, 0}, beta{1, 0};
  std::printf("c%s R L %3ld by %ld:", hermitian ? "hemm" : "symm", long(m), long(n));
  Symm* ours = hermitian ? &chemm_ : &csymm_;
  const double entry = nanoseconds_a_call(
      [&] { ours("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1); });
  const Complex32* x = a.data();
  std::vector<Complex32> written(n * n);
  const Matrix<Complex32> square{written.data(), n, n, n};
  const Matrix<const Complex32> in_b{b.data(), m, n, m};
  const Matrix<Complex32> out{c.data(), m, n, m};
  const Index grouped = n > 4 ? n / 4 * 4 : 0;
  auto product = [&] {
    with_unfused_isa(
        [&]<class Isa>(Isa) { multiply_by_right_tile_in_threes<Isa>(square, grouped, in_b, beta, out); });
  };
  const double whole = nanoseconds_a_call([&] {
    for (Index j = 0; j < n; ++j)
      for (Index i = j; i < n; ++i) {
        const Complex32 e = x[i + j * n];
        square(i, j) = e;
        square(j, i) = hermitian ? Complex32{e.re, -e.im} : e;
      }
    with_unfused_isa([&]<class Isa>(Isa) { scale_factors<Isa>(alpha, square); });
    if (hermitian)
      for (Index i = 0; i < n; ++i) square(i, i) = alpha * x[i + i * n].re;
    product();
  });
  const double kernel = nanoseconds_a_call(product);
  // The same kernel by an order padded to whole groups, every column on the vector path: more work, which
  // the scalar path's columns would otherwise take.
  const Index padded = (n + 3) / 4 * 4;
  std::vector<Complex32> wide_x(padded * padded, Complex32{0.5F, 0.25F}), wide_b(m * padded, b[0]),
      wide_c(m * padded, c[0]);
  const double grouped_kernel = nanoseconds_a_call([&] {
    with_unfused_isa([&]<class Isa>(Isa) {
      multiply_by_right_tile_in_threes<Isa>(Matrix<const Complex32>{wide_x.data(), padded, padded, padded},
                                            padded, Matrix<const Complex32>{wide_b.data(), m, padded, m},
                                            beta, Matrix<Complex32>{wide_c.data(), m, padded, m});
    });
  });
  std::printf("  entry %6.0f, square and product %6.0f, kernel %6.0f, kernel by %ld grouped %6.0f", entry,
              whole, kernel, long(padded), grouped_kernel);
  for (void* other : others) {
    auto* symm = reinterpret_cast<Symm*>(dlsym(other, hermitian ? "chemm_" : "csymm_"));
    std::printf(", other %6.0f", nanoseconds_a_call([&] {
                  symm("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1);
                }));
  }
  std::printf(" ns\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<void*> others;
  int first = 1;
  for (; first < argc && std::string(argv[first]).find('/') != std::string::npos; ++first) {
    void* handle = dlopen(argv[first], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    others.push_back(handle);
  }
  struct Shape {
    bool hermitian;
    std::int64_t m, n;
  };
  std::vector<Shape> shapes;
  for (int i = first; i + 2 < argc; i += 3)
    shapes.push_back({argv[i][0] == 'h', std::atol(argv[i + 1]), std::atol(argv[i + 2])});
  if (shapes.empty())
    shapes = {{true, 1, 1},   {false, 1, 4}, {true, 3, 4},  {false, 3, 6},  {true, 3, 6},
              {false, 14, 6}, {true, 14, 6}, {true, 21, 6}, {false, 16, 7}, {true, 28, 7}};
  for (const Shape& s : shapes) layers(others, s.hermitian, s.m, s.n);
}
