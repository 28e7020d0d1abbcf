// Times a small real product at each layer of its call, on operands in the first-level cache: through the
// entry as a program calls it, through the multiply below the argument checks, through the one thread's
// driver that the multiply hands it to, and as the kernel of its path alone (the thin kernel on C, or the
// small path's kernel on its block of rows, with A already scaled). What a layer takes beyond the one below
// it is its share of the call's cost before and around the arithmetic. The entry takes a product of at most
// seven rows, columns and steps past the multiply, to the tiny path: that path is timed too, kernel and all.
// Where single precision forms the sums of a transposed A in lanes, it times that driver and kernel too: each
// sum ends in one addition across the lanes of its partial sums, whose order the kernel fixes.
//
//     cmake --build build --target script_real_product_layers
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/real_product_layers [ORDER...]
//
// Without orders it takes 2, 4, 8 and 12, NN with alpha 1 and beta 1, in both precisions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blas/gemm/gemm.h"
#include "blas/gemm/plan.h"
#include "blas/gemm/serial.h"
#include "blas/gemm/tiny.h"
#include "real_gemm_entries.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::real_gemm;

namespace {

template <Real T>
void time_product(std::int64_t n) {
  std::vector<T> a(n * n, T(0.5)), b(n * n, T(0.25)), c(n * n, T(1)), scaled(64 * 64);
  const T one = 1;
  double entry = nanoseconds_a_call([&] {
    (is_single<T> ? reinterpret_cast<decltype(&dgemm_)>(&sgemm_) : &dgemm_)(
        "N", "N", &n, &n, &n, reinterpret_cast<const double*>(&one),
        reinterpret_cast<const double*>(a.data()), &n, reinterpret_cast<const double*>(b.data()), &n,
        reinterpret_cast<const double*>(&one), reinterpret_cast<double*>(c.data()), &n, 1, 1);
  });
  const blas::Product<T> p{one,
                           operand(Op::none, a.data(), n, n, n),
                           operand(Op::none, b.data(), n, n, n),
                           one,
                           {c.data(), n, n, n}};
  double multiply = nanoseconds_a_call([&] { blas::multiply(p); });
  const Engine<T> chosen = engine<T>();
  double serial = nanoseconds_a_call([&] { gemm_serial(chosen, p, {}); });
  Path path = plan_of(chosen, extent_of(p)).plan.path;
  // The small path's kernels take products of at least their least height; shorter ones go the thin way.
  if (path == Path::small && n < SmallShape::least_height) path = Path::thin;
  double kernel = 0;
  if (path == Path::thin) {
    kernel = nanoseconds_a_call([&] {
      chosen.thin.in_order({p.a, blas::transpose_of(p.b), p.c, ScaledB::narrow, p.alpha});
    });
  } else if (path == Path::small) {
    chosen.small({one, p.a.stored, p.b.stored, one, p.c, scaled.data()});
    kernel = nanoseconds_a_call([&] {
      chosen.small({one, p.a.stored, p.b.stored, one, p.c, scaled.data(), false});
    });
    double packing = nanoseconds_a_call([&] {
      chosen.small({one, p.a.stored, p.b.stored, one, p.c, scaled.data()});
    });
    std::vector<T> copies(3 * 64 * 64);
    double path_alone = nanoseconds_a_call([&] {
      gemm_small(chosen, small_plan<T>.chunk, p, {copies.data(), copies.data() + 4096, copies.data() + 8192});
    });
    alignas(64) T block[2048];
    double on_stack = nanoseconds_a_call([&] {
      gemm_small(chosen, small_plan<T>.chunk, p, {block, block + 64, block + 128});
    });
    std::printf("(kernel scaling A %.1f ns, the small path in given buffers %.1f ns, on the stack %.1f) ",
                packing, path_alone, on_stack);
  }
  // With A transposed, a thin product whose sums are formed in lanes: the kernel alone, which finishes C.
  double lanes = 0, transposed = 0;
  if (path == Path::thin && chosen.thin.in_lanes != nullptr && n >= terms_in_a_block) {
    const blas::Product<T> t{one,
                             operand(Op::transpose, a.data(), n, n, n),
                             operand(Op::none, b.data(), n, n, n),
                             one,
                             {c.data(), n, n, n}};
    transposed = nanoseconds_a_call([&] { gemm_serial(chosen, t, {}); });
    lanes = nanoseconds_a_call([&] {
      chosen.thin.in_lanes({t.a, blas::transpose_of(t.b), t.c, ScaledB::none, one, true, one});
    });
  }
  if (is_tiny(p)) {
    double tiny = nanoseconds_a_call([&] { gemm_tiny(p); });
    std::printf("(the tiny path %.1f ns) ", tiny);
  }
  const char* paths[] = {"thin", "small", "blocked"};
  std::printf("%cgemm %ld³ (%s path): entry %.1f ns, multiply %.1f, one thread's driver %.1f, kernel %.1f\n",
              is_single<T> ? 's' : 'd', long(n), paths[int(path)], entry, multiply, serial, kernel);
  if (lanes > 0)
    std::printf("  with A transposed: one thread's driver %.1f ns, of which the kernel in lanes %.1f\n",
                transposed, lanes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int64_t> orders = {2, 4, 8, 12};
  if (argc > 1) orders.clear();
  for (int i = 1; i < argc; ++i) orders.push_back(std::atol(argv[i]));
  for (std::int64_t n : orders) time_product<double>(n);
  for (std::int64_t n : orders) time_product<float>(n);
}
