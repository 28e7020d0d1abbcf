// The tiny kernels in double precision.
#include "blas/gemm/tiny_kernel.h"

namespace vorn::blas::real_gemm {

template struct TinyKernelsOf<double, Target>;

}  // namespace vorn::blas::real_gemm
