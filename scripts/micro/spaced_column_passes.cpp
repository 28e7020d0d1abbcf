// Times the walks over a short, wide C whose columns lie a multiple of 4 KB apart, all in one set of the
// first-level cache, that a thin product beside a broad B makes, with no arithmetic but theirs: one pass that
// reads each element and writes it back, as sums started in C would; two, one that starts the sums in scratch
// at beta·C and one that writes them back, as sums in scratch take them, whole or in bands of 16, 8 and 4
// columns; the write-back alone, and with each column's line fetched a few columns ahead; and
// one pass a tile of 4 columns at a time after a chain of dependent additions, as a kernel that finishes
// its tiles in C walks it between their work. Each walk runs with C's columns LDC apart and one element
// less, the same pages and nearly the same lines but not in one set; beside them `DGEMM('N','T', M,N,K,
// ...)` with beta 1 on the same C in each library named.
//
//     cmake --build build --target script_spaced_column_passes
//     taskset -c 5 build/scripts/spaced_column_passes [LIBRARY...] [M N K LDC]
//
// It prints the median over 15 rounds of the best batch of 1,000 walks or calls, in nanoseconds each, at the
// two spacings (2 rows by 66 columns by 18 steps with LDC 512 by default).
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const double*, const double*,
                  const Int*, const double*, const Int*, const double*, double*, const Int*, std::size_t,
                  std::size_t);

/// Keeps the compiler from merging the passes or dropping a store.
inline void barrier() { asm volatile("" ::: "memory"); }

struct Walk {
  Int m, n, ld;
  double* c;
  double* sums;
  double beta = 0.5;

  void start(Int first, Int end) const {
    for (Int i = first; i < end; ++i)
      for (Int j = 0; j < m; ++j) sums[i * m + j] = beta * c[i * ld + j];
  }
  void write(Int first, Int end) const {
    for (Int i = first; i < end; ++i)
      for (Int j = 0; j < m; ++j) c[i * ld + j] = sums[i * m + j] + 1;
  }
  void write_fetched(Int ahead) const {
    for (Int i = 0; i < n; ++i) {
      __builtin_prefetch(&c[std::min(i + ahead, n - 1) * ld], 1);
      for (Int j = 0; j < m; ++j) c[i * ld + j] = sums[i * m + j] + 1;
    }
  }
  /// A pass a tile of `tile` columns at a time, each tile after a chain of `work` dependent additions, as a
  /// kernel that finishes its tiles in C leaves its columns.
  void tiles_between_work(Int tile, Int work) const {
    double chain = 1;
    for (Int first = 0; first < n; first += tile) {
      for (Int w = 0; w < work; ++w) {
        chain = chain * 0.999 + 0.5;
        asm volatile("" : "+x"(chain));
      }
      for (Int i = first; i < std::min(n, first + tile); ++i)
        for (Int j = 0; j < m; ++j) c[i * ld + j] = beta * c[i * ld + j] + sums[i * m + j] * chain;
    }
  }
  void one_pass() const {
    for (Int i = 0; i < n; ++i)
      for (Int j = 0; j < m; ++j) c[i * ld + j] = beta * c[i * ld + j] + sums[i * m + j];
  }
  void two_passes(Int band) const {
    for (Int first = 0; first < n; first += band) {
      Int end = std::min(n, first + band);
      start(first, end);
      barrier();
      write(first, end);
      barrier();
    }
  }
};

double nanoseconds(const std::function<void()>& run) {
  constexpr int batch = 1000;
  constexpr int round_count = 15;
  std::vector<double> rounds;
  rounds.reserve(round_count);
  for (int round = 0; round < round_count; ++round)
    rounds.push_back(best_of(5,
                             [&] {
                               for (int i = 0; i < batch; ++i) {
                                 run();
                                 barrier();
                               }
                             }) /
                     batch * 1e9);
  std::nth_element(rounds.begin(), rounds.begin() + 7, rounds.end());
  return rounds[7];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, Gemm*>> gemms;
  int i = 1;
  for (; i < argc && std::strchr(argv[i], '/') != nullptr; ++i) {
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    gemms.emplace_back(std::strrchr(argv[i], '/') + 1, reinterpret_cast<Gemm*>(dlsym(library, "dgemm_")));
  }
  Int m = 2, n = 66, k = 18, ld = 512;
  if (argc == i + 4)
    m = std::atoll(argv[i]), n = std::atoll(argv[i + 1]), k = std::atoll(argv[i + 2]),
    ld = std::atoll(argv[i + 3]);
  std::printf("%ld rows by %ld columns, ns each      LDC %-6ld LDC %ld\n", long(m), long(n), long(ld),
              long(ld - 1));
  std::vector<double> c(ld * n, 1), sums(m * n, 0.25), a(m * k, 0.5), b(n * k, 0.25);
  auto row = [&](const char* name, const std::function<void(Int)>& run) {
    std::printf("%-34s", name);
    for (Int spacing : {ld, ld - 1}) std::printf(" %10.1f", nanoseconds([&] { run(spacing); }));
    std::printf("\n");
  };
  auto walk = [&](Int spacing) { return Walk{m, n, spacing, c.data(), sums.data()}; };
  row("one pass", [&](Int spacing) { walk(spacing).one_pass(); });
  row("two passes", [&](Int spacing) { walk(spacing).two_passes(n); });
  for (Int band : {16, 8, 4}) {
    std::string name = "two passes in bands of " + std::to_string(band);
    row(name.c_str(), [&](Int spacing) { walk(spacing).two_passes(band); });
  }
  for (Int work : {0, 20}) {
    std::string name = "tiles of 4 after " + std::to_string(work) + " steps";
    row(name.c_str(), [&](Int spacing) { walk(spacing).tiles_between_work(4, work); });
  }
  row("write back alone", [&](Int spacing) { walk(spacing).write(0, n); });
  for (Int ahead : {4, 16}) {
    std::string name = "write back fetched " + std::to_string(ahead) + " ahead";
    row(name.c_str(), [&](Int spacing) { walk(spacing).write_fetched(ahead); });
  }
  for (auto& [name, gemm] : gemms)
    row(name.c_str(), [&, gemm = gemm](Int spacing) {
      const double alpha = 1, beta = 1;
      gemm("N", "T", &m, &n, &k, &alpha, a.data(), &m, b.data(), &n, &beta, c.data(), &spacing, 1, 1);
    });
}
