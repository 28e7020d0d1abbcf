// The column update of the unblocked lower Cholesky factor, with the rows in the lanes of vector registers.
#include "frame/interleave.h"
#include "lapack/factor/kernels.h"
#include "lapack/panel_sums.h"

namespace vorn::lapack {
namespace {

template <class V, int Groups>
using Lines = std::array<V, Groups>;

/// The rows of a vector: its lanes, or half of them for complex elements.
template <class V, Scalar T>
constexpr Index rows_in = V::lanes / reals_in<T>;

template <class V, int Groups, Scalar T>
VORN_INLINE Lines<V, Groups> load_rows(const T* y) {
  Lines<V, Groups> s;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] = load<V>(y + g * rows_in<V, T>); });
  return s;
}

/// Rows of y = (y + A·t)·r in `Groups` vectors, from `s`, their elements of y: vector g holds the rows from
/// i + g·rows, but the last one those from `last`. A complex product is the one that the matrix-vector kernel
/// forms. The columns go in panels, as `add_in_panels`; or, `InOrder`, one after another.
template <bool InOrder, class V, int Groups, Scalar T>
VORN_INLINE void subtract_rows(Matrix<const T> a, const T* t, RealOf<T> r, Index i, Index last,
                               Lines<V, Groups> s, T* y) {
  auto first = [&](int g) VORN_INLINE_LAMBDA { return g + 1 == Groups ? last : i + g * rows_in<V, T>; };
  auto product = [&](int g, Index k) VORN_INLINE_LAMBDA {
    if constexpr (is_complex<T>) {
      return times(t[k], load<V>(&a(first(g), k)));
    } else {
      return V::splat(t[k]) * V::load(&a(first(g), k));
    }
  };
  if constexpr (InOrder) {
    for (Index k = 0; k < a.cols(); ++k)
      unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] += product(g, k); });
  } else {
    add_in_panels(s, a.cols(), product);
  }
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { store(s[g] * V::splat(r), y + first(g)); });
}

template <bool InOrder, class V, int Groups, Scalar T>
VORN_INLINE void subtract_block(Matrix<const T> a, const T* t, RealOf<T> r, Index i, T* y) {
  const Index last = i + (Groups - 1) * rows_in<V, T>;
  subtract_rows<InOrder, V, Groups>(a, t, r, i, last, load_rows<V, Groups>(y + i), y);
}

/// The rows from i to the end, fewer than `most` vectors of them but at least one, in one pass over the
/// columns: its last vector ends with the last row, and starts from `tail`, the elements of y as they came,
/// so that the rows it shares with the vector before come out the same.
template <bool InOrder, class V, int Groups, int Most, Scalar T>
VORN_INLINE void subtract_end(Matrix<const T> a, const T* t, RealOf<T> r, Index i, V tail, T* y) {
  constexpr Index rows = rows_in<V, T>;
  if constexpr (Groups < Most) {
    if (a.rows() - i > Groups * rows) return subtract_end<InOrder, V, Groups + 1, Most>(a, t, r, i, tail, y);
    Lines<V, Groups> s;
    unrolled<Groups>([&](int g)
                         VORN_INLINE_LAMBDA { s[g] = g + 1 == Groups ? tail : load<V>(y + i + g * rows); });
    subtract_rows<InOrder, V, Groups>(a, t, r, i, a.rows() - rows, s, y);
  }
}

/// The rows from i to the end, fewer than a vector of V holds: halves of it, down to one row.
template <bool InOrder, class V, Scalar T>
VORN_INLINE void subtract_few(Matrix<const T> a, const T* t, RealOf<T> r, Index i, T* y) {
  using W = typename V::Half;
  if constexpr (rows_in < V, T >> 1) {
    if (a.rows() - i >= rows_in<W, T>) subtract_block<InOrder, W, 1>(a, t, r, i, y), i += rows_in<W, T>;
    subtract_few<InOrder, W>(a, t, r, i, y);
  }
}

/// All rows of y -= A·x, as many as eight vectors of them in a pass over the columns, so that the chains of
/// additions of different rows overlap.
template <bool InOrder, class V, Scalar T>
VORN_INLINE void subtract_all(Matrix<const T> a, const T* t, RealOf<T> r, T* y) {
  constexpr int most = 8;
  constexpr Index rows = rows_in<V, T>, block = most * rows;
  const Index m = a.rows();
  if (m < rows) return subtract_few<InOrder, V>(a, t, r, 0, y);
  const V tail = load<V>(y + m - rows);
  Index i = 0;
  for (; i + block <= m; i += block) subtract_block<InOrder, V, most>(a, t, r, i, y);
  if (i < m) subtract_end<InOrder, V, 1, most + 1>(a, t, r, i, tail, y);
}

/// Columns k, ..., k + Groups·columns - 1 of `subtract_sums`, those of a vector side by side in its lanes.
template <class V, int Groups, Scalar T>
VORN_INLINE void subtract_columns(Matrix<const T> a, const T* f, RealOf<T> r, Index k, T* y, Index incy) {
  constexpr Index columns = rows_in<V, T>;
  Lines<V, Groups> s;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] = V::zero(); });
  for (Index i = 0; i < a.rows(); ++i)
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      s[g] += times(f[i], load_pieces<V, 2>(as_reals(&a(i, k + g * columns)), 2 * a.ld()));
    });
  const std::array<T, Groups* columns> sums = unload<std::array<T, Groups * columns>>(s);
  const T minus_one = -T(1);
  for (Index c = 0; c < Groups * columns; ++c) {
    T& target = y[(k + c) * incy];
    target = r * (minus_one * sums[c] + T(1) * target);
  }
}

/// The columns from k to the end, fewer than a vector of V holds: halves of it, down to one column.
template <class V, Scalar T>
VORN_INLINE void subtract_few_columns(Matrix<const T> a, const T* f, RealOf<T> r, Index k, T* y, Index incy) {
  using W = typename V::Half;
  if constexpr (rows_in < V, T >> 1) {
    if (k + rows_in<W, T> <= a.cols()) subtract_columns<W, 1>(a, f, r, k, y, incy), k += rows_in<W, T>;
    subtract_few_columns<W>(a, f, r, k, y, incy);
  }
}

/// Columns k, ..., k + 4·Groups - 1 of `subtract_column_sums`: four rows of four columns at a time, turned so
/// that a register holds a row, whose products then join the sums in order.
template <int Groups, class Isa>
VORN_INLINE void subtract_squares(Matrix<const float> a, const float* x, float r, Index k, float* y,
                                  Index incy) {
  using V = Vec<float, Isa, 4>;
  Lines<V, Groups> s;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { s[g] = V::zero(); });
  const Index m = a.rows();
  Index i = 0;
  for (; i + 4 <= m; i += 4)
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      std::array<V, 4> columns;
      unrolled<4>([&](int q) VORN_INLINE_LAMBDA { columns[q] = V::load(&a(i, k + 4 * g + q)); });
      const std::array<V, 4> rows = transposed_squares(columns);
      unrolled<4>([&](int p) VORN_INLINE_LAMBDA { s[g] += rows[p] * V::splat(x[i + p]); });
    });
  for (; i < m; ++i)
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      s[g] += load_pieces<V, 1>(&a(i, k + 4 * g), a.ld()) * V::splat(x[i]);
    });
  const std::array<float, 4 * Groups> sums = unload<std::array<float, 4 * Groups>>(s);
  for (Index c = 0; c < 4 * Groups; ++c) {
    float& target = y[(k + c) * incy];
    target = (-sums[c] + target) * r;
  }
}

}  // namespace

template <class Isa>
void subtract_column_sums(Index m, Index n, const float* a, Index lda, const float* x, float* y, Index incy,
                          float r) {
  const Matrix<const float> above{a, m, n, lda};
  Index k = 0;
  for (; k + 16 <= n; k += 16) subtract_squares<4, Isa>(above, x, r, k, y, incy);
  if (k + 8 <= n) subtract_squares<2, Isa>(above, x, r, k, y, incy), k += 8;
  if (k + 4 <= n) subtract_squares<1, Isa>(above, x, r, k, y, incy), k += 4;
  for (; k < n; ++k) {
    float sum = 0;
    for (Index i = 0; i < m; ++i) sum += x[i] * above(i, k);
    y[k * incy] = (-sum + y[k * incy]) * r;
  }
}

template <Scalar T, class Isa>
void subtract_sums(Index m, Index n, const T* a, Index lda, const T* x, T* y, Index incy, RealOf<T> r) {
  using V = Vec<RealOf<T>, Isa>;
  constexpr Index columns = rows_in<V, T>, most = 8;
  const Matrix<const T> above{a, m, n, lda};
  std::array<T, potf2_direct_order> f;
  for (Index i = 0; i < m; ++i) f[i] = conj(x[i]);
  Index k = 0;
  for (; k + most * columns <= n; k += most * columns)
    subtract_columns<V, most>(above, f.data(), r, k, y, incy);
  // The rest in passes of four, two and one vectors, and then of narrower ones.
  unrolled<3>([&](auto halving) VORN_INLINE_LAMBDA {
    constexpr int groups = most >> (decltype(halving)::value + 1);
    if (k + groups * columns <= n)
      subtract_columns<V, groups>(above, f.data(), r, k, y, incy), k += groups * columns;
  });
  subtract_few_columns<V>(above, f.data(), r, k, y, incy);
}

template <Scalar T, class Isa>
void subtract_products(Index m, Index n, const T* a, Index lda, const T* x, Index incx, T* y, RealOf<T> r) {
  using V = Vec<RealOf<T>, Isa>;
  const Matrix<const T> beside{a, m, n, lda};
  std::array<T, potf2_direct_order> t;
  if constexpr (is_complex<T>) {
    // Negated as a whole, so that its imaginary part is a negative zero.
    const T minus_one = -T(1);
    for (Index k = 0; k < n; ++k) t[k] = minus_one * conj(x[k * incx]);
  } else {
    for (Index k = 0; k < n; ++k) t[k] = -x[k * incx];
  }
  if constexpr (std::same_as<T, double>) {
    subtract_all<false, V>(beside, t.data(), r, y);
  } else if constexpr (std::same_as<T, float>) {
    // Whole runs of four rows add their columns in order; the rows after them, in panels.
    const Index top = round_down(m, 4);
    subtract_all<true, V>(beside({0, top}, all), t.data(), r, y);
    for_each_vector<Vec<T, Isa, 2>>(top, m, [&]<class W>(Index first, W) VORN_INLINE_LAMBDA {
      subtract_block<false, W, 1>(beside, t.data(), r, first, y);
    });
  } else {
    subtract_all<true, V>(beside, t.data(), r, y);
  }
}

template void subtract_products<float, Target>(Index, Index, const float*, Index, const float*, Index, float*,
                                               float);
template void subtract_products<double, Target>(Index, Index, const double*, Index, const double*, Index,
                                                double*, double);
template void subtract_products<Complex32, Target>(Index, Index, const Complex32*, Index, const Complex32*,
                                                   Index, Complex32*, float);
template void subtract_products<Complex64, Target>(Index, Index, const Complex64*, Index, const Complex64*,
                                                   Index, Complex64*, double);
template void subtract_sums<Complex32, Target>(Index, Index, const Complex32*, Index, const Complex32*,
                                               Complex32*, Index, float);
template void subtract_sums<Complex64, Target>(Index, Index, const Complex64*, Index, const Complex64*,
                                               Complex64*, Index, double);

template void subtract_column_sums<Target>(Index, Index, const float*, Index, const float*, float*, Index,
                                           float);

}  // namespace vorn::lapack
