// Times a thin real product whose C is written along a row of widely spaced elements beside the same product
// with C tight: DGEMM('T','T', 3,71,1, 0.5, A,1, B,71, -1.0, C,LDC) at LDC 3 and 128, in this build and
// another, turn about. The arithmetic, A and B are the same at both spacings, so what LDC 128 adds is the
// write-back of the sums along C's rows.
//
// Then the walk back of a single row of sums into such a C alone, `c = beta·c + alpha·sum` one line an
// element, as a row of a transposed A leaves it (100 elements at LDC 256 by default, all of its lines in two
// sets of the first-level cache, and at LDC + 8, beside which they spread): as one run; with an `mfence`
// after each stretch of 8 to 48 elements; so, with the next stretch's lines fetched for writing before the
// fence, or with the stretch's own lines fetched for writing before it; with each stretch read whole before
// any of it is stored; with the two halves of each stretch stored in turn; and with a locked add in place of
// the fence; beside DGEMM('T','T', 1,N,K, 0.5, ..., -1.0, C,LDC) in both libraries.
//
//     cmake --build build --target script_spaced_row_writes
//     taskset -c 3 build/scripts/spaced_row_writes build/libvorn.so OTHER/libvorn.so [M N K [N K LDC]]
//
// It prints the median over 15 rounds of the best batch of 1,000 calls, in nanoseconds a call. On a core
// whose first-level cache of 48 KB has twelve ways, beside OpenBLAS held to its AVX2 kernels as OTHER, the
// row alone at LDC 256 took 584 ns as one run and 247–273 with a fence after each stretch of 12 to 32 (at LDC
// 264, 32 as one run and 45–81 with the fences); no other order came below the fences' 247: the lines fetched
// for writing 250–290, each stretch read first 277–295, the halves in turn 253–272, the locked add 249–273
// (at LDC 512, in a loop of its own, 480–550 in every way). DGEMM('T','T', 1,100,4, ...) took 280 ns at LDC
// 256 in this build, which drains after stretches of 24, and 80 at 264; OpenBLAS 693 and 236 (with beta 1,
// turn about with this build, 252–281 against 283–292). The walk back alone is this build's whole call.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const double*, const double*,
                  const Int*, const double*, const Int*, const double*, double*, const Int*, std::size_t,
                  std::size_t);

Gemm* open_gemm(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  return reinterpret_cast<Gemm*>(dlsym(library, "dgemm_"));
}

double call_nanoseconds(Gemm* gemm, Int m, Int n, Int k, Int ldc) {
  std::vector<double> a(k * m, 0.5), b(n * k, 0.25), c(ldc * n, 1);
  const double alpha = 0.5, beta = -1;
  constexpr int batch = 1000;
  return best_of(20,
                 [&] {
                   for (int i = 0; i < batch; ++i)
                     gemm("T", "T", &m, &n, &k, &alpha, a.data(), &k, b.data(), &n, &beta, c.data(), &ldc, 1,
                          1);
                 }) /
         batch * 1e9;
}

/// Keeps loads of the next stretch behind the stores of this one.
[[gnu::noinline]] void fence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

/// The ways in which the walk back takes a row.
enum class Back { run, fenced, next_fetched, own_fetched, read_first, halves, locked };

/// `c = beta·c + alpha·sum` along a row of `n` elements `ld` apart, `stretch` elements at a time.
template <Back way>
[[gnu::noinline]] void walk_back(const double* sum, double* c, Int ld, Int n, Int stretch) {
  const double alpha = 0.5, beta = -1;
  static std::atomic<long> word;
  for (Int first = 0; first < n; first += stretch) {
    const Int end = std::min(n, first + stretch);
    if constexpr (way == Back::next_fetched)
      for (Int i = end; i < std::min(n, end + stretch); ++i) __builtin_prefetch(c + i * ld, 1);
    if constexpr (way == Back::own_fetched)
      for (Int i = first; i < end; ++i) __builtin_prefetch(c + i * ld, 1);
    if constexpr (way == Back::read_first) {
      double old[64];
      for (Int i = first; i < end; ++i) old[i - first] = c[i * ld];
      asm volatile("" ::: "memory");
      for (Int i = first; i < end; ++i) c[i * ld] = beta * old[i - first] + alpha * sum[i];
    } else if constexpr (way == Back::halves) {
      const Int half = (end - first + 1) / 2;
      for (Int i = first; i < first + half; ++i) {
        c[i * ld] = beta * c[i * ld] + alpha * sum[i];
        if (Int j = i + half; j < end) c[j * ld] = beta * c[j * ld] + alpha * sum[j];
      }
    } else {
      for (Int i = first; i < end; ++i) c[i * ld] = beta * c[i * ld] + alpha * sum[i];
    }
    if constexpr (way == Back::locked) {
      word.fetch_add(0);
    } else if constexpr (way != Back::run) {
      fence();
    }
  }
}

double walk_nanoseconds(void (*walk)(const double*, double*, Int, Int, Int), Int n, Int ld, Int stretch) {
  std::vector<double> sums(n, 0.25), c(ld * n + 1, 1);
  constexpr int batch = 1000;
  return best_of(20,
                 [&] {
                   for (int i = 0; i < batch; ++i) walk(sums.data(), c.data(), ld, n, stretch);
                 }) /
         batch * 1e9;
}

template <class Time>
double median_of_rounds(Time time) {
  std::vector<double> rounds(15);
  for (double& round : rounds) round = time();
  std::nth_element(rounds.begin(), rounds.begin() + 7, rounds.end());
  return rounds[7];
}

/// The walks back of a row of `n` at `ld` and `ld + 8`, and the call of `k` steps that leaves such a row.
void time_row(Gemm* (&gemms)[2], Int n, Int k, Int ld) {
  std::printf("\nthe walk back of a row of %ld, ns           LDC %-6ld LDC %ld\n", long(n), long(ld),
              long(ld + 8));
  auto line = [&](const char* name, auto walk, Int stretch) {
    std::printf("%-20s stretch %3ld %10.1f %10.1f\n", name, long(stretch),
                median_of_rounds([&] { return walk_nanoseconds(walk, n, ld, stretch); }),
                median_of_rounds([&] { return walk_nanoseconds(walk, n, ld + 8, stretch); }));
  };
  line("one run", walk_back<Back::run>, n);
  for (Int stretch : {8, 12, 16, 24, 32, 48}) {
    line("fenced", walk_back<Back::fenced>, stretch);
    line("next fetched", walk_back<Back::next_fetched>, stretch);
    line("own fetched", walk_back<Back::own_fetched>, stretch);
    line("read first", walk_back<Back::read_first>, stretch);
    line("halves in turn", walk_back<Back::halves>, stretch);
    line("locked add", walk_back<Back::locked>, stretch);
  }
  for (int l = 0; l < 2; ++l)
    std::printf("TT 1x%ldx%ld, library %d     %10.1f %10.1f\n", long(n), long(k), l + 1,
                median_of_rounds([&] { return call_nanoseconds(gemms[l], 1, n, k, ld); }),
                median_of_rounds([&] { return call_nanoseconds(gemms[l], 1, n, k, ld + 8); }));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s LIBRARY OTHER [M N K [N K LDC]]\n", argv[0]), 2;
  Gemm* gemms[2] = {open_gemm(argv[1]), open_gemm(argv[2])};
  Int m = argc > 5 ? std::atoll(argv[3]) : 3, n = argc > 5 ? std::atoll(argv[4]) : 71,
      k = argc > 5 ? std::atoll(argv[5]) : 1;
  std::printf("TT %ldx%ldx%ld, ns a call    this build    other\n", long(m), long(n), long(k));
  for (Int ldc : {m, Int{128}}) {
    std::vector<double> rounds[2];
    for (int round = 0; round < 15; ++round)
      for (int j = 0; j < 2; ++j) {
        int l = round % 2 == 0 ? j : 1 - j;
        rounds[l].push_back(call_nanoseconds(gemms[l], m, n, k, ldc));
      }
    for (auto& r : rounds) std::nth_element(r.begin(), r.begin() + 7, r.end());
    std::printf("LDC %4ld                   %10.1f %10.1f\n", long(ldc), rounds[0][7], rounds[1][7]);
  }
  const Int row_n = argc > 8 ? std::atoll(argv[6]) : 100, row_k = argc > 8 ? std::atoll(argv[7]) : 4,
            row_ld = argc > 8 ? std::atoll(argv[8]) : 256;
  if (row_n > 0 && row_n <= 64 * 64) time_row(gemms, row_n, row_k, row_ld);
}
