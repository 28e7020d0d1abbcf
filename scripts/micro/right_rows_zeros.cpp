// What the zeros of A cost SSYMM and DSYMM from the right beside a few rows, which sum C across its rows from
// the triangle taking every term, and take again, skipping the terms of zero factors, each sum that ends in
// zero or NaN: by a finite B such a term is a zero, which changes no other sum. For each shape it times each
// library's xSYMM('R','L', M,N, ...) (alpha 2, beta 1/2) on an A without a zero, and on the same A with every
// eleventh element -0, as the inputs of the sweep of small calls hold them; B and C hold no zero in either.
//
//     cmake --build build --target script_right_rows_zeros
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_rows_zeros
//         build/libvorn.so [OTHER.so]... [s|d M N]...
//
// Without shapes it takes d 4 48, d 4 19, d 6 100, s 4 19 and s 2 90. It prints nanoseconds a call.
//
// One pinned core of a machine with AVX2 and FMA3: `DSYMM` of 4 by 48 598 ns without zeros and 589 with,
// where OpenBLAS takes 762 and 764; 4 by 19 164 and 164 against 196 and 197; `SSYMM` of 2 by 90 888 and 872
// against 2,089 and 2,077. Where a step whose factors held a zero took its terms lane by lane, the zeros cost
// a third (4 by 48 659 and 975, 2 by 90 1,041 and 1,330): the steps of a block of sixteen columns of doubles
// hold a zero at that density four times in five.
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
