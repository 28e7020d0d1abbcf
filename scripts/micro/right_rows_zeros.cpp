// What the zeros of A cost SSYMM and DSYMM from the right beside a few rows, which sum C across its rows from
// the triangle: a step whose factors, alpha·A's elements, hold a zero takes its terms lane by lane, so that
// the zero skips its term as it does in the product by the square. For each shape it times each library's
// xSYMM('R','L', M,N, ...) (alpha 2, beta 1/2) on an A without a zero, and on the same A with every eleventh
// element -0, as the inputs of the sweep of small calls hold them; B and C hold no zero in either.
//
//     cmake --build build --target script_right_rows_zeros
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_rows_zeros
//         build/libvorn.so [OTHER.so]... [s|d M N]...
//
// Without shapes it takes d 4 48, d 4 19, d 6 100, s 4 19 and s 2 90. It prints nanoseconds a call.
//
// One pinned core of a machine with AVX2 and FMA3: `DSYMM` of 4 by 48 691 ns without zeros and 999 with,
// where OpenBLAS takes 798 and 806; 4 by 19 187 and 220 against 212 and 208; `SSYMM` of 2 by 90 1,113 and
// 1,368 against 2,193 and 2,192. The steps of a block of sixteen columns of doubles hold a zero at that
// density four times in five, and each then takes a choice of lanes for every register besides its
// multiply-adds; a choice made at every step, with no branch, ran no faster (`DSYMM` of 4 by 48 1,604 ns
// against 1,596).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "symm_timing.h"

namespace {

template <class T>
void shape(const std::vector<Library>& libraries, Int m, Int n) {
  std::vector<T> a(n * n), b(m * n), c(m * n), kept(m * n, T(0.5));
  for (Int i = 0; i < n * n; ++i) a[i] = T(1) / T(2 + i % 5);
  for (Int i = 0; i < m * n; ++i) b[i] = T(1) / T(3 + i % 4);
  std::vector<T> zeros = a;
  for (Int i = 3; i < n * n; i += 11) zeros[i] = T(-0.0);
  const T alpha(2), beta(0.5);
  const std::string p(1, prefix<T>);
  std::printf("%ssymm R %3ld by %3ld:", p.c_str(), long(m), long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* symm = libraries[l].find<Symm<T>>(p + "symm_");
    auto time = [&](const std::vector<T>& of) {
      return symm_ns(symm, "R", "L", m, n, alpha, of, n, b, beta, c, kept);
    };
    const double plain = time(a), with_zeros = time(zeros);
    std::printf("  lib%zu %7.0f, zeros %7.0f", l + 1, plain, with_zeros);
  }
  std::printf(" ns\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Library> libraries;
  int first = 1;
  for (; first < argc && std::string(argv[first]).find('/') != std::string::npos; ++first) {
    void* handle = dlopen(argv[first], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back({handle});
  }
  if (libraries.empty()) {
    std::fprintf(stderr, "usage: %s build/libvorn.so [OTHER.so]... [s|d M N]...\n", argv[0]);
    return 2;
  }
  std::printf("%s\n", openblas_kernels.c_str());
  struct Shape {
    char precision;
    Int m, n;
  };
  std::vector<Shape> shapes;
  for (int i = first; i + 2 < argc; i += 3)
    shapes.push_back({argv[i][0], std::atol(argv[i + 1]), std::atol(argv[i + 2])});
  if (shapes.empty()) shapes = {{'d', 4, 48}, {'d', 4, 19}, {'d', 6, 100}, {'s', 4, 19}, {'s', 2, 90}};
  for (const Shape& s : shapes)
    s.precision == 's' ? shape<float>(libraries, s.m, s.n) : shape<double>(libraries, s.m, s.n);
}
