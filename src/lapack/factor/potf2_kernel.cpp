// The column update of the unblocked real Cholesky factor, with the rows in the lanes of vector registers.
#include "lapack/factor/kernels.h"
#include "lapack/panel_sums.h"

namespace vorn::lapack {
namespace {

template <class V, int Groups>
using Lines = std::array<V, Groups>;

template <class V, int Groups>
VORN_INLINE Lines<V, Groups> load_rows(const double* y) {
  Lines<V, Groups> s;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] = V::load(y + g * V::lanes); });
  return s;
}

/// Rows i, ..., i + Groups·lanes - 1 of y = (y - A·x)·r, with t = -x, from `s`, their elements of y.
template <class V, int Groups>
VORN_INLINE void subtract_rows(Matrix<const double> a, const double* t, double r, Index i, Lines<V, Groups> s,
                               double* y) {
  add_in_panels(s, a.cols(), [&](int g, Index k) VORN_INLINE_LAMBDA {
    return V::splat(t[k]) * V::load(&a(i + g * V::lanes, k));
  });
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { (s[g] * r).store(y + i + g * V::lanes); });
}

/// All rows of y -= A·x in blocks of `Groups` vectors. The rows after the last whole block go in one block
/// that ends with the last row: it starts from the elements of y as they came, so the rows that it shares
/// with the block before come out the same.
template <class V, int Groups>
VORN_INLINE void subtract_blocks(Matrix<const double> a, const double* t, double r, double* y) {
  constexpr Index rows = Groups * V::lanes;
  const Index m = a.rows(), last = m - rows;
  const Lines<V, Groups> tail = load_rows<V, Groups>(y + last);
  Index i = 0;
  for (; i + rows <= m; i += rows) subtract_rows<V, Groups>(a, t, r, i, load_rows<V, Groups>(y + i), y);
  if (i < m) subtract_rows<V, Groups>(a, t, r, last, tail, y);
}

}  // namespace

template <class Isa>
void subtract_products(Matrix<const double> a, const double* x, Index incx, double* y, double r) {
  using V = Vec<double, Isa>;
  std::array<double, potf2_direct_order> t;
  for (Index k = 0; k < a.cols(); ++k) t[k] = -x[k * incx];
  const Index m = a.rows();
  if (m >= 4 * V::lanes) return subtract_blocks<V, 4>(a, t.data(), r, y);
  if (m >= 2 * V::lanes) return subtract_blocks<V, 2>(a, t.data(), r, y);
  if (m >= V::lanes) return subtract_blocks<V, 1>(a, t.data(), r, y);
  for_each_vector<typename V::Half>(0, m, [&]<class W>(Index first, W) VORN_INLINE_LAMBDA {
    subtract_rows<W, 1>(a, t.data(), r, first, load_rows<W, 1>(y + first), y);
  });
}

template void subtract_products<Target>(Matrix<const double>, const double*, Index, double*, double);

}  // namespace vorn::lapack
