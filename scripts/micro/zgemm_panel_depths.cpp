// Times the narrow path's kernel on panels that hold their sums in C, through each depth of a range: one
// panel at a time, and several one under another down the same columns of C, each packed on the stack as the
// path packs it, beside the entry on the whole product of their rows. Ten columns, A as it lies, alpha one,
// beta one and zero; nanoseconds a call, best of batches, the depths taken turn about. A depth that costs no
// more than the next one shows a step that the loop of the kernel takes apart.
//
//     cmake --build build --target script_zgemm_panel_depths
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/zgemm_panel_depths [HEIGHTS...]
//     LOOP=kernel|entry DEPTH=9 OMP_NUM_THREADS=1 perf record build/scripts/zgemm_panel_depths 12 8 7
//
// Without heights it takes 12, 8 and 7 alone and then 12+8+7, the panels of 27 rows. With LOOP it makes two
// million calls of one depth with beta one, for a profile.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "blas/gemm/zgemm/panel_kernel.h"
#include "frame/isa.h"
#include "timing.h"
#include "zgemm_orders.h"

using namespace vorn;
using namespace vorn::blas::zgemm;

namespace {

constexpr Index columns = 10, least_depth = 6, most_depth = 14;

/// One panel, its packed steps on the stack as the narrow path has them.
[[gnu::noinline]] void panel_in_c(const PanelInC& product) {
  alignas(64) SplitStep panel[panel_depth_in_c];
  with_unfused_isa([&]<class Isa>(Isa) { multiply_in_c<Isa>(product, panel); });
}

/// The panels of `heights`, one under another, through `depth` steps on C of `ld` rows a column.
struct Stack {
  std::vector<Index> heights;
  Index rows = 0;
  std::vector<Complex64> a, b, c;

  explicit Stack(std::vector<Index> panel_heights) : heights(std::move(panel_heights)) {
    for (Index h : heights) rows += h;
    std::mt19937 generator{unsigned(rows)};
    std::uniform_real_distribution<double> part(-1, 1);
    auto values = [&](Index count) {
      std::vector<Complex64> v(count);
      for (Complex64& x : v) x = {part(generator), part(generator)};
      return v;
    };
    a = values(rows * most_depth);
    b = values(most_depth * columns);
    c = values(rows * columns);
  }

  /// One pass of the panels, each packed from A and then through the columns of C.
  void run(Index depth, Complex64 beta) {
    Index first = 0;
    for (Index h : heights) {
      panel_in_c({Matrix<const Complex64>{a.data() + first, h, depth, rows},
                  Matrix<const Complex64>{b.data(), depth, columns, depth},
                  Matrix<Complex64>{c.data() + first, h, columns, rows}, beta});
      first += h;
    }
  }

  /// The same product through the entry.
  void call(Index depth, Complex64 beta) {
    const Int m = rows, n = columns, k = depth, lda = rows, ldb = depth, ldc = rows;
    const Complex64 one = 1;
    zgemm_("N", "N", &m, &n, &k, &one, a.data(), &lda, b.data(), &ldb, &beta, c.data(), &ldc, 1, 1);
  }
};

void report(std::vector<Index> heights) {
  Stack stack(std::move(heights));
  std::string name;
  for (Index h : stack.heights) name += (name.empty() ? "" : "+") + std::to_string(h);
  for (Complex64 beta : {Complex64{1}, Complex64{0}}) {
    constexpr Index count = most_depth - least_depth + 1;
    std::vector<double> best = best_in_turn(count, 5, [&](std::size_t i) {
      return [&stack, beta, depth = least_depth + Index(i)] { stack.run(depth, beta); };
    });
    std::printf("%-8s beta %g:", name.c_str(), beta.re);
    for (Index i = 0; i < count; ++i) std::printf(" %2ld:%6.1f", long(least_depth + i), best[i]);
    std::printf("\n");
    if (stack.heights.size() == 1) continue;
    best = best_in_turn(count, 5, [&](std::size_t i) {
      return [&stack, beta, depth = least_depth + Index(i)] { stack.call(depth, beta); };
    });
    std::printf("%-8s entry :", std::to_string(stack.rows).c_str());
    for (Index i = 0; i < count; ++i) std::printf(" %2ld:%6.1f", long(least_depth + i), best[i]);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* loop = std::getenv("LOOP")) {
    // For a profile: LOOP=kernel|entry DEPTH=k, the panels of the heights given, beta one.
    std::vector<Index> heights;
    for (int i = 1; i < argc; ++i) heights.push_back(std::atol(argv[i]));
    Stack stack(heights);
    const Index depth = std::atol(std::getenv("DEPTH"));
    for (long i = 0; i < 2'000'000; ++i)
      std::string(loop) == "entry" ? stack.call(depth, 1) : stack.run(depth, 1);
    return 0;
  }
  if (argc > 1) {
    std::vector<Index> heights;
    for (int i = 1; i < argc; ++i) heights.push_back(std::atol(argv[i]));
    report(heights);
    return 0;
  }
  for (const auto& heights : {std::vector<Index>{12}, {8}, {7}, {12, 8, 7}}) report(heights);
}
