// Small and thin matrix products as programs make them, one call at a time through the entries, against
// OpenBLAS on one thread: square orders 2 to 64, the thin shapes of rank-1 and rank-4 updates and of short
// dot products, and sizes drawn at random from 1 to 64; and the smallest double products against LIBXSMM.
#include <vorn.h>

#include <cstdio>
#include <random>
#include <vector>

#include "gemm.h"
#include "openblas.h"
#include "xsmm.h"

namespace vorn::bench {
namespace {

/// The entries' form, which OpenBLAS shares: every argument by address, then the lengths of the options.
template <Scalar T>
using GemmEntry = void(const char*, const char*, const Index*, const Index*, const Index*, const T*, const T*,
                       const Index*, const T*, const Index*, const T*, T*, const Index*, std::size_t,
                       std::size_t);

template <Scalar T>
GemmEntry<T>* own_entry() {
  return reinterpret_cast<GemmEntry<T>*>(
      by_precision<T>(reinterpret_cast<void (*)()>(&SGEMM), reinterpret_cast<void (*)()>(&DGEMM),
                      reinterpret_cast<void (*)()>(&CGEMM), reinterpret_cast<void (*)()>(&ZGEMM)));
}

/// One call of `gemm` on C = A·B + beta·C, with op(A) m × k and op(B) k × n, as `shape` says; `gemm` takes
/// the entries' arguments without the lengths of the options, its integers of type Int.
template <Scalar T, class Int = Index>
Subject product(const std::string& owner, const Shape& shape, int beta, auto gemm) {
  std::string name = owner + named<T>("gemm/") + shape.name() + "/beta" + std::to_string(beta);
  return {name, 1, [=] {
            auto [rows, columns, depth, ops] = shape;
            Int m(rows), n(columns), k(depth), lda(ops[0] == 'N' ? m : k), ldb(ops[1] == 'N' ? k : n);
            Array<T> a = random_array<T>(m * k), b = random_array<T>(k * n, 2), c = random_array<T>(m * n, 3);
            Work work = multiply_adds<T>(double(m * n * k));
            return Job{work, [=, one = T(1), factor = T(beta)] {
                         gemm(&ops[0], &ops[1], &m, &n, &k, &one, a.get(), &lda, b.get(), &ldb, &factor,
                              c.get(), &m);
                       }};
          }};
}

/// One call of an entry in the entries' form.
template <Scalar T>
Subject product(const std::string& owner, GemmEntry<T>* entry, const Shape& shape, int beta) {
  return product<T>(owner, shape, beta, [entry](auto... arguments) { entry(arguments..., 1, 1); });
}

/// Ours against OpenBLAS's, where it could be opened; nothing where it could not.
template <Scalar T>
void against_openblas(const std::string& group, double mean_target, const Shape& shape, int beta,
                      double target) {
  auto* yardstick = openblas_entry<GemmEntry<T>>((named<T>("gemm") + "_").c_str());
  if (yardstick == nullptr) return;
  compare_in(group, mean_target, product<T>("", own_entry<T>(), shape, beta),
             product<T>("openblas/", yardstick, shape, beta), target);
}

constexpr Index square_orders[] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
const Shape thin_shapes[] = {{256, 256, 1}, {64, 64, 1}, {8, 8, 1}, {64, 64, 4}, {256, 256, 4}, {4, 4, 64}};

const EveryPrecision cases([]<Scalar T> {
  if (openblas("dgemm_") == nullptr) return;
  const std::string square_group = named<T>("gemm/small/mean"), thin_group = named<T>("gemm/thin/mean");
  for (Index order : square_orders)
    for (const char* ops : {"NN", "NT", "TN", "CN"})
      for (int beta : {0, 1}) against_openblas<T>(square_group, 1.0, square(order, ops), beta, 0.75);

  for (const Shape& shape : thin_shapes)
    for (int beta : {0, 1}) against_openblas<T>(thin_group, 0.9, shape, beta, 0.6);
  // The same draws in every precision and run.
  std::mt19937 engine(64);
  std::uniform_int_distribution<Index> size(1, 64);
  const char* const every_op[] = {"NN", "NT", "TN", "CN"};
  for (int draw = 0; draw < 16; ++draw) {
    Shape shape{size(engine), size(engine), size(engine), every_op[draw % 4]};
    against_openblas<T>(thin_group, 0.9, shape, draw % 2, 0.6);
  }
});

/// Whether `its(a, b, c)` makes the library's product of order n with these options on whole numbers, which
/// every order of summation gives exactly: a product that computes something else is no yardstick.
bool same_product(const char* ops, int beta, int n, auto its) {
  std::vector<double> a(n * n), b(n * n), ours(n * n), theirs(n * n);
  for (int i = 0; i < n * n; ++i) {
    a[i] = i % 7 - 3, b[i] = i % 5 - 2;
    ours[i] = theirs[i] = i % 3;
  }
  const Index order = n;
  const double one = 1, factor = beta;
  DGEMM(&ops[0], &ops[1], &order, &order, &order, &one, a.data(), &order, b.data(), &order, &factor,
        ours.data(), &order, 1, 1);
  its(a.data(), b.data(), theirs.data());
  return ours == theirs;
}

constexpr Index xsmm_orders[] = {2, 3, 4, 6, 8, 12};

/// The double products of the smallest orders against LIBXSMM's BLAS-like entry, which programs call as they
/// call the library's; it takes no conjugate, and hands a transposed A to a BLAS that its archives lack, so
/// only NN and NT are timed, and options that it computes otherwise are left out. Beside
/// them, not in the mean, its generated kernel of each order called directly, as programs that dispatch it
/// once do.
const Cases against_xsmm([] {
  XsmmGemm* yardstick = xsmm_dgemm();
  if (yardstick == nullptr) return;
  for (const char* ops : {"NN", "NT"})
    for (int beta : {0, 1}) {
      auto its = [=](const double* a, const double* b, double* c) {
        const int n = 5;
        const double one = 1, factor = beta;
        yardstick(&ops[0], &ops[1], &n, &n, &n, &one, a, &n, b, &n, &factor, c, &n);
      };
      if (!same_product(ops, beta, 5, its)) {
        std::printf("LIBXSMM's DGEMM %s with beta %d differs from the library's: left out\n", ops, beta);
        continue;
      }
      for (Index order : xsmm_orders)
        compare_in("dgemm/small/xsmm/mean", 0.67,
                   product<double>("", own_entry<double>(), square(order, ops), beta),
                   product<double, int>("xsmm/", square(order, ops), beta, yardstick), 0.67);
    }
  for (Index order : xsmm_orders) {
    XsmmKernel* kernel = xsmm_kernel(int(order), 1);
    auto its = [kernel](const double* a, const double* b, double* c) { kernel(a, b, c); };
    if (kernel == nullptr || !same_product("NN", 1, int(order), its)) {
      std::printf("LIBXSMM has no kernel of order %td that gives the library's product: left out\n", order);
      continue;
    }
    auto call = [kernel](auto, auto, auto, auto, auto, auto, const double* a, auto, const double* b, auto,
                         auto, double* c, auto) { kernel(a, b, c); };
    compare(product<double>("", own_entry<double>(), square(order), 1),
            product<double, int>("xsmm/kernel/", square(order), 1, call), no_target);
  }
});

/// Said once, where the cases above are left out.
const Cases missing([] {
  if (openblas("dgemm_") == nullptr)
    std::printf("The small and thin products are not timed without OpenBLAS\n");
});

}  // namespace
}  // namespace vorn::bench
