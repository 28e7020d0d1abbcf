// Times ZSYMM and ZHEMM of two builds of the library and of a yardstick library, turn about in one process on
// one thread, over calls drawn as the sweep of small calls draws them (orders 1 to 128, both sides and
// triangles, its scalars and leading dimensions), and checks that the two builds give the same bits.
//
//     cmake --build build --target script_time_double_complex_symm
//     OPENBLAS_CORETYPE=Haswell taskset -c 3 build/scripts/time_double_complex_symm OLD.so NEW.so YARD.so
//         [SEED] [CALLS] [list]
//
// For each routine, on each side and on both, it prints the medians over the calls of the old build's time
// over the new one's and of the yardstick's over the new one's, and how many of the calls the yardstick
// makes in less than 0.8 of the new build's time; each time is the median over 5 rounds. `list` prints each
// call and its times in nanoseconds as well.
#include <dlfcn.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "symm_draws.h"

namespace {

using Z = std::complex<double>;
using SymmOf = void(const char*, const char*, const Int*, const Int*, const Z*, const Z*, const Int*,
                    const Z*, const Int*, const Z*, Z*, const Int*, std::size_t, std::size_t);

SymmOf* routine(const char* path, const char* name) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  return reinterpret_cast<SymmOf*>(dlsym(library, name));
}

std::vector<Z> values(Int count, Draw& draw) {
  std::vector<Z> v(std::size_t(std::max<Int>(count, 1)));
  for (Z& x : v) x = {draw.real(-1, 1), draw.real(-1, 1)};
  return v;
}

struct Times {
  char side;
  double old_over_new, yard_over_new;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return std::fprintf(stderr, "usage: %s OLD NEW YARD [SEED] [CALLS] [list]\n", argv[0]), 2;
  std::printf("%s\n", openblas_kernels.c_str());
  const std::uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  const int calls = argc > 5 ? std::atoi(argv[5]) : 150;
  const bool list = argc > 6 && std::strcmp(argv[6], "list") == 0;
  Draw draw(seed);
  long differ = 0;
  for (const char* name : {"zsymm_", "zhemm_"}) {
    SymmOf* f[3] = {routine(argv[1], name), routine(argv[2], name), routine(argv[3], name)};
    std::vector<Times> results;
    for (int i = 0; i < calls; ++i) {
      const char side = draw.pick({'L', 'R'}), uplo = draw.pick({'U', 'L'});
      const Int m = draw.order(128), n = draw.order(128), order = side == 'L' ? m : n;
      const Z alpha = alpha_of<Z>(draw), beta = beta_of<Z>(draw);
      const Int lda = draw.leading(order), ldb = draw.leading(m), ldc = draw.leading(m);
      const std::vector<Z> a = values(lda * order, draw), b = values(ldb * n, draw),
                           c = values(ldc * n, draw);
      std::vector<Z> out[3] = {c, c, c};
      std::function<void()> run[3];
      for (int l = 0; l < 3; ++l)
        run[l] = [&, l] {
          f[l](&side, &uplo, &m, &n, &alpha, a.data(), &lda, b.data(), &ldb, &beta, out[l].data(), &ldc, 1,
               1);
        };
      run[0](), run[1]();
      differ += std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(Z)) != 0;
      std::vector<double> times[3];
      for (int round = 0; round < 5; ++round)
        for (int k = 0; k < 3; ++k) {
          const int l = round % 2 == 0 ? k : 2 - k;
          // Each call starts from the same C, so that a beta of -1 does not leave zeros for the next.
          out[l] = c;
          times[l].push_back(nanoseconds_a_call(run[l]));
        }
      const double t[3] = {median(times[0]), median(times[1]), median(times[2])};
      results.push_back({side, t[0] / t[1], t[2] / t[1]});
      if (list)
        std::printf("%s('%c','%c', %ld,%ld, (%g,%g), lda %ld, ldb %ld, (%g,%g), ldc %ld) %9.0f %9.0f %9.0f\n",
                    name, side, uplo, long(m), long(n), alpha.real(), alpha.imag(), long(lda), long(ldb),
                    beta.real(), beta.imag(), long(ldc), t[0], t[1], t[2]);
    }
    std::printf("%-6s %5s %6s %9s %10s %6s\n", "", "side", "calls", "old/new", "yard/new", "< 0.8");
    for (char side : {'L', 'R', 'B'}) {
      std::vector<double> old_over_new, yard_over_new;
      for (const Times& r : results)
        if (side == 'B' || r.side == side)
          old_over_new.push_back(r.old_over_new), yard_over_new.push_back(r.yard_over_new);
      const long below =
          std::count_if(yard_over_new.begin(), yard_over_new.end(), [](double x) { return x < 0.8; });
      std::printf("%-6.5s %5c %6zu %9.3f %10.3f %6ld\n", name, side, old_over_new.size(),
                  median(old_over_new), median(yard_over_new), below);
    }
  }
  std::printf("calls whose bits differ between the builds: %ld\n", differ);
  return differ != 0;
}
