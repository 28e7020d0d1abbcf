// The steps of a column of T with the bits of the library's level-2 kernels, in sums of their own.
#pragma once

#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::lapack::qr {

/// x = U·x for the upper triangle of a square U, with the bits of the triangular-product kernel: each element
/// is the sum of its terms from -0 in ascending order, the first U(r, r)·x[r], each a rounded product.
template <Real R, class Isa>
void upper_times_in_order(Matrix<const R> u, R* x);

/// y = alpha·Aᵀ·x + beta·y for A of at least one row, with the bits of the transposed matrix-vector kernel
/// over A whole. `across` holds A by rows: across[r·stride + c] is A(r, c). If beta is 0, y is not read.
template <class Isa>
void adjoint_columns(double alpha, Matrix<const double> a, const double* across, Index stride,
                     const double* x, double beta, double* y);

}  // namespace vorn::lapack::qr
