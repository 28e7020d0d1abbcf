// Arrays and matrices for tests: guarded, padded with NaN, and filled reproducibly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <random>
#include <span>
#include <vector>

#include "frame/views.h"

namespace vorn {

template <class R>
std::ostream& operator<<(std::ostream& out, Complex<R> z) {
  return out << '(' << z.re << ", " << z.im << ')';
}

}  // namespace vorn

namespace vorn::test {

using Reals = testing::Types<float, double>;
using Complexes = testing::Types<Complex32, Complex64>;
using Scalars = testing::Types<float, double, Complex32, Complex64>;

inline constexpr Op every_op[] = {Op::none, Op::transpose, Op::adjoint};
inline constexpr Uplo both_triangles[] = {Uplo::upper, Uplo::lower};
inline constexpr Side both_sides[] = {Side::left, Side::right};
inline constexpr Diag both_diagonals[] = {Diag::non_unit, Diag::unit};

/// Declares a suite of typed tests that needs no fixture.
#define VORN_TYPED_SUITE(Suite, Types) \
  template <class>                     \
  struct Suite : testing::Test {};     \
  TYPED_TEST_SUITE(Suite, Types)

/// The element with these parts; a real one drops the second.
template <Scalar T>
constexpr T scalar(double re, [[maybe_unused]] double im) {
  if constexpr (is_complex<T>) {
    return T(RealOf<T>(re), RealOf<T>(im));
  } else {
    return T(re);
  }
}

template <Scalar T>
inline constexpr T nan = scalar<T>(NAN, NAN);

/// Divisors with an infinite part. A solve takes a finite number over any of them to 0.
template <Scalar T>
std::vector<T> infinite_divisors() {
  if constexpr (is_complex<T>)
    return {scalar<T>(INFINITY, 0), scalar<T>(-INFINITY, 2), scalar<T>(0, INFINITY), scalar<T>(3, -INFINITY)};
  return {T(INFINITY), T(-INFINITY)};
}

class Random {
 public:
  explicit Random(unsigned seed = 1) : engine_(seed) {}

  /// Each part lies in (-1, 1).
  template <Scalar T>
  T uniform() {
    return drawn<T>(std::uniform_real_distribution<double>(-1, 1));
  }

  /// Each part is a whole number of at most `bound`, so that sums are exact in any order.
  template <Scalar T>
  T whole(int bound = 3) {
    return drawn<T>(std::uniform_int_distribution<int>(-bound, bound));
  }

 private:
  template <Scalar T>
  T drawn(auto distribution) {
    double re = distribution(engine_);
    return scalar<T>(re, is_complex<T> ? distribution(engine_) : 0);
  }

  std::mt19937 engine_;
};

inline Index address_mod(const void* address, Index bytes) {
  return Index(reinterpret_cast<std::uintptr_t>(address) % bytes);
}

/// An array between guard bytes, which are checked when it dies. It starts `misalignment` bytes past a cache
/// line.
template <class T>
class Guarded {
 public:
  explicit Guarded(Index size, T value = T{}, Index misalignment = 0)
      : lines_(ceil_div(size * sizeof(T) + misalignment, sizeof(Line)) + 2 * guard_lines),
        start_(guard_lines * sizeof(Line) + misalignment),
        size_(size) {
    std::ranges::fill(bytes(), guard);
    std::fill_n(data(), size, value);
  }

  Guarded(const Guarded&) = default;
  Guarded& operator=(const Guarded&) = default;

  ~Guarded() {
    auto intact = [](auto part) { return std::ranges::count(part, guard) == std::ssize(part); };
    EXPECT_TRUE(intact(bytes().first(start_))) << "written before an array of " << size_;
    EXPECT_TRUE(intact(bytes().subspan(start_ + size_ * sizeof(T)))) << "written past an array of " << size_;
  }

  T* data() { return reinterpret_cast<T*>(bytes().data() + start_); }
  const T* data() const { return const_cast<Guarded*>(this)->data(); }
  Index size() const { return size_; }
  T& operator[](Index i) { return data()[i]; }
  const T& operator[](Index i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

 private:
  struct alignas(64) Line {
    unsigned char bytes[64];
  };
  static constexpr Index guard_lines = 4;
  static constexpr unsigned char guard = 0xFF;  // a NaN in either precision, so that a stray read shows too

  std::span<unsigned char> bytes() {
    return {reinterpret_cast<unsigned char*>(lines_.data()), lines_.size() * sizeof(Line)};
  }

  std::vector<Line> lines_;
  Index start_;
  Index size_;
};

/// A matrix that owns its elements. They start as NaN, and so do the `padding` rows below it, which must stay
/// so.
template <Scalar T>
class Dense : public Matrix<T> {
 public:
  Dense(Index rows, Index cols, Index padding = 3) : storage_(max(1, rows + padding) * cols, nan<T>) {
    point_at_storage(rows, cols, max(1, rows + padding));
  }

  /// Element (i, j) is `element(i, j)`.
  Dense(Index rows, Index cols, const std::invocable<Index, Index> auto& element) : Dense(rows, cols) {
    for (Index j = 0; j < cols; ++j)
      for (Index i = 0; i < rows; ++i) (*this)(i, j) = T(element(i, j));
  }

  Dense(const Dense& other) : Matrix<T>(), storage_(other.storage_) {
    point_at_storage(other.rows(), other.cols(), other.ld());
  }

  Dense& operator=(const Dense& other) {
    storage_ = other.storage_;
    point_at_storage(other.rows(), other.cols(), other.ld());
    return *this;
  }

  ~Dense() {
    Index written = 0;
    for (Index j = 0; j < this->cols(); ++j)
      for (Index i = this->rows(); i < this->ld(); ++i) written += !is_nan((*this)(i, j));
    EXPECT_EQ(written, 0) << "written between the columns of a matrix";
  }

 private:
  void point_at_storage(Index rows, Index cols, Index ld) {
    Matrix<T>::operator=({storage_.data(), rows, cols, ld});
  }

  Guarded<T> storage_;
};

template <Scalar T>
Dense<T> random_matrix(Index rows, Index cols, Random& random) {
  return {rows, cols, [&](Index, Index) { return random.uniform<T>(); }};
}

template <Scalar T>
Dense<T> whole_matrix(Index rows, Index cols, Random& random, int bound = 3) {
  return {rows, cols, [&](Index, Index) { return random.whole<T>(bound); }};
}

template <Scalar T>
Dense<T> identity(Index n) {
  return {n, n, [](Index i, Index j) { return T(i == j ? 1 : 0); }};
}

constexpr bool in_triangle(Uplo uplo, Index i, Index j) { return uplo == Uplo::upper ? i <= j : i >= j; }

/// One triangle of `a`, with `elsewhere` in the rest.
template <Scalar T>
Dense<T> triangle(Uplo uplo, const Dense<T>& a, Exactly<T> elsewhere = nan<T>) {
  return {a.rows(), a.cols(),
          [&](Index i, Index j) { return in_triangle(uplo, i, j) ? a(i, j) : elsewhere; }};
}

/// The Hermitian matrix, or else the symmetric one, that a triangle of `a` stands for.
template <Scalar T>
Dense<T> mirrored(Uplo uplo, const Dense<T>& a, bool hermitian = true) {
  return {a.rows(), a.cols(), [&](Index i, Index j) {
            if (i == j && hermitian) return T(real(a(i, i)));
            return in_triangle(uplo, i, j) ? a(i, j) : conj_if(hermitian, a(j, i));
          }};
}

/// Gives the diagonal of a Hermitian matrix the imaginary parts `part`.
template <Scalar T>
void set_imaginary_diagonal(Dense<T>& a, double part) {
  for (Index i = 0; i < a.rows(); ++i) a(i, i) = scalar<T>(real(a(i, i)), part);
}

}  // namespace vorn::test
