#include "blas/gemm/tiny.h"

#include "blas/gemm/plan.h"

namespace vorn::blas::real_gemm {

// A tiny product is shorter than the small path's kernels, which send it the thin way.
static_assert(tiny_order < SmallShape::least_height);
static_assert(tiny_order * tiny_order * tiny_depth <= least_parthresh<float> &&
                  tiny_order * tiny_order * tiny_depth <= least_parthresh<double>,
              "no class divides a tiny product of few columns among threads");
static_assert(tiny_order < lines_read_together && tiny_order < terms_in_a_block &&
                  tiny_order <= most_narrow_lines && tiny_depth <= thin_path.short_depth,
              "a tiny product is summed in order of depth on the thin path");

}  // namespace vorn::blas::real_gemm
