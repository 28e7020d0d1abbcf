// One real elementary reflector H = I - tau·v·vᵀ: how it is generated and applied, with the operations of the
// reference routines over the library's products, but calling the products' kernels themselves where their
// entries would take the matrix whole in one call.
#pragma once

#include "frame/views.h"

namespace vorn::lapack::qr {

/// The reference's xLARFG on the n - 1 elements of x from `x` with increment `incx`: the reflector that takes
/// (alpha, x) to (beta, 0), with beta left in alpha and its vector in x. Returns tau.
template <Real R>
R generate_reflector(Index n, R& alpha, R* x, Index incx);

/// The same for a vector of positive increment.
template <Real R>
R generate_reflector(R& alpha, Vector<R> x) {
  return generate_reflector(x.size() + 1, alpha, x.data(), x.inc());
}

/// The reference's xLARF: C = H·C or C·H, over the elements of v up to the last that is not 0 and the columns
/// (from the right, rows) of C up to the last that is not 0 where v reaches. v starts at `v` with increment
/// `incv`, and has an element for each row (from the right, column) of C. `work` has an element for each
/// column (from the right, each row) of C.
template <Real R>
void apply_reflector(Side side, const R* v, Index incv, R tau, Matrix<R> c, R* work);

/// The same for a vector of positive increment.
template <Real R>
void apply_reflector(Side side, Vector<const R> v, R tau, Matrix<R> c, R* work) {
  apply_reflector(side, v.data(), v.inc(), tau, c, work);
}

}  // namespace vorn::lapack::qr
