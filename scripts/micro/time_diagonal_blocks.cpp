// Times the diagonal blocks of CTRMM, CTRSM and CSYRK alone, on one thread, against CGEMM. Their rounding is
// fixed and unfused, and the rest of each routine is CGEMM's tiles, so the time that they take beside their
// share of the arithmetic is what keeps the routine from its multiply. For each routine it prints:
//
//   whole     the routine of order n, as a rate of its multiply-adds and as a share of CGEMM NN of order n;
//   diagonal  the routine of order 32, the order of one diagonal tile, over n right-hand sides (CTRMM, CTRSM
//             R L T) or of depth n (CSYRK L N): the diagonal kernel alone, with its copies in and out;
//   general   CGEMM of the same shape, the same tile as a general product;
//   model     the share that the routine would reach if its diagonal tiles, a fraction 33/n of its
//             multiply-adds, ran at the rate above and the rest at CGEMM's: the loss that they alone explain.
//
//     cmake --build build --target script_time_diagonal_blocks
//     OMP_NUM_THREADS=1 taskset -c 9 build/scripts/time_diagonal_blocks BUILD/libvorn.so 1000 5
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "level3_faces.h"
#include "timing.h"

namespace {

using C = std::complex<float>;

/// The best seconds of one call, over `rounds` rounds of batches that last 50 ms at least.
double best_per_call(int rounds, const std::function<void()>& call) {
  call();
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    Int calls = 0;
    double start = now(), seconds = 0;
    do {
      call();
      ++calls;
      seconds = now() - start;
    } while (seconds < 0.05);
    best = std::min(best, seconds / double(calls));
  }
  return best;
}

double rate(double multiply_adds, double seconds) { return 8e-9 * multiply_adds / seconds; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) std::fprintf(stderr, "usage: %s BUILD/libvorn.so ORDER ROUNDS\n", argv[0]), std::exit(2);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  auto cgemm = reinterpret_cast<Gemm<C>*>(dlsym(library, "cgemm_"));
  auto ctrmm = reinterpret_cast<Triangular<C>*>(dlsym(library, "ctrmm_"));
  auto ctrsm = reinterpret_cast<Triangular<C>*>(dlsym(library, "ctrsm_"));
  auto csyrk = reinterpret_cast<Rank<C, C>*>(dlsym(library, "csyrk_"));
  const Int n = std::atoll(argv[2]), tile = 32;
  const int rounds = std::atoi(argv[3]);

  // A is small beside its diagonal of ones, so that solves stay in range; B is put back before each call.
  std::mt19937 engine(1);
  std::uniform_real_distribution<float> uniform(-1, 1);
  std::vector<C> a(n * n), b(n * n), kept(n * n), c(n * n);
  for (Int i = 0; i < n * n; ++i) {
    a[i] = i % (n + 1) == 0 ? C(1) : C(uniform(engine), uniform(engine)) / float(n);
    kept[i] = C(uniform(engine), uniform(engine));
  }
  const C one = 1;

  auto gemm = [&](const char* tb, Int m, Int cols, Int k) {
    return [=, &a, &b, &c] {
      Int ldb = *tb == 'N' ? k : cols;
      cgemm("N", tb, &m, &cols, &k, &one, a.data(), &m, b.data(), &ldb, &one, c.data(), &m, 1, 1);
    };
  };
  auto triangular = [&](decltype(ctrmm) routine, Int m, Int order) {
    return [=, &a, &b, &kept] {
      std::copy(kept.begin(), kept.begin() + m * order, b.begin());
      routine("R", "L", "T", "N", &m, &order, &one, a.data(), &order, b.data(), &m, 1, 1, 1, 1);
    };
  };
  auto syrk = [&](Int order, Int depth) {
    return [=, &b, &c] {
      csyrk("L", "N", &order, &depth, &one, b.data(), &order, &one, c.data(), &order, 1, 1);
    };
  };

  const double cube = double(n) * double(n) * double(n);
  const double gemm_rate = rate(cube, best_per_call(rounds, gemm("N", n, n, n)));
  std::printf("cgemm NN %lld: %.1f Gflop/s\n", (long long)n, gemm_rate);

  struct Routine {
    const char* name;
    std::function<void()> whole, diagonal, general;
    double whole_work, diagonal_work, general_work;
  };
  const double triangle = double(tile) * double(tile + 1) / 2;
  const Routine routines[] = {
      {"ctrmm RLT", triangular(ctrmm, n, n), triangular(ctrmm, n, tile), gemm("N", n, tile, tile), cube / 2,
       triangle * double(n), double(n) * double(tile) * double(tile)},
      {"ctrsm RLT", triangular(ctrsm, n, n), triangular(ctrsm, n, tile), gemm("N", n, tile, tile), cube / 2,
       triangle * double(n), double(n) * double(tile) * double(tile)},
      {"csyrk LN", syrk(n, n), syrk(tile, n), gemm("T", tile, tile, n), cube / 2, triangle * double(n),
       double(tile) * double(tile) * double(n)},
  };
  for (const Routine& r : routines) {
    double whole = rate(r.whole_work, best_per_call(rounds, r.whole));
    double diagonal = rate(r.diagonal_work, best_per_call(rounds, r.diagonal));
    double general = rate(r.general_work, best_per_call(rounds, r.general));
    // The diagonal tiles hold n/32 triangles of 32, each over n lines: 33/n of the multiply-adds.
    double share = triangle * double(n) * double(n) / double(tile) / r.whole_work;
    double model = 1 / ((1 - share) + share * gemm_rate / diagonal);
    std::printf(
        "%-10s whole %6.1f Gflop/s (%.3f of cgemm) | diagonal %6.1f (%.3f) | general %6.1f (%.3f) | "
        "diagonal tiles %.1f%% of the work, %.1f%% of the time; model %.3f\n",
        r.name, whole, whole / gemm_rate, diagonal, diagonal / gemm_rate, general, general / gemm_rate,
        100 * share, 100 * share * gemm_rate / diagonal * model, model);
  }
}
