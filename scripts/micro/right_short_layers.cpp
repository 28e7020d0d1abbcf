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
//         [s|d M N]...
//
// Without shapes it takes d 4 8, d 5 8, d 6 8, d 4 43 and s 4 19 (lower, alpha 1, beta 0, tight). It prints
// nanoseconds a call.
//
// One pinned core of a machine with AVX2 and FMA3, OpenBLAS on its AVX2 kernels: `DSYMM` of 4 by 8 the entry
// 60, the product from the triangle 52, the kernel across 42 (down 47), OpenBLAS 51; 5 by 8 66, 58, across
// 47, OpenBLAS 62; 6 by 8 70, 65, down 53 (across 53), OpenBLAS 68. Of the 18 ns around the kernel at 4 by 8,
// the entry's checks take 8 and the question put to the plan and the choice of the kernel 10; the kernel
// alone takes 0.82 of OpenBLAS's whole call. `SSYMM` of 4 by 19 is not taken from the triangle: the multiply
// makes that product on its tiles, not on the thin path whose operations the kernels keep, so the call
// writes the square out for it.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blas/level3/right_short.h"
#include "frame/isa.h"
#include "level3_faces.h"
#include "timing.h"

extern "C" void ssymm_(const char*, const char*, const std::int64_t*, const std::int64_t*, const float*,
                       const float*, const std::int64_t*, const float*, const std::int64_t*, const float*,
                       float*, const std::int64_t*, std::size_t, std::size_t);
extern "C" void dsymm_(const char*, const char*, const std::int64_t*, const std::int64_t*, const double*,
                       const double*, const std::int64_t*, const double*, const std::int64_t*, const double*,
                       double*, const std::int64_t*, std::size_t, std::size_t);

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
  for (const Shape& s : shapes)
    s.precision == 's' ? layers<float>(others, s.m, s.n) : layers<double>(others, s.m, s.n);
}
