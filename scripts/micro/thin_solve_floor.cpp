// What the upper single-precision Cholesky factor of order 56 + k, k = 1 to 8, costs past its first diagonal
// block of 56, whose order the plan fixes: the step that completes the 56 by k block row with a triangular
// solve, takes it out of the trailing square with a rank-k update, and factors that square. For each k it
// times each library's SPOTRF('U', 56 + k) and SPOTRF('U', 56), and the step's pieces alone, on the factor of
// 56: STRSM('L','U','T','N', 56,k), SSYRK('U','T', k,56) and SPOTRF('U', k). Beside them a loop of AVX over
// the solve's two diagonal blocks of 32 and 24 lines, on the k columns of B as the lanes of a vector and the
// coefficients where they lie in A, with the kernel's operations: each line's terms subtracted one at a time
// in ascending order from zero, each product rounded first, four lines side by side, then its own term and
// the product by the reciprocal of its diagonal element. It takes neither the product between the blocks
// nor the copies of B into lanes and out, and starts from a fresh copy of its lanes, which is timed alone and
// taken away, as the copies of A and B are from the calls.
//
//     cmake --build build --target script_thin_solve_floor
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/thin_solve_floor OURS.so OTHER.so...
//
// The first library factors the matrix of 56 that the pieces start from; the others are loaded with their
// own symbols first. Pin OpenBLAS to its AVX2 kernels with OPENBLAS_CORETYPE=Haswell. Prints, for each k and
// library (by its place among the arguments), nanoseconds: the step (56 + k against 56), each piece alone,
// and the loop.
#include <immintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "level3_faces.h"
#include "timing.h"
#include "two_builds.h"

namespace {

constexpr Int first_block = 56, kernel_order = 32;

/// A diagonally dominant matrix of order n, its column j at `a + j * n`.
std::vector<float> dominant(Int n) {
  std::vector<float> reals = input_of<float>(Input::random, std::size_t(n * n), 1);
  for (Int j = 0; j < n; ++j) reals[std::size_t(j + j * n)] = float(n + 1);
  return reals;
}

/// The kernel's operations on the lines `first` to `end - 1` of x, which depend on those before them from
/// `first` on, four lines at a time: line r has the coefficients `a[k + r * lda]`.
void unfused(const float* a, Int lda, const float* inverse, __m256* x, Int first, Int end) {
  for (Int r0 = first; r0 < end; r0 += 4) {
    __m256 total[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    // Unrolled, so that the sums stay in registers.
    for (Int k = first; k < r0; ++k) {
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j)
        total[j] = _mm256_sub_ps(total[j], _mm256_mul_ps(x[k], _mm256_broadcast_ss(a + k + (r0 + j) * lda)));
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      Int r = r0 + j;
      for (Int k = r0; k < r; ++k)
        total[j] = _mm256_sub_ps(total[j], _mm256_mul_ps(x[k], _mm256_broadcast_ss(a + k + r * lda)));
      x[r] = _mm256_mul_ps(_mm256_add_ps(total[j], x[r]), _mm256_broadcast_ss(inverse + r));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s OURS.so OTHER.so...\n", argv[0]), 2;
  std::vector<Library> libraries;
  for (int i = 1; i < argc; ++i) {
    void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | (i > 1 ? RTLD_DEEPBIND : 0));
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back({handle});
  }
  if (std::strstr(argv[2], "openblas")) std::printf("%s\n", openblas_kernels.c_str());
  std::printf("%2s %-8s %9s %9s %9s %9s %9s\n", "k", "library", "step", "strsm", "ssyrk", "spotrf(k)",
              "unfused");
  const Int n = first_block + 8;
  const std::vector<float> given = dominant(n);
  const char upper = 'U', left = 'L', transposed = 'T', non_unit = 'N';
  const float one = 1, minus_one = -1;
  for (Int k = 1; k <= 8; ++k) {
    const Int order = first_block + k;
    std::vector<float> a(given), factor(given);
    Int info;
    auto potrf = libraries[0].find<Potrf<float>>("spotrf_");
    potrf(&upper, &first_block, factor.data(), &n, &info, 1);
    float* row = factor.data() + first_block * n;
    // The loop's operands: the reciprocals, and B's columns in the lanes of x, the last one repeated.
    std::vector<float> inverse(first_block);
    for (Int r = 0; r < first_block; ++r) inverse[std::size_t(r)] = 1 / factor[std::size_t(r + r * n)];
    alignas(32) float lanes[first_block][8], x[first_block][8];
    for (Int r = 0; r < first_block; ++r)
      for (Int c = 0; c < 8; ++c) lanes[r][c] = row[r + std::min(c, k - 1) * n];
    auto fresh_x = [&] { std::memcpy(x, lanes, sizeof x); };
    auto* in_lanes = reinterpret_cast<__m256*>(x);
    auto copy = [&] { std::memcpy(a.data(), given.data(), sizeof(float) * given.size()); };
    auto copy_row = [&] { std::memcpy(a.data() + first_block * n, row, sizeof(float) * std::size_t(k * n)); };
    const double copying = best_of_batches(copy, 0.01);
    for (std::size_t l = 0; l < libraries.size(); ++l) {
      auto f = libraries[l].find<Potrf<float>>("spotrf_");
      auto trsm = libraries[l].find<Triangular<float>>("strsm_");
      auto syrk = libraries[l].find<Rank<float, float>>("ssyrk_");
      std::function<void()> calls[] = {
          [&] { copy(), f(&upper, &order, a.data(), &n, &info, 1); },
          [&] { copy(), f(&upper, &first_block, a.data(), &n, &info, 1); },
          [&] {
            copy_row();
            trsm(&left, &upper, &transposed, &non_unit, &first_block, &k, &one, factor.data(), &n,
                 a.data() + first_block * n, &n, 1, 1, 1, 1);
          },
          [&] {
            copy_row();
            syrk(&upper, &transposed, &k, &first_block, &minus_one, a.data() + first_block * n, &n, &one,
                 a.data() + first_block * (n + 1), &n, 1, 1);
          },
          [&] { copy(), f(&upper, &k, a.data(), &n, &info, 1); },
          [&] {
            fresh_x();
            unfused(factor.data(), n, inverse.data(), in_lanes, 0, kernel_order);
            unfused(factor.data(), n, inverse.data(), in_lanes, kernel_order, first_block);
          },
          copy_row,
          fresh_x};
      const auto median = turn_about_medians(calls, 7);
      const double row_copy = median[6];
      std::printf("%2ld %-8zu %9.1f %9.1f %9.1f %9.1f %9.1f\n", long(k), l + 1, (median[0] - median[1]) * 1e9,
                  (median[2] - row_copy) * 1e9, (median[3] - row_copy) * 1e9, (median[4] - copying) * 1e9,
                  (median[5] - median[7]) * 1e9);
      std::fflush(stdout);
    }
  }
  return 0;
}
