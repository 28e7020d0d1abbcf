// The QR routines behind their argument checks. No matrix is empty, and `work` has at least LAPACK's least
// length. Each runs its parallel variant if the plan allows it and memory can be had, else the serial one in
// `work`, and leaves 1 or 0.5 in the second element of `work` to say which.
#pragma once

#include <span>

#include "frame/views.h"
#include "lapack/qr/plans.h"

namespace vorn::lapack::qr {

/// A = Q·R. R replaces the upper triangle, and the vectors of the reflectors of Q go below it.
template <Scalar T>
void factor(const GeqrfMethod<T>& method, Matrix<T> a, Vector<T> tau, std::span<T> work);

/// Replaces the reflectors that `factor` left in A by the first columns of their product.
template <Scalar T>
void generate(const OrgqrPlan& plan, Matrix<T> a, InVector<T> tau, std::span<T> work);

/// Replaces the reflectors above the diagonal of a square A, which may be empty, by their backward product.
template <Scalar T>
void generate_upper(const OrgtrPlan& plan, Matrix<T> a, InVector<T> tau, std::span<T> work);

/// C = op(Q)·C or C·op(Q), where Q is the product of the reflectors that `factor` left in V.
template <Scalar T>
void multiply(const OrmqrPlan& plan, Side side, Op op, InMatrix<T> v, InVector<T> tau, Matrix<T> c,
              std::span<T> work);

}  // namespace vorn::lapack::qr
