// xGEMV in complex single precision, built as the other files are: without the straight-line vectoriser
// the two parts of alpha and beta would be saved apart and read back whole.
#include "blas/level2/gemv_paths.h"

namespace vorn::blas {

VORN_INSTANTIATE_FOR(gemv, Complex32);
VORN_INSTANTIATE_FOR(entry::gemv, Complex32);

}  // namespace vorn::blas
