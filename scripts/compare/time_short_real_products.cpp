// Times real products of one step, of one to three rows or of one to three columns, drawn from a seed as the
// sweep of small calls draws its products (orders 1 to 128, alphas, betas and leading dimensions), in several
// libraries with 64-bit integers loaded side by side, turn about on one thread. Each line gives a call, its
// time in the first library and each other library's time over it; the last lines give, for each other
// library, the median, the least and the geometric mean of those ratios and how many are below 0.8.
//
//     cmake --build build --target script_time_short_real_products
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/time_short_real_products NEW.so OLD.so 7 120 rows d
//
// The arguments after the libraries are the seed, the number of calls, the kind (step: K = 1; rows: M of 1 to
// 3; columns: N of 1 to 3; tails: K = 1 with A transposed and M of 17 to 127 rows in single precision, 9 to
// 127 in double, not a multiple of two vectors, with LDC as tight as M or 64, 128 or 256; shallow: one row
// of C, A as it is stored, K of 1 to 8; lanes: A transposed, M of 1 to 3, N of 8 to 64, K of 9 to 40, LDA
// 128 or as tight as K; spaced: M of 1 to 3 beside a C whose columns lie 64, 128, 256 or 512 elements apart;
// thin: K of 1 to 3, 9 to 128 rows beside fewer columns than the smallest product that is not thin, 12 in
// single precision and 6 in double, or 9 to 128 columns beside fewer rows than 8 or 4) and the precision (s
// or d). Each call is timed in 7 rounds, each library in the reverse order every other round, as the best of
// three batches of at least 0.1 ms; a ratio is of medians.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "draws.h"
#include "level3_faces.h"
#include "timing.h"

namespace {

Draw draw(0);

template <class T>
void time_calls(const std::vector<void*>& libraries, int count, const std::string& kind) {
  const char* name = sizeof(T) == 4 ? "sgemm_" : "dgemm_";
  std::vector<Gemm<T>*> gemms(libraries.size());
  std::ranges::transform(libraries, gemms.begin(),
                         [&](void* library) { return reinterpret_cast<Gemm<T>*>(dlsym(library, name)); });
  const std::size_t l_count = gemms.size();
  std::vector<std::vector<double>> ratios(l_count);
  for (int call = 0; call < count; ++call) {
    char ta = draw.next() % 2 ? 'T' : 'N';
    const char tb = draw.next() % 2 ? 'T' : 'N';
    Int m = draw.order(128), n = draw.order(128), k = draw.order(128);
    if (kind == "step" || kind == "tails") k = 1;
    // Rows past whole tiles of two vectors, 17 to 127, beside a C whose columns lie as the rows make them or
    // 64, 128 or 256 elements apart.
    const Int tile = 64 / Int{sizeof(T)};
    if (kind == "tails") {
      ta = 'T';
      do m = draw.between(tile + 1, 127);
      while (m % tile == 0);
    }
    if (kind == "rows" || kind == "spaced") m = draw.between(1, 3);
    if (kind == "columns") n = draw.between(1, 3);
    if (kind == "shallow") {
      ta = 'N';
      m = 1;
      k = draw.between(1, 8);
    }
    // A thin product of a short depth beside more lines than a register holds: K of 1 to 3, 9 to 128 rows
    // beside fewer columns than the product's smallest block that is not thin, or the other way round.
    if (kind == "thin") {
      k = draw.between(1, 3);
      const Int least_rows = sizeof(T) == 4 ? 8 : 4, least_columns = sizeof(T) == 4 ? 12 : 6;
      if (draw.next() % 2) {
        m = draw.between(9, 128);
        n = draw.between(1, least_columns - 1);
      } else {
        n = draw.between(9, 128);
        m = draw.between(1, least_rows - 1);
      }
    }
    if (kind == "lanes") {
      ta = 'T';
      m = draw.between(1, 3);
      n = draw.between(8, 64);
      k = draw.between(9, 40);
    }
    const T alphas[] = {1, 1, -1, 2, 0.5}, betas[] = {0, 0, 1, 0.5, -1};
    const T alpha = alphas[draw.next() % 5], beta = betas[draw.next() % 5];
    const Int spans[] = {m, 64, 128, 256};
    const Int lda = kind == "lanes" ? (draw.next() % 2 ? 128 : k) : draw.leading(ta == 'N' ? m : k),
              ldb = draw.leading(tb == 'N' ? k : n),
              ldc = kind == "tails"    ? std::max(m, spans[draw.between(0, 3)])
                    : kind == "spaced" ? Int{64} << draw.between(0, 3)
                                       : draw.leading(m);
    auto values = [&](Int size) {
      std::vector<T> v(static_cast<std::size_t>(size));
      for (T& x : v) x = T(draw.real(-1, 1));
      return v;
    };
    const std::vector<T> a = values(lda * (ta == 'N' ? k : m)), b = values(ldb * (tb == 'N' ? n : k)),
                         c = values(ldc * n);
    std::vector<std::vector<T>> outputs(l_count, c);
    auto run = [&](std::size_t l) {
      gemms[l](&ta, &tb, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta, outputs[l].data(), &ldc,
               1, 1);
    };
    long calls = 1;
    auto batch = [&](std::size_t l) {
      for (long j = 0; j < calls; ++j) run(l);
    };
    while (seconds_of([&] { batch(0); }) < 1e-4) calls *= 2;
    std::vector<std::vector<double>> times(l_count);
    for (int round = 0; round < 7; ++round)
      for (std::size_t i = 0; i < l_count; ++i) {
        std::size_t l = round % 2 ? l_count - 1 - i : i;
        times[l].push_back(best_of(3, [&] { batch(l); }) / double(calls));
      }
    for (auto& t : times) std::sort(t.begin(), t.end());
    std::printf("%cGEMM('%c','%c', %lld,%lld,%lld, %g, A,%lld, B,%lld, %g, C,%lld) %8.1f ns",
                sizeof(T) == 4 ? 'S' : 'D', ta, tb, (long long)m, (long long)n, (long long)k, double(alpha),
                (long long)lda, (long long)ldb, double(beta), (long long)ldc, 1e9 * times[0][3]);
    for (std::size_t l = 1; l < l_count; ++l) {
      ratios[l].push_back(times[l][3] / times[0][3]);
      std::printf("  %5.2f", ratios[l].back());
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  for (std::size_t l = 1; l < l_count; ++l) {
    std::vector<double> r = ratios[l];
    std::sort(r.begin(), r.end());
    double logs = 0;
    for (double x : r) logs += std::log(x);
    std::printf(
        "library %zu over library 1: median %.3f, least %.3f, geometric mean %.3f, %ld of %zu below 0.8\n",
        l + 1, r[r.size() / 2], r[0], std::exp(logs / double(r.size())),
        long(std::count_if(r.begin(), r.end(), [](double x) { return x < 0.8; })), r.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<void*> libraries;
  int i = 1;
  for (; i < argc && std::strchr(argv[i], '/'); ++i) {
    void* library =
        dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | (std::strstr(argv[i], "openblas") ? RTLD_DEEPBIND : 0));
    if (!library) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back(library);
    if (std::strstr(argv[i], "openblas")) std::printf("%s\n", openblas_kernels.c_str());
  }
  if (libraries.empty() || argc != i + 4) {
    std::fprintf(
        stderr,
        "usage: %s FIRST.so [OTHER.so]... SEED CALLS step|rows|columns|tails|shallow|lanes|spaced|thin s|d\n",
        argv[0]);
    return 2;
  }
  draw = Draw(std::strtoull(argv[i], nullptr, 10));
  const int count = std::atoi(argv[i + 1]);
  const std::string kind = argv[i + 2];
  if (argv[i + 3][0] == 's') {
    time_calls<float>(libraries, count, kind);
  } else {
    time_calls<double>(libraries, count, kind);
  }
}
