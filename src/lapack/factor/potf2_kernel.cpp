// The column update of the unblocked real Cholesky factor, with the rows in the lanes of vector registers.
#include "frame/elements.h"
#include "lapack/factor/kernels.h"

namespace vorn::lapack {
namespace {

/// Rows i, ..., i + Groups·lanes - 1 of y -= A·x, with t = -x. Each takes the columns in panels of eight,
/// four, two and one; in a panel of four or eight the even columns of each four go before the sum so far, the
/// odd ones after it.
template <class V, int Groups>
VORN_INLINE void subtract_rows(Matrix<const double> a, const double* t, Index i, double* y) {
  const Index n = a.cols();
  std::array<V, Groups> s;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] = V::load(y + i + g * V::lanes); });
  auto product = [&](int g, Index k)
                     VORN_INLINE_LAMBDA { return V::splat(t[k]) * V::load(&a(i + g * V::lanes, k)); };
  auto four = [&](Index j) VORN_INLINE_LAMBDA {
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      s[g] = (((product(g, j) + product(g, j + 2)) + s[g]) + product(g, j + 1)) + product(g, j + 3);
    });
  };
  Index j = 0;
  for (; j + 4 <= n; j += 4) four(j);
  for (; j < n; ++j) unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] += product(g, j); });
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g].store(y + i + g * V::lanes); });
}

}  // namespace

template <class Isa>
void subtract_products(Matrix<const double> a, const double* x, Index incx, double* y) {
  using V = Vec<double, Isa>;
  std::array<double, potf2_direct_order> t;
  for (Index k = 0; k < a.cols(); ++k) t[k] = -x[k * incx];
  const Index m = a.rows();
  Index i = 0;
  for (; i + 4 * V::lanes <= m; i += 4 * V::lanes) subtract_rows<V, 4>(a, t.data(), i, y);
  if (i + 2 * V::lanes <= m) subtract_rows<V, 2>(a, t.data(), i, y), i += 2 * V::lanes;
  for_each_vector<V>(
      i, m, [&]<class W>(Index first, W) VORN_INLINE_LAMBDA { subtract_rows<W, 1>(a, t.data(), first, y); });
}

template void subtract_products<Target>(Matrix<const double>, const double*, Index, double*);

}  // namespace vorn::lapack
