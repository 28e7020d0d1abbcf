// BLAS levels 1 and 2, on one thread.
#include "f77/blas1.h"
#include "f77/blas2.h"
#include "harness.h"

namespace vorn::bench {
namespace {

/// What the rate counts: operations, to set against the peak, or bytes read and written, against the stream.
enum class Unit { operations, bytes };

/// Enough calls of `routine` to time. It makes `pairs` multiply-adds, and moves `accesses` elements for each.
Job repeated(Unit unit, Index pairs, Index accesses, auto routine) {
  // Rounding up gives each job at least a million multiply-adds and at least one call: 1500 pairs
  // make 667 calls, 3,000,000 pairs make one. `pairs` must be positive.
  Index count = ceil_div(1'000'000, pairs);
  double total = pairs * count;
  // `accesses` matters only for bytes: one daxpy of 3,000,000 counts 3 × 8 bytes for each pair, 72
  // MB.
  return {unit == Unit::operations ? multiply_adds<double>(total) : bytes(total * accesses * sizeof(double)),
          [=] {
            for (Index call = 0; call < count; ++call) routine();
          }};
}

Subject axpy(Index n, Unit unit) {
  return {"daxpy/" + std::to_string(n), 1, [=] {
            auto x = random_array<double>(n), y = random_array<double>(n);
            // Three accesses for each pair: x and y are read, and y is written back.
            return repeated(unit, n, 3, [=] { f77::axpy(n, 0.5, x.get(), 1, y.get(), 1); });
          }};
}

Subject dot(Index n, Unit unit) {
  return {"ddot/" + std::to_string(n), 1, [=] {
            auto x = random_array<double>(n), y = random_array<double>(n);
            // Two reads and no write; the result is dropped, since only the time matters.
            return repeated(unit, n, 2, [=] { f77::dot(n, x.get(), 1, y.get(), 1); });
          }};
}

Subject gemv(char trans, Index n, Unit unit) {
  return {std::string("dgemv/") + trans + "/" + std::to_string(n), 1, [=] {
            auto a = random_array<double>(n * n), x = random_array<double>(n), y = random_array<double>(n);
            // Only the matrix element counts as moved: the vectors hold n elements each against
            // its n².
            return repeated(unit, n * n, 1,
                            [=] { f77::gemv(trans, n, n, 0.5, a.get(), n, x.get(), 1, 1.0, y.get(), 1); });
          }};
}

Subject ger(Index n, Unit unit) {
  return {"dger/" + std::to_string(n), 1, [=] {
            auto a = random_array<double>(n * n), x = random_array<double>(n), y = random_array<double>(n);
            // Each element of A is read and written back, hence two accesses; the vectors are
            // again left out.
            return repeated(unit, n * n, 2, [=] { f77::ger(n, n, 0.5, x.get(), 1, y.get(), 1, a.get(), n); });
          }};
}

// Without `noipa` the compiler could see that `plain_loop` drops the sum, and remove the loop
// being timed.
[[gnu::noipa]] double plain_dot(Index n, const double* x, const double* y) {
  double sum = 0;
  for (Index i = 0; i < n; ++i) sum += x[i] * y[i];
  return sum;
}

Subject plain_loop(Index n) {
  return {"plain_dot/" + std::to_string(n), 1, [=] {
            auto x = random_array<double>(n), y = random_array<double>(n);
            return repeated(Unit::operations, n, 2, [=] { plain_dot(n, x.get(), y.get()); });
          }};
}

const Cases cases([] {
  compare(axpy(1500, Unit::operations), peak<double>(1), 0.25);
  compare(dot(1500, Unit::operations), peak<double>(1), 0.25);
  compare(gemv('N', 200, Unit::operations), peak<double>(1), 0.25);
  compare(gemv('T', 200, Unit::operations), peak<double>(1), 0.15);
  compare(ger(200, Unit::operations), peak<double>(1), 0.15);
  for (const Subject& subject :
       {axpy(3'000'000, Unit::bytes), dot(3'000'000, Unit::bytes), gemv('N', 3000, Unit::bytes),
        gemv('T', 3000, Unit::bytes), ger(3000, Unit::bytes)})
    compare(subject, stream(1), 0.85);
  // At length 8 a job makes 125,000 calls, so the fixed cost of a call weighs heavily; hence a
  // plain loop is the measure here, not the peak.
  compare(dot(8, Unit::operations), plain_loop(8), 0.5);
});

}  // namespace
}  // namespace vorn::bench
