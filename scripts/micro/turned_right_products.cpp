// Times CHEMM('R','L', M,N, ...) with a few columns N beside the two single-complex products that hold its
// arithmetic: CGEMM('N','T', N,M,N) of the shape that the tiles make, C turned so that its N columns are the
// kernels' rows, and CGEMM('N','N', M,N,N) of C as it lies, whose M rows fill the lanes; and another
// library's CHEMM. If the call takes about the time of the first product and the second takes a fraction of
// it, what the call loses is that the product from the right is made turned.
//
//     cmake --build build --target script_turned_right_products
//     OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/turned_right_products build/libvorn.so OTHER.so [M
//     N]
//
// It prints the median over 15 rounds of the best batch of 1,000 calls, in nanoseconds a call, the libraries
// and the calls taken turn about.
#include <dlfcn.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
using C = std::complex<float>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const C*, const C*,
                  const Int*, const C*, const Int*, const C*, C*, const Int*, std::size_t, std::size_t);
using Hemm = void(const char*, const char*, const Int*, const Int*, const C*, const C*, const Int*, const C*,
                  const Int*, const C*, C*, const Int*, std::size_t, std::size_t);

template <class F>
F* open_routine(const char* path, const char* name) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  return reinterpret_cast<F*>(dlsym(library, name));
}

double nanoseconds(const std::function<void()>& call) {
  constexpr int batch = 1000;
  return best_of(20,
                 [&] {
                   for (int i = 0; i < batch; ++i) call();
                 }) /
         batch * 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s LIBRARY OTHER [M N]\n", argv[0]), 2;
  const Int m = argc > 4 ? std::atoll(argv[3]) : 68, n = argc > 4 ? std::atoll(argv[4]) : 3;
  Hemm* hemm[2] = {open_routine<Hemm>(argv[1], "chemm_"), open_routine<Hemm>(argv[2], "chemm_")};
  Gemm* gemm = open_routine<Gemm>(argv[1], "cgemm_");
  std::vector<C> a(n * n, C(0.5F, 0.25F)), b(m * n, C(0.25F, -0.5F)), c(m * n, C(1, 0));
  const C alpha(1, 0), beta(0.5F, 0);
  const std::function<void()> calls[4] = {
      [&] { hemm[0]("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1); },
      [&] { gemm("N", "T", &n, &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &n, 1, 1); },
      [&] { gemm("N", "N", &m, &n, &n, &alpha, b.data(), &m, a.data(), &n, &beta, c.data(), &m, 1, 1); },
      [&] { hemm[1]("R", "L", &m, &n, &alpha, a.data(), &n, b.data(), &m, &beta, c.data(), &m, 1, 1); },
  };
  std::vector<double> rounds[4];
  for (int round = 0; round < 15; ++round)
    for (int j = 0; j < 4; ++j) {
      int l = (j + round) % 4;
      rounds[l].push_back(nanoseconds(calls[l]));
    }
  for (auto& r : rounds) std::nth_element(r.begin(), r.begin() + 7, r.end());
  std::printf(
      "M %ld, N %ld, ns a call: CHEMM %.1f, CGEMM turned (NT, N×M×N) %.1f, CGEMM as C lies (NN, M×N×N) %.1f, "
      "other CHEMM %.1f\n",
      long(m), long(n), rounds[0][7], rounds[1][7], rounds[2][7], rounds[3][7]);
}
