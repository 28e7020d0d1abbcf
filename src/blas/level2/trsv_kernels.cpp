// The triangular solves, in panels of four columns. With A itself, a solved panel is subtracted from the
// unknowns still to come; with Aᵀ, a panel first subtracts its dot products with the unknowns already found.
#include "blas/level2/diagonal_block.h"

namespace vorn::blas {
namespace {

constexpr TermOrder forward_order = {"", "0", "01", "012"};
constexpr TermOrder upper_order = {"321", "32", "3", ""};
constexpr TermOrder transposed_lower_order = {"123", "23", "3", ""};
constexpr TermOrder unit_backward_order = {"312", "32", "3", ""};

/// A full panel of a backward substitution; with a unit diagonal it has an order of its own.
template <Scalar T>
VORN_INLINE void solve_panel_backward(Operand<T> block, Diag diag, const TermOrder& order, Vector<T> x) {
  if (diag == Diag::unit) return solve_block(block, Uplo::upper, Diag::unit, unit_backward_order, x);
  solve_block(block, Uplo::upper, Diag::non_unit, order, x);
}

/// x(rows) -= a(rows, cols)·x(cols), a column after the other.
template <class Isa, Scalar T>
void eliminate(Matrix<const T> a, Range rows, Range cols, Vector<T> x) {
  if (rows.empty() || cols.empty()) return;  // the set-up of the loops costs more than a short solve
  for_each_panel<panel_width>(cols.first, cols.end, [&]<int K>(Range panel, Width<K>) VORN_INLINE_LAMBDA {
    apply_columns<Isa, SubtractInOrder>(a(rows, panel), leading<K>(x(panel)), x(rows));
  });
}

template <class Isa, Scalar T>
void solve_upper(Diag diag, Matrix<const T> a, Vector<T> x) {
  Range odd{round_down(x.size(), panel_width), x.size()};
  solve_block<T>(a(odd, odd), Uplo::upper, diag, upper_order, x(odd));
  eliminate<Isa>(a, {0, odd.first}, odd, x);
  for (Index j = odd.first; j > 0; j -= panel_width) {
    Range panel{j - panel_width, j};
    solve_panel_backward<T>(a(panel, panel), diag, upper_order, x(panel));
    eliminate<Isa>(a, {0, panel.first}, panel, x);
  }
}

template <class Isa, Scalar T>
void solve_lower(Diag diag, Matrix<const T> a, Vector<T> x) {
  Index n = x.size();
  for (Range panel{0, n % panel_width}; panel.first < n; panel = {panel.end, panel.end + panel_width}) {
    solve_block<T>(a(panel, panel), Uplo::lower, diag, forward_order, x(panel));
    eliminate<Isa>(a, {panel.end, n}, panel, x);
  }
}

/// x(panel) -= a(rows, panel)ᵀ·x(rows) for four columns, a row after the other.
template <class Isa, Scalar T>
VORN_INLINE void subtract_dots(Matrix<const T> a, Range rows, Range panel, Vector<T> x) {
  using Sums = Across<T, Isa, panel_width>;
  auto subtract = [&](Sums sums, Index i)
                      VORN_INLINE_LAMBDA { return sums - Sums::products(a(all, panel), x, i); };
  auto left = fold_rows(Sums::of(x(panel)), rows, subtract).values();
  for (int k = 0; k < panel_width; ++k) x[panel.first + k] = left[k];
}

/// The same for the last one to three columns of an upper triangle and all the rows above them. In two
/// precisions, one or two such columns deal their rows to partial sums.
template <Scalar T>
void subtract_last_dots(Matrix<const T> a, Range odd, Vector<T> x) {
  constexpr bool is_double = std::same_as<T, double>, deals = is_double || std::same_as<T, Complex32>;
  constexpr int lone_ways = is_double ? 4 : 2;
  for (Index j = odd.first; j < odd.end; ++j) {
    auto subtract = [&](T t, Index i) { return t - a(i, j) * x[i]; };
    if (deals && odd.size() == 1) {
      x[j] = fold_dealt_rows<lone_ways, 2 * lone_ways * run_rows>(x[j], odd.first, subtract);
    } else if (deals && odd.size() == 2) {
      x[j] = fold_dealt_rows<2, 2 * run_rows>(x[j], odd.first, subtract);
    } else {
      x[j] = fold_rows(x[j], {0, odd.first}, subtract);
    }
  }
}

template <class Isa, Scalar T>
void solve_transposed_upper(Diag diag, Matrix<const T> a, Vector<T> x) {
  for (auto [panel, rest] : blocks(x.size(), panel_width)) {
    if (panel.size() == panel_width) {
      subtract_dots<Isa>(a, {0, panel.first}, panel, x);
    } else {
      subtract_last_dots(a, panel, x);
    }
    solve_block(transposed(a(panel, panel)), Uplo::lower, diag, forward_order, x(panel));
  }
}

template <class Isa, Scalar T>
void solve_transposed_lower(Diag diag, Matrix<const T> a, Vector<T> x) {
  Range odd{round_down(x.size(), panel_width), x.size()};
  solve_block(transposed(a(odd, odd)), Uplo::upper, diag, transposed_lower_order, x(odd));
  for (Index j = odd.first; j > 0; j -= panel_width) {
    Range panel{j - panel_width, j};
    subtract_dots<Isa>(a, {j, x.size()}, panel, x);
    solve_panel_backward(transposed(a(panel, panel)), diag, transposed_lower_order, x(panel));
  }
}

}  // namespace

template <Scalar T, class Isa>
[[gnu::flatten]] void trsv_kernel(Uplo uplo, bool transpose, Diag diag, const Matrix<const T>& a_view,
                                  const Vector<T>& x_view) {
  // Copies of the views, which no store through x can change, stay in registers through the loops.
  Matrix<const T> a = a_view;
  Vector<T> x = x_view;
  if (uplo == Uplo::upper)
    return transpose ? solve_transposed_upper<Isa>(diag, a, x) : solve_upper<Isa>(diag, a, x);
  return transpose ? solve_transposed_lower<Isa>(diag, a, x) : solve_lower<Isa>(diag, a, x);
}

VORN_INSTANTIATE(trsv_kernel, Target);

}  // namespace vorn::blas
