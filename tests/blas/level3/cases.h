// What the tests of the symmetric and triangular routines share.
#pragma once

#include "blas/level3/entries.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {

/// The order of A, and the number of columns (on the right, rows) of B.
struct Shape {
  Index order, count;

  Index rows(Side side) const { return side == Side::left ? order : count; }
  Index cols(Side side) const { return side == Side::left ? count : order; }
};

struct TriangularCase {
  Side side;
  Uplo uplo;
  Op op;
  Diag diag;

  /// Whether each row (on the right, column) of the result depends on the earlier ones.
  bool forward() const { return ((uplo == Uplo::lower) == (op == Op::none)) == (side == Side::left); }

  friend std::ostream& operator<<(std::ostream& out, TriangularCase c) {
    return out << letter(c.side) << letter(c.uplo) << letter(c.op) << letter(c.diag);
  }
};

inline std::vector<TriangularCase> triangular_cases() {
  std::vector<TriangularCase> cases;
  for (Uplo uplo : both_triangles)
    for (Diag diag : both_diagonals)
      for (Side side : both_sides)
        for (Op op : every_op) cases.push_back({side, uplo, op, diag});
  return cases;
}

/// One triangle of `a`, with `on_unit_diagonal` on a unit diagonal and `elsewhere` in the other triangle.
template <Scalar T>
Dense<T> triangular(TriangularCase c, const Dense<T>& a, Exactly<T> on_unit_diagonal = nan<T>,
                    Exactly<T> elsewhere = nan<T>) {
  Dense<T> t = triangle(c.uplo, a, elsewhere);
  for (Index i = 0; c.diag == Diag::unit && i < a.rows(); ++i) t(i, i) = on_unit_diagonal;
  return t;
}

/// Calls a triangular entry, with the arguments of a W form if there are any.
template <Scalar T>
void call(auto* entry, TriangularCase c, Exactly<T> alpha, const Dense<T>& a, Dense<T>& b, auto... work) {
  entry(letter(c.side), letter(c.uplo), letter(c.op), letter(c.diag), b.rows(), b.cols(), alpha, a.data(),
        a.ld(), b.data(), b.ld(), work...);
}

template <Scalar T>
Dense<T> product_from(Side side, InOperand<T> a, const Dense<T>& b) {
  return side == Side::left ? product<T>(a, b) : product<T>(b, a);
}

template <Scalar T>
Dense<T> scaled(Exactly<T> alpha, const Dense<T>& a) {
  return {a.rows(), a.cols(), [&](Index i, Index j) { return alpha * a(i, j); }};
}

/// a + beta·b
template <Scalar T>
Dense<T> sum(const Dense<T>& a, Exactly<T> beta, const Dense<T>& b) {
  return {a.rows(), a.cols(), [&](Index i, Index j) { return a(i, j) + beta * b(i, j); }};
}

/// 1 / z by the textbook's formula, (1 + 0i) times the conjugate of z over its square, in the next wider
/// format: the reciprocal of a real z has the imaginary part +0.
template <Real R>
Complex<R> wide_reciprocal(Complex<R> z) {
  std::conditional_t<is_single<R>, double, long double> re = z.re, im = z.im, square = re * re + im * im;
  return {R((1 * re + 0 * im) / square), R((0 * re - 1 * im) / square)};
}

}  // namespace vorn::test
