// What bounds the small triangular solves, DTRSM of order 4 and ZTRSV of orders 4 and 16: each unknown is a
// quotient by its diagonal element, as the solves' rounding has it, and the quotients of one column follow
// one another. A call in place on the result of the one before waits for every division, while calls on
// separate right-hand sides overlap. For each of two builds (ours and a yardstick with 64-bit integers) it
// prints cycles a call both ways, and the cycles of the divisions alone: a chain of real quotients, and of
// complex ones formed as the library forms them (the textbook quotient in the x87 format), beside a chain of
// products by the reciprocal, which a solve that may round otherwise would take. DTRSM is also timed from
// the right, on one right-hand side, at order 1, and at order 1 with alpha 0, which clears B before the
// kernel: what a call of order 1 costs beyond the last is the path to the diagonal kernel and back.
//
//     cmake --build build --target script_solve_chains
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/solve_chains build/libvorn.so OTHER.so
#include <complex>
#include <cstdio>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Z = std::complex<double>;
using Trsm = void(const char*, const char*, const char*, const char*, const Int*, const Int*, const double*,
                  const double*, const Int*, double*, const Int*, std::size_t, std::size_t, std::size_t,
                  std::size_t);
using Trsv = void(const char*, const char*, const char*, const Int*, const Z*, const Int*, Z*, const Int*,
                  std::size_t, std::size_t, std::size_t);

constexpr long calls = 20000;
/// Right-hand sides that independent calls take in turn.
constexpr int copies = 16;

template <class T>
void keep(T& x) {
  asm volatile("" : "+m"(x));
}

/// A lower triangle of order n with a diagonal near 1 and small elements below it.
template <class T>
std::vector<T> triangle(Int n) {
  std::vector<T> a(n * n, T(0));
  for (Int j = 0; j < n; ++j)
    for (Int i = j; i < n; ++i) a[i + j * n] = i == j ? T(1.0 + 0.01 * double(i)) : T(0.001 * double(i - j));
  return a;
}

/// Cycles a call in place on one right-hand side, and in turn over `copies` of them.
template <class T, class Call>
void print_both(const char* what, Int size, double cycle, Call call) {
  std::vector<T> b(copies * size, T(1));
  long turn = 0;
  double chained = cycles_per_call([&] { call(b.data()); }, calls, cycle);
  double apart = cycles_per_call([&] { call(b.data() + size * (turn++ % copies)); }, calls, cycle);
  std::printf("  %-14s %10.1f %10.1f\n", what, chained, apart);
}

void print_library(const char* path, double cycle) {
  Library library{dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)};
  if (!library.handle) return (void)std::fprintf(stderr, "%s\n", dlerror());
  auto trsm = library.find<Trsm>("dtrsm_");
  auto trsv = library.find<Trsv>("ztrsv_");
  std::printf("%s\n  %-14s %10s %10s\n", path, "call", "in place", "in turn");
  const Int four = 4, one = 1;
  const double alpha = 1;
  auto a4 = triangle<double>(4);
  print_both<double>("dtrsm LLNN 4", 16, cycle, [&](double* b) {
    trsm("L", "L", "N", "N", &four, &four, &alpha, a4.data(), &four, b, &four, 1, 1, 1, 1);
  });
  // The same call with less and less arithmetic: what is left is the path to the kernel and back.
  print_both<double>("dtrsm RLNN 4", 16, cycle, [&](double* b) {
    trsm("R", "L", "N", "N", &four, &four, &alpha, a4.data(), &four, b, &four, 1, 1, 1, 1);
  });
  print_both<double>("dtrsm LLNN 4x1", 16, cycle, [&](double* b) {
    trsm("L", "L", "N", "N", &four, &one, &alpha, a4.data(), &four, b, &four, 1, 1, 1, 1);
  });
  print_both<double>("dtrsm LLNN 1", 16, cycle, [&](double* b) {
    trsm("L", "L", "N", "N", &one, &one, &alpha, a4.data(), &four, b, &four, 1, 1, 1, 1);
  });
  const double zero = 0;
  print_both<double>("  alpha 0", 16, cycle, [&](double* b) {
    trsm("L", "L", "N", "N", &one, &one, &zero, a4.data(), &four, b, &four, 1, 1, 1, 1);
  });
  for (Int n : {4, 16}) {
    auto a = triangle<Z>(n);
    char name[32];
    std::snprintf(name, sizeof name, "ztrsv LN %ld", long(n));
    print_both<Z>(name, n, cycle, [&](Z* x) { trsv("L", "N", "N", &n, a.data(), &n, x, &one, 1, 1, 1); });
  }
}

/// `count` quotients, each of the one before by d, and the same as products by 1/d.
[[gnu::noinline]] double real_quotients(long count, double t, double d) {
  for (long i = 0; i < count; ++i) {
    t = t / d;
    keep(d);
  }
  return t;
}
[[gnu::noinline]] double real_products(long count, double t, double d) {
  double r = 1 / d;
  for (long i = 0; i < count; ++i) {
    t = t * r;
    keep(r);
  }
  return t;
}

/// The library's complex quotient: t·conj(d) / |d|² in the x87 format, rounded once to double.
[[gnu::noinline]] Z wide_quotients(long count, Z t, Z d) {
  for (long i = 0; i < count; ++i) {
    long double dr = d.real(), di = d.imag(), tr = t.real(), ti = t.imag(), m = dr * dr + di * di;
    t = Z(double((tr * dr + ti * di) / m), double((ti * dr - tr * di) / m));
    keep(d);
  }
  return t;
}
[[gnu::noinline]] Z reciprocal_products(long count, Z t, Z d) {
  double m = std::norm(d);
  Z r(d.real() / m, -d.imag() / m);
  for (long i = 0; i < count; ++i) {
    t = Z(t.real() * r.real() - t.imag() * r.imag(), t.real() * r.imag() + t.imag() * r.real());
    keep(r);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so [OTHER.so]\n", argv[0]), 2;
  const double cycle = cycle_seconds();
  for (int k = 1; k < argc; ++k) print_library(argv[k], cycle);

  constexpr long steps = 1000;
  double sink = 0;
  Z zsink;
  auto per_step = [&](auto body) { return cycles_per_call(body, 200, cycle) / steps; };
  std::printf("one step of a chain, cycles\n");
  std::printf("  %-28s %6.1f\n", "real quotient",
              per_step([&] { sink += real_quotients(steps, 1.5, 1.0000001); }));
  std::printf("  %-28s %6.1f\n", "real product by 1/d",
              per_step([&] { sink += real_products(steps, 1.5, 1.0000001); }));
  std::printf("  %-28s %6.1f\n", "complex quotient, x87",
              per_step([&] { zsink += wide_quotients(steps, Z(1.5, 0.5), Z(1.0000001, 1e-7)); }));
  std::printf("  %-28s %6.1f\n", "complex product by 1/d",
              per_step([&] { zsink += reciprocal_products(steps, Z(1.5, 0.5), Z(1.0000001, 1e-7)); }));
  keep(sink);
  keep(zsink);
  return 0;
}
