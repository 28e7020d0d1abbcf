// What bounds ZSCAL and CSCAL of 64 to 1024 elements by a complex alpha: each element is multiplied as the
// library's fused kernel does (its parts swapped, multiplied by the imaginary part of alpha, and added to its
// product with the real part by one fused multiply-add), and stored back in place. It times each build's
// call, with alpha -1 as the bench takes it, beside two loops of AVX over the same vector: `stores` reads,
// multiplies by one and stores each register, the least that a call in place can take, and `products` forms
// the library's products in place. Each library's call is timed again with alpha (-1, 2^-10), whose
// imaginary part is not zero, as `library i` and `other i`. It prints nanoseconds a call and a register of
// 256 bits.
//
//     cmake --build build --target script_scale_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/scale_floor build/libvorn.so [OTHER.so]
#include <immintrin.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using Scal = void(const Int*, const void*, void*, const Int*);

/// x *= alpha, the complex elements of double (Single false) or single precision, the library's way.
template <bool Single>
[[gnu::noinline, gnu::target("avx,fma")]] void products(Int reals, const double* alpha, void* data) {
  if constexpr (Single) {
    auto* x = static_cast<float*>(data);
    __m256 re = _mm256_set1_ps(float(alpha[0])),
           im = _mm256_mul_ps(_mm256_set1_ps(float(alpha[1])), _mm256_setr_ps(-1, 1, -1, 1, -1, 1, -1, 1));
    for (Int i = 0; i + 8 <= reals; i += 8) {
      __m256 v = _mm256_loadu_ps(x + i);
      _mm256_storeu_ps(x + i, _mm256_fmadd_ps(v, re, _mm256_mul_ps(_mm256_permute_ps(v, 0xb1), im)));
    }
  } else {
    auto* x = static_cast<double*>(data);
    __m256d re = _mm256_set1_pd(alpha[0]),
            im = _mm256_mul_pd(_mm256_set1_pd(alpha[1]), _mm256_setr_pd(-1, 1, -1, 1));
    for (Int i = 0; i + 4 <= reals; i += 4) {
      __m256d v = _mm256_loadu_pd(x + i);
      _mm256_storeu_pd(x + i, _mm256_fmadd_pd(v, re, _mm256_mul_pd(_mm256_permute_pd(v, 5), im)));
    }
  }
}

/// Each register read, multiplied by one and stored back.
[[gnu::noinline, gnu::target("avx")]] void stores(Int reals, void* data) {
  auto* x = static_cast<double*>(data);
  static volatile double unit = 1;
  const __m256d one = _mm256_set1_pd(unit);
  for (Int i = 0; i + 4 <= reals; i += 4) _mm256_storeu_pd(x + i, _mm256_mul_pd(_mm256_loadu_pd(x + i), one));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s libvorn.so [OTHER.so]\n", argv[0]), 2;
  std::vector<Library> libraries;
  for (int b = 1; b < argc; ++b) {
    libraries.push_back(Library{dlopen(argv[b], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)});
    if (!libraries.back().handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  }
  std::printf("%-7s %5s %-10s %10s %12s\n", "routine", "n", "subject", "ns", "ns a reg");
  for (bool single : {false, true})
    for (Int n : {64, 256, 1024}) {
      // Products by 1 and by -1 keep the values in range however often they run.
      // The vector starts at a cache line, as the library's kernel aligns its stores.
      std::vector<double> storage(2 * n + 8, 0.5);
      auto line = reinterpret_cast<std::uintptr_t>(storage.data()) % 64;
      void* x = storage.data() + (64 - line) % 64 / sizeof(double);
      const Int one = 1, reals = 2 * n, registers = single ? reals / 8 : reals / 4;
      const double alpha[2] = {-1, 0};
      const float alpha_single[2] = {-1, 0};
      const char* routine = single ? "cscal" : "zscal";
      auto row = [&](const char* subject, auto call) {
        double ns = nanoseconds_a_call(call);
        std::printf("%-7s %5ld %-10s %10.1f %12.2f\n", routine, long(n), subject, ns, ns / double(registers));
      };
      row("stores", [&] { stores(single ? reals / 2 : reals, x); });
      row("products", [&] { single ? products<true>(reals, alpha, x) : products<false>(reals, alpha, x); });
      // |alpha|² is 1 + 2^-20: the values grow by less than 1% in 10,000 calls.
      const double turned[2] = {-1, 0x1p-10};
      const float turned_single[2] = {-1, 0x1p-10f};
      for (bool imaginary : {false, true})
        for (std::size_t b = 0; b < libraries.size(); ++b) {
          auto scal = libraries[b].find<Scal>(single ? "cscal_" : "zscal_");
          const void* factor = single ? (imaginary ? static_cast<const void*>(turned_single) : alpha_single)
                                      : (imaginary ? static_cast<const void*>(turned) : alpha);
          std::string subject = std::string(b == 0 ? "library" : "other") + (imaginary ? " i" : "");
          row(subject.c_str(), [&] { scal(&n, factor, x, &one); });
          if (imaginary) std::fill(storage.begin(), storage.end(), 0.5);
        }
    }
  return 0;
}
