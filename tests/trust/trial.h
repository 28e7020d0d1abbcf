// Samples: short uses of the public routines that check their own answers.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "support/oracles.h"

namespace vorn::test {

struct Conditions {
  Index n;
  bool far = false;   ///< the later columns of every matrix lie beyond index 2^31
  double poison = 0;  ///< if not 0, it replaces an element of each random matrix
};

/// Zeroed memory of which only the pages in use exist.
std::shared_ptr<void> sparse_memory(std::size_t bytes);

/// One run of a sample: it hands out the arrays, and keeps the worst error.
template <Scalar T>
class Trial {
 public:
  explicit Trial(Conditions conditions) : n(conditions.n), conditions_(conditions) {}

  const Index n;

  template <class U = T>
  U* array(Index size) {
    return static_cast<U*>(blocks_.emplace_back(sparse_memory(max(1, size) * sizeof(U))).get());
  }

  template <Scalar U = T>
  Matrix<U> zeros(Index rows, Index cols) {
    Index ld = conditions_.far ? (Index{1} << 32) / cols + 1 : rows + 1;
    return {array<U>(ld * cols), rows, cols, ld};
  }

  Matrix<T> matrix(Index rows, Index cols, auto element) {
    Matrix<T> a = zeros(rows, cols);
    for (Index j = 0; j < cols; ++j)
      for (Index i = 0; i < rows; ++i) a(i, j) = element(i, j);
    return a;
  }

  Matrix<T> copy_of(InOperand<T> a) { return matrix(a.rows(), a.cols(), a); }

  Matrix<T> random(Index rows, Index cols) {
    Matrix<T> a = matrix(rows, cols, [&](Index, Index) { return random_.uniform<T>(); });
    if (conditions_.poison != 0) a(min(rows - 1, cols / 2 + 1), cols / 2) = RealOf<T>(conditions_.poison);
    return a;
  }

  /// Hermitian and well conditioned, with `width` diagonals on each side.
  Matrix<T> definite(Index width) {
    Matrix<T> a = random(n, n);
    return matrix(n, n, [&](Index i, Index j) {
      if (i == j) return T(real(a(i, i)) + RealOf<T>(3 * width));
      return std::abs(i - j) > width ? T(0) : i > j ? a(i, j) : conj(a(j, i));
    });
  }

  Matrix<T> lower(Matrix<T> a) {
    return matrix(n, n, [&](Index i, Index j) { return i >= j ? a(i, j) : T(0); });
  }

  /// `growth` is the factor by which the method is known to magnify rounding errors.
  template <class U, class V>
  void expect_near(Matrix<U> got, Matrix<V> expected, double growth = 1) {
    record(relative_error(got, expected) / growth);
  }

  void expect(bool holds) { record(holds ? 0 : INFINITY); }

  /// In units of roundoff.
  double error() const { return error_; }

 private:
  void record(double error) { error_ = std::isnan(error) ? INFINITY : std::max(error_, error); }

  Conditions conditions_;
  Random random_;
  std::vector<std::shared_ptr<void>> blocks_;
  double error_ = 0;
};

struct Sample {
  std::string name;
  std::function<double(Conditions)> error;
};

/// The error, in units of roundoff, that no sample of order up to a few hundred may exceed.
inline constexpr double largest_error = 300;

std::vector<Sample>& samples();

/// Adds a sample in the precisions T to `samples()`.
template <Scalar... T>
struct Enrol {
  Enrol(const std::string& name, auto body) {
    auto add = [&]<Scalar U>(U) {
      samples().push_back({name + ' ' + precision_letter<U>, [body](Conditions conditions) {
                             Trial<U> trial(conditions);
                             body(trial);
                             return trial.error();
                           }});
    };
    (add(T{}), ...);
  }
};

using EveryPrecision = Enrol<float, double, Complex32, Complex64>;
using RealPrecisions = Enrol<float, double>;
using ComplexPrecisions = Enrol<Complex32, Complex64>;

}  // namespace vorn::test
