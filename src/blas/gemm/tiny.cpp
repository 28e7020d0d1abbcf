#include "blas/gemm/tiny.h"

#include <algorithm>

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

namespace {

constexpr Index least_class = std::ranges::min(processor_classes),
                most_class = std::ranges::max(processor_classes);

/// Whether each class has a small path, with fused kernels and without, by class from the least on. Every
/// small path takes every tiny product.
template <Real T>
constexpr auto small_paths = [] {
  constexpr Extent tiny{tiny_order, tiny_order, tiny_order};
  std::array<std::array<bool, most_class - least_class + 1>, 2> table{};
  for (bool fused : {false, true})
    for (Index c = least_class; c <= most_class; ++c) {
      Extent largest = largest_small<T>(fused, c);
      if (largest != Extent{} && !tiny.within(largest)) throw "a small path that leaves out a tiny product";
      table[fused][c - least_class] = largest != Extent{};
    }
  return table;
}();

template <Real T>
bool has_small_path(bool fused, Index processor_class) {
  Index at =
      processor_class >= least_class && processor_class <= most_class ? processor_class : default_class;
  return small_paths<T>[fused][at - least_class];
}

}  // namespace

template <Real T>
bool gemm_tiny(const Product<T>& p) {
  const Processor& table = processor();
  bool fused = table.fma != 0;
  const DriverTraits& traits = fused ? tuning<T>.fused : tuning<T>.unfused;
  // One that fills the least tile goes the small way, and so the thin one, only where its class has a small
  // path; elsewhere it is blocked.
  if (traits.least.within(extent_of(p)) && !has_small_path<T>(fused, table.processor_class)) return false;
  auto kernels = [&]<class Isa>(Isa) -> const TinyKernels<T>& { return tiny_kernels<T, Isa>(); };
  if constexpr (is_single<T>) {
    with_unfused_isa(kernels, table)[p.m()][p.k()](p);
  } else {
    with_best_isa(kernels, table)[p.m()][p.k()](p);
  }
  return true;
}
VORN_INSTANTIATE_REAL(gemm_tiny);

}  // namespace vorn::blas::real_gemm
