// Transposes of complex matrices. Elements move whole: nothing is conjugated.
#pragma once

#include "frame/scalar.h"

namespace vorn::fft::entry {

/// B = Aᵀ, for A of m by n.
template <Scalar T>
void trbas(Index m, Index n, const T* a, Index lda, T* b, Index ldb);

/// The same in blocks of mb by nb, each staged in `work` so that B is written in runs. `n2` is not read.
template <Scalar T>
void trblks(Index m, Index n, Index n2, const T* a, Index lda, T* b, Index ldb, Index mb, Index nb, T* work);

}  // namespace vorn::fft::entry
