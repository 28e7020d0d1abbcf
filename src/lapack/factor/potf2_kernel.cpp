// The column update of the unblocked real Cholesky factor, with the rows in the lanes of vector registers.
#include "lapack/factor/kernels.h"
#include "lapack/panel_sums.h"

namespace vorn::lapack {
namespace {

template <class V, int Groups>
using Lines = std::array<V, Groups>;

template <class V, int Groups>
VORN_INLINE Lines<V, Groups> load_rows(const typename V::Element* y) {
  Lines<V, Groups> s;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] = V::load(y + g * V::lanes); });
  return s;
}

/// Rows of y = (y - A·x)·r, with t = -x, in `Groups` vectors, from `s`, their elements of y: vector g holds
/// the rows from i + g·lanes, but the last one those from `last`. The columns go in panels, as
/// `add_in_panels`; or, `InOrder`, one after another.
template <bool InOrder, class V, int Groups, Real T = typename V::Element>
VORN_INLINE void subtract_rows(Matrix<const T> a, const T* t, T r, Index i, Index last, Lines<V, Groups> s,
                               T* y) {
  auto first = [&](int g) VORN_INLINE_LAMBDA { return g + 1 == Groups ? last : i + g * V::lanes; };
  auto product = [&](int g, Index k) VORN_INLINE_LAMBDA { return V::splat(t[k]) * V::load(&a(first(g), k)); };
  if constexpr (InOrder) {
    for (Index k = 0; k < a.cols(); ++k)
      unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] += product(g, k); });
  } else {
    add_in_panels(s, a.cols(), product);
  }
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { (s[g] * V::splat(r)).store(y + first(g)); });
}

template <bool InOrder, class V, int Groups, Real T = typename V::Element>
VORN_INLINE void subtract_block(Matrix<const T> a, const T* t, T r, Index i, T* y) {
  const Index last = i + (Groups - 1) * V::lanes;
  subtract_rows<InOrder, V, Groups>(a, t, r, i, last, load_rows<V, Groups>(y + i), y);
}

/// The rows from i to the end, fewer than `most` vectors of them but at least one, in one pass over the
/// columns: its last vector ends with the last row, and starts from `tail`, the elements of y as they came,
/// so that the rows it shares with the vector before come out the same.
template <bool InOrder, class V, int Groups, int Most, Real T = typename V::Element>
VORN_INLINE void subtract_end(Matrix<const T> a, const T* t, T r, Index i, V tail, T* y) {
  if constexpr (Groups < Most) {
    if (a.rows() - i > Groups * V::lanes)
      return subtract_end<InOrder, V, Groups + 1, Most>(a, t, r, i, tail, y);
    Lines<V, Groups> s;
    unrolled<Groups>(
        [&](int g) VORN_INLINE_LAMBDA { s[g] = g + 1 == Groups ? tail : V::load(y + i + g * V::lanes); });
    subtract_rows<InOrder, V, Groups>(a, t, r, i, a.rows() - V::lanes, s, y);
  }
}

/// All rows of y -= A·x, as many as eight vectors of them in a pass over the columns, so that the chains of
/// additions of different rows overlap.
template <bool InOrder, class V, Real T = typename V::Element>
VORN_INLINE void subtract_all(Matrix<const T> a, const T* t, T r, T* y) {
  constexpr int most = 8;
  constexpr Index rows = most * V::lanes;
  const Index m = a.rows();
  if (m < V::lanes) {
    for_each_vector<typename V::Half>(0, m, [&]<class W>(Index first, W) VORN_INLINE_LAMBDA {
      subtract_block<InOrder, W, 1>(a, t, r, first, y);
    });
    return;
  }
  const V tail = V::load(y + m - V::lanes);
  Index i = 0;
  for (; i + rows <= m; i += rows) subtract_block<InOrder, V, most>(a, t, r, i, y);
  if (i < m) subtract_end<InOrder, V, 1, most + 1>(a, t, r, i, tail, y);
}

}  // namespace

template <Real T, class Isa>
void subtract_products(Index m, Index n, const T* a, Index lda, const T* x, Index incx, T* y, T r) {
  using V = Vec<T, Isa>;
  const Matrix<const T> beside{a, m, n, lda};
  std::array<T, potf2_direct_order> t;
  for (Index k = 0; k < n; ++k) t[k] = -x[k * incx];
  if constexpr (std::same_as<T, float>) {
    // Whole runs of four rows add their columns in order; the rows after them, in panels.
    const Index top = round_down(m, 4);
    subtract_all<true, V>(beside({0, top}, all), t.data(), r, y);
    for_each_vector<Vec<T, Isa, 2>>(top, m, [&]<class W>(Index first, W) VORN_INLINE_LAMBDA {
      subtract_block<false, W, 1>(beside, t.data(), r, first, y);
    });
  } else {
    subtract_all<false, V>(beside, t.data(), r, y);
  }
}

#define VORN_SUBTRACT_PRODUCTS(T) \
  template void subtract_products<T, Target>(Index, Index, const T*, Index, const T*, Index, T*, T);
VORN_SUBTRACT_PRODUCTS(float)
VORN_SUBTRACT_PRODUCTS(double)

}  // namespace vorn::lapack
