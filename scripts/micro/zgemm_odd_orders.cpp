// Times a square double-complex product of an odd order through the entry, with its operands stored as a
// caller stores them (each leading dimension the order) and with each column padded by one element to an even
// length; beside the even order above it, whose share of that call the odd one would take if it cost only its
// multiply-adds. With another library's path, its entry too, both ways. NN, alpha 1, beta 1, operands in the
// first-level cache; nanoseconds a call, best of batches, the ways taken turn about.
//
//     cmake --build build --target script_zgemm_odd_orders
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/zgemm_odd_orders [YARD.so] [N...]
//
// Without orders it takes 7, 9, 11, 13, 15 and 33. An odd column of 16-byte elements starts every other
// column off a 32-byte boundary, so that a quarter of the 256-bit loads and stores down it cross a cache
// line; the padded columns start each one on such a boundary, with the same arithmetic.
#include <cstdio>
#include <random>
#include <vector>

#include "timing.h"
#include "zgemm_orders.h"

using vorn::Complex64;

namespace {

struct Operands {
  Int n, ld;
  std::vector<Complex64> a, b, c;

  Operands(Int order, Int lead) : n(order), ld(lead), a(lead * order), b(lead * order), c(lead * order) {
    std::mt19937 generator(unsigned(order * 7 + lead));
    std::uniform_real_distribution<double> part(-1, 1);
    for (auto* v : {&a, &b, &c})
      for (Complex64& x : *v) x = {part(generator), part(generator)};
  }

  /// One call of `gemm` on these operands, in nanoseconds, the best of its batches.
  double time(Gemm* gemm) {
    const Complex64 one = 1;
    return nanoseconds_a_call(
        [&] { gemm("N", "N", &n, &n, &n, &one, a.data(), &ld, b.data(), &ld, &one, c.data(), &ld, 1, 1); });
  }
};

void time_order(Int n, Gemm* yard) {
  Operands as_stored(n, n), padded(n, n + n % 2), above(n + 1, n + 1);
  double best[3] = {1e300, 1e300, 1e300}, yard_best[2] = {1e300, 1e300};
  for (int round = 0; round < 5; ++round) {
    best[0] = std::min(best[0], as_stored.time(zgemm_));
    best[1] = std::min(best[1], padded.time(zgemm_));
    best[2] = std::min(best[2], above.time(zgemm_));
    if (yard != nullptr) {
      yard_best[0] = std::min(yard_best[0], as_stored.time(yard));
      yard_best[1] = std::min(yard_best[1], padded.time(yard));
    }
  }
  double share = double(n * n * n) / double((n + 1) * (n + 1) * (n + 1));
  std::printf(
      "order %ld: %.0f ns, columns padded to an even length %.0f ns; order %ld %.0f ns, of which the"
      " share of %ld is %.0f ns",
      long(n), best[0], best[1], long(n + 1), best[2], long(n), share * best[2]);
  if (yard != nullptr) std::printf("; the other library %.0f ns, padded %.0f ns", yard_best[0], yard_best[1]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  auto [orders, yard] = orders_and_yard(argc, argv, {7, 9, 11, 13, 15, 33});
  for (Int n : orders) time_order(n, yard);
}
