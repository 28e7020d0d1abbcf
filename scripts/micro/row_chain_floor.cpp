// What a single-complex product of one row of a transposed A by one or two columns costs at least over a
// long depth, with the operations that the scalar path of the tiles fixes for each element: four sums, of
// re·re, im·im, re·im and im·re, each of them a chain of rounded products added one after another in the
// order of the steps. It times, on operands in the first-level cache, CGEMM('T','N', 1,N,K) of each library
// named and two loops of AVX: `chain` forms each element's four sums in the lanes of a register, one step
// after another as the library does, and `split` the same products with each sum cut into the even and the
// odd steps, which a free order may take. It prints nanoseconds a call and steps a nanosecond.
//
//     cmake --build build --target script_row_chain_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/row_chain_floor build/libvorn.so [OTHER.so] [N K]
#include <immintrin.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using Int = std::int64_t;
using C = std::complex<float>;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const C*, const C*,
                  const Int*, const C*, const Int*, const C*, C*, const Int*, std::size_t, std::size_t);

/// Step l of a row, repeated: (re, im, re, im) in each half.
__m256 repeated(const C* a, Int l) {
  const __m128 x = _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(a + l)));
  return _mm256_set_m128(x, x);
}

/// Step l of columns 0 and 1 of B, k apart, as (re, im, im, re) in the two halves.
__m256 crossed(const C* b, Int k, Int l) {
  const C x = b[l], y = b[k + l];
  return _mm256_setr_ps(x.real(), x.imag(), x.imag(), x.real(), y.real(), y.imag(), y.imag(), y.real());
}

/// C = a·B for one row by two columns, each sum in the order of the steps.
[[gnu::noinline]] void chain(Int k, const C* a, const C* b, C* c) {
  __m256 s = _mm256_mul_ps(repeated(a, 0), crossed(b, k, 0));
  for (Int l = 1; l < k; ++l) s = _mm256_add_ps(_mm256_mul_ps(repeated(a, l), crossed(b, k, l)), s);
  _mm256_storeu_ps(reinterpret_cast<float*>(c), s);
}

/// The same products, the even and the odd steps in sums of their own.
[[gnu::noinline]] void split(Int k, const C* a, const C* b, C* c) {
  __m256 even = _mm256_mul_ps(repeated(a, 0), crossed(b, k, 0)), odd = _mm256_setzero_ps();
  Int l = 1;
  for (; l + 1 < k; l += 2) {
    odd = _mm256_add_ps(_mm256_mul_ps(repeated(a, l), crossed(b, k, l)), odd);
    even = _mm256_add_ps(_mm256_mul_ps(repeated(a, l + 1), crossed(b, k, l + 1)), even);
  }
  if (l < k) odd = _mm256_add_ps(_mm256_mul_ps(repeated(a, l), crossed(b, k, l)), odd);
  _mm256_storeu_ps(reinterpret_cast<float*>(c), _mm256_add_ps(even, odd));
}

/// Nanoseconds of one `run()`, the best over batches.
double nanoseconds(const auto& run) { return 1e9 * best_of_batches(run, 0.02); }

}  // namespace

int main(int argc, char** argv) {
  int first_size = 1;
  const std::vector<Gemm*> entries = entries_named<Gemm>(argc, argv, "cgemm_", first_size);
  const Int m = 1, n = first_size < argc ? std::atol(argv[first_size]) : 2,
            k = first_size + 1 < argc ? std::atol(argv[first_size + 1]) : 100;
  std::vector<C> a(k, C(0.5F, -0.25F)), b(2 * k, C(0.75F, 0.125F)), c(4, C(0.1F, 0.2F));
  auto report = [&](const char* what, double ns) {
    std::printf("%-40s %8.1f ns  %6.2f steps a ns\n", what, ns, double(k) / ns);
  };
  std::printf("cgemm T N 1x%ldx%ld\n", long(n), long(k));
  for (std::size_t l = 0; l < entries.size(); ++l) {
    const C alpha(1, 0), beta(0, 0);
    report(argv[1 + l], nanoseconds([&] {
             entries[l]("T", "N", &m, &n, &k, &alpha, a.data(), &k, b.data(), &k, &beta, c.data(), &m, 1, 1);
           }));
  }
  report("chain: each sum in the order of the steps",
         nanoseconds([&] { chain(k, a.data(), b.data(), c.data()); }));
  report("split: even and odd steps apart", nanoseconds([&] { split(k, a.data(), b.data(), c.data()); }));
}
