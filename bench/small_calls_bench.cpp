// Short level-1 and level-2 calls and small level-3 calls, each against OpenBLAS on one thread: the cost
// before the arithmetic counts most there.
#include "f77/blas1.h"
#include "f77/blas2.h"
#include "f77/blas3.h"
#include "harness.h"
#include "openblas.h"

namespace vorn::bench {
namespace {

using namespace f77;

/// One of four entries, by precision.
template <Scalar T>
auto of_precision(auto s, auto d, auto c, auto z) {
  if constexpr (std::same_as<T, float>) return s;
  if constexpr (std::same_as<T, double>) return d;
  if constexpr (std::same_as<T, Complex32>) return c;
  if constexpr (std::same_as<T, Complex64>) return z;
}

/// A call ready to repeat, and what restores the arrays that it writes.
struct Prepared {
  std::function<void()> call;
  std::function<void()> reset = nullptr;
};

/// A job that makes the call `calls` times a run. `reset` lets a call that would drift its data towards
/// overflow or subnormal numbers run a bounded number of times between restores.
template <class F>
Subject repeated(const std::string& name, Work per_call, Index calls, F* entry,
                 const std::function<Prepared(F*)>& prepare) {
  return {name, 1, [=] {
            Prepared prepared = prepare(entry);
            return Job{{per_call.amount * calls, per_call.unit},
                       [=] {
                         for (Index k = 0; k < calls; ++k) prepared.call();
                       },
                       prepared.reset};
          }};
}

/// Times our entry and OpenBLAS's of the same name as a case of `group`, where OpenBLAS was unpacked.
template <class F>
void against_openblas(const std::string& group, const std::string& name, Work per_call, Index calls, F* ours,
                      const std::string& symbol, const std::function<Prepared(F*)>& prepare) {
  F* theirs = openblas_entry<F>(symbol.c_str());
  if (!theirs) return;
  compare_in(group, 1.0, repeated(name, per_call, calls, ours, prepare),
             repeated("openblas/" + name, per_call, calls, theirs, prepare), 0.8);
}

/// Enough calls of this many multiply-adds to time against the clock.
Index calls_for(Index pairs) { return ceil_div(200'000, pairs); }

/// Triangular calls restore their data after this many: their solutions and products drift from one call to
/// the next.
constexpr Index triangular_calls = 64;

/// A copy of `given` in `data`, before each run.
template <Scalar T>
std::function<void()> restore(const Array<T>& given, const Array<T>& data, Index size) {
  return [=] { std::copy_n(given.get(), size, data.get()); };
}

/// A triangular matrix of order n in an array of n·n, far from singular: the diagonal in [1, 1.25] and small
/// elements off it, so that a run of calls neither overflows nor reaches subnormal numbers.
template <Scalar T>
Array<T> triangular_matrix(Index n) {
  Array<T> a = random_array<T>(n * n, 7);
  for (Index j = 0; j < n; ++j)
    for (Index i = 0; i < n; ++i)
      a[i + j * n] = i == j ? T(1.125) + a[i + j * n] / T(8) : a[i + j * n] / T(4 * n);
  return a;
}

const std::string level12 = "level 1 and 2, lengths 4 to 256";
const std::string level3 = "small level 3, orders 4 to 64";

template <Scalar T>
void level_one(Index n) {
  const std::string size = "/" + std::to_string(n);
  const T alpha = T(0.5);
  auto x = random_array<T>(n, 1), y = random_array<T>(n, 2);
  auto axpy_entry = of_precision<T>(saxpy_, daxpy_, caxpy_, zaxpy_);
  against_openblas<std::remove_pointer_t<decltype(axpy_entry)>>(
      level12, named<T>("axpy") + size, multiply_adds<T>(n), calls_for(n), axpy_entry, named<T>("axpy_"),
      [=](auto* axpy) -> Prepared {
        auto z = zeros<T>(n);
        return {[=] {
                  Index one = 1;
                  axpy(&n, &alpha, x.get(), &one, z.get(), &one);
                },
                restore(y, z, n)};
      });
  auto scal_entry = of_precision<T>(sscal_, dscal_, cscal_, zscal_);
  against_openblas<std::remove_pointer_t<decltype(scal_entry)>>(
      level12, named<T>("scal") + size, multiply_adds<T>(n), calls_for(n), scal_entry, named<T>("scal_"),
      [=](auto* scal) -> Prepared {
        auto z = zeros<T>(n);
        const T minus_one = T(-1);
        return {[=] {
                  Index one = 1;
                  scal(&n, &minus_one, z.get(), &one);
                },
                restore(x, z, n)};
      });
  auto nrm2_entry = of_precision<T>(snrm2_, dnrm2_, scnrm2_, dznrm2_);
  const std::string nrm2 = by_precision<T>("snrm2", "dnrm2", "scnrm2", "dznrm2");
  against_openblas<std::remove_pointer_t<decltype(nrm2_entry)>>(
      level12, nrm2 + size, multiply_adds<T>(n), calls_for(n), nrm2_entry, nrm2 + "_",
      [=](auto* norm) -> Prepared {
        return {[=] {
          Index one = 1;
          volatile RealOf<T> kept = norm(&n, x.get(), &one);
          (void)kept;
        }};
      });
}

template <Scalar T>
void level_two(Index n) {
  const std::string size = "/" + std::to_string(n);
  auto a = random_array<T>(n * n, 3), x = random_array<T>(n, 4), y = random_array<T>(n, 5);
  auto gemv_entry = of_precision<T>(sgemv_, dgemv_, cgemv_, zgemv_);
  for (char trans : {'N', 'T'})
    against_openblas<std::remove_pointer_t<decltype(gemv_entry)>>(
        level12, named<T>("gemv") + "/" + trans + size, multiply_adds<T>(n * n), calls_for(n * n), gemv_entry,
        named<T>("gemv_"), [=](auto* gemv) -> Prepared {
          auto z = zeros<T>(n);
          const T alpha = T(0.5), beta = T(1);
          return {[=] {
                    Index one = 1;
                    gemv(&trans, &n, &n, &alpha, a.get(), &n, x.get(), &one, &beta, z.get(), &one, 1);
                  },
                  restore(y, z, n)};
        });
  auto t = triangular_matrix<T>(n);
  auto trsv_entry = of_precision<T>(strsv_, dtrsv_, ctrsv_, ztrsv_);
  for (char trans : {'N', 'T'})
    against_openblas<std::remove_pointer_t<decltype(trsv_entry)>>(
        level12, named<T>("trsv") + "/L" + trans + size, multiply_adds<T>(double(n) * double(n + 1) / 2),
        triangular_calls, trsv_entry, named<T>("trsv_"), [=](auto* trsv) -> Prepared {
          auto z = zeros<T>(n);
          return {[=] {
                    Index one = 1;
                    trsv("L", &trans, "N", &n, t.get(), &n, z.get(), &one, 1, 1, 1);
                  },
                  restore(x, z, n)};
        });
}

template <Scalar T>
void level_three(Index n) {
  const std::string size = "/" + std::to_string(n);
  auto t = triangular_matrix<T>(n), b = random_array<T>(n * n, 8), c = random_array<T>(n * n, 9);
  const T one = T(1);
  auto trsm_entry = of_precision<T>(strsm_, dtrsm_, ctrsm_, ztrsm_);
  auto trmm_entry = of_precision<T>(strmm_, dtrmm_, ctrmm_, ztrmm_);
  using Triangular = std::remove_pointer_t<decltype(trsm_entry)>;
  for (const auto& [stem, entry] :
       {std::pair{std::string("trsm"), trsm_entry}, {std::string("trmm"), trmm_entry}})
    for (char side : {'L', 'R'})
      against_openblas<Triangular>(
          level3, named<T>(stem) + "/" + side + "LN" + size,
          multiply_adds<T>(double(n) * double(n) * double(n + 1) / 2), triangular_calls, entry,
          named<T>(stem) + "_", [=](Triangular* routine) -> Prepared {
            auto z = zeros<T>(n * n);
            return {
                [=] { routine(&side, "L", "N", "N", &n, &n, &one, t.get(), &n, z.get(), &n, 1, 1, 1, 1); },
                restore(b, z, n * n)};
          });
  auto syrk_entry = of_precision<T>(ssyrk_, dsyrk_, csyrk_, zsyrk_);
  const Index pairs = n * (n + 1) / 2 * n;
  against_openblas<std::remove_pointer_t<decltype(syrk_entry)>>(
      level3, named<T>("syrk") + "/LN" + size, multiply_adds<T>(pairs), calls_for(pairs), syrk_entry,
      named<T>("syrk_"), [=](auto* syrk) -> Prepared {
        auto z = zeros<T>(n * n);
        const T alpha = T(1.0 / 64);
        return {[=] { syrk("L", "N", &n, &n, &alpha, b.get(), &n, &one, z.get(), &n, 1, 1); },
                restore(c, z, n * n)};
      });
}

const EveryPrecision cases([]<Scalar T> {
  for (Index n : {4, 8, 16, 32, 64, 128, 256}) level_one<T>(n);
  for (Index n : {4, 8, 16, 32, 64, 128, 256}) level_two<T>(n);
  for (Index n : {4, 8, 12, 16, 24, 32, 48, 64}) level_three<T>(n);
});

}  // namespace
}  // namespace vorn::bench
