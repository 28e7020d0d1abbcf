// Runs the single-complex rank-k and rank-2k updates of two builds of the library on the same inputs and
// compares every bit of the whole of C, the triangle that must not be written included.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_rank_updates.cpp -ldl -o compare_rank_updates
//     OMP_NUM_THREADS=3 ./compare_rank_updates OLD/libvorn.so NEW/libvorn.so [quick]
//
// CHERK, CSYRK, CHER2K and CSYR2K over both triangles and both transpositions, every order and depth to 70,
// the orders and depths around the block sizes, and a zero beta; the thread count is the runtime's. The
// shapes take turns at three inputs: random numbers with -0 among them; the same with a NaN and infinities;
// and signed zeros around a single 1. Prints each difference; results that differ only in which NaN stands
// where a NaN stood, its sign or its payload, are counted apart. The exit code is 1 if a result differs.
#include "two_builds.h"

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Int = std::int64_t;
using Complex = std::complex<float>;

using Herk = void(const char*, const char*, const Int*, const Int*, const float*, const Complex*, const Int*,
                  const float*, Complex*, const Int*, std::size_t, std::size_t);
using Syrk = void(const char*, const char*, const Int*, const Int*, const Complex*, const Complex*,
                  const Int*, const Complex*, Complex*, const Int*, std::size_t, std::size_t);
using Her2k = void(const char*, const char*, const Int*, const Int*, const Complex*, const Complex*,
                   const Int*, const Complex*, const Int*, const float*, Complex*, const Int*, std::size_t,
                   std::size_t);
using Syr2k = void(const char*, const char*, const Int*, const Int*, const Complex*, const Complex*,
                   const Int*, const Complex*, const Int*, const Complex*, Complex*, const Int*, std::size_t,
                   std::size_t);

std::vector<Complex> matrix(Input kind, Int size, unsigned seed) {
  std::vector<float> parts = input_of<float>(kind, 2 * size, seed);
  std::vector<Complex> m(size);
  for (Int i = 0; i < size; ++i) m[i] = {parts[2 * i], parts[2 * i + 1]};
  return m;
}

Tally tally;

/// Runs `call(library, c)` in both builds on copies of the same C and compares them.
void compare(const Library (&libraries)[2], const std::string& what, const std::vector<Complex>& c,
             const auto& call) {
  std::vector<Complex> results[2] = {c, c};
  for (int b = 0; b < 2; ++b) call(libraries[b], results[b].data());
  tally.results(reinterpret_cast<const float*>(results[0].data()),
                reinterpret_cast<const float*>(results[1].data()), 2 * c.size(), 0, 0, what);
}

void compare_shape(const Library (&libraries)[2], Int n, Int k, bool zero_beta) {
  const Int ld = n + 3, lda = std::max(n, k) + 2;
  const Input kind = inputs[(n + k) % 3];
  const std::vector<Complex> a = matrix(kind, lda * std::max(n, k), unsigned(n * 1000 + k));
  const std::vector<Complex> b = matrix(kind, lda * std::max(n, k), unsigned(n * 1000 + k + 7));
  const std::vector<Complex> c = matrix(kind, ld * n, unsigned(n + 5 * k));
  const float alpha = 0.75f, beta = zero_beta ? 0.0f : 1.25f;
  const Complex calpha{0.75f, -0.5f}, cbeta = zero_beta ? Complex{} : Complex{1.25f, 0.375f};
  for (const char* uplo : {"U", "L"})
    for (int t = 0; t < 2; ++t) {
      const std::string shape = std::string(uplo) + " n=" + std::to_string(n) + " k=" + std::to_string(k) +
                                (zero_beta ? " beta=0" : "") + ", " + name_of(kind);
      const char* adjoint = t == 0 ? "N" : "C";
      const char* transpose = t == 0 ? "N" : "T";
      compare(libraries, std::string("cherk ") + adjoint + shape, c, [&](const Library& l, Complex* out) {
        l.find<Herk>("cherk_")(uplo, adjoint, &n, &k, &alpha, a.data(), &lda, &beta, out, &ld, 1, 1);
      });
      compare(libraries, std::string("csyrk ") + transpose + shape, c, [&](const Library& l, Complex* out) {
        l.find<Syrk>("csyrk_")(uplo, transpose, &n, &k, &calpha, a.data(), &lda, &cbeta, out, &ld, 1, 1);
      });
      compare(libraries, std::string("cher2k ") + adjoint + shape, c, [&](const Library& l, Complex* out) {
        l.find<Her2k>("cher2k_")(uplo, adjoint, &n, &k, &calpha, a.data(), &lda, b.data(), &lda, &beta, out,
                                 &ld, 1, 1);
      });
      compare(libraries, std::string("csyr2k ") + transpose + shape, c, [&](const Library& l, Complex* out) {
        l.find<Syr2k>("csyr2k_")(uplo, transpose, &n, &k, &calpha, a.data(), &lda, b.data(), &lda, &cbeta,
                                 out, &ld, 1, 1);
      });
    }
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "[quick]");
  const bool quick = given(argc, argv, "quick");
  std::vector<Int> sizes;
  for (Int s = 1; s <= 70; s += quick ? 7 : 1) sizes.push_back(s);
  const std::vector<Int> around_blocks = {127, 128, 129, 255, 256, 257, 300};
  for (Int n : sizes)
    for (Int k : sizes) compare_shape(libraries, n, k, false);
  for (Int n : around_blocks) {
    for (Int k : sizes) compare_shape(libraries, n, k, k % 5 == 0);
    for (Int k : around_blocks) compare_shape(libraries, n, k, false);
  }
  for (Int k : {1, 33, 64, 65, 129, 257, 1000}) compare_shape(libraries, 1000, k, k == 65);
  for (Int n : {3, 64, 65, 200}) compare_shape(libraries, n, 1000, false);
  compare_shape(libraries, 1000, 1000, true);
  std::printf("%ld cases, %ld differ, %ld more differ only in the sign of a NaN, %ld only in which NaN\n",
              tally.cases, tally.differ, tally.nan_signs, tally.nan_payloads);
  return tally.differ != 0;
}
