// xGEMV in real precisions and complex double. Built without the straight-line vectoriser (see
// CMakeLists.txt).
#include "blas/level2/gemv_paths.h"

namespace vorn::blas {

VORN_INSTANTIATE_REAL(gemv);
VORN_INSTANTIATE_FOR(gemv, Complex64);
VORN_INSTANTIATE_REAL(entry::gemv);
VORN_INSTANTIATE_FOR(entry::gemv, Complex64);

}  // namespace vorn::blas
