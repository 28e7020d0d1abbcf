// Products for the tests of CGEMM and ZGEMM.
#pragma once

#include "f77/gemm.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {

struct Shape {
  Index m, n, k;
  Op op_a = Op::none, op_b = Op::none;

  friend std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << s.m << 'x' << s.n << 'x' << s.k << ' ' << letter(s.op_a) << letter(s.op_b);
  }
};

enum class Numbers { whole, fractions };

/// The operands of one product. With a beta of zero, C holds NaN.
template <Scalar T>
struct ComplexProduct {
  Shape shape;
  T alpha, beta;
  Dense<T> stored_a, stored_b, c;

  ComplexProduct(Shape s, Numbers numbers, T alpha_, T beta_)
      : shape(s),
        alpha(alpha_),
        beta(beta_),
        stored_a(drawn(s.op_a, s.m, s.k, numbers, 1)),
        stored_b(drawn(s.op_b, s.k, s.n, numbers, 2)),
        c(beta == T(0) ? Dense<T>(s.m, s.n) : drawn(Op::none, s.m, s.n, numbers, 3)) {}

  Operand<T> a() const { return {stored_a, shape.op_a}; }
  Operand<T> b() const { return {stored_b, shape.op_b}; }
  T old(Index i, Index j) const { return beta == T(0) ? 0 : c(i, j); }

  /// The result of the public routine.
  Dense<T> by_entry() const {
    Dense<T> result = c;
    f77::gemm(letter(shape.op_a), letter(shape.op_b), shape.m, shape.n, shape.k, alpha, stored_a.data(),
              stored_a.ld(), stored_b.data(), stored_b.ld(), beta, result.data(), result.ld());
    return result;
  }

  /// The result for whole numbers.
  Dense<T> exact() const {
    Dense<T> ab = product<T>(a(), b());
    return {shape.m, shape.n, [&](Index i, Index j) { return alpha * ab(i, j) + beta * old(i, j); }};
  }

 private:
  static Dense<T> drawn(Op op, Index rows, Index cols, Numbers numbers, unsigned seed) {
    Random random(seed);
    if (op != Op::none) std::swap(rows, cols);
    return numbers == Numbers::whole ? whole_matrix<T>(rows, cols, random)
                                     : random_matrix<T>(rows, cols, random);
  }
};

/// A copy of `c` whose columns lie `ld` apart.
template <Scalar T>
Dense<T> spaced(const Dense<T>& c, Index ld) {
  Dense<T> copy(c.rows(), c.cols(), ld - c.rows());
  for (Index j = 0; j < c.cols(); ++j)
    for (Index i = 0; i < c.rows(); ++i) copy(i, j) = c(i, j);
  return copy;
}

}  // namespace vorn::test
