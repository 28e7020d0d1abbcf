// A reflector's product and update column by column: each column is read for its sum while it is in the
// first-level cache for its update.
#include "lapack/qr/reflection_kernel.h"

#include "lapack/panel_sums.h"

namespace vorn::lapack::qr {
namespace {

/// Columns j, ..., j + Columns - 1 of a panel wider than one: the matrix-vector kernel sums even and odd rows
/// from +0 apart, then together, then the odd row left over. Then each column takes its update.
template <class Isa, int Columns>
VORN_INLINE void reflect_panel(double alpha, const double* v, Matrix<double> c, double* work) {
  using Pair = Vec<double, Isa, 2>;
  const Index m = c.rows();
  std::array<Pair, Columns> pairs;
  unrolled<Columns>([&](int k) VORN_INLINE_LAMBDA { pairs[k] = Pair::zero(); });
  Index i = 0;
  for (; i + 2 <= m; i += 2) {
    const Pair xs = Pair::load(v + i);
    unrolled<Columns>([&](int k) VORN_INLINE_LAMBDA { pairs[k] += Pair::load(&c(i, k)) * xs; });
  }
  std::array<double, Columns> t;
  unrolled<Columns>([&](int k) VORN_INLINE_LAMBDA {
    double sum = pairs[k][0] + pairs[k][1];
    if (i < m) sum += c(i, k) * v[i];
    work[k] = sum;
    t[k] = alpha * sum;
  });
  for_each_run<double, Isa>(0, m, [&]<class V>(Index r, V) VORN_INLINE_LAMBDA {
    const V xs = V::load(v + r);
    unrolled<Columns>([&](int k) VORN_INLINE_LAMBDA {
      double* to = &c(r, k);
      (V::load(to) + t[k] * xs).store(to);
    });
  });
}

/// The panel of one column that an odd count leaves.
template <class Isa>
VORN_INLINE void reflect_single(double alpha, const double* v, Matrix<double> c, double* work) {
  const Index m = c.rows();
  const double sum = single_column_sum<Isa>(m, c.data(), v);
  work[0] = sum;
  const double t = alpha * sum;
  for_each_run<double, Isa>(0, m, [&]<class V>(Index r, V) VORN_INLINE_LAMBDA {
    (V::load(&c(r, 0)) + t * V::load(v + r)).store(&c(r, 0));
  });
}

/// Rows i, ..., i + Groups·lanes - 1: w = C·v from +0 as the matrix-vector kernel sums it, then the rows'
/// update.
template <class V, int Groups>
VORN_INLINE void reflect_rows(double alpha, const double* v, Index incv, Matrix<double> c, Index i,
                              double* work) {
  const Index n = c.cols();
  std::array<V, Groups> w;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { w[g] = V::zero(); });
  add_in_panels(w, n, [&](int g, Index k) VORN_INLINE_LAMBDA {
    return V::splat(v[k * incv]) * V::load(&c(i + g * V::lanes, k));
  });
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { w[g].store(work + i + g * V::lanes); });
  for (Index j = 0; j < n; ++j) {
    const double t = alpha * v[j * incv];
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      double* to = &c(i + g * V::lanes, j);
      (V::load(to) + t * w[g]).store(to);
    });
  }
}

}  // namespace

template <class Isa>
void reflect_from_right(double tau, const double* v, Index incv, Matrix<double> c, double* work) {
  using V = Vec<double, Isa>;
  const double alpha = -tau;
  const Index m = c.rows();
  Index i = 0;
  for (; i + 4 * V::lanes <= m; i += 4 * V::lanes) reflect_rows<V, 4>(alpha, v, incv, c, i, work);
  if (i + 2 * V::lanes <= m) reflect_rows<V, 2>(alpha, v, incv, c, i, work), i += 2 * V::lanes;
  for_each_vector<V>(i, m, [&]<class W>(Index first, W) VORN_INLINE_LAMBDA {
    reflect_rows<W, 1>(alpha, v, incv, c, first, work);
  });
}

template <class Isa>
void reflect_columns(double tau, const double* v, Matrix<double> c, double* work) {
  const Index n = c.cols();
  const double alpha = -tau;
  // The kernel's panels come in powers of two, so only an odd count leaves a panel of one column.
  const Index paired = n % 2 == 0 ? n : n - 1;
  Index j = 0;
  for (; j + 4 <= paired; j += 4) reflect_panel<Isa, 4>(alpha, v, c(all, {j, j + 4}), work + j);
  if (j < paired) reflect_panel<Isa, 2>(alpha, v, c(all, {j, j + 2}), work + j);
  if (paired < n) reflect_single<Isa>(alpha, v, c(all, {paired, n}), work + paired);
}

template void reflect_columns<Target>(double, const double*, Matrix<double>, double*);
template void reflect_from_right<Target>(double, const double*, Index, Matrix<double>, double*);

}  // namespace vorn::lapack::qr
