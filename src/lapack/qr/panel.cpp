#include "lapack/qr/panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blas/blas.h"
#include "blas/level2/kernels.h"
#include "f77/blas1.h"
#include "f77/orthogonal.h"
#include "lapack/qr/column_steps.h"
#include "lapack/qr/reflector.h"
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
  with_steps<T>(v, [&](const auto& steps) {
    for (Index i = 0; i < v.cols(); ++i) {
      Range earlier{0, i}, below{i, v.rows()};
      steps.product(-tau[i], below, i, T{0}, t.col(i)(earlier));
      steps.upper_times(t(earlier, earlier), t.col(i)(earlier));
      t(i, i) = tau[i];
    }
  });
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

/// The reference's xGEQR2; in real precisions on the library's products without their entries.
template <Scalar T>
void reference_geqr2(Matrix<T> a, Vector<T> tau, T* work) {
  if constexpr (is_complex<T>) {
    Index info = 0;
    f77::geqr2(a.rows(), a.cols(), a.data(), a.ld(), tau.data(), work, info);
  } else {
    const Index m = a.rows(), n = a.cols();
    for (Index i = 0; i < min(m, n); ++i) {
      tau[i] = generate_reflector(a(i, i), a({min(i + 1, m), m}, {i, i + 1}).col(0));
      if (i + 1 == n) break;
      const T diagonal = a(i, i);
      a(i, i) = 1;
      apply_from_left<T>(a({i, m}, {i, i + 1}).col(0), tau[i], a({i, m}, {i + 1, n}), work);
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
