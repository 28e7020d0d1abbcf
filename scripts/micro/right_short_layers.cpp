// What the real SYMM from the right beside a few rows, or by an A of a few columns, costs at each layer of
// its call, on operands in the first-level cache: through the entry as a program calls it; through the
// product from the triangle below the argument checks, which asks the multiply's plan whether its thin path
// would make the product by A written out, whose rounding the kernels keep, and chooses their instruction
// set; and each kernel alone on the same arguments, the one across the rows of C and, to an order of 16, the
// one down its columns; beside each other library's call. A holds -0 at every eleventh element, as the
// sweep's inputs do. What a layer takes beyond the one below it is its share of the call's cost around the
// arithmetic.
//
//     cmake --build build --target script_right_short_layers
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_short_layers [OTHER.so]...
//         [s|d|c|h M N]...
//
// Without shapes it takes d 4 8, d 5 8, d 6 8, d 4 43 and s 4 19 (lower, alpha 1, beta 0, tight). It prints
// nanoseconds a call. `c` and `h` time `CSYMM` and `CHEMM` by an A of order N below 8 (lower, alpha 1, beta
// 1, tight): the entry; alpha·A written out in full, scaled in registers, and the product across the rows of
// C by it; that product's kernel alone, whose operations the tiles fix for each element (unfused, the vector
// path's sums for the columns of whole groups of four and the scalar path's for the rest); and the kernel
// by A padded to whole groups, every column on the vector path.
//
// One pinned core of a machine with AVX2 and FMA3, OpenBLAS on its AVX2 kernels: `DSYMM` of 4 by 8 the entry
// 52, the product from the triangle 45, the kernel across 42 (down 50), OpenBLAS 53; 5 by 8 59, 52, across
// 48, OpenBLAS 63; 6 by 8 64, 58, down 54 (across 52), OpenBLAS 63–66. Of the 10 ns around the kernel at 4 by
// 8, the face and the entry's checks take 7 and the choice of the kernel, which asks no plan of so small a
// product, 3; the kernel alone takes 0.79 of OpenBLAS's whole call. `SSYMM` of 4 by 19 is not taken from the
// triangle: the multiply makes that product on its tiles, not on the thin path whose operations the kernels
// keep, so the call writes the square out for it. `CHEMM` of 1 by 1 the entry 22, the square and product 20,
// the kernel 15, OpenBLAS 25; `CSYMM` of 3 by 6 71, 74, 54, 50; `CHEMM` of 14 by 6 110, 119, 92, 75; 28 by 7
// 192, 205, 176, 139. From order 6 beside three rows or more the kernel alone takes longer than OpenBLAS's
// whole call, and the frame around it 15–20 ns. Padded to whole groups the kernel takes about as long a
// column of A (by 8 at 14 rows 138 ns, against 92 by 6): the scalar path's columns cost no more than the
// vector path's, and what bounds these calls is the kernel's unfused arithmetic, whose operations the tiles
// fix, where OpenBLAS fuses.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blas/level3/right_short.h"
#include "blas/level3/tiled/right_tile_kernel.h"
#include "frame/isa.h"
#include "level3_faces.h"
#include "timing.h"

extern "C" void ssymm_(const char*, const char*, const std::int64_t*, const std::int64_t*, const float*,
                       const float*, const std::int64_t*, const float*, const std::int64_t*, const float*,
                       float*, const std::int64_t*, std::size_t, std::size_t);
extern "C" void dsymm_(const char*, const char*, const std::int64_t*, const std::int64_t*, const double*,
                       const double*, const std::int64_t*, const double*, const std::int64_t*, const double*,
                       double*, const std::int64_t*, std::size_t, std::size_t);

extern "C" void csymm_(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const vorn::Complex32*, const vorn::Complex32*, const std::int64_t*,
                       const vorn::Complex32*, const std::int64_t*, const vorn::Complex32*, vorn::Complex32*,
                       const std::int64_t*, std::size_t, std::size_t);
extern "C" void chemm_(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const vorn::Complex32*, const vorn::Complex32*, const std::int64_t*,
                       const vorn::Complex32*, const std::int64_t*, const vorn::Complex32*, vorn::Complex32*,
                       const std::int64_t*, std::size_t, std::size_t);

using namespace vorn;
using namespace vorn::blas::level3;

namespace {

/// Runs `run` on the instruction set that the product from the triangle takes: the best one in double
/// precision, an unfused one in single.
template <vorn::Real T>
void on_kernel_isa(const auto& run) {
  if constexpr (is_single<T>) {
    with_unfused_isa(run);
  } else {
    with_best_isa(run);
  }
}

template <vorn::Real T>
void layers(const std::vector<void*>& others, std::int64_t m, std::int64_t n) {
  std::vector<T> a(n * n), b(m * n), c(m * n);
  for (std::int64_t i = 0; i < n * n; ++i) a[i] = i % 11 == 3 ? T(-0.0) : T(1) / T(2 + i % 5);
  for (std::int64_t i = 0; i < m * n; ++i) b[i] = T(1) / T(3 + i % 4), c[i] = T(0.5);
  const T alpha = 1, beta = 0;
  const Matrix<const T> in_a{a.data(), n, n, n}, in_b{b.data(), m, n, m};
  const Matrix<T> out{c.data(), m, n, m};
  std::printf("%csymm R L %3ld by %3ld:", is_single<T> ? 's' : 'd', long(m), long(n));
  const double entry = nanoseconds_a_call([&] {
    (is_single<T> ? reinterpret_cast<decltype(&dsymm_)>(&ssymm_) : &dsymm_)(
        "R", "L", &m, &n, reinterpret_cast<const double*>(&alpha), reinterpret_cast<const double*>(a.data()),
        &n, reinterpret_cast<const double*>(b.data()), &m, reinterpret_cast<const double*>(&beta),
        reinterpret_cast<double*>(c.data()), &m, 1, 1);
  });
  bool taken = true;
  const double triangle =
      nanoseconds_a_call([&] { taken = multiply_right_short(Uplo::lower, alpha, in_a, in_b, beta, out); });
  std::printf("  entry %6.0f, from the triangle %6.0f%s", entry, triangle, taken ? "" : " (not taken)");
  const double across = nanoseconds_a_call([&] {
    on_kernel_isa<T>(
        [&]<class Isa>(Isa) { right_rows_kernel<T, Isa>(Uplo::lower, alpha, in_a, in_b, beta, out); });
  });
  std::printf(", across %6.0f", across);
  if (n <= most_right_columns_order) {
    const double down = nanoseconds_a_call([&] {
      on_kernel_isa<T>(
          [&]<class Isa>(Isa) { right_short_kernel<T, Isa>(Uplo::lower, alpha, in_a, in_b, beta, out); });
    });
    std::printf(", down %6.0f", down);
  }
  const std::string name = std::string(is_single<T> ? "s" : "d") + "symm_";
  for (void* other : others) {
    auto* symm = reinterpret_cast<Symm<T>*>(dlsym(other, name.c_str()));
    std::printf(", other %6.0f", nanoseconds_a_call([&] {
                  symm("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1);
                }));
  }
  std::printf(" ns\n");
}

/// The layers of CSYMM or CHEMM from the right by an A of order below 8, across the rows of C.
void complex_layers(const std::vector<void*>& others, bool hermitian, std::int64_t m, std::int64_t n) {
  std::vector<Complex32> a(n * n), b(m * n), c(m * n);
  for (std::int64_t i = 0; i < n * n; ++i) a[i] = {1.0F / float(2 + i % 5), 1.0F / float(3 + i % 7)};
  for (std::int64_t i = 0; i < m * n; ++i) b[i] = {1.0F / float(3 + i % 4), 0.25F}, c[i] = {0.5F, -0.5F};
  const Complex32 alpha{1, 0}, beta{1, 0};
  std::printf("c%s R L %3ld by %ld:", hermitian ? "hemm" : "symm", long(m), long(n));
  auto* ours = hermitian ? &chemm_ : &csymm_;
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
    auto* symm = reinterpret_cast<Symm<Complex32>*>(dlsym(other, hermitian ? "chemm_" : "csymm_"));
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
    char precision;
    std::int64_t m, n;
  };
  std::vector<Shape> shapes;
  for (int i = first; i + 2 < argc; i += 3)
    shapes.push_back({argv[i][0], std::atol(argv[i + 1]), std::atol(argv[i + 2])});
  if (shapes.empty()) shapes = {{'d', 4, 8}, {'d', 5, 8}, {'d', 6, 8}, {'d', 4, 43}, {'s', 4, 19}};
  for (const Shape& s : shapes) {
    if (s.precision == 'c' || s.precision == 'h') {
      complex_layers(others, s.precision == 'h', s.m, s.n);
    } else {
      s.precision == 's' ? layers<float>(others, s.m, s.n) : layers<double>(others, s.m, s.n);
    }
  }
}
