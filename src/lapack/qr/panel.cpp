#include "lapack/qr/panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blas/blas.h"
#include "blas/level2/kernels.h"
#include "f77/blas1.h"
#include "f77/orthogonal.h"
#include "lapack/qr/reflectors.h"

namespace vorn::lapack::qr {
namespace {

using blas::gemm;

/// C = Hᴴ·C, for an explicit V.
template <Scalar T>
void geqrf8g_applyqt(const BlockReflector<T>& h, Matrix<T> c, T* work) {
  Matrix<T> w(work, h.v.cols(), c.cols());
  gemm(T{1}, adjoint(h.v), c, T{0}, w);
  triangular_times(Side::left, Uplo::upper, Diag::non_unit, T{1}, adjoint(h.t), w);
  gemm(T{-1}, h.v, w, T{1}, c);
}

/// The T of an explicit V, a column at a time.
template <Scalar T>
void geqrf8g_tcolumns(InMatrix<T> v, InVector<T> tau, Matrix<T> t) {
  for (Index i = 0; i < v.cols(); ++i) {
    Range earlier{0, i}, below{i, v.rows()};
    blas::gemv(-tau[i], adjoint(v(below, earlier)), v.col(i)(below), T{0}, t.col(i)(earlier));
    blas::trmv(Uplo::upper, Diag::non_unit, t(earlier, earlier), t.col(i)(earlier));
    t(i, i) = tau[i];
  }
}

/// Joins a factored block to the columns before it: R moves out, and, where the panel's T is wanted,
/// T₁₂ = -T₁₁·V₁ᴴ·V₂·T₂₂.
template <Scalar T>
void join(const Panel<T>& p, Range block, bool t_wanted) {
  Range earlier{0, block.first}, below{block.first, p.a.rows()};
  copy(p.a(earlier, block), p.r(earlier, block));
  fill(p.a(earlier, block), 0);
  if (!t_wanted) return;

  Matrix<T> coupling = p.t(earlier, block);
  gemm(T{-1}, adjoint(p.a(below, earlier)), p.a(below, block), T{0}, coupling);
  triangular_times(Side::left, Uplo::upper, Diag::non_unit, T{1}, p.t(earlier, earlier), coupling);
  triangular_times(Side::right, Uplo::upper, Diag::non_unit, T{1}, p.t(block, block), coupling);
}

/// Leaves an explicit V in `p.a`, with R and T beside it, if `factor_part` does so for `nb` columns. Without
/// `t_wanted` only the T of each block is formed, which its update of the later blocks needs.
template <Scalar T>
void factor_in_blocks(const Panel<T>& p, Index nb, T* work, auto factor_part, bool t_wanted = true) {
  for (auto [block, rest] : blocks(p.a.cols(), nb)) {
    Panel<T> part = p.part(block);
    factor_part(part);
    if (block.first > 0) join(p, block, t_wanted);
    if (!rest.empty()) geqrf8g_applyqt<T>({part.a, part.t}, p.a(Range{block.first, p.a.rows()}, rest), work);
  }
}

template <Scalar T>
void geqrf8g_panelqr(const Panel<T>& p, Index leaf_nb, T* work) {
  factor_in_blocks(p, leaf_nb, work, [&](const Panel<T>& leaf) {
    reference_geqr2(leaf.a, leaf.tau, work);
    copy_upper(leaf.a, leaf.r);
    make_explicit(leaf.a);
    geqrf8g_tcolumns(leaf.a, leaf.tau, leaf.t);
  });
}

/// Blocks of leaves. The explicit V lets nearly all the work go through plain products.
template <Scalar T>
void geqrf8g_recpanel(const Panel<T>& p, Index nb, Index leaf_nb, T* work, bool t_wanted) {
  factor_in_blocks(
      p, nb, work, [&](const Panel<T>& block) { geqrf8g_panelqr(block, leaf_nb, work); }, t_wanted);
  copy_upper(p.r, p.a);
}

/// One level of blocks, with R left in place, and the whole T formed afresh at the end.
template <Scalar T>
void geqrf8g_panel(const Panel<T>& p, Index nb, T* work) {
  for (auto [block, rest] : blocks(p.a.cols(), nb)) {
    Panel<T> part = p.part(block);
    reference_geqr2(part.a, part.tau, work);
    if (rest.empty()) break;
    geqrf8g_larft(part.a, part.tau, part.t, nb, work);
    geqrf8g_larfb<T>(adjoint_op<T>, {part.a, part.t}, p.a(Range{block.first, p.a.rows()}, rest), work);
  }
  geqrf8g_larft(p.a, p.tau, p.t, nb, work);
}

}  // namespace

namespace {

/// The reference's xLAPY2: √(x² + y²) without overflow.
template <Real R>
R lapy2(R x, R y) {
  if (std::isnan(y)) return y;
  if (std::isnan(x)) return x;
  const R w = std::max(std::abs(x), std::abs(y)), z = std::min(std::abs(x), std::abs(y));
  if (z == 0 || w > std::numeric_limits<R>::max()) return w;
  const R ratio = z / w;
  return w * std::sqrt(R(1) + ratio * ratio);
}

/// The reference's xLARFG: the reflector that takes (alpha, x) to (beta, 0), with beta left in alpha and its
/// vector in x. Returns tau.
template <Real R>
R larfg(R& alpha, Vector<R> x) {
  R norm = f77::nrm2(x.size(), x.data(), x.inc());
  if (x.size() <= 0 || norm == 0) return 0;
  // The least that the reference's machine constants let a reflector be: the smallest normal over ε.
  constexpr R least = std::numeric_limits<R>::min() / (std::numeric_limits<R>::epsilon() / 2);
  R beta = -std::copysign(lapy2(alpha, norm), alpha);
  int scalings = 0;
  if (std::abs(beta) < least) {
    do {
      ++scalings;
      blas::scal<R>(1 / least, x);
      beta *= 1 / least;
      alpha *= 1 / least;
    } while (std::abs(beta) < least && scalings < 20);
    norm = f77::nrm2(x.size(), x.data(), x.inc());
    beta = -std::copysign(lapy2(alpha, norm), alpha);
  }
  const R tau = (beta - alpha) / beta;
  blas::scal<R>(1 / (alpha - beta), x);
  for (int k = 0; k < scalings; ++k) beta *= least;
  alpha = beta;
  return tau;
}

/// The reference's xLARF from the left: C = (I - tau·v·vᵀ)·C, over the rows up to v's last nonzero element
/// and the columns up to the last that is nonzero in those rows.
template <Real R>
void larf_left(Vector<const R> v, R tau, Matrix<R> c, R* work) {
  if (tau == 0) return;
  Index rows = v.size();
  while (rows > 0 && v[rows - 1] == 0) --rows;
  if (rows == 0) return;
  Index cols = c.cols();
  auto column_is_zero = [&](Index j) {
    return std::all_of(&c(0, j), &c(0, j) + rows, [](R x) { return x == 0; });
  };
  if (cols > 0 && c(0, cols - 1) == 0 && c(rows - 1, cols - 1) == 0)
    while (cols > 0 && column_is_zero(cols - 1)) --cols;
  const Matrix<R> reached = c({0, rows}, {0, cols});
  const Vector<R> w{work, cols};
  if (reached.empty()) return;
  if (rows * cols > whole_in_one_call) {
    blas::gemv<R>(1, transposed(reached), v({0, rows}), 0, w);
    return blas::geru<R>(-tau, v({0, rows}), w, reached);
  }
  // As in `adjoint_product`, and the update takes the whole matrix in one call of its kernel too.
  with_unfused_isa([&]<class Isa>(Isa) {
    blas::gemv_t_kernel<R, Isa, false>(1, reached, v({0, rows}), 0, w);
    blas::ger_kernel<R, Isa>(false, -tau, v({0, rows}), w, reached);
  });
}

}  // namespace

/// The reference's xGEQR2; in real precisions on the library's products without their entries.
template <Scalar T>
void reference_geqr2(Matrix<T> a, Vector<T> tau, T* work) {
  if constexpr (is_complex<T>) {
    Index info = 0;
    f77::geqr2(a.rows(), a.cols(), a.data(), a.ld(), tau.data(), work, info);
  } else {
    const Index m = a.rows(), n = a.cols();
    for (Index i = 0; i < min(m, n); ++i) {
      tau[i] = larfg(a(i, i), a({min(i + 1, m), m}, {i, i + 1}).col(0));
      if (i + 1 == n) break;
      const T diagonal = a(i, i);
      a(i, i) = 1;
      larf_left<T>(a({i, m}, {i, i + 1}).col(0), tau[i], a({i, m}, {i + 1, n}), work);
      a(i, i) = diagonal;
    }
  }
}

template <Scalar T>
void factor_panel(const GeqrfMethod<T>& method, const GeqrfPlan& plan, const Panel<T>& p, T* work,
                  bool t_wanted) {
  // Within one leaf, T is formed only for the panel's own use, and the factors are those of the routine
  // alone.
  if (!t_wanted && method.panel != PanelMethod::one_level && p.a.cols() <= min(plan.rp_nb, plan.rp_leaf))
    return reference_geqr2(p.a, p.tau, work);
  switch (method.panel) {
    case PanelMethod::two_level: return geqrf8g_recpanel(p, plan.rp_nb, plan.rp_leaf, work, t_wanted);
    case PanelMethod::one_level: return geqrf8g_panel(p, method.one_level_nb, work);
    case PanelMethod::unblocked: reference_geqr2(p.a, p.tau, work); return reference_larft(p.a, p.tau, p.t);
  }
}

VORN_INSTANTIATE(reference_geqr2);
VORN_INSTANTIATE(factor_panel);

}  // namespace vorn::lapack::qr
