#include "blas/gemm/tiny.h"

#include "blas/gemm/plan.h"
#include "frame/isa.h"

namespace vorn::blas::real_gemm {

// A tiny product is shorter than the small path's kernels, which send it the thin way, and no class divides
// it among threads.
static_assert(tiny_order < SmallShape::least_height);
static_assert(tiny_order * tiny_order * tiny_order <= least_parthresh<float> &&
              tiny_order * tiny_order * tiny_order <= least_parthresh<double>);
static_assert(tiny_order < lines_read_together && tiny_order < terms_in_a_block &&
                  tiny_order <= most_narrow_lines && tiny_order <= thin_path.short_depth,
              "a tiny product is one band of the thin path, which sums it in order of depth");

template <Real T>
bool gemm_tiny(const Product<T>& p) {
  const Processor& table = processor();
  bool fused = table.fma != 0;
  Extent size = extent_of(p);
  const DriverTraits& traits = fused ? tuning<T>.fused : tuning<T>.unfused;
  // One that fills the least tile goes the small way, and so the thin one, only where its class has a small
  // path; elsewhere it is blocked.
  if (traits.least.within(size) && !size.within(largest_small<T>(fused, table.processor_class))) return false;
  if constexpr (is_single<T>) {
    with_unfused_isa([&]<class Isa>(Isa) { tiny_in_order<T, Isa>(p); }, table);
  } else {
    with_best_isa([&]<class Isa>(Isa) { tiny_in_order<T, Isa>(p); }, table);
  }
  return true;
}
VORN_INSTANTIATE_REAL(gemm_tiny);

}  // namespace vorn::blas::real_gemm
