/*
 * Checks BLAS routines of levels 1 to 3 against reference products, or against the input that a
 * multiply and the matching solve must give back. Each constant pairs a name with a lambda over a
 * Trial, which supplies the operands and takes the comparisons. Steps within a sample are chained:
 * later calls read what earlier ones left in y, square or b, so their order matters.
 */
#include "f77/blas1.h"
#include "f77/blas2.h"
#include "f77/blas3.h"
#include "f77/gemm.h"
#include "trust/trial.h"

namespace vorn::test {
namespace {

template <Scalar T>
Matrix<T> as_row(Vector<T> x) {
  // The increment serves as the leading dimension, so element (0, j) is x's element j, without a
  // copy.
  return {x.data(), 1, x.size(), x.inc()};
}

template <Scalar T>
void try_vectors(Trial<T>& t, Vector<T> x, Vector<T> y) {
  const Index n = t.n;
  Matrix<T> a = t.definite(n), original = t.copy_of(as_row(x));

  // The three calls bring y back to x: an element 5 becomes 5, then -10, then 3·5 - 10 = 5.
  f77::copy(n, x.data(), x.inc(), y.data(), y.inc());
  f77::scal(n, T(-2), y.data(), y.inc());
  f77::axpy(n, T(3), x.data(), x.inc(), y.data(), y.inc());
  t.expect_near(as_row(y), original);

  T square;
  if constexpr (is_complex<T>) {
    square = f77::dotc(n, x.data(), x.inc(), y.data(), y.inc());
  } else {
    square = f77::dot(n, x.data(), x.inc(), y.data(), y.inc());
  }
  // y equals x here, so the dot product is the sum of squared magnitudes, which is also the row
  // times its adjoint.
  t.expect_near(Matrix<T>(&square, 1, 1), product<T>(original, adjoint(original)));

  for (Op op : {Op::none, Op::transpose}) {
    f77::gemv(letter(op), n, n, T(1), a.data(), a.ld(), x.data(), x.inc(), T(0), y.data(), y.inc());
    // y is compared as a row, and the transpose of A·x is xᵀ·Aᵀ, so the reference takes the
    // opposite op.
    t.expect_near(as_row(y), product<T>(original, {a, op == Op::none ? Op::transpose : Op::none}));
    f77::trmv('L', letter(op), 'N', n, a.data(), a.ld(), x.data(), x.inc());
    // Solving with the same triangle undoes trmv, so x is whole again for the next round.
    f77::trsv('L', letter(op), 'N', n, a.data(), a.ld(), x.data(), x.inc());
    t.expect_near(as_row(x), original);
  }

  Matrix<T> outer = t.zeros(n, n);
  if constexpr (is_complex<T>) {
    f77::geru(n, n, T(1), x.data(), x.inc(), y.data(), y.inc(), outer.data(), outer.ld());
  } else {
    f77::ger(n, n, T(1), x.data(), x.inc(), y.data(), y.inc(), outer.data(), outer.ld());
  }
  // y still holds Aᵀ·x from the last round. The product has no conjugate, hence geru for complex
  // elements.
  t.expect_near(outer, product<T>(transposed(as_row(x)), as_row(y)));
}

const EveryPrecision vectors("levels 1 and 2", []<Scalar T>(Trial<T>& t) {
  try_vectors(t, t.random(t.n, 1).col(0), t.zeros(t.n, 1).col(0));
  // Elements of a row lie a leading dimension apart, which tries the strided paths.
  try_vectors(t, t.random(1, t.n).row(0), t.zeros(1, t.n).row(0));
});

const EveryPrecision multiply("multiply", []<Scalar T>(Trial<T>& t) {
  for (Index cols : {Index{2}, Index{19}, t.n + 2})
    for (Op op : {Op::none, Op::adjoint}) {
      Matrix<T> a = t.random(t.n, t.n), b = t.random(t.n, cols), c = t.zeros(t.n, cols);
      f77::gemm(letter(op), 'N', t.n, cols, t.n, T(1), a.data(), a.ld(), b.data(), b.ld(), T(0), c.data(),
                c.ld());
      t.expect_near(c, product<T>({a, op}, b));
    }
});

const EveryPrecision symmetric("symmetric products", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Matrix<T> a = t.random(n, n), b = t.random(n, n), square = t.zeros(n, n), c = t.zeros(n, n);
  Dense<T> expected = product<T>(a, transposed(a));

  f77::syrk('L', 'N', n, n, T(1), a.data(), a.ld(), T(0), square.data(), square.ld());
  t.expect_near(square, t.lower(expected));
  // Passing A twice gives 2·A·Aᵀ, and beta -1 takes away the A·Aᵀ already there, so the expected
  // result is unchanged.
  f77::syr2k('L', 'N', n, n, T(1), a.data(), a.ld(), a.data(), a.ld(), T(-1), square.data(), square.ld());
  t.expect_near(square, t.lower(expected));
  // Only the lower triangle of square is filled, and 'L' makes symm take the rest by symmetry.
  f77::symm('R', 'L', n, n, T(1), square.data(), square.ld(), b.data(), b.ld(), T(0), c.data(), c.ld());
  t.expect_near(c, product<T>(b, expected));
  // From the left beside a few columns, where a double-complex A is swept with B's parts held on the stack.
  Matrix<T> few = t.random(n, 3), beside = t.zeros(n, 3);
  f77::symm('L', 'L', n, 3, T(1), square.data(), square.ld(), few.data(), few.ld(), T(0), beside.data(),
            beside.ld());
  t.expect_near(beside, product<T>(expected, few));
});

const EveryPrecision triangular("triangular products", []<Scalar T>(Trial<T>& t) {
  const Index n = t.n;
  Matrix<T> a = t.lower(t.definite(n)), original = t.random(n, n), b = t.copy_of(original);
  for (char side : {'L', 'R'}) {
    f77::trmm(side, 'L', 'N', 'N', n, n, T(1), a.data(), a.ld(), b.data(), b.ld());
    t.expect_near(b, side == 'L' ? product<T>(a, original) : product<T>(original, a));
    // The solve restores b to the original, which the round for the other side starts from.
    f77::trsm(side, 'L', 'N', 'N', n, n, T(1), a.data(), a.ld(), b.data(), b.ld());
    t.expect_near(b, original);
  }
});

}  // namespace
}  // namespace vorn::test
