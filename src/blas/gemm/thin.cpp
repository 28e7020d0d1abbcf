#include "blas/gemm/thin.h"

#include "blas/gemm/cuts.h"

namespace vorn::blas::real_gemm {
namespace {

/// The sums of one band of C. The more they are, the longer the stretches in which the broad operand is read.
constexpr Index band_bytes = 32 << 10;

/// Calls `body(sum, element of C)`, where the sums are laid out as C is, or as its transpose.
template <Real T>
void for_each_element(Matrix<T> sums, Matrix<T> c, bool turned, auto body) {
  for (Index j = 0; j < sums.cols(); ++j) {
    Vector<T> line = turned ? c.row(j) : c.col(j);
    for (Index i = 0; i < sums.rows(); ++i) body(sums(i, j), line[i]);
  }
}

template <Real T>
void multiply_band(ThinKernels<T> kernels, const Product<T>& p, bool broad_b, T* scratch) {
  // C is summed in place only over a short depth: it may share cache lines with other threads' blocks.
  constexpr Index most_steps_in_place = 16;
  Operand<T> broad = broad_b ? transpose_of(p.b) : p.a, narrow = broad_b ? p.a : transpose_of(p.b);
  Matrix<T> sums{scratch, broad.rows(), narrow.rows()};
  T alpha = p.alpha, beta = p.beta;

  if (p.a.is_transposed()) {
    bool in_lanes = kernels.in_lanes != nullptr && p.k() >= terms_in_a_block && !(is_single<T> && p.b.is_transposed());
    std::fill_n(scratch, p.m() * p.n(), T{0});
    (in_lanes ? kernels.in_lanes : kernels.in_order)({broad, narrow, sums});
    for_each_element(sums, p.c, broad_b,
                     [=](T sum, T& c) { c = beta == 0 ? alpha * sum : beta * c + alpha * sum; });
  } else if (!broad_b && p.k() <= most_steps_in_place) {
    scale(beta, p.c);
    kernels.in_order({broad, narrow, p.c, ScaledB::narrow, alpha});
  } else {
    for_each_element(sums, p.c, broad_b, [=](T& sum, const T& c) { sum = beta == 0 ? 0 : beta * c; });
    kernels.in_order({broad, narrow, sums, broad_b ? ScaledB::broad : ScaledB::narrow, alpha});
    for_each_element(sums, p.c, broad_b, [](T sum, T& c) { c = sum; });
  }
}

}  // namespace

template <Real T>
void gemm_thin(ThinKernels<T> kernels, const Product<T>& p) {
  constexpr Index band_elements = band_bytes / sizeof(T), whole_vectors = 16;
  alignas(64) T scratch[band_elements];
  bool broad_b = p.m() < p.n();
  for (Range narrow : chunks(min(p.m(), p.n()), most_narrow_lines))
    for (Range broad : chunks(max(p.m(), p.n()), round_down(band_elements / narrow.size(), whole_vectors)))
      multiply_band(kernels, broad_b ? p.block(narrow, broad) : p.block(broad, narrow), broad_b, scratch);
}
VORN_INSTANTIATE_REAL(gemm_thin);

}  // namespace vorn::blas::real_gemm
