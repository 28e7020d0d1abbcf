// Checks that share no code with the library: plain products, norms and comparisons.
#pragma once

#include "support/arrays.h"

namespace vorn::test {

/// Where sums of products of T are formed.
template <Scalar T>
using Wider = std::conditional_t<is_complex<T>, Complex<long double>, long double>;

/// op(A)·op(B), summed in double precision, a column at a time.
template <Scalar T>
Dense<T> product(InOperand<T> a, InOperand<T> b) {
  using Sum = std::conditional_t<is_complex<T>, Complex64, double>;
  Dense<Sum> left(a.rows(), a.cols(), a);
  Dense<T> c(a.rows(), b.cols());
  for (Index j = 0; j < c.cols(); ++j) {
    std::vector<Sum> column(c.rows(), Sum(0));
    for (Index k = 0; k < a.cols(); ++k) {
      Sum factor(b(k, j));
      const Sum* from = left.col(k).data();
      for (Sum& sum : column) sum += *from++ * factor;
    }
    for (Index i = 0; i < c.rows(); ++i) c(i, j) = T(column[i]);
  }
  return c;
}

/// The Frobenius norm; NaN if an element is.
template <class T>
double norm(Matrix<T> a) {
  long double sum = 0;
  for (Index j = 0; j < a.cols(); ++j)
    for (Index i = 0; i < a.rows(); ++i) {
      long double re = real(a(i, j)), im = imag(a(i, j));
      sum += re * re + im * im;
    }
  return double(std::sqrt(sum));
}

/// ‖got - expected‖ / ‖expected‖ in units of roundoff; NaN if an element is.
template <class T, class U>
double relative_error(Matrix<T> got, Matrix<U> expected) {
  using W = Wider<T>;
  double error = norm(
      Dense<W>(got.rows(), got.cols(), [&](Index i, Index j) { return W(got(i, j)) - W(expected(i, j)); }));
  return error == 0 ? 0 : error / norm(expected) / unit_roundoff<T>;
}

/// Whether two matrices agree in every element, as `agree` judges it; if not, where they first differ.
template <class T, class U>
testing::AssertionResult elementwise(Matrix<T> got, Matrix<U> expected, auto agree) {
  if (got.rows() != expected.rows() || got.cols() != expected.cols())
    return testing::AssertionFailure() << "the shapes differ";
  for (Index j = 0; j < got.cols(); ++j)
    for (Index i = 0; i < got.rows(); ++i)
      if (!agree(got(i, j), expected(i, j)))
        return testing::AssertionFailure()
               << "(" << i << ", " << j << ") is " << got(i, j) << ", not " << expected(i, j);
  return testing::AssertionSuccess();
}

/// Whether `agree` holds for the real parts of two elements and for their imaginary parts.
template <Scalar T, Scalar U>
bool parts_agree(T x, U y, auto agree) {
  return agree(real(x), real(y)) && agree(imag(x), imag(y));
}

/// Equal values, with NaN exactly in the parts where `expected` has it. The sign of a zero does not count.
template <class T, class U>
testing::AssertionResult same_values(Matrix<T> got, Matrix<U> expected) {
  return elementwise(got, expected, [](auto x, auto y) {
    return parts_agree(x, y, [](auto p, auto q) { return p == q || (std::isnan(p) && std::isnan(q)); });
  });
}

/// Whether two arrays have the same length and the same bytes.
bool identical(const auto& a, const auto& b) {
  return std::ranges::equal(std::as_bytes(std::span(a)), std::as_bytes(std::span(b)));
}

/// Every bit the same, or NaN in both. Which NaN stands there, its sign and its payload, is left open, as
/// IEEE arithmetic leaves it.
template <std::floating_point R>
bool same_bits(R p, R q) {
  return identical(std::span(&p, 1), std::span(&q, 1)) || (std::isnan(p) && std::isnan(q));
}

/// The same as `same_values`, but the sign of a zero counts: `same_bits` for each part.
template <class T, class U>
testing::AssertionResult same_bits(Matrix<T> got, Matrix<U> expected) {
  return elementwise(got, expected, [](auto x, auto y) {
    return parts_agree(x, y, [](auto p, auto q) { return same_bits(p, q); });
  });
}

}  // namespace vorn::test
