// Reciprocal pivot growth: the least quotient, at most 1, of the largest element in a column of A by the
// largest in that column of its factor. Elements count as `abs1`; NaNs and zero columns of the factor are
// passed over.
#pragma once

#include "frame/scalar.h"

namespace vorn::xblas::entry {

template <Scalar T>
RealOf<T> la_gerpvgrw(Index n, Index ncols, const T* a, Index lda, const T* af, Index ldaf);

/// The diagonals of U that interchanges fill in do not count.
template <Scalar T>
RealOf<T> la_gbrpvgrw(Index n, Index kl, Index ku, Index ncols, const T* ab, Index ldab, const T* afb,
                      Index ldafb);

/// Here and below, WORK receives the column maxima of the factor, and then those of A.
template <Scalar T>
RealOf<T> la_porpvgrw(char uplo, Index ncols, const T* a, Index lda, const T* af, Index ldaf,
                      RealOf<T>* work);

/// `info` is the factorisation's: if it is not 0, only the columns factored up to that one count.
template <Scalar T>
RealOf<T> la_syrpvgrw(char uplo, Index n, Index info, const T* a, Index lda, const T* af, Index ldaf,
                      const Index* ipiv, RealOf<T>* work);

}  // namespace vorn::xblas::entry
