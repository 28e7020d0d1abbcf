// What the reciprocals of its diagonal cost a double-complex solve from the left of one to three columns.
// The solve of a diagonal block multiplies each line by the reciprocal of its diagonal element, formed once a
// block as the textbook quotient 1/d in long double and rounded to double, a chain of x87 operations; with a
// unit diagonal there are none. For each order it times, in each library, ZTRSM('L','L','N', DIAG, M,N, ...)
// with DIAG 'N' and 'U' on the same arrays (B put back before each call, which is timed with it), the first
// again with A laid 256 elements a column ("N@256"), whose rows fall on few sets of the first-level cache,
// and beside them M such reciprocals alone, in long double and, for scale, in double.
//
//     cmake --build build --target script_complex_reciprocals
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 13 build/scripts/complex_reciprocals
//         build/libvorn.so [OTHER.so]... [M N]...
//
// Without shapes it takes orders 8, 16, 32 and 33 by one column and 32 by three. It prints nanoseconds a
// call.
#include <complex>
#include <cstdio>
#include <vector>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

using Z = std::complex<double>;

/// The textbook quotient 1/d in the format R, rounded to double.
template <class R>
Z reciprocal(Z d) {
  R re = d.real(), im = d.imag(), modulus = re * re + im * im;
  return {double(re / modulus), double(-im / modulus)};
}

template <class R>
double reciprocals_alone(const std::vector<Z>& diagonal, std::vector<Z>& out) {
  return 1e9 * best_of_batches(
                   [&] {
                     for (std::size_t r = 0; r < diagonal.size(); ++r) out[r] = reciprocal<R>(diagonal[r]);
                     asm volatile("" : : "r"(out.data()) : "memory");
                   },
                   0.05);
}

void shape(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int m, Int n) {
  constexpr Int spaced = 256;
  std::vector<Z> a(m * m), a_spaced(spaced * m), b(m * n), given(m * n), diagonal(m), out(m);
  for (Int i = 0; i < m * m; ++i) a[i] = Z(1.0 / double(2 + i % 5), -1.0 / double(3 + i % 7)) / double(m);
  for (Int i = 0; i < m; ++i) diagonal[i] = a[i + i * m] += Z(1.0, 0.25);
  for (Int j = 0; j < m; ++j)
    for (Int i = 0; i < m; ++i) a_spaced[i + j * spaced] = a[i + j * m];
  for (Int i = 0; i < m * n; ++i) given[i] = Z(1.0 / double(3 + i % 4), 1.0 / double(2 + i % 9));
  const Z alpha(1);
  std::printf("%3ld by %ld:", long(m), long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* call = libraries[l].find<Triangular<Z>>("ztrsm_");
    auto time = [&](const char* diag, const Z* in_a, Int lda) {
      return 1e9 * best_of_batches(
                       [&] {
                         b = given;
                         call("L", "L", "N", diag, &m, &n, &alpha, in_a, &lda, b.data(), &m, 1, 1, 1, 1);
                       },
                       0.05);
    };
    std::printf("  %s N %6.0f U %6.0f N@256 %6.0f", names[l].c_str(), time("N", a.data(), m),
                time("U", a.data(), m), time("N", a_spaced.data(), spaced));
  }
  std::printf("  reciprocals: long double %5.0f double %5.0f ns\n",
              reciprocals_alone<long double>(diagonal, out), reciprocals_alone<double>(diagonal, out));
}

}  // namespace

int main(int argc, char** argv) {
  auto [libraries, names, sizes] = libraries_and_orders(argc, argv, {8, 1, 16, 1, 32, 1, 33, 1, 32, 3});
  if (libraries.empty()) return 2;
  for (std::size_t s = 0; s + 1 < sizes.size(); s += 2) shape(libraries, names, sizes[s], sizes[s + 1]);
  return 0;
}
