#include "blas/gemm/tiny.h"

#include <algorithm>

#include "blas/gemm/plan.h"
#include "frame/isa.h"

namespace vorn::blas::real_gemm {

// A tiny product is shorter than the small path's kernels, which send it the thin way.
static_assert(tiny_order < SmallShape::least_height);
static_assert(tiny_order * tiny_order * tiny_depth <= least_parthresh<float> &&
                  tiny_order * tiny_order * tiny_depth <= least_parthresh<double>,
              "no class divides a tiny product of few columns among threads");
static_assert(tiny_order < lines_read_together && tiny_order < terms_in_a_block &&
                  tiny_order <= most_narrow_lines && tiny_depth <= thin_path.short_depth,
              "a tiny product is summed in order of depth on the thin path");

template <Real T>
bool gemm_tiny(const Product<T>& p) {
  const Extent size = extent_of(p);
  bool across = p.m() > tiny_order;
  if ((across || p.n() > tiny_order) && size.multiply_adds() > least_parthresh<T>) return false;
  const Processor& table = processor();
  bool fused = table.fma != 0;
  const DriverTraits& traits = fused ? tuning<T>.fused : tuning<T>.unfused;
  // One that fills the least tile goes the small way, and so the thin one, only where it is within its
  // class's small path and shorter than the small path's kernels; elsewhere it is blocked.
  if (traits.least.within(size) && (across || !size.within(largest_small<T>(fused, table.processor_class))))
    return false;
  auto chosen = [&]<class Isa>(Isa) -> const TinyKernels<T>& { return tiny_kernels<T, Isa>(); };
  const TinyKernels<T>* kernels;
  if constexpr (is_single<T>) {
    kernels = &with_unfused_isa(chosen, table);
  } else {
    kernels = &with_best_isa(chosen, table);
  }
  if (across) {
    kernels->across[p.n()][p.k()](p);
  } else if (!p.b.is_transposed() || p.n() <= tiny_order) {
    kernels->down[p.m()][p.k()](p);
  } else {
    // A kernel copies a transposed B of at most `tiny_order` columns; one of a single step is a row of
    // adjacent values, which are its columns as they lie.
    Product<T> plain = p;
    plain.b = Operand<T>(Matrix<const T>{p.b.stored.data(), 1, p.n(), 1});
    kernels->down[p.m()][p.k()](plain);
  }
  return true;
}
VORN_INSTANTIATE_REAL(gemm_tiny);

}  // namespace vorn::blas::real_gemm
