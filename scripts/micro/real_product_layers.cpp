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
// Without orders it takes 2, 4, 8 and 12, NN with alpha 1 and beta 1, in both precisions. An argument MxNxK
// times `SGEMM('T','N', M,N,K)` with beta 1 down to its kernel in lanes; OPS:MxNxK:ALPHA:BETA
// (NT:6x48x2:-1:1) a product of a short depth made in place down to the product in place and its kernel,
// beside another library's call where OTHER names its file: the layers above the kernel are what the call
// adds to the sums that its rounding fixes. PREC:OPS:MxNxK:ALPHA:BETA (s:NT:2x12x6:0.5:1) times a product
// that its size sends the thin way on one thread down to the thin path alone, and where a transposed B goes
// to the tiny kernels a chunk of columns at a time, those kernels alone, beside OTHER's call.
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blas/gemm/gemm.h"
#include "blas/gemm/kernel.h"
#include "blas/gemm/paths.h"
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

/// The layers of `SGEMM('T','N', M,N,K)` with beta 1 on the thin path that sums in lanes: the entry, the
/// multiply, one thread's driver and the kernel in lanes alone, which finishes C.
void time_lanes_shape(std::int64_t m, std::int64_t n, std::int64_t k) {
  std::vector<float> a(k * m, 0.5f), b(k * n, 0.25f), c(m * n, 1.0f);
  const float one = 1;
  double entry = nanoseconds_a_call(
      [&] { sgemm_("T", "N", &m, &n, &k, &one, a.data(), &k, b.data(), &k, &one, c.data(), &m, 1, 1); });
  const blas::Product<float> p{one,
                               operand(Op::transpose, a.data(), m, k, k),
                               operand(Op::none, b.data(), k, n, k),
                               one,
                               {c.data(), m, n, m}};
  double multiply = nanoseconds_a_call([&] { blas::multiply(p); });
  const Engine<float> chosen = engine<float>();
  double serial = nanoseconds_a_call([&] { gemm_serial(chosen, p, {}); });
  if (plan_of(chosen, extent_of(p)).plan.path != Path::thin || chosen.thin.in_lanes == nullptr || k < 8)
    return (void)std::printf("sgemm TN %ldx%ldx%ld: not in lanes\n", long(m), long(n), long(k));
  // The thin path's choice: B is the broad operand beside fewer rows than columns.
  const bool broad_b = m < n;
  const Operand<float> broad = broad_b ? blas::transpose_of(p.b) : p.a,
                       narrow = broad_b ? p.a : blas::transpose_of(p.b);
  double lanes = nanoseconds_a_call([&] {
    chosen.thin.in_lanes({broad, narrow, p.c, ScaledB::none, one, true, one, broad_b});
  });
  std::printf(
      "sgemm TN %ldx%ldx%ld: entry %.1f ns, multiply %.1f, one thread's driver %.1f, kernel in lanes %.1f\n",
      long(m), long(n), long(k), entry, multiply, serial, lanes);
}

/// The layers of `SGEMM(OPS, M,N,K)` of a short depth made in place, with A of M rows' leading dimension
/// (K's if transposed), B tight and C of M rows': the entry, the multiply, one thread's driver, the product
/// in place with its buffers given, and its kernel alone (on the copy of a transposed A that the product
/// makes); beside another library's call where OTHER names it.
void time_in_place_shape(const char* ops, std::int64_t m, std::int64_t n, std::int64_t k, float alpha,
                         float beta) {
  const bool a_turned = ops[0] == 'T', b_turned = ops[1] == 'T';
  const std::int64_t lda = a_turned ? k : m, ldb = b_turned ? n : k;
  std::vector<float> a(lda * (a_turned ? m : k), 0.5f), b(ldb * (b_turned ? k : n), 0.25f), c(m * n, 1.0f),
      copied(64 * 64, 0.5f), scaled(64 * 128);
  auto call = [&](auto* gemm) {
    return nanoseconds_a_call([&] {
      gemm(ops, ops + 1, &m, &n, &k, &alpha, a.data(), &lda, b.data(), &ldb, &beta, c.data(), &m, 1, 1);
    });
  };
  const double entry = call(&sgemm_);
  double theirs = 0;
  if (const char* path = std::getenv("OTHER"))
    if (void* other = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND))
      theirs = call(reinterpret_cast<decltype(&sgemm_)>(dlsym(other, "sgemm_")));
  const blas::Product<float> p{alpha,
                               operand(a_turned ? Op::transpose : Op::none, a.data(), m, k, lda),
                               operand(b_turned ? Op::transpose : Op::none, b.data(), k, n, ldb),
                               beta,
                               {c.data(), m, n, m}};
  const double multiply = nanoseconds_a_call([&] { blas::multiply(p); });
  const Engine<float> chosen = engine<float>();
  const double serial = nanoseconds_a_call([&] { gemm_serial(chosen, p, {}); });
  const Blocking cuts = plan_of(chosen, extent_of(p));
  if (cuts.plan.path != Path::blocked || !in_place_needs(chosen, cuts, p).made())
    return (void)std::printf("sgemm %s %ldx%ldx%ld: not in place\n", ops, long(m), long(n), long(k));
  const double product = nanoseconds_a_call([&] { gemm_in_place(chosen, p, copied.data(), scaled.data()); });
  // The copy of a transposed A, as the product leaves it, its columns a packed A's steps apart.
  const Index ld = a_turned ? round_up(m, Index{chosen.packed.shape.rows}) : lda;
  if (a_turned)
    for (Index l = 0; l < k; ++l)
      for (Index i = 0; i < round_up(m, Index{4}); ++i) copied[i + l * ld] = a[min(i, m - 1) * lda + l];
  InPlaceCall<float> direct{a_turned ? Matrix<const float>{copied.data(), m, k, ld} : p.a.stored,
                            b.data(),
                            b_turned ? ldb : 1,
                            b_turned ? 1 : ldb,
                            beta,
                            p.c};
  direct.a_to_ld = a_turned;
  direct.alpha = alpha;
  direct.scaled = scaled.data();
  direct.panel_size = 32 << 10 >> 2;
  const double kernel = nanoseconds_a_call([&] { chosen.packed.in_place(direct); });
  std::printf(
      "sgemm %s %ldx%ldx%ld, alpha %g, beta %g: entry %.1f ns, multiply %.1f, one thread's driver %.1f, "
      "in place %.1f, kernel %.1f",
      ops, long(m), long(n), long(k), double(alpha), double(beta), entry, multiply, serial, product, kernel);
  if (theirs > 0) std::printf("; other library %.1f", theirs);
  std::printf("\n");
}

/// The layers of a product that its size alone sends the thin way on one thread, `xGEMM(OPS, M,N,K)` with
/// ALPHA and BETA, every operand tight: the entry, the multiply, the thin path alone, and, for a transposed B
/// of more columns than a tiny product beside a few rows and steps, the tiny kernel on each chunk of columns
/// alone; beside another library's call where OTHER names it.
template <Real T>
void time_thin_shape(const char* ops, std::int64_t m, std::int64_t n, std::int64_t k, T alpha, T beta) {
  const bool a_turned = ops[0] == 'T', b_turned = ops[1] == 'T';
  const std::int64_t lda = a_turned ? k : m, ldb = b_turned ? n : k;
  std::vector<T> a(lda * (a_turned ? m : k), T(0.5)), b(ldb * (b_turned ? k : n), T(0.25)), c(m * n, T(1));
  using Gemm = decltype(&dgemm_);
  auto call = [&](Gemm gemm) {
    return nanoseconds_a_call([&] {
      gemm(ops, ops + 1, &m, &n, &k, reinterpret_cast<const double*>(&alpha),
           reinterpret_cast<const double*>(a.data()), &lda, reinterpret_cast<const double*>(b.data()), &ldb,
           reinterpret_cast<const double*>(&beta), reinterpret_cast<double*>(c.data()), &m, 1, 1);
    });
  };
  const char* name = is_single<T> ? "sgemm_" : "dgemm_";
  const double entry = call(is_single<T> ? reinterpret_cast<Gemm>(&sgemm_) : &dgemm_);
  double theirs = 0;
  if (const char* path = std::getenv("OTHER"))
    if (void* other = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND))
      theirs = call(reinterpret_cast<Gemm>(dlsym(other, name)));
  const blas::Product<T> p{alpha,
                           operand(a_turned ? Op::transpose : Op::none, a.data(), m, k, lda),
                           operand(b_turned ? Op::transpose : Op::none, b.data(), k, n, ldb),
                           beta,
                           {c.data(), m, n, m}};
  std::printf("%cgemm %s %ldx%ldx%ld, alpha %g, beta %g: ", name[0], ops, long(m), long(n), long(k),
              double(alpha), double(beta));
  if (!thin_alone<T>(extent_of(p))) return (void)std::printf("not thin alone\n");
  const double multiply = nanoseconds_a_call([&] { blas::multiply(p); });
  const ThinKernels<T> kernels = thin_engine<T>();
  const double thin = nanoseconds_a_call([&] { gemm_thin(kernels, p); });
  std::printf("entry %.1f ns, multiply %.1f, thin path %.1f", entry, multiply, thin);
  if (m >= 2 && m <= tiny_order && n > tiny_order && b_turned && k > 1 && k <= tabled_depth(p)) {
    TinyCall<T>* kernel = tiny_kernels<T>().down[m][k];
    const double chunks = nanoseconds_a_call([&] {
      for (Range cols : blas::chunks(n, tiny_order, false)) kernel(p.block({0, m}, cols));
    });
    std::printf(", tiny kernels on its chunks %.1f", chunks);
  }
  if (theirs > 0) std::printf("; other library %.1f", theirs);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::int64_t> orders = {2, 4, 8, 12};
  if (argc > 1) orders.clear();
  std::vector<std::array<std::int64_t, 3>> shapes;
  for (int i = 1; i < argc; ++i) {
    long m, n, k;
    char ops[3], precision;
    float alpha, beta;
    if (std::sscanf(argv[i], "%c:%2[NT]:%ldx%ldx%ld:%f:%f", &precision, ops, &m, &n, &k, &alpha, &beta) ==
        7) {
      if (precision == 's')
        time_thin_shape<float>(ops, m, n, k, alpha, beta);
      else
        time_thin_shape<double>(ops, m, n, k, alpha, beta);
    } else if (std::sscanf(argv[i], "%2[NT]:%ldx%ldx%ld:%f:%f", ops, &m, &n, &k, &alpha, &beta) == 6)
      time_in_place_shape(ops, m, n, k, alpha, beta);
    else if (std::sscanf(argv[i], "%ldx%ldx%ld", &m, &n, &k) == 3)
      shapes.push_back({m, n, k});
    else
      orders.push_back(std::atol(argv[i]));
  }
  for (std::int64_t n : orders) time_product<double>(n);
  for (std::int64_t n : orders) time_product<float>(n);
  for (auto [m, n, k] : shapes) time_lanes_shape(m, n, k);
}
