// Times real products of small square orders, as a program calls them one after another, in several
// libraries with 64-bit integers loaded side by side (builds of this one, or a yardstick BLAS), turn about on
// one thread, and prints each one's median time and the median of its time over the last library's.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_square_products.cpp -ldl -o time_square_products
//     OMP_NUM_THREADS=1 taskset -c 3 ./time_square_products 9 d TN 1 2,3,4,6,8,12 OTHER.so OLD.so NEW.so
//
// The arguments are the number of rounds, the precision (s or d), the operations of A and B, beta (alpha is
// 1), the orders, and the libraries. Each round times every library, in the reverse order every other round,
// and keeps the best time of five batches of calls; C is put back every 64 calls, so that it stays bounded.
// OMP_NUM_THREADS=1 holds a yardstick with OpenMP threads of its own to one thread too. A library with
// `libxsmm_dgemm` (the bench's LIBXSMM yardstick) is held to AVX2 and timed through that, in double
// precision.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "level3_faces.h"
#include "timing.h"

namespace {

/// LIBXSMM's product takes integers of 32 bits and no lengths of the options.
using XsmmGemm = void(const char*, const char*, const int*, const int*, const int*, const double*,
                      const double*, const int*, const double*, const int*, const double*, double*,
                      const int*);
XsmmGemm* xsmm = nullptr;

void through_xsmm(const char* ta, const char* tb, const Int* m, const Int* n, const Int* k,
                  const double* alpha, const double* a, const Int* lda, const double* b, const Int* ldb,
                  const double* beta, double* c, const Int* ldc, Length, Length) {
  const int m32 = int(*m), n32 = int(*n), k32 = int(*k), lda32 = int(*lda), ldb32 = int(*ldb),
            ldc32 = int(*ldc);
  xsmm(ta, tb, &m32, &n32, &k32, alpha, a, &lda32, b, &ldb32, beta, c, &ldc32);
}

struct Operands {
  Int order;
  const char* ops;
};

template <class T>
double best_batch(Gemm<T>* gemm, Operands o, T beta, const std::vector<T>& a, const std::vector<T>& b,
                  std::vector<T>& c) {
  constexpr int calls = 2000;
  const T one = 1;
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    double seconds = seconds_of([&] {
      for (int call = 0; call < calls; ++call) {
        gemm(o.ops, o.ops + 1, &o.order, &o.order, &o.order, &one, a.data(), &o.order, b.data(), &o.order,
             &beta, c.data(), &o.order, 1, 1);
        if (call % 64 == 63) std::fill(c.begin(), c.end(), T(0.5));
      }
    });
    best = std::min(best, seconds / calls);
  }
  return best;
}

double median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  return x[x.size() / 2];
}

template <class T>
void time_order(const std::vector<void*>& libraries, Operands o, T beta, int rounds) {
  std::vector<T> a(o.order * o.order), b(o.order * o.order), c(o.order * o.order, T(0.5));
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = T(double(i * 7 % 13) / 13 - 0.4), b[i] = T(double(i * 5 % 11) / 11 - 0.3);
  const char* name = sizeof(T) == 8 ? "dgemm_" : "sgemm_";
  std::vector<Gemm<T>*> gemms;
  for (void* library : libraries) {
    auto* gemm = reinterpret_cast<Gemm<T>*>(dlsym(library, name));
    if constexpr (sizeof(T) == 8)
      if (auto* own = reinterpret_cast<XsmmGemm*>(dlsym(library, "libxsmm_dgemm"))) {
        xsmm = own;
        gemm = &through_xsmm;
      }
    if (gemm == nullptr) std::fprintf(stderr, "no %s\n", name), std::exit(2);
    gemms.push_back(gemm);
  }
  const std::size_t count = libraries.size();
  std::vector<std::vector<double>> seconds(count);
  for (int round = 0; round < rounds; ++round)
    for (std::size_t j = 0; j < count; ++j) {
      std::size_t i = round % 2 ? count - 1 - j : j;
      seconds[i].push_back(best_batch(gemms[i], o, beta, a, b, c));
    }
  std::printf("%c %s %3ld beta %g:", name[0], o.ops, long(o.order), double(beta));
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<double> shares(rounds);
    for (int round = 0; round < rounds; ++round)
      shares[round] = seconds[i][round] / seconds[count - 1][round];
    std::printf("  %8.1f ns (%.3f)", median(seconds[i]) * 1e9, median(shares));
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7)
    std::fprintf(stderr, "usage: %s ROUNDS s|d OPS BETA ORDER,... LIBRARY.so...\n", argv[0]), std::exit(2);
  const int rounds = std::max(1, std::atoi(argv[1]));
  const char precision = argv[2][0];
  const char* ops = argv[3];
  const double beta = std::atof(argv[4]);
  std::vector<Int> orders;
  std::stringstream list(argv[5]);
  for (std::string order; std::getline(list, order, ',');) orders.push_back(std::atol(order.c_str()));
  std::vector<void*> libraries;
  // LIBXSMM reads this when it initialises: its code generator then writes AVX2 kernels.
  setenv("LIBXSMM_TARGET", "hsw", 1);
  for (int i = 6; i < argc; ++i) {
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
    if (auto* init = reinterpret_cast<void (*)()>(dlsym(library, "libxsmm_init"))) init();
    libraries.push_back(library);
  }
  for (Int order : orders)
    if (precision == 'd')
      time_order<double>(libraries, {order, ops}, beta, rounds);
    else
      time_order<float>(libraries, {order, ops}, float(beta), rounds);
}
