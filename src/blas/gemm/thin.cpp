// The thin path cuts C into bands across its longer side. The longer a band, the longer the stretches in
// which the broad operand is read.
#include "blas/gemm/thin.h"

#include "blas/gemm/cuts.h"
#include "blas/gemm/tuning.h"
#include "frame/alignment.h"

namespace vorn::blas::real_gemm {
namespace {

template <Real T>
void for_each_band(const Product<T>& p, Index band_bytes, auto body) {
  Index narrowest = min(p.m(), p.n());
  if (narrowest <= most_narrow_lines && p.m() * p.n() * Index{sizeof(T)} <= band_bytes / 2) return body(p);
  for (Range narrow : chunks(min(p.m(), p.n()), most_narrow_lines)) {
    Index length = round_down(band_bytes / Index{sizeof(T)} / narrow.size(), thin_path.length_granule);
    for (Range broad : chunks(max(p.m(), p.n()), length))
      body(p.m() < p.n() ? p.block(narrow, broad) : p.block(broad, narrow));
  }
}

template <Real T>
bool sums_in_place(const Product<T>& p) {
  return !p.a.is_transposed() && p.m() >= p.n() &&
         (p.m() >= thin_path.long_column || p.k() <= thin_path.short_depth);
}

/// Whether a product with A transposed forms its sums in lanes.
template <Real T>
bool sums_in_lanes(ThinKernels<T> kernels, const Product<T>& p) {
  return kernels.in_lanes != nullptr && p.k() >= terms_in_a_block && !(is_single<T> && p.b.is_transposed());
}

template <Real T>
void multiply_in_place(ThinKernels<T> kernels, const Product<T>& p) {
  scale(p.beta, p.c);
  kernels.in_order({p.a, transpose_of(p.b), p.c, ScaledB::narrow, p.alpha});
}

template <Real T>
void multiply_in_scratch(ThinKernels<T> kernels, const Product<T>& p, bool broad_b, T* scratch) {
  Operand<T> broad = broad_b ? transpose_of(p.b) : p.a, narrow = broad_b ? p.a : transpose_of(p.b);
  Matrix<T> sums{scratch, broad.rows(), narrow.rows()};
  auto for_each_element = [&](auto body) {
    for (Index j = 0; j < sums.cols(); ++j) {
      Vector<T> line = broad_b ? p.c.row(j) : p.c.col(j);
      for (Index i = 0; i < sums.rows(); ++i) body(sums(i, j), line[i]);
    }
  };

  T alpha = p.alpha, beta = p.beta;
  if (p.a.is_transposed()) {
    std::fill_n(scratch, p.m() * p.n(), T{0});
    (sums_in_lanes(kernels, p) ? kernels.in_lanes : kernels.in_order)({broad, narrow, sums});
    for_each_element([=](T sum, T& c) { c = beta == 0 ? alpha * sum : beta * c + alpha * sum; });
  } else {
    for_each_element([=](T& sum, const T& c) { sum = beta == 0 ? 0 : beta * c; });
    kernels.in_order({broad, narrow, sums, broad_b ? ScaledB::broad : ScaledB::narrow, alpha});
    for_each_element([](T sum, T& c) { c = sum; });
  }
}

}  // namespace

template <Real T>
void gemm_thin(ThinKernels<T> kernels, const Product<T>& p) {
  constexpr Index scratch_bytes = thin_multiply_stack_bytes;
  if (sums_in_place(p))
    return for_each_band(p, thin_path.in_place_bytes,
                         [&](const Product<T>& band) { multiply_in_place(kernels, band); });

  alignas(cache_line_bytes) T scratch[scratch_bytes / sizeof(T)];
  for_each_band(p, scratch_bytes,
                [&](const Product<T>& band) { multiply_in_scratch(kernels, band, p.m() < p.n(), scratch); });
}
VORN_INSTANTIATE_REAL(gemm_thin);

}  // namespace vorn::blas::real_gemm
