/*
 * Eliminates with partial pivoting, one column at a time, in dense real panels and in band
 * matrices. A dense column first takes all earlier columns of its panel, in groups, and then
 * chooses its pivot. A band column is pivoted alone, after which its step is applied to the rest
 * of its group, and whole groups are applied to the remaining columns of the panel through the
 * dense copy `l`. Pivots are stored one-based, and a zero pivot is recorded without stopping the
 * work.
 */
#include "lapack/factor/kernels.h"

#include "blas/level2/offers.h"
#include "frame/divide.h"
#include "lapack/factor/pivots.h"

namespace vorn::lapack {
namespace {

using blas::Width;

/// The columns that are eliminated in one pass over another.
constexpr int group_width = 4;

/// The first of the `rows` of a column with the largest `abs1`.
template <Scalar T>
Index pivot_row(const T* column, Range rows) {
  // `rows` must not be empty. The comparison is strict, so the first of equal sizes wins: for 2,
  // -5, 5 it is the row of -5.
  Index row = rows.first;
  RealOf<T> largest = abs1(column[row]);
  // A branch that is seldom taken keeps the iterations from waiting for each other.
  for (Index i = row + 1; i < rows.end; ++i)
    if (RealOf<T> size = abs1(column[i]); __builtin_expect_with_probability(size > largest, true, 0.001)) {
      largest = size;
      row = i;
    }
  return row;
}

template <class Isa, Scalar T>
VORN_INLINE void scale(T factor, Vector<T> x) {
  blas::for_each_row<Isa>(
      x, [=]<class V>(Index, T* at, V) VORN_INLINE_LAMBDA { store(times(factor, load<V>(at)), at); });
}

/// Takes x through the elimination steps of the K columns of the unit lower trapezium `l`.
template <class Isa, int K, Scalar T>
VORN_INLINE void eliminate(InMatrix<T> l, T* x) {
  // The first K elements of x are solved against the unit triangle, each needing those before it;
  // the rows below then lose all K columns in one pass. The diagonal of `l` and what lies above it
  // are not read.
  std::array<T, K> u;
  unrolled<K>([&](auto i) VORN_INLINE_LAMBDA {
    u[i] = x[i];
    unrolled<i()>([&](int k) VORN_INLINE_LAMBDA { u[i] -= l(i, k) * u[k]; });
    x[i] = u[i];
  });
  blas::apply_columns<Isa, blas::SubtractInOrder>(l({K, l.rows()}, all), u, Vector{x + K, l.rows() - K});
}

/// `band_panel` for one group of columns, of which `l` holds the rows from `top` on.
template <Scalar T, class Isa>
Index factor_group(Band<T> a, Range group, Index* ipiv, Matrix<T> l, Index top) {
  Index info = 0;
  for (Index j = group.first; j < group.end; ++j) {
    const Index zero_pivot = band_pivot<T, Isa>(a, j, ipiv);
    info = first_failure(info, zero_pivot);
    const Vector<T> multipliers = a.col(j)(a.below(j));
    band_update<T, Isa>(j, ipiv[j], multipliers, a(all, {j + 1, group.end}));

    T* column = l.col(j - group.first).data();
    // A column with a zero pivot copies nothing and is filled with zeros, so that it takes nothing
    // from the columns it is later applied to.
    T* copied = std::copy_n(multipliers.data(), zero_pivot ? 0 : multipliers.size(), column + (j + 1 - top));
    std::fill(copied, column + l.rows(), T(0));
    laswpf(l(all, {0, j - group.first}), ipiv, {j, j + 1}, SwapMode::by_columns, top);
  }
  return info;
}

}  // namespace

// Left-looking, so that a tall panel is read more than it is written.
template <Real T, class Isa>
Index getf2(Matrix<T> a, Range panel, Index* ipiv) {
  const Index m = a.rows();
  Index info = 0;
  for (Index j = panel.first; j < panel.end; ++j) {
    // Column j already has the interchanges of the earlier steps, since each step exchanges its
    // rows across the whole panel, so only the eliminations remain.
    blas::for_each_panel<group_width>(panel.first, j, [&]<int K>(Range done, Width<K>) VORN_INLINE_LAMBDA {
      eliminate<Isa, K>(a({done.first, m}, done), &a(done.first, j));
    });
    const Index row = pivot_row(a.col(j).data(), {j, m});
    const T pivot = a(row, j);
    ipiv[j] = row + 1;
    // A zero here means that row j itself was chosen, so there is no exchange to make up for.
    if (pivot == T(0)) {
      info = first_failure(info, j + 1);
      continue;
    }
    for (Index k = panel.first; k < panel.end; ++k) std::swap(a(j, k), a(row, k));
    // The reciprocal of a tiny pivot can overflow although the quotients do not: in single
    // precision 1 / 1e-39 is infinite, but 5e-40 / 1e-39 is 0.5.
    if (abs1(pivot) >= safe_minimum<T>) {
      scale<Isa>(divide(T(1), pivot), a.col(j)({j + 1, m}));
    } else {
      for (Index i = j + 1; i < m; ++i) a(i, j) = divide(a(i, j), pivot);
    }
  }
  return info;
}

template <Scalar T, class Isa>
Index band_pivot(Band<T> a, Index j, Index* ipiv) {
  const Index row = pivot_row(a.col(j).data(), {j, a.below(j).end});
  ipiv[j] = row + 1;
  if (a(row, j) == T(0)) return j + 1;
  // The other columns receive this exchange from `band_update`, which therefore has to be given
  // `ipiv[j]`.
  std::swap(a(j, j), a(row, j));
  scale<Isa>(divide(T(1), a(j, j)), a.col(j)(a.below(j)));
  return 0;
}

template <Scalar T, class Isa>
void band_update(Index j, Index pivot, Vector<const T> multipliers, Matrix<T> b) {
  constexpr Index least_for_vectors = 3;
  // The exchange comes first because the row that is multiplied below must be the pivot row.
  for (Index k = 0; k < b.cols(); ++k) std::swap(b(j, k), b(pivot - 1, k));
  const Matrix<T> below = b({j + 1, j + 1 + multipliers.size()}, all);
  if (below.rows() >= least_for_vectors)
    return blas::ger_kernel<T, Isa>(false, T(-1), multipliers, b.row(j), below);
  for (Index i = 0; i < below.rows(); ++i)
    for (Index k = 0; k < b.cols(); ++k) below(i, k) -= multipliers[i] * b(j, k);
}

template <Scalar T, class Isa>
Index band_panel(Band<T> a, Range panel, Index* ipiv, Matrix<T> l) {
  const Index top = panel.first;
  Index info = 0;
  for (auto [group, rest] : blocks(panel, group_width)) {
    const Range in_l{group.first - top, group.end - top};
    info = first_failure(info, factor_group<T, Isa>(a, group, ipiv, l(all, in_l), top));
    // `factor_group` has interchanged only the columns of its own group in `l`; the earlier groups
    // catch up here.
    laswpf(l(all, {0, in_l.first}), ipiv, group, SwapMode::by_columns, top);
    if (rest.empty()) break;
    // Since `l` carries the interchanges of the whole group, they can all be made before the
    // elimination.
    laswpf(a(all, rest), ipiv, group);
    // Only the last group can be narrower than `group_width`, and it has left the loop by now: ten
    // columns go as 4, 4 and 2. Each column is updated down to its own last row in the band.
    for (Index k = rest.first; k < rest.end; ++k)
      eliminate<Isa, group_width>(l({in_l.first, a.below(k).end - top}, in_l), &a(group.first, k));
  }
  return info;
}

VORN_INSTANTIATE_REAL(getf2, Target);
VORN_INSTANTIATE(band_pivot, Target);
VORN_INSTANTIATE(band_update, Target);
VORN_INSTANTIATE(band_panel, Target);

}  // namespace vorn::lapack
