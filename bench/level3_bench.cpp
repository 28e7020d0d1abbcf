// The symmetric, Hermitian and triangular routines of level 3, against the multiply that they stand on.
#include "gemm.h"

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
            Array<T> a = random_array<T>(n * n, 1), b = random_array<T>(n * n, 2);
            for (Index i = 0; i < n * n; ++i) a[i] = i % (n + 1) == 0 ? T(1) : a[i] / RealOf<T>(n);
            return overwriting(multiply_adds<T>(cubes * double(n * n * n)), b, n * n, [=](T* c) {
              routine({{a.get(), n, n}, {b.get(), n, n}, {c, n, n}});
            });
          }};
}

template <Scalar T>
struct Case {
  std::string name;
  double cubes;
  Routine<T> routine;
};

template <Scalar T>
std::vector<Case<T>> every_case() {
  using namespace blas;
  using enum Side;
  using enum Uplo;
  using enum Diag;
  std::vector<Case<T>> cases{
      {"syrk/LN", 0.5, [](auto m) { syrk(lower, 1, m.b, 1, m.c); }},
      {"syrk/UT", 0.5, [](auto m) { syrk(upper, 1, transposed(m.b), 1, m.c); }},
      {"syr2k/LN", 1, [](auto m) { syr2k(lower, 1, m.a, m.b, 1, m.c); }},
  };
  if constexpr (is_complex<T>) {
    cases.push_back({"herk/LN", 0.5, [](auto m) { herk(lower, 1, m.b, 1, m.c); }});
    cases.push_back({"her2k/LN", 1, [](auto m) { her2k(lower, 1, m.a, m.b, 1, m.c); }});
    cases.push_back({"hemm/LL", 1, [](auto m) { hemm(left, lower, 1, m.a, m.b, 1, m.c); }});
  }
  cases.push_back({"symm/LL", 1, [](auto m) { symm(left, lower, 1, m.a, m.b, 1, m.c); }});
  cases.push_back({"symm/RU", 1, [](auto m) { symm(right, upper, 1, m.a, m.b, 1, m.c); }});
  cases.push_back({"trmm/LLN", 0.5, [](auto m) { trmm(left, lower, non_unit, 1, m.a, m.c); }});
  cases.push_back({"trmm/RLT", 0.5, [](auto m) { trmm(right, lower, non_unit, 1, transposed(m.a), m.c); }});
  cases.push_back({"trsm/LLN", 0.5, [](auto m) { trsm(left, lower, non_unit, 1, m.a, m.c); }});
  cases.push_back({"trsm/RLT", 0.5, [](auto m) { trsm(right, lower, non_unit, 1, transposed(m.a), m.c); }});
  return cases;
}

/// The share of its multiply's rate that a routine of one thread should reach at a large order, where it
/// comes near the multiply: the real rank-k updates, symmetric and triangular multiplies and solves within
/// 3%, in single complex the rank updates within 3% and the rest within 2%, and in double complex every
/// routine within 7%, but ZHERK, whose products of 32 columns take the narrow path, within 10%.
template <Scalar T>
double near_target(const std::string& name) {
  auto is = [&](std::initializer_list<const char*> stems) {
    for (const char* stem : stems)
      if (name.starts_with(stem)) return true;
    return false;
  };
  if constexpr (!is_complex<T>) {
    return is({"syrk", "symm", "trmm", "trsm"}) ? 0.97 : 0;
  } else if constexpr (std::same_as<T, Complex32>) {
    return is({"syrk", "herk", "syr2k", "her2k"}) ? 0.97 : 0.98;
  } else {
    return is({"herk"}) ? 0.90 : 0.93;
  }
}

/// Each case against the multiply of its order; with `near`, those that come near it take their own target.
template <Scalar T>
void add_cases(Index n, int threads, double target, bool near = false) {
  const Subject multiply = bench::gemm<T>(square(n), threads);
  for (const Case<T>& c : every_case<T>()) {
    double own = near ? near_target<T>(c.name) : 0;
    compare(subject<T>(c.name, n, threads, c.cubes, c.routine), multiply, own > 0 ? own : target);
  }
}

const RealPrecisions real_cases([]<Real T> {
  add_cases<T>(200, 1, 0.55);
  add_cases<T>(2000, 1, 0.85, true);
  add_cases<T>(2000, 8, 0.75);
  // At the lower end of the orders for which those targets hold.
  const Subject multiply = bench::gemm<T>(square(1800));
  for (const Case<T>& c : every_case<T>())
    if (near_target<T>(c.name) > 0)
      compare(subject<T>(c.name, 1800, 1, c.cubes, c.routine), multiply, near_target<T>(c.name));
});

const ComplexPrecisions complex_cases([]<Scalar T> {
  add_cases<T>(1200, 1, 0.80, true);
  add_cases<T>(2400, 8, 0.85);
});

/// The complex routines keep within 7% of their multiply. On class 1 the double-complex multiply has no fused
/// form, and ZHERK spends most of its time in products of 32 columns, which take the narrow path: it keeps
/// within 10%.
template <Scalar T>
void add_near_multiply(Subject (*as)(const Subject&)) {
  constexpr Index n = 1000;
  constexpr double within_7_percent = 0.93, within_10_percent = 0.90;
  const Subject multiply = as(gemm<T>(square(n)));
  for (const Case<T>& c : every_case<T>()) {
    bool narrow = std::same_as<T, Complex64> && c.name.starts_with("herk");
    compare(as(subject<T>(c.name, n, 1, c.cubes, c.routine)), multiply,
            narrow ? within_10_percent : within_7_percent);
  }
}

const Cases complex_near_multiply([] {
  add_near_multiply<Complex32>([](const Subject& s) { return s; });
  add_near_multiply<Complex64>([](const Subject& s) { return on_class(1, s); });
});

/// A shallow update whose diagonal block is the largest there is, so that its scratch memory weighs most.
const Cases shallow_update([] {
  constexpr Index n = 2048, k = 256;
  constexpr Range depth{0, k};
  auto update = [=](auto m) { blas::syr2k(Uplo::lower, 1, m.a(all, depth), m.b(all, depth), 1, m.c); };
  compare(subject<double>("syr2k/LN/k256", n, 8, double(k) / n, update), gemm<double>({n, n, k, "NT"}, 8),
          no_target);
});

}  // namespace
}  // namespace vorn::bench
