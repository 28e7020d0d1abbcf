// The tiny kernels in single precision, which take only the instruction sets without fused steps.
#include "blas/gemm/tiny_kernel.h"

namespace vorn::blas::real_gemm {

template struct TinyKernelsOf<float, Target>;

}  // namespace vorn::blas::real_gemm
