// What a thin real product with A transposed beside a C whose columns lie 1 KB apart costs wherever C lies,
// in each library loaded, turn about, beside a loop of the operations that the thin path fixes for it on the
// same addresses: the sums started at zero in scratch, two fused steps a sum four lanes at a time, and C
// written back a column's few elements at a time. C's 80 columns fall in four sets of the first-level cache,
// twenty lines a set, more than the set holds, so that every call takes each line of C from the second-level
// cache again. It answers whether such a call's time is set by where C and the scratch lie, by the code of
// the library or by the library's place among those loaded: give it one build under two names (copies made
// just before) in both orders, and run it in fresh processes.
//
//     cmake --build build --target script_spaced_call_placement
//     taskset -c 13 build/scripts/spaced_call_placement LIBRARY... [M N K LDC]
//
// It prints nanoseconds a call, the best of 5 rounds turn about (`DGEMM('T','T', 3,80,2, -1.0, A,2, B,80,
// 1.0, C,128)` by default): each library's call, and the loops, with C at 16 places 64 bytes apart in its
// first kilobyte and at 8 and 40 bytes past a line, then moved by whole pages; then with the scratch of the
// loops placed at each quarter of a kilobyte against C's sets. The loops are the product and write-out
// together and apart, the write-out with 8 columns of C read before any is written, its stores alone (as
// beta 0 makes them) and its loads of C alone. With LDC 136 in place of 128 the same walks spread over
// every set: the difference is what crowding costs.
#include <dlfcn.h>
#include <immintrin.h>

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

struct Shape {
  Int m = 3, n = 80, k = 2, ldc = 128;
};

/// The thin path's operations for a transposed A of `m` ≤ 3 rows and a transposed B, on sums in `scratch`:
/// each sum a fused chain of the steps in order from zero, then C = beta·C + alpha·sum down the columns.
struct Loop {
  Shape s;
  const double *a, *b;
  double* c;
  double* scratch;
  double alpha = -1, beta = 1;

  [[gnu::target("avx2,fma")]] void product() const {
    std::fill_n(scratch, s.m * s.n, 0.0);
    for (Int j = 0; j < s.m; ++j) {
      double* sums = scratch + j * s.n;
      Int i = 0;
      for (; i + 4 <= s.n; i += 4) {
        __m256d held = _mm256_loadu_pd(sums + i);
        for (Int step = 0; step < s.k; ++step)
          held =
              _mm256_fmadd_pd(_mm256_loadu_pd(b + i + step * s.n), _mm256_set1_pd(a[j * s.k + step]), held);
        _mm256_storeu_pd(sums + i, held);
      }
      for (; i < s.n; ++i)
        for (Int step = 0; step < s.k; ++step)
          sums[i] = std::fma(b[i + step * s.n], a[j * s.k + step], sums[i]);
    }
  }
  /// `body(sum, c)` on each element of C, a column's `Rows` elements at a time, as scalars.
  template <int Rows>
  void down_columns(auto body) const {
    for (Int i = 0; i < s.n; ++i) {
      double* column = c + i * s.ldc;
#pragma GCC unroll 4
      for (int j = 0; j < Rows; ++j) body(scratch[j * s.n + i], column[j]);
      asm volatile("" ::: "memory");
    }
  }
  /// The same, `Group` columns' elements of C read before any of them is written: a store and a later load
  /// whose addresses agree in their last 12 bits, as those of columns 4 KB apart do, wait on each other.
  template <int Rows, int Group>
  void down_groups(auto body) const {
    Int i = 0;
    for (; i + Group <= s.n; i += Group) {
      double old[Group][Rows];
      for (int g = 0; g < Group; ++g)
        for (int j = 0; j < Rows; ++j) old[g][j] = c[(i + g) * s.ldc + j];
      for (int g = 0; g < Group; ++g)
        for (int j = 0; j < Rows; ++j) body(scratch[j * s.n + i + g], old[g][j]);
      for (int g = 0; g < Group; ++g)
        for (int j = 0; j < Rows; ++j) c[(i + g) * s.ldc + j] = old[g][j];
      asm volatile("" ::: "memory");
    }
    for (; i < s.n; ++i)
      for (int j = 0; j < Rows; ++j) body(scratch[j * s.n + i], c[i * s.ldc + j]);
  }
  void grouped(auto body) const {
    if (s.m == 1) return down_groups<1, 8>(body);
    if (s.m == 2) return down_groups<2, 8>(body);
    down_groups<3, 8>(body);
  }
  void write_grouped() const {
    grouped([a = alpha, b = beta](double sum, double& to) { to = b * to + a * sum; });
  }
  void each_element(auto body) const {
    if (s.m == 1) return down_columns<1>(body);
    if (s.m == 2) return down_columns<2>(body);
    down_columns<3>(body);
  }
  void write_out() const {
    each_element([a = alpha, b = beta](double sum, double& to) { to = b * to + a * sum; });
  }
  /// The same stores without reading C, as beta 0 takes them.
  void store_only() const {
    each_element([a = alpha](double sum, double& to) { to = a * sum; });
  }
  /// Only the loads of C's lines, a column at a time: the walk's bound where every line comes from the
  /// second-level cache.
  void touch() const {
    double total = 0;
    for (Int i = 0; i < s.n; ++i) total += c[i * s.ldc];
    asm volatile("" ::"x"(total));
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, Gemm*>> gemms;
  int arg = 1;
  for (; arg < argc && std::strchr(argv[arg], '/') != nullptr; ++arg) {
    void* library = dlopen(argv[arg], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    auto* gemm = reinterpret_cast<Gemm*>(dlsym(library, "dgemm_"));
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(gemm), &info);
    std::printf("%-16s dgemm_ at %p, %4ld bytes into its page\n", std::strrchr(argv[arg], '/') + 1,
                reinterpret_cast<void*>(gemm), long(reinterpret_cast<std::uintptr_t>(gemm) % 4096));
    gemms.emplace_back(std::strrchr(argv[arg], '/') + 1, gemm);
  }
  Shape s;
  if (argc == arg + 4)
    s = {std::atoll(argv[arg]), std::atoll(argv[arg + 1]), std::atoll(argv[arg + 2]),
         std::atoll(argv[arg + 3])};
  if (s.m > 3) return std::fprintf(stderr, "the loops take at most 3 rows\n"), 2;
  constexpr Int page = 4096 / sizeof(double);
  std::vector<double> a(s.m * s.k, 0.5), b(s.n * s.k, 0.25);
  // Room for C moved by up to 7 pages, from a page boundary.
  auto* room = static_cast<double*>(std::aligned_alloc(4096, (s.ldc * s.n + 8 * page) * sizeof(double)));
  std::fill_n(room, s.ldc * s.n + 8 * page, 1.0);
  alignas(4096) static double scratch_room[page + 1024];
  const double alpha = -1, beta = 1;

  // Each library's call, then the loops.
  constexpr std::size_t loops = 6;
  std::vector<std::string> names;
  names.reserve(gemms.size() + loops);
  for (auto& [name, gemm] : gemms) names.push_back(name);
  names.insert(names.end(),
               {"loop", "loop product", "loop write-out", "8 read first", "stores alone", "touch C's lines"});
  auto runs = [&](double* c, double* scratch) {
    std::vector<std::function<void()>> list;
    list.reserve(gemms.size() + loops);
    for (auto& [name, gemm] : gemms)
      list.emplace_back([&, c, gemm = gemm] {
        gemm("T", "T", &s.m, &s.n, &s.k, &alpha, a.data(), &s.k, b.data(), &s.n, &beta, c, &s.ldc, 1, 1);
      });
    Loop loop{s, a.data(), b.data(), c, scratch};
    list.emplace_back([loop] {
      loop.product();
      loop.write_out();
    });
    list.emplace_back([loop] { loop.product(); });
    list.emplace_back([loop] { loop.write_out(); });
    list.emplace_back([loop] { loop.write_grouped(); });
    list.emplace_back([loop] { loop.store_only(); });
    list.emplace_back([loop] { loop.touch(); });
    return list;
  };
  auto table = [&](const char* title, const std::vector<std::pair<std::string, Int>>& places, bool move_c) {
    std::printf("\n%-18s", title);
    for (const std::string& name : names) std::printf(" %15.15s", name.c_str());
    std::printf("\n");
    for (auto& [label, offset] : places) {
      double* c = room + (move_c ? offset : 0);
      double* scratch = scratch_room + (move_c ? 0 : offset);
      auto list = runs(c, scratch);
      auto best = best_in_turn(list.size(), 5, [&](std::size_t i) { return list[i]; });
      std::printf("%-18s", label.c_str());
      for (double ns : best) std::printf(" %15.1f", ns);
      std::printf("\n");
    }
  };
  std::vector<std::pair<std::string, Int>> in_page, by_pages, scratch_places;
  for (Int bytes = 0; bytes < 1024; bytes += 64)
    in_page.emplace_back("C +" + std::to_string(bytes), bytes / 8);
  for (Int bytes : {8, 40}) in_page.emplace_back("C +" + std::to_string(bytes), bytes / 8);
  for (Int pages = 1; pages < 8; ++pages)
    by_pages.emplace_back("C +" + std::to_string(pages) + " pages", pages * page);
  for (Int bytes = 0; bytes < 1024; bytes += 256)
    scratch_places.emplace_back("scratch +" + std::to_string(bytes), bytes / 8);
  table("C in its page", in_page, true);
  table("C by pages", by_pages, true);
  table("scratch, C +0", scratch_places, false);
  std::free(room);
}
