// The symmetric, Hermitian and triangular routines of level 3, against the multiply that they stand on.
#include "blas/blas.h"
#include "harness.h"

namespace vorn::bench {
namespace {

/// The square operands of one call. A is small beside its diagonal of ones, so that a solve stays in range.
template <Scalar T>
struct Operands {
  Matrix<T> a, b, c;
};

template <Scalar T>
using Routine = std::function<void(Operands<T>)>;

/// A routine that takes `cubes` times n³ multiply-adds and overwrites C.
template <Scalar T>
Subject subject(const std::string& name, Index n, int threads, double cubes, Routine<T> routine) {
  return {named<T>(name) + "/" + std::to_string(n), threads, [=] {
            Array<T> a = random_array<T>(n * n, 1), b = random_array<T>(n * n, 2), c = zeros<T>(n * n);
            for (Index i = 0; i < n * n; ++i) a[i] = i % (n + 1) == 0 ? T(1) : a[i] / RealOf<T>(n);
            return Job{(is_complex<T> ? 8 : 2) * cubes * double(n * n * n),
                       [=] {
                         routine({{a.get(), n, n}, {b.get(), n, n}, {c.get(), n, n}});
                       },
                       [=] { std::copy_n(b.get(), n * n, c.get()); }};
          }};
}

template <Scalar T>
void add_cases(Index n, int threads, double target) {
  using namespace blas;
  using enum Side;
  using enum Uplo;
  using enum Diag;
  const Subject multiply = subject<T>("gemm_nn", n, threads, 1, [](auto m) { gemm(1, m.a, m.b, 1, m.c); });
  auto add = [&](const std::string& name, double cubes, Routine<T> routine) {
    compare(subject<T>(name, n, threads, cubes, routine), multiply, target);
  };
  add("syrk_ln", 0.5, [](auto m) { syrk(lower, 1, m.b, 1, m.c); });
  add("syrk_ut", 0.5, [](auto m) { syrk(upper, 1, transposed(m.b), 1, m.c); });
  add("syr2k_ln", 1, [](auto m) { syr2k(lower, 1, m.a, m.b, 1, m.c); });
  if constexpr (is_complex<T>) {
    add("herk_ln", 0.5, [](auto m) { herk(lower, 1, m.b, 1, m.c); });
    add("her2k_ln", 1, [](auto m) { her2k(lower, 1, m.a, m.b, 1, m.c); });
    add("hemm_ll", 1, [](auto m) { hemm(left, lower, 1, m.a, m.b, 1, m.c); });
  }
  add("symm_ll", 1, [](auto m) { symm(left, lower, 1, m.a, m.b, 1, m.c); });
  add("symm_ru", 1, [](auto m) { symm(right, upper, 1, m.a, m.b, 1, m.c); });
  add("trmm_lln", 0.5, [](auto m) { trmm(left, lower, non_unit, 1, m.a, m.c); });
  add("trmm_rlt", 0.5, [](auto m) { trmm(right, lower, non_unit, 1, transposed(m.a), m.c); });
  add("trsm_lln", 0.5, [](auto m) { trsm(left, lower, non_unit, 1, m.a, m.c); });
  add("trsm_rlt", 0.5, [](auto m) { trsm(right, lower, non_unit, 1, transposed(m.a), m.c); });
}

template <Scalar T>
void add_cases() {
  if constexpr (is_complex<T>) {
    add_cases<T>(1200, 1, 0.8);
    add_cases<T>(2400, 8, 0.8);
  } else {
    add_cases<T>(200, 1, 0.55);
    add_cases<T>(2000, 1, 0.85);
    add_cases<T>(2000, 8, 0.75);
  }
}

/// A shallow update whose diagonal block is the largest there is, so that its scratch memory weighs most.
void add_shallow_update() {
  constexpr Index n = 2048, k = 256;
  constexpr Range depth{0, k};
  auto update = [=](auto m) { blas::syr2k(Uplo::lower, 1, m.a(all, depth), m.b(all, depth), 1, m.c); };
  auto multiply = [=](auto m) { blas::gemm(1, m.a(all, depth), transposed(m.b(all, depth)), 1, m.c); };
  compare(subject<double>("syr2k_ln_k256", n, 8, double(k) / n, update),
          subject<double>("gemm_nt_k256", n, 8, double(k) / n, multiply), 0.7);
}

const Cases cases([] {
  add_shallow_update();
  add_cases<float>();
  add_cases<double>();
  add_cases<Complex32>();
  add_cases<Complex64>();
});

}  // namespace
}  // namespace vorn::bench
