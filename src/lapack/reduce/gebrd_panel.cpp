// A panel of the bidiagonal reduction, on a team.
//
// Each thread keeps the same columns of A, with their rows of Y, through the whole panel, so that they stay
// in its cache; likewise the same rows of X and of the panel's own columns. Only the reflectors are made by
// one thread alone.
#include <array>

#include "blas/blas.h"
#include "frame/alignment.h"
#include "frame/threads.h"
#include "lapack/reduce/gebrd.h"
#include "lapack/reduce/steps.h"

namespace vorn::lapack::reduce {
namespace {

using blas::gemv, blas::scal;

/// One core sweeps a smaller block in less time than a team spends at its barriers.
constexpr Index least_shared_bytes = 384 << 10;

/// One element for each step of a panel.
template <Scalar T>
class Coefficients {
 public:
  Vector<T> operator()(Range steps) { return Vector(values_.data(), widest_panel)(steps); }

  Vector<T> conjugate_of(Vector<T> x) {
    for (Index k = 0; k < x.size(); ++k) values_[k] = conj(x[k]);
    return (*this)({0, x.size()});
  }

 private:
  std::array<T, widest_panel> values_;
};

/// The part of `share` from `first` on.
Range from(Index first, Range share) { return {max(first, share.first), max(first, share.end)}; }

/// One thread's part in a panel. The column reflector of a step is u, and its row reflector v.
template <Scalar T>
class PanelThread {
 public:
  /// `v` and `projections` are the team's.
  PanelThread(Team team, const Panel<T>& panel, Matrix<T> partials, Vector<T> v, Coefficients<T>& projections)
      : team_(team),
        a_(panel.a),
        x_(panel.x),
        y_(panel.y),
        partials_(partials(all, {0, team.size()})),
        v_(v),
        projections_(projections),
        own_rows_(team.share({0, a_.rows()}, cache_line<T>)),
        own_cols_(team.share(a_.cols())) {}

  /// Annihilates column i below row `head`, and forms column i of Y.
  void reduce_column(Index i, Index head, RealOf<T>& beta, T& tau) {
    update_column(i, head);
    team_.barrier();
    if (team_.leads()) beta = make_reflector(a_(head, i), a_.col(i)({head + 1, a_.rows()}), tau);
    team_.barrier();
    multiply_by_u(i, head);
    team_.barrier();
    finish_y(i, head, tau);
  }

  /// Annihilates row i right of column `head`, and forms column i of X.
  void reduce_row(Index i, Index head, RealOf<T>& beta, T& tau) {
    update_row(i, head);
    team_.barrier();
    if (team_.leads()) beta = make_reflector(v_[head], v_({head + 1, a_.cols()}), tau);
    team_.barrier();
    multiply_by_v(i, head);
    team_.barrier();
    finish_x(i, head, tau);
  }

 private:
  /// Applies the reflectors so far to column i.
  void update_column(Index i, Index head) {
    const Range rows = from(head, own_rows_), left{0, i}, right{0, head};
    const Vector<T> u = a_.col(i)(rows);
    gemv(T{-1}, a_(rows, left), scratch_.conjugate_of(y_.row(i)(left)), T{1}, u);
    gemv(T{-1}, x_(rows, right), a_.col(i)(right), T{1}, u);
  }

  /// Aᴴ·u goes to column i of Y, and Xᴴ·u to the projections.
  void multiply_by_u(Index i, Index head) {
    const Range rows{head, a_.rows()}, steps = team_.share(head);
    const Vector<T> u = a_.col(i)(rows);
    gemv(T{1}, adjoint(a_(rows, own_cols_)), u, T{0}, y_.col(i)(own_cols_));
    gemv(T{1}, adjoint(x_(rows, steps)), u, T{0}, projections_(steps));
  }

  /// y = tau·(A - V·Yᴴ - X·U)ᴴ·u. The first elements of Aᴴ·u are Vᴴ·u.
  void finish_y(Index i, Index head, T tau) {
    const Range cols = from(i + 1, own_cols_), left{0, i}, right{0, head};
    const Vector<T> y = y_.col(i)(cols);
    gemv(T{-1}, y_(cols, left), y_.col(i)(left), T{1}, y);
    gemv(T{-1}, adjoint(a_(right, cols)), projections_(right), T{1}, y);
    scal(tau, y);
  }

  /// Sets v to the conjugate of row i, with the reflectors so far applied.
  void update_row(Index i, Index head) {
    const Range cols = from(head, own_cols_), left{0, head}, right{0, i};
    for (Index j = cols.first; j < cols.end; ++j) v_[j] = conj(a_(i, j));
    gemv(T{-1}, y_(cols, left), scratch_.conjugate_of(a_.row(i)(left)), T{1}, v_(cols));
    gemv(T{-1}, adjoint(a_(right, cols)), scratch_.conjugate_of(x_.row(i)(right)), T{1}, v_(cols));
  }

  /// Stores v in row i. A·v goes to the partial vectors, and Yᴴ·v to the projections.
  void multiply_by_v(Index i, Index head) {
    const Range cols = from(head, own_cols_), reach{head, a_.cols()}, steps = team_.share(head);
    for (Index j = cols.first; j < cols.end; ++j) a_(i, j) = conj(v_[j]);
    const Vector<T> partial = partials_.col(team_.rank());
    std::fill_n(partial.data(), partial.size(), T{0});
    gemv(T{1}, a_(all, cols), v_(cols), T{1}, partial);
    gemv(T{1}, adjoint(y_(reach, steps)), v_(reach), T{0}, projections_(steps));
  }

  /// x = tau·(A - V·Yᴴ - X·U)·v. The first elements of A·v are U·v, which every thread sums for itself.
  void finish_x(Index i, Index head, T tau) {
    const Range rows = from(i + 1, own_rows_), left{0, head}, right{0, i};
    const Vector<T> x = x_.col(i)(rows);
    sum_columns(T{1}, partials_(rows, all), x);
    sum_columns(T{1}, partials_(right, all), scratch_(right));
    gemv(T{-1}, x_(rows, right), scratch_(right), T{1}, x);
    gemv(T{-1}, a_(rows, left), projections_(left), T{1}, x);
    scal(tau, x);
  }

  const Team team_;
  const Matrix<T> a_, x_, y_, partials_;
  const Vector<T> v_;
  Coefficients<T>& projections_;
  Coefficients<T> scratch_;
  const Range own_rows_, own_cols_;
};

}  // namespace

template <Scalar T>
void gebrd8x(const Panel<T>& panel, Matrix<T> partials, T* row) {
  const Index m = panel.a.rows(), n = panel.a.cols();
  const Bidiagonal<T> b = panel.b;
  Coefficients<T> projections;
  parallel(m * n * Index{sizeof(T)} < least_shared_bytes ? 1 : partials.cols(), [&](Team team) {
    PanelThread<T> thread(team, panel, partials, {row, n}, projections);
    for (Index i = 0; i < panel.nb(); ++i) {
      if (m >= n) {
        thread.reduce_column(i, i, b.d[i], b.tauq[i]);
        thread.reduce_row(i, i + 1, b.e[i], b.taup[i]);
      } else {
        thread.reduce_row(i, i, b.d[i], b.taup[i]);
        thread.reduce_column(i, i + 1, b.e[i], b.tauq[i]);
      }
    }
  });
}

VORN_INSTANTIATE(gebrd8x);

}  // namespace vorn::lapack::reduce
