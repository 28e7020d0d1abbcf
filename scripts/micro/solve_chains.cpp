// What bounds the small triangular solves, DTRSM of order 4 and ZTRSV of orders 4 and 16: each unknown is a
// quotient by its diagonal element, as the solves' rounding has it, and the quotients of one column follow
// one another. A call in place on the result of the one before waits for every division, while calls on
// separate right-hand sides overlap. For each of two builds (ours and a yardstick with 64-bit integers) it
// prints cycles a call both ways, and the cycles of the divisions alone: a chain of real quotients, and of
// complex ones formed as the library forms them (the textbook quotient in the x87 format), beside a chain of
// products by the reciprocal, which a solve that may round otherwise would take. DTRSM is also timed from
// the right, on one right-hand side, at order 1, and at order 1 with alpha 0, which clears B before the
// kernel: what a call of order 1 costs beyond the last is the path to the diagonal kernel and back.
// STRSM and DTRSM from the right with A lower, of orders 8 and 16, go beside a loop of their order of
// additions alone, on eight lanes: each line of the solution begins with its own term and then adds those of
// the lines after it, which it must wait for, so the solve is one chain of additions however many lanes run
// side by side, and single precision, with twice the lanes of double, takes as long.
//
//     cmake --build build --target script_solve_chains
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/solve_chains build/libvorn.so OTHER.so
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Z = std::complex<double>;
using Trsm = void(const char*, const char*, const char*, const char*, const Int*, const Int*, const double*,
                  const double*, const Int*, double*, const Int*, std::size_t, std::size_t, std::size_t,
                  std::size_t);
using StrsmEntry = void(const char*, const char*, const char*, const char*, const Int*, const Int*,
                        const float*, const float*, const Int*, float*, const Int*, std::size_t, std::size_t,
                        std::size_t, std::size_t);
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
  // From the right with A lower, each line of the solution depends on the lines after it, and its sum
  // begins with its own term: each line is one chain of additions, and a line waits for the last.
  auto strsm = library.find<StrsmEntry>("strsm_");
  for (Int n : {8, 16}) {
    auto ad = triangle<double>(n);
    auto as = triangle<float>(n);
    const float one_s = 1;
    char name[32];
    std::snprintf(name, sizeof name, "dtrsm RLNN %ld", long(n));
    print_both<double>(name, n * n, cycle, [&](double* b) {
      trsm("R", "L", "N", "N", &n, &n, &alpha, ad.data(), &n, b, &n, 1, 1, 1, 1);
    });
    std::snprintf(name, sizeof name, "strsm RLNN %ld", long(n));
    print_both<float>(name, n * n, cycle, [&](float* b) {
      strsm("R", "L", "N", "N", &n, &n, &one_s, as.data(), &n, b, &n, 1, 1, 1, 1);
    });
  }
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

/// A solve from the right of order n, A lower, with one right-hand side in each lane: each line is the sum
/// of its own term and then those of the lines after it, in that order, times the reciprocal of its diagonal
/// element, as the library's solve rounds it. `Lanes` of them side by side cost what one does.
template <class T, int Lanes>
[[gnu::noinline]] void fixed_order_solve(int n, const T* a, const T* inverse, T (*x)[Lanes]) {
  for (int r = n - 1; r >= 0; --r) {
    T total[Lanes] = {};
    for (int k = r; k < n; ++k)
      for (int l = 0; l < Lanes; ++l) total[l] = total[l] + x[k][l] * a[r + k * n];
    for (int l = 0; l < Lanes; ++l) x[r][l] = total[l] * inverse[r];
  }
  keep(x);
}

/// Cycles of `fixed_order_solve` of order n on eight lanes.
template <class T>
double fixed_order_cycles(int n, double cycle) {
  std::vector<T> a = triangle<T>(n), inverse(n);
  for (int k = 0; k < n; ++k) {
    for (int r = k + 1; r < n; ++r) a[k + r * n] = -a[r + k * n];
    inverse[k] = T(1) / a[k + k * n];
  }
  std::vector<T[8]> x(n);
  for (auto& line : x)
    for (T& lane : line) lane = T(1);
  return cycles_per_call([&] { fixed_order_solve<T, 8>(n, a.data(), inverse.data(), x.data()); }, calls,
                         cycle);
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
  std::printf("a solve from the right in its order of additions, eight lanes, cycles\n");
  for (int n : {8, 16}) {
    std::printf("  %-28s %6.1f\n", (std::string("float, order ") + std::to_string(n)).c_str(),
                fixed_order_cycles<float>(n, cycle));
    std::printf("  %-28s %6.1f\n", (std::string("double, order ") + std::to_string(n)).c_str(),
                fixed_order_cycles<double>(n, cycle));
  }
  keep(sink);
  keep(zsink);
  return 0;
}
