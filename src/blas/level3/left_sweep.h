// The double-complex product from the left by a symmetric or Hermitian A beside a few columns, made in one
// sweep of A's stored triangle, with no square written out.
#pragma once

#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// The most columns of C, and the highest order of A, that the sweep takes.
inline constexpr Index most_swept_columns = 3, most_swept_order = 128;

/// C = alpha·A·B + beta·C from the left, for an A of order 4 to `most_swept_order` stored in its triangle
/// `uplo`, beside at most `most_swept_columns` columns. Each element of C is formed by the operations, in
/// the order, of the product by A written out on the multiply's small path:
/// - symmetric: S(i, j) is the sum from zero of (alpha·a)(k, i)·b(k, j) in order of k, but for the last row
///   of an odd order, which sums its even and its odd steps apart up to the last, adds the two, and then the
///   last step; C = 1·S where beta is zero, else beta·C + 1·S;
/// - Hermitian: C holds beta·C already, and takes c(i, j) += (alpha·b(k, j))·a(i, k) in order of k, with a's
///   mirror conjugated and its diagonal's imaginary part +0. No b(k, j) may be zero: that product skips the
///   step.
/// Each complex product is two rounded products and their sum for each part.
struct LeftSweep {
  Matrix<const Complex64> a;
  Uplo uplo;
  bool hermitian;
  Complex64 alpha;
  Matrix<const Complex64> b;
  Complex64 beta;
  Matrix<Complex64> c;
};

template <class Isa>
void sweep_left(const LeftSweep& s);

}  // namespace vorn::blas::level3
