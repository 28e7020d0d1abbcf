// What a -0 on the diagonal of a Hermitian A costs CHEMM by a real alpha. The tiles take alpha times the real
// of each diagonal element, one product a part, and the kernel in place multiplies each element of A written
// out by alpha in full: an element r written out as r and a zero of either sign gives the tiles' product, but
// for r = -0 and a real alpha none gives both parts -0. Such an element is written out as -0 beside +0, and
// its line of C is checked for a zero part whose terms are all zeros, where alone the sign of a zero can
// show; the tiles make that line again where one comes out, which the inputs here never make. For each shape
// it times, in each library, CHEMM('L','U', M,N, ...) (alpha 1, beta 1/2) with a diagonal of no zero
// (`plain`), the same with the first diagonal element -0 (`-0`), and CSYMM of the same A (`symm`), which the
// kernel in place takes whatever its diagonal holds.
//
//     cmake --build build --target script_hermitian_zero_diagonal
//     OPENBLAS_CORETYPE=Haswell OMP_NUM_THREADS=1 taskset -c 3 build/scripts/hermitian_zero_diagonal
//         build/libvorn.so [OTHER.so]... [M N]...
//
// Without shapes it takes 42 by 39, 17 by 92, 55 by 2 and 13 by 3. It prints nanoseconds a call.
#include <complex>
#include <cstdio>
#include <vector>

#include "symm_timing.h"

namespace {

using C = std::complex<float>;

void shape(const std::vector<Library>& libraries, const std::vector<std::string>& names, Int m, Int n) {
  std::vector<C> a(m * m), b(m * n), c(m * n), kept(m * n, C(0.5F));
  for (Int i = 0; i < m * m; ++i) a[i] = C(1.0F / float(2 + i % 5), -1.0F / float(3 + i % 7));
  for (Int i = 0; i < m * n; ++i) b[i] = C(1.0F / float(3 + i % 4), 1.0F / float(2 + i % 9));
  std::vector<C> zero = a;
  zero[0] = C(-0.0F, 0);
  const C alpha(1), beta(0.5F);
  std::printf("L %3ld by %3ld:", long(m), long(n));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto time = [&](const char* name, const std::vector<C>& x) {
      return symm_ns(libraries[l].find<Symm<C>>(name), "L", "U", m, n, alpha, x, m, b, beta, c, kept);
    };
    std::printf("  %s plain %7.0f -0 %7.0f symm %7.0f", names[l].c_str(), time("chemm_", a),
                time("chemm_", zero), time("csymm_", a));
  }
  std::printf(" ns\n");
}

}  // namespace

int main(int argc, char** argv) {
  auto [libraries, names, sizes] = libraries_and_orders(argc, argv, {42, 39, 17, 92, 55, 2, 13, 3});
  if (libraries.empty()) return 2;
  for (std::size_t s = 0; s + 1 < sizes.size(); s += 2) shape(libraries, names, sizes[s], sizes[s + 1]);
  return 0;
}
