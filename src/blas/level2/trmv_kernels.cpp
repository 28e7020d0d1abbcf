// The triangular products, in panels of four columns. Each sweep runs in the direction in which no element of
// x is overwritten while its old value is still needed.
#include "blas/level2/diagonal_block.h"

namespace vorn::blas {
namespace {

constexpr TermOrder upper_order = {"0123", "123", "23", "3"};
constexpr TermOrder lower_order = {"0", "10", "201", "2301"};
constexpr TermOrder transposed_upper_order = {"0", "01", "012", "0123"};
constexpr TermOrder transposed_unit_lower_order = {"1203", "123", "23", "3"};

template <class Isa, Scalar T>
void multiply_upper(Diag diag, Matrix<const T> a, Vector<T> x) {
  Range odd{0, x.size() % panel_width};
  multiply_block<T>(a(odd, odd), diag, upper_order, x(odd));
  for (Index j = odd.end; j < x.size(); j += panel_width) {
    Range panel{j, j + panel_width}, above{0, j};
    apply_columns<Isa, AddInOrder>(a(above, panel), leading<panel_width>(x(panel)), x(above));
    multiply_block<T>(a(panel, panel), diag, upper_order, x(panel));
  }
}

template <class Isa, Scalar T>
void multiply_lower(Diag diag, Matrix<const T> a, Vector<T> x) {
  Index n = x.size(), j = n;
  auto apply = [&]<int K>(Width<K>) VORN_INLINE_LAMBDA {
    Range panel{j - K, j}, below{j, n};
    apply_columns<Isa, AddInOrder>(a(below, panel), leading<K>(x(panel)), x(below));
    multiply_block<T>(a(panel, panel), diag, lower_order, x(panel));
  };
  for (; j >= panel_width; j -= panel_width) apply(Width<panel_width>{});
  for (; j > 0; --j) apply(Width<1>{});
}

/// The lanes of the first element from one vector, and the rest from a second.
template <Scalar T, Simd V>
constexpr int first_element_lane(int lane) {
  return lane < reals_in<T> ? lane : V::lanes + lane;
}

/// Adds the dot products of four columns with x to `start`, in chunks of eight rows, then of four, then row
/// by row. A chunk is summed by itself, and the running sum joins it just before its last product; in the
/// first column of a lower triangle, just after.
template <class Isa, Uplo Triangle, Scalar T>
VORN_INLINE std::array<T, panel_width> add_in_chunks(std::array<T, panel_width> start, Matrix<const T> a,
                                                     Vector<const T> x) {
  using Sums = Across<T, Isa, panel_width>;
  Sums sums = Sums::of({start.data(), panel_width});
  auto add = [&](Sums sum, Index i) VORN_INLINE_LAMBDA { return sum + Sums::products(a, x, i); };
  auto add_chunk = [&]<int Rows>(Index first, Width<Rows>) VORN_INLINE_LAMBDA {
    Sums chunk = Sums::products(a, x, first), last = Sums::products(a, x, first + Rows - 1);
    unrolled<Rows - 2>([&](int k) VORN_INLINE_LAMBDA { chunk = add(chunk, first + 1 + k); });
    Sums joined = (chunk + sums) + last;
    if constexpr (Triangle == Uplo::lower)
      joined.parts[0] =
          shuffle<first_element_lane<T, typename Sums::V>>((sums + (chunk + last)).parts[0], joined.parts[0]);
    sums = joined;
    return first + Rows;
  };
  Index i = 0;
  while (i + 8 <= x.size()) i = add_chunk(i, Width<8>{});
  if (i + 4 <= x.size()) i = add_chunk(i, Width<4>{});
  return fold_rows(sums, {i, x.size()}, add).values();
}

template <class Isa, Scalar T>
void multiply_transposed_upper(Diag diag, Matrix<const T> a, Vector<T> x) {
  Index j = x.size();
  for (; j >= panel_width; j -= panel_width) {
    Range panel{j - panel_width, j}, above{0, panel.first};
    auto sums = add_in_chunks<Isa, Uplo::upper, T>({}, a(above, panel), x(above));
    multiply_block(transposed(a(panel, panel)), diag, transposed_upper_order, x(panel), sums);
  }
  Range odd{0, j};
  multiply_block(transposed(a(odd, odd)), diag, transposed_upper_order, x(odd), {});
}

template <class Isa, Scalar T>
void multiply_transposed_lower(Diag diag, Matrix<const T> a, Vector<T> x) {
  Index n = x.size(), j = 0;
  for (; j + panel_width <= n; j += panel_width) {
    Range panel{j, j + panel_width}, below{panel.end, n};
    if (diag == Diag::unit) {
      multiply_block(transposed(a(panel, panel)), Diag::unit, transposed_unit_lower_order, x(panel));
    } else {
      multiply_block(transposed(a(panel, panel)), Diag::non_unit, upper_order, x(panel));
    }
    auto sums = add_in_chunks<Isa, Uplo::lower, T>(leading<panel_width>(x(panel)), a(below, panel), x(below));
    for (int k = 0; k < panel_width; ++k) x[j + k] = sums[k];
  }
  Range odd{j, n};
  multiply_block(transposed(a(odd, odd)), diag, upper_order, x(odd));
}

}  // namespace

template <Scalar T, class Isa>
void trmv_kernel(Uplo uplo, bool transpose, Diag diag, const Matrix<const T>& a, const Vector<T>& x) {
  if (uplo == Uplo::upper)
    return transpose ? multiply_transposed_upper<Isa>(diag, a, x) : multiply_upper<Isa>(diag, a, x);
  return transpose ? multiply_transposed_lower<Isa>(diag, a, x) : multiply_lower<Isa>(diag, a, x);
}

VORN_INSTANTIATE(trmv_kernel, Target);

}  // namespace vorn::blas
