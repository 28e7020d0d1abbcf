// What a few short calls cost in builds whose code is the same and lies elsewhere: `DRANDUNIFORM` of 1, 3
// and 7 variates from MRG32k3a, `SGEMM('N','N', 4,57,39)`, `SGEMM('N','T', 4,40,96)`, `DGEMM('N','T',
// 8,1,1)`, `ZTRSM('R','L','T','N', 2,12)`, `ZTRMM('R','L','T','U', 13,1)`, `('L','U','N','N', 6,12)`,
// `('L','U','C','N', 1,56)`, `('L','U','T','U', 4,4)`, `('L','L','T','N', 1,4)` and `('L','U','N','U', 1,8)`,
// `DTRMM('R','U','N','N', 3,14)`, `ZSYMM('L','L', 18,5)`, `CFFT1DX` of 51 points in place at the unitary
// scale, `DGEMV('T', 99,1)`, `('T', 19,10)` and `('T', 64,6)` and `SGEMV('N', 41,88)`, in every library
// named, turn about, each call the best of its batches over 5 rounds, on arrays that all the libraries share
// (each STATE and COMM is its own), so that only where the code lies differs. It prints each call's
// nanoseconds in each library, in the order named.
//
// Feed it builds of one set of objects linked with a pad before one object, which moves the code after it
// and leaves the rest where it was; code_placement.py links them from a build folder:
//
//     cmake --build build --target vorn script_code_placement
//     scripts/micro/code_placement.py build rng/generators/mrg32k3a.cpp.o 0 1024 3328 4096 7424 > libs.txt
//     taskset -c 7 build/scripts/code_placement $(cat libs.txt)
//
// The library is mapped at a 2 MiB boundary, so the link alone sets the low 21 bits of every address of its
// code: only another link moves those. The bits above move from one process to the next, and some short
// calls run at two speeds by them (load_bases.cpp), so take a link's time over a few processes. Pads
// that are multiples of 64 bytes keep where each loop falls within its cache line; pads of 16, 32 and 48
// bytes before vorn_Fma3Wide.dir/src/blas/gemm/in_place_kernel.cpp.o move that too, and before
// vorn_Plain.dir/src/blas/level3/symm.cpp.o the loops of the symmetric products' own code.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using I = std::int64_t;
using L = std::size_t;
using Z = std::complex<double>;
using Initialize = void(I, I, const I*, I*, I*, I*, I*);
using Uniform = void(I, double, double, I*, double*, I*);
using Sgemm = void(const char*, const char*, const I*, const I*, const I*, const float*, const float*,
                   const I*, const float*, const I*, const float*, float*, const I*, L, L);
using Dgemm = void(const char*, const char*, const I*, const I*, const I*, const double*, const double*,
                   const I*, const double*, const I*, const double*, double*, const I*, L, L);
using Dgemv = void(const char*, const I*, const I*, const double*, const double*, const I*, const double*,
                   const I*, const double*, double*, const I*, L);
using Sgemv = void(const char*, const I*, const I*, const float*, const float*, const I*, const float*,
                   const I*, const float*, float*, const I*, L);
using Cfft1dx = void(const I*, const float*, const I*, const I*, float*, const I*, float*, const I*, float*,
                     I*);
using Ztriangular = void(const char*, const char*, const char*, const char*, const I*, const I*, const Z*,
                         const Z*, const I*, Z*, const I*, L, L, L, L);
using Dtriangular = void(const char*, const char*, const char*, const char*, const I*, const I*,
                         const double*, const double*, const I*, double*, const I*, L, L, L, L);
using Zsymm = void(const char*, const char*, const I*, const I*, const Z*, const Z*, const I*, const Z*,
                   const I*, const Z*, Z*, const I*, L, L);

/// The arrays that every library's calls work on.
struct Arrays {
  std::vector<float> a = std::vector<float>(4096), b = a, c = a;
  std::vector<double> x = std::vector<double>(16), da = std::vector<double>(128 * 128), dx = da, dy = da;
  std::vector<Z> za = std::vector<Z>(256), zb = za, zb0 = za, zs = std::vector<Z>(18 * 18), zc = za;
  Arrays() {
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = b[k] = c[k] = float(k % 7) * 0.25f;
    for (std::size_t k = 0; k < da.size(); ++k) da[k] = dx[k] = dy[k] = double(k % 7) * 0.25;
    for (std::size_t k = 0; k < za.size(); ++k)
      za[k] = Z(1 + double(k % 3), 0.5), zb0[k] = Z(double(k % 5), 1);
    for (std::size_t k = 0; k < zs.size(); ++k) zs[k] = Z(double(k % 7) * 0.25 - 0.5, double(k % 5) * 0.125);
  }
};

struct Call {
  std::string label;
  std::function<void()> run;
};

template <class F>
F* entry(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol) std::fprintf(stderr, "no %s\n", name), std::exit(2);
  return reinterpret_cast<F*>(symbol);
}

/// A triangular call on `b`, put back from `given` before each call; `options` holds SIDE, UPLO, TRANSA and
/// DIAG in turn.
template <class T, class F>
Call triangular(const char* label, F* f, const char* options, I m, I n, I lda, I ldb, T alpha,
                std::vector<T>& a, std::vector<T>& b, const std::vector<T>& given) {
  return {label, [=, &a, &b, &given] {
            std::memcpy(b.data(), given.data(), std::size_t(ldb * (n - 1) + m) * sizeof(T));
            f(options, options + 1, options + 2, options + 3, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb,
              1, 1, 1, 1);
          }};
}

/// The calls of one library on the shared arrays, with a MRG32k3a STATE of its own.
std::vector<Call> calls_of(void* library, Arrays& w) {
  auto* state = new std::vector<I>(633);
  I seed = 1, lseed = 1, lstate = 633, info = 0;
  entry<Initialize>(library, "drandinitialize")(4, 0, &seed, &lseed, state->data(), &lstate, &info);
  std::vector<Call> calls;
  auto* uniform = entry<Uniform>(library, "dranduniform");
  for (I n : {1, 3, 7})
    calls.push_back({"DRANDUNIFORM(" + std::to_string(n) + ") of MRG32k3a", [=, &w] {
                       I status;
                       uniform(n, 0, 1, state->data(), w.x.data(), &status);
                     }});
  auto* sgemm = entry<Sgemm>(library, "sgemm_");
  auto product = [&](const char* label, const char* tb, I m, I n, I k, I lda, I ldb, I ldc, float alpha) {
    calls.push_back({label, [=, &w] {
                       const float beta = 0;
                       sgemm("N", tb, &m, &n, &k, &alpha, w.a.data(), &lda, w.b.data(), &ldb, &beta,
                             w.c.data(), &ldc, 1, 1);
                     }});
  };
  product("SGEMM('N','N', 4,57,39)", "N", 4, 57, 39, 64, 39, 4, 0.5f);
  product("SGEMM('N','T', 4,40,96)", "T", 4, 40, 96, 4, 40, 6, -1);
  auto* dgemm = entry<Dgemm>(library, "dgemm_");
  calls.push_back({"DGEMM('N','T', 8,1,1)", [=, &w] {
                     const I m = 8, n = 1, k = 1, lda = 11, ldb = 1, ldc = 8;
                     const double alpha = 1, beta = 0.5;
                     dgemm("N", "T", &m, &n, &k, &alpha, w.da.data(), &lda, w.dx.data(), &ldb, &beta,
                           w.dy.data(), &ldc, 1, 1);
                   }});
  auto* ztrsm = entry<Ztriangular>(library, "ztrsm_");
  calls.push_back(
      triangular("ZTRSM('R','L','T','N', 2,12)", ztrsm, "RLTN", 2, 12, 12, 2, Z(1), w.za, w.zb, w.zb0));
  auto* ztrmm = entry<Ztriangular>(library, "ztrmm_");
  auto multiply = [&](const char* label, const char* options, I m, I n, I lda, I ldb, Z alpha) {
    calls.push_back(triangular(label, ztrmm, options, m, n, lda, ldb, alpha, w.za, w.zb, w.zb0));
  };
  multiply("ZTRMM('R','L','T','U', 13,1)", "RLTU", 13, 1, 64, 64, -1);
  multiply("ZTRMM('L','U','N','N', 6,12)", "LUNN", 6, 12, 6, 8, Z(0.6, 0.8));
  multiply("ZTRMM('L','U','C','N', 1,56)", "LUCN", 1, 56, 4, 1, 1);
  multiply("ZTRMM('L','U','T','U', 4,4)", "LUTU", 4, 4, 4, 4, 1);
  multiply("ZTRMM('L','L','T','N', 1,4)", "LLTN", 1, 4, 1, 1, 1);
  multiply("ZTRMM('L','U','N','U', 1,8)", "LUNU", 1, 8, 1, 1, 1);
  calls.push_back(triangular("DTRMM('R','U','N','N', 3,14)", entry<Dtriangular>(library, "dtrmm_"), "RUNN", 3,
                             14, 15, 3, 2.0, w.da, w.dy, w.dx));
  // C stays in range without being put back: beta 0.5 halves what it held at each call.
  calls.push_back({"ZSYMM('L','L', 18,5)", [zsymm = entry<Zsymm>(library, "zsymm_"), &w] {
                     const I m = 18, n = 5;
                     const Z alpha(0.5, -0.25), beta = 0.5;
                     zsymm("L", "L", &m, &n, &alpha, w.zs.data(), &m, w.za.data(), &m, &beta, w.zc.data(), &m,
                           1, 1);
                   }});
  auto* cfft1dx = entry<Cfft1dx>(library, "CFFT1DX");
  auto* comm = new std::vector<float>(4096);
  {
    const I plan = 0, in_place = -1, n = 51, one = 1;
    const float scale = 1;
    I status;
    cfft1dx(&plan, &scale, &in_place, &n, w.c.data(), &one, w.c.data(), &one, comm->data(), &status);
  }
  calls.push_back({"CFFT1DX(1, 1/sqrt(51), T, 51)", [=, &w] {
                     const I mode = 1, in_place = -1, n = 51, one = 1;
                     const float scale = 1 / std::sqrt(51.0f);
                     I status;
                     cfft1dx(&mode, &scale, &in_place, &n, w.c.data(), &one, w.c.data(), &one, comm->data(),
                             &status);
                   }});
  auto* dgemv = entry<Dgemv>(library, "dgemv_");
  auto transposed = [&](const char* label, I m, I n, I lda, I inc, double alpha, double beta) {
    calls.push_back({label, [=, &w] {
                       dgemv("T", &m, &n, &alpha, w.da.data(), &lda, w.dx.data(), &inc, &beta, w.dy.data(),
                             &inc, 1);
                     }});
  };
  transposed("DGEMV('T', 99,1)", 99, 1, 99, 2, 0.5, 1);
  transposed("DGEMV('T', 19,10)", 19, 10, 21, 1, 1, 1);
  transposed("DGEMV('T', 64,6)", 64, 6, 65, 1, 0.5, -1);
  auto* sgemv = entry<Sgemv>(library, "sgemv_");
  calls.push_back({"SGEMV('N', 41,88)", [=, &w] {
                     const I m = 41, n = 88, lda = 44, one = 1;
                     const float alpha = -1, beta = 1;
                     sgemv("N", &m, &n, &alpha, w.a.data(), &lda, w.b.data(), &one, &beta, w.c.data(), &one,
                           1);
                   }});
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s LIBRARY...\n", argv[0]), 2;
  Arrays w;
  std::vector<std::vector<Call>> libraries;
  for (int l = 1; l < argc; ++l) {
    void* library = dlopen(argv[l], RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back(calls_of(library, w));
  }
  const std::size_t count = libraries.size();
  for (std::size_t c = 0; c < libraries[0].size(); ++c) {
    std::vector<double> best = best_in_turn(count, 5, [&](std::size_t l) { return libraries[l][c].run; });
    std::printf("%-30s", libraries[0][c].label.c_str());
    for (double ns : best) std::printf(" %6.1f", ns);
    std::printf("\n");
  }
}
