// LIBXSMM 1.17, the yardstick of the smallest products: Debian's static archives, which `make bench` unpacks
// into the build folder without installing them and links into a shared object there. The bench program alone
// opens it, by dlopen, held to AVX2 (the instruction set of the library's kernels and of the OpenBLAS build),
// and calls it as a black box; neither the library nor its tests link it.
#pragma once

namespace vorn::bench {

/// Its BLAS-like product: everything by address, integers of 32 bits (the package is not built with ILP64),
/// no lengths of the options.
using XsmmGemm = void(const char*, const char*, const int*, const int*, const int*, const double*,
                      const double*, const int*, const double*, const int*, const double*, double*,
                      const int*);

/// `libxsmm_dgemm`, or null where the shared object was not made.
XsmmGemm* xsmm_dgemm();

/// A kernel that it generates for one product, called with A, B and C alone.
using XsmmKernel = void(const double* a, const double* b, double* c, ...);

/// Its kernel for C = A·B + beta·C of order n, every leading dimension n, alpha 1, without prefetches; null
/// where it has none or the shared object was not made.
XsmmKernel* xsmm_kernel(int n, double beta);

}  // namespace vorn::bench
