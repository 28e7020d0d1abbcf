// The LU factorisation of a band matrix: serial, or on threads by columns or by panels.
//
// Interchanges push U up to kl diagonals beyond the band. Every variant follows the `reach`, the end of the
// columns that the pivot rows so far have elements in, and updates nothing further.
#include "blas/blas.h"
#include "frame/isa.h"
#include "frame/workspace.h"
#include "lapack/factor/factor.h"
#include "lapack/factor/kernels.h"

namespace vorn::lapack {
namespace {

template <Scalar T>
void clear_fill_in(Band<T> a) {
  const Index end = min(a.cols(), min(a.rows(), a.cols()) + a.kv());
  for (Index j = a.ku + 1; j < end; ++j) std::fill(&a(max(0, j - a.kv()), j), &a(j - a.ku, j), T(0));
}

template <Scalar T>
Index factor_column(Band<T> a, Index* ipiv, Index j) {
  return with_unfused_isa([&]<class Isa>(Isa) { return band_pivot<T, Isa>(a, j, ipiv); });
}

template <Scalar T>
void apply_column(Band<T> a, const Index* ipiv, Index j, Range cols) {
  if (cols.empty()) return;
  with_unfused_isa(
      [&]<class Isa>(Isa) { band_update<T, Isa>(j, ipiv[j], a.col(j)(a.below(j)), a(all, cols)); });
}

/// Factors the columns `panel` one by one, and updates those before `end`.
template <Scalar T>
Index gbtf2(Band<T> a, Index* ipiv, Range panel, Index end, Index& reach) {
  Index info = 0;
  for (Index j = panel.first; j < panel.end; ++j) {
    const Index zero_pivot = factor_column(a, ipiv, j);
    info = first_failure(info, zero_pivot);
    reach = max(reach, a.reach_of(ipiv[j]));
    if (!zero_pivot) apply_column(a, ipiv, j, {j + 1, min(reach, end)});
  }
  return info;
}

/// A factored panel in the form that level 3 needs, with all its interchanges applied to its multipliers.
template <Scalar T>
struct Panel {
  Band<T> a;
  const Index* ipiv;
  Range cols;
  Matrix<const T> l;          ///< the multipliers, from the diagonal down
  Matrix<const T> foot = {};  ///< their last rows, where `l` does not hold them all

  /// The columns to update in which all the panel's rows have storage, and those after them.
  Range window(Index reach) const { return {cols.end, min(reach, cols.first + a.kv())}; }
  Range fill_in(Index reach) const { return {window(reach).end, reach}; }

  void update(Range targets) const {
    if (targets.empty()) return;
    laswpf(a(all, targets), ipiv, cols);
    eliminate(a(cols, targets), targets);
  }

  /// In these columns the panel's rows have storage for a lower triangle only, so they go through a copy.
  void update_fill_in(Range targets) const {
    if (targets.empty()) return;
    T storage[widest_band_panel * widest_band_panel];
    const Matrix<T> u(storage, cols.size(), targets.size());
    fill(u, 0);
    for (Index k = 0; k < u.cols(); ++k) {
      const Index j = targets.first + k;
      laswpf(a(all, {j, j + 1}), ipiv, {cols.first + k, cols.end});
      std::copy_n(&a(cols.first + k, j), u.rows() - k, &u(k, k));
    }
    eliminate(u, targets);
    for (Index k = 0; k < u.cols(); ++k)
      std::copy_n(&u(k, k), u.rows() - k, &a(cols.first + k, targets.first + k));
  }

  /// Turns `u`, the panel's rows of the target columns, into rows of U, and takes them out of the rows below.
  void eliminate(Matrix<T> u, Range targets) const {
    const Index nb = cols.size(), cut = cols.first + l.rows();
    blas::trsm(Side::left, Uplo::lower, Diag::unit, T(1), l({0, nb}, all), u);
    blas::gemm(T(-1), l({nb, l.rows()}, all), u, T(1), a({cols.end, cut}, targets));
    if (!foot.empty()) blas::gemm(T(-1), foot, u, T(1), a({cut, cut + foot.rows()}, targets));
  }
};

/// Applies a panel without workspace: its multipliers are interchanged where they lie, and put back after.
/// The rows from kl on, where the band has room for a triangle only, move in a copy.
template <Scalar T>
void apply_in_place(Band<T> a, const Index* ipiv, Range cols, Index reach) {
  const Index end = a.rows_of(cols).end, cut = min(cols.first + a.kl, end);
  T storage[widest_band_panel * widest_band_panel];
  const Matrix<T> foot(storage, end - cut, cols.size());
  for (Index k = 0; k < foot.cols(); ++k)
    for (Index i = 0; i < foot.rows(); ++i) foot(i, k) = i <= k ? a(cut + i, cols.first + k) : T(0);
  auto interchange = [&](Index j) {
    const Index pivot = ipiv[j] - 1;
    for (Index k = cols.first; k < j; ++k)
      std::swap(a(j, k), pivot < cut ? a(pivot, k) : foot(pivot - cut, k - cols.first));
  };

  for (Index j = cols.first; j < cols.end; ++j) interchange(j);
  const Panel<T> panel{a, ipiv, cols, a({cols.first, cut}, cols), foot};
  panel.update(panel.window(reach));
  panel.update_fill_in(panel.fill_in(reach));
  for (Index j = cols.end - 1; j >= cols.first; --j) interchange(j);
}

template <Scalar T>
Index gbtrf_serial(Band<T> a, Index* ipiv, Index nb) {
  const Index k = min(a.rows(), a.cols());
  Index info = 0, reach = 0;
  if (nb <= 1 || nb > a.kl) return gbtf2(a, ipiv, {0, k}, a.cols(), reach);
  for (Block panel : blocks(k, min(nb, widest_band_panel))) {
    info = first_failure(info, gbtf2(a, ipiv, panel.head, panel.head.end, reach));
    if (panel.head.end < reach) apply_in_place(a, ipiv, panel.head, reach);
  }
  return info;
}

template <Scalar T>
Index band_threads(Band<T> a) {
  const Index k = min(a.rows(), a.cols());
  return team_for<T>(double(k) * double(min(a.kl, a.rows())) * double(min(a.kv(), a.cols())) / 3);
}

/// Blocks of columns are dealt to the threads once for all. In step j each thread applies column j - 1 to its
/// own, and the owner of column j factors it. No bit depends on the number of threads.
template <Scalar T>
Index gbtrf_by_columns(Band<T> a, Index* ipiv) {
  constexpr Index block = 32, multiply_adds_for_a_barrier = 2000;
  const bool shared = a.kv() > block && a.kl * a.kv() >= multiply_adds_for_a_barrier;
  Index info = factor_column(a, ipiv, 0);
  parallel(shared ? band_threads(a) : 1, [&](Team team) {
    Index reach = 0;
    for (Index j = 1; j < min(a.rows(), a.cols()); ++j) {
      reach = max(reach, a.reach_of(ipiv[j - 1]));
      for (Index b = j / block; b * block < reach; ++b) {
        if (b % team.size() != team.rank()) continue;
        const Range cols = intersection({b * block, (b + 1) * block}, {j, reach});
        apply_column(a, ipiv, j - 1, cols);
        if (cols.first == j) info = first_failure(info, factor_column(a, ipiv, j));
      }
      team.barrier();
    }
  });
  return info;
}

/// The elements of one buffer of `gbtrf_by_panels`.
template <Scalar T>
Index panel_buffer_size(Band<T> a) {
  return min(a.rows(), a.kl + widest_band_panel) * widest_band_panel;
}

/// Look-ahead: the threads apply one panel from one buffer, while the first also factors the next into the
/// other. It needs ku > 0 and kv > 40, so that every next panel lies in the window and no share lacks a
/// thread.
template <Scalar T>
Index gbtrf_by_panels(Band<T> a, Index* ipiv, T* buffers) {
  const Index k = min(a.rows(), a.cols());
  auto multipliers = [&](Index step, Range cols) {
    return Matrix{buffers + step % 2 * panel_buffer_size(a), a.rows_of(cols).size(), cols.size()};
  };
  auto factor = [&](Index step, Range cols) {
    return with_unfused_isa(
        [&]<class Isa>(Isa) { return band_panel<T, Isa>(a, cols, ipiv, multipliers(step, cols)); });
  };

  const Range first{0, min(min(a.ku + 1, widest_band_panel), k)};
  Index info = factor(0, first);
  parallel(band_threads(a), [&](Team team) {
    Range cols = first;
    for (Index step = 0, reach = 0; !cols.empty() && cols.end < a.cols(); ++step) {
      for (Index j = cols.first; j < cols.end; ++j) reach = max(reach, a.reach_of(ipiv[j]));
      const Panel<T> panel{a, ipiv, cols, multipliers(step, cols)};
      const Range window = panel.window(reach), fill_in = panel.fill_in(reach);
      const LookAhead shares = gbtrf_partition(team.size(), window, fill_in.size());
      const Range mine = shares.share(team.rank());
      cols = {cols.end, min(cols.end + shares.nb, k)};

      panel.update({mine.first, min(mine.end, window.end)});
      if (team.leads() && !cols.empty()) info = first_failure(info, factor(step + 1, cols));
      if (team.rank() == shares.parts - 1) panel.update_fill_in(fill_in);
      team.barrier();
    }
  });
  return info;
}

}  // namespace

template <Scalar T>
Index gbtrf(Band<T> a, Index* ipiv, GbtrfPlan plan) {
  if (a.empty()) return 0;
  clear_fill_in(a);
  if (plan.variant == GbtrfVariant::by_columns) return gbtrf_by_columns(a, ipiv);
  if (plan.variant == GbtrfVariant::by_panels) {
    if (Workspace<T, stack_scratch_bytes> buffers(2 * panel_buffer_size(a)); buffers)
      return gbtrf_by_panels(a, ipiv, buffers.data());
  }
  return gbtrf_serial(a, ipiv, plan.nb);
}

VORN_INSTANTIATE(gbtrf);

}  // namespace vorn::lapack
