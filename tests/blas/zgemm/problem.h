// Products for the tests of ZGEMM.
#pragma once

#include "blas/gemm/zgemm/paths.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {

using Z = Complex64;

inline constexpr Op ops[] = {Op::none, Op::transpose, Op::adjoint};

struct Shape {
  Index m, n, k;
  Op op_a = Op::none, op_b = Op::none;

  friend std::ostream& operator<<(std::ostream& out, const Shape& s) {
    return out << s.m << 'x' << s.n << 'x' << s.k << ' ' << letter(s.op_a) << letter(s.op_b);
  }
};

enum class Numbers { whole, fractions };

/// The operands of one product. With a beta of zero, C holds NaN.
struct Problem {
  Shape shape;
  // Must stay ahead of `c`, whose initializer reads `beta`, because members are initialized in the
  // order of their declaration.
  Z alpha, beta;
  Dense<Z> stored_a, stored_b, c;

  Problem(Shape s, Numbers numbers, Z alpha_, Z beta_)
      : shape(s),
        alpha(alpha_),
        beta(beta_),
        stored_a(drawn(s.op_a, s.m, s.k, numbers, 1)),
        stored_b(drawn(s.op_b, s.k, s.n, numbers, 2)),
        c(beta == 0.0 ? Dense<Z>(s.m, s.n) : drawn(Op::none, s.m, s.n, numbers, 3)) {}

  Operand<Z> a() const { return {stored_a, shape.op_a}; }
  Operand<Z> b() const { return {stored_b, shape.op_b}; }
  // Zero replaces C when beta is zero, because beta times NaN would be NaN.
  Z old(Index i, Index j) const { return beta == 0.0 ? 0 : c(i, j); }

  blas::zgemm::Product into(Matrix<Z> result) const { return {alpha, a(), b(), beta, result}; }

  /// The result on one thread.
  Dense<Z> computed() const {
    // The driver reads C through beta and writes over it, so it gets a copy and the problem can be
    // run again.
    Dense<Z> result = c;
    blas::zgemm::driver(into(result), {});
    return result;
  }

  /// The result for whole numbers.
  Dense<Z> exact() const {
    Dense<Z> ab = product<Z>(a(), b());
    return {shape.m, shape.n, [&](Index i, Index j) { return alpha * ab(i, j) + beta * old(i, j); }};
  }

 private:
  // Each operand gets its own generator and seed, so the size of A does not shift the numbers
  // drawn for B.
  static Dense<Z> drawn(Op op, Index rows, Index cols, Numbers numbers, unsigned seed) {
    Random random(seed);
    // The shape gives the sizes after `op`, so the stored matrix has them swapped: with m = 2, k =
    // 5 and a transposed A, it is 5 × 2.
    if (op != Op::none) std::swap(rows, cols);
    return numbers == Numbers::whole ? whole_matrix<Z>(rows, cols, random)
                                     : random_matrix<Z>(rows, cols, random);
  }
};

}  // namespace vorn::test
