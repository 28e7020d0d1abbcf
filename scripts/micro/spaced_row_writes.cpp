// Times a thin real product whose C is written along a row of widely spaced elements beside the same product
// with C tight: DGEMM('T','T', 3,71,1, 0.5, A,1, B,71, -1.0, C,LDC) at LDC 3 and 128, in this build and
// another, turn about. The arithmetic, A and B are the same at both spacings, so what LDC 128 adds is the
// write-back of the sums along C's rows.
//
//     cmake --build build --target script_spaced_row_writes
//     taskset -c 3 build/scripts/spaced_row_writes build/libvorn.so OTHER/libvorn.so [M N K]
//
// It prints the median over 15 rounds of the best batch of 1,000 calls, in nanoseconds a call.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const double*, const double*,
                  const Int*, const double*, const Int*, const double*, double*, const Int*, std::size_t,
                  std::size_t);

Gemm* open_gemm(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  return reinterpret_cast<Gemm*>(dlsym(library, "dgemm_"));
}

double call_nanoseconds(Gemm* gemm, Int m, Int n, Int k, Int ldc) {
  std::vector<double> a(k * m, 0.5), b(n * k, 0.25), c(ldc * n, 1);
  const double alpha = 0.5, beta = -1;
  constexpr int batch = 1000;
  return best_of(20,
                 [&] {
                   for (int i = 0; i < batch; ++i)
                     gemm("T", "T", &m, &n, &k, &alpha, a.data(), &k, b.data(), &n, &beta, c.data(), &ldc, 1,
                          1);
                 }) /
         batch * 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s LIBRARY OTHER [M N K]\n", argv[0]), 2;
  Gemm* gemms[2] = {open_gemm(argv[1]), open_gemm(argv[2])};
  Int m = argc > 5 ? std::atoll(argv[3]) : 3, n = argc > 5 ? std::atoll(argv[4]) : 71,
      k = argc > 5 ? std::atoll(argv[5]) : 1;
  std::printf("TT %ldx%ldx%ld, ns a call    this build    other\n", long(m), long(n), long(k));
  for (Int ldc : {m, Int{128}}) {
    std::vector<double> rounds[2];
    for (int round = 0; round < 15; ++round)
      for (int j = 0; j < 2; ++j) {
        int l = round % 2 == 0 ? j : 1 - j;
        rounds[l].push_back(call_nanoseconds(gemms[l], m, n, k, ldc));
      }
    for (auto& r : rounds) std::nth_element(r.begin(), r.begin() + 7, r.end());
    std::printf("LDC %4ld                   %10.1f %10.1f\n", long(ldc), rounds[0][7], rounds[1][7]);
  }
}
