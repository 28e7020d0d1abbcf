// An elementary reflector applied from the left in one pass over C, with the bits of the library's
// matrix-vector and rank-one kernels.
#pragma once

#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::lapack::qr {

/// w = Cᵀ·v, then C = C - tau·v·wᵀ, as the transposed matrix-vector kernel sums w over C whole and the
/// rank-one kernel updates C, but each column of C updated as soon as its element of w is known. v has an
/// element for each row of C, and lies outside it; `work` receives w.
template <class Isa>
void reflect_columns(double tau, const double* v, Matrix<double> c, double* work);

/// w = C·v, then C = C - tau·w·vᵀ, as the matrix-vector kernel sums w from +0 over C whole and the rank-one
/// kernel updates C, but a few rows of C at a time. v has an element for each column of C, `incv` apart, and
/// lies outside it; `work` receives w.
template <class Isa>
void reflect_from_right(double tau, const double* v, Index incv, Matrix<double> c, double* work);

}  // namespace vorn::lapack::qr
