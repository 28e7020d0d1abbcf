// The two steps of a column of T in the orders of the library's level-2 kernels, for the small shapes of a
// block of reflectors: the kernels' panels and calls cost more there than their sums.
#include "lapack/qr/column_steps_kernel.h"

#include "lapack/panel_sums.h"

namespace vorn::lapack::qr {
namespace {

/// For `shuffle`: lane l of the first vector if l is at most `Step`, else lane l of the second.
template <int Step, int Lanes>
constexpr int started_lane(int lane) {
  return lane <= Step ? lane : Lanes + lane;
}

/// The rows first, ..., first + Groups·lanes - 1 of U·x, one row a lane, from -0 and in ascending order.
/// No row reads an element of x above its own, so the rows below are still as they came.
template <Real R, class Isa, int Groups>
VORN_INLINE void upper_rows(Matrix<const R> u, R* x, Index first) {
  using V = Vec<R, Isa>;
  constexpr int lanes = V::lanes, rows = Groups * lanes;
  const Index n = u.rows();
  const V zero = V::splat(-R(0));
  std::array<V, Groups> sums;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
    // A lane starts at its own column: in the corner of the group's triangle a lane that has not started
    // adds -0, which leaves its -0 as it is. The terms of the other lanes stand, whatever lies below the
    // diagonal.
    const Index top = first + g * lanes;
    V s = zero;
    unrolled<lanes - 1>([&](auto step) VORN_INLINE_LAMBDA {
      const Index c = top + step;
      const V product = V::load(&u(top, c)) * V::splat(x[c]);
      s += shuffle<started_lane<decltype(step)::value, lanes>>(product, zero);
    });
    for (Index c = top + lanes - 1; c < first + rows - 1; ++c) s += V::load(&u(top, c)) * V::splat(x[c]);
    sums[g] = s;
  });
  for (Index c = first + rows - 1; c < n; ++c) {
    const V w = V::splat(x[c]);
    const R* column = &u(first, c);
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { sums[g] += V::load(column + g * lanes) * w; });
  }
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { sums[g].store(x + first + g * lanes); });
}

/// Real double, the sums that the matrix-vector kernel forms in pairs of rows, for the columns of a panel
/// wider than one: even and odd rows from +0 apart, then together, then the odd row left over. Here each lane
/// takes a column, and y = alpha·sum + beta·y.
template <class V, int Groups>
VORN_INLINE void paired_rows(double alpha, Index m, const double* across, Index stride, const double* x,
                             double beta, double* y) {
  std::array<V, Groups> even, odd;
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA { even[g] = odd[g] = V::zero(); });
  Index r = 0;
  for (; r + 2 <= m; r += 2) {
    const V x_even = V::splat(x[r]), x_odd = V::splat(x[r + 1]);
    const double *row = across + r * stride, *next = row + stride;
    unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
      even[g] += V::load(row + g * V::lanes) * x_even;
      odd[g] += V::load(next + g * V::lanes) * x_odd;
    });
  }
  unrolled<Groups>([&](int g) VORN_INLINE_LAMBDA {
    V sum = even[g] + odd[g];
    if (r < m) sum += V::load(across + r * stride + g * V::lanes) * V::splat(x[r]);
    const V scaled = alpha * sum;
    double* to = y + g * V::lanes;
    (beta == 0 ? scaled : scaled + beta * V::load(to)).store(to);
  });
}

}  // namespace

template <Real R, class Isa>
void upper_times_in_order(Matrix<const R> u, R* x) {
  constexpr int lanes = Vec<R, Isa>::lanes, widest = 16 / lanes > 1 ? 16 / lanes : 1;
  const Index n = u.rows();
  Index first = 0;
  auto blocks = [&]<int Groups>(std::integral_constant<int, Groups>) VORN_INLINE_LAMBDA {
    for (; first + Groups * lanes <= n; first += Groups * lanes) upper_rows<R, Isa, Groups>(u, x, first);
  };
  blocks(std::integral_constant<int, widest>{});
  if constexpr (widest >= 4) blocks(std::integral_constant<int, 2>{});
  blocks(std::integral_constant<int, 1>{});
  for (; first < n; ++first) {
    R sum = -R(0);
    for (Index c = first; c < n; ++c) sum += u(first, c) * x[c];
    x[first] = sum;
  }
}

template <class Isa>
void adjoint_columns(double alpha, Matrix<const double> a, const double* across, Index stride,
                     const double* x, double beta, double* y) {
  using V = Vec<double, Isa>;
  constexpr int lanes = V::lanes;
  const Index m = a.rows(), k = a.cols();
  // The kernel's panels come in powers of two, so only an odd count leaves a panel of one column.
  const Index paired = k % 2 == 0 ? k : k - 1;
  auto columns =
      [&]<class W, int Groups>(Index c, W, std::integral_constant<int, Groups>)
          VORN_INLINE_LAMBDA { paired_rows<W, Groups>(alpha, m, across + c, stride, x, beta, y + c); };
  Index c = 0;
  for (; c + 4 * lanes <= paired; c += 4 * lanes) columns(c, V{}, std::integral_constant<int, 4>{});
  if (c + 2 * lanes <= paired) columns(c, V{}, std::integral_constant<int, 2>{}), c += 2 * lanes;
  if (c + lanes <= paired) columns(c, V{}, std::integral_constant<int, 1>{}), c += lanes;
  for_each_vector<typename V::Half>(c, paired, [&](Index first, auto w) VORN_INLINE_LAMBDA {
    columns(first, w, std::integral_constant<int, 1>{});
  });
  if (paired < k) {
    const double scaled = alpha * single_column_sum<Isa>(m, &a(0, paired), x);
    y[paired] = beta == 0 ? scaled : scaled + beta * y[paired];
  }
}

VORN_INSTANTIATE_REAL(upper_times_in_order, Target);
template void adjoint_columns<Target>(double, Matrix<const double>, const double*, Index, const double*,
                                      double, double*);

}  // namespace vorn::lapack::qr
