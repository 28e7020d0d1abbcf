// xHSEIN: eigenvectors of a Hessenberg matrix by inverse iteration, one eigenvalue to a thread at a time.
#include <mutex>
#include <optional>
#include <utility>

#include "f77/nonsymmetric_eigen.h"
#include "f77/norms.h"
#include "frame/errors.h"
#include "frame/threads.h"
#include "frame/workspace.h"
#include "lapack/eigen/entries.h"

namespace vorn::lapack {
namespace {

/// The eigenvalues, as a real or a complex routine receives them.
template <Scalar T>
struct Spectrum {
  using R = RealOf<T>;
  Vector<R> re;
  Vector<const R> im;
  const Index* select;

  Complex<R> operator[](Index k) const { return {re[k], im[k]}; }

  /// A complex eigenvector of a real matrix takes two columns.
  Index columns(Index k) const { return !is_complex<T> && im[k] != 0 ? 2 : 1; }
};

/// The vectors of one side.
template <Scalar T>
struct Eigenvectors {
  bool wanted;
  T* data;
  Index ld;
  Index* failures;  ///< for each column, 0 or the number of an eigenvalue whose iteration failed
};

/// What one thread needs for xLAEIN.
template <Scalar T>
struct WorkArea {
  T* matrix;
  RealOf<T>* vector;

  static Index ld(Index n) { return is_complex<T> ? n : n + 1; }
  static Index size(Index n) { return (ld(n) + 1) * n; }
  static WorkArea at(T* memory, Index n) { return {memory, as_reals(memory + ld(n) * n)}; }
};

/// One selected eigenvalue.
template <Real R>
struct Task {
  Index k = -1;
  Complex<R> w;
  Range block;    ///< the diagonal block of H to which it belongs
  R eps3;         ///< the perturbation for that block
  Range columns;  ///< of its vectors
};

template <Scalar T>
class InverseIteration {
  using R = RealOf<T>;

 public:
  InverseIteration(Matrix<const T> h, Spectrum<T> w, bool splits, bool given_start, Eigenvectors<T> left,
                   Eigenvectors<T> right)
      : h_(h), w_(w), splits_(splits), given_start_(given_start), left_(left), right_(right) {}

  /// Takes eigenvalues until none is left. Any number of threads may call it at once.
  void work(WorkArea<T> area) {
    while (std::optional<Task<R>> task = next(area)) {
      if (left_.wanted) solve(Side::left, *task, area);
      if (right_.wanted) solve(Side::right, *task, area);
    }
  }

  Index failed_columns() const { return failed_columns_; }

 private:
  static constexpr R ulp = 2 * unit_roundoff<R>;

  R smlnum() const { return safe_minimum<R> * (R(h_.rows()) / ulp); }

  /// All that depends on earlier eigenvalues happens here, in their order, whichever thread asks.
  std::optional<Task<R>> next(WorkArea<T> area) {
    const std::scoped_lock lock(mutex_);
    const Index n = h_.rows();
    Index& k = latest_.k;
    do ++k;
    while (k < n && !w_.select[k]);
    if (k >= n) return std::nullopt;

    if (!latest_.block.contains(k)) {
      const Range block = latest_.block = splits_ ? block_of(k) : Range{0, n};
      R norm = f77::lanhs('I', block.size(), h_(block, block).data(), h_.ld(), area.vector);
      latest_.eps3 = norm > 0 ? norm * ulp : smlnum();
    }
    separate(k);
    latest_.w = w_[k];
    latest_.columns = {latest_.columns.end, latest_.columns.end + w_.columns(k)};
    return latest_;
  }

  Range block_of(Index k) const {
    Range block{k, k + 1};
    while (block.first > 0 && h_(block.first, block.first - 1) != T(0)) --block.first;
    while (block.end < h_.rows() && h_(block.end, block.end - 1) != T(0)) ++block.end;
    return block;
  }

  /// Moves eigenvalue k along the real axis until it is clear of the earlier selected ones of its block, or
  /// is too large to be moved by so little.
  void separate(Index k) const {
    const R eps3 = latest_.eps3;
    auto crowded = [&] {
      for (Index i = latest_.block.first; i < k; ++i)
        if (w_.select[i] && abs1(w_[i] - w_[k]) < eps3) return true;
      return false;
    };
    while (crowded() && w_.re[k] + eps3 != w_.re[k]) w_.re[k] += eps3;
  }

  /// A left vector is zero above the block, and a right vector below it.
  void solve(Side side, const Task<R>& task, WorkArea<T> area) {
    const bool right = side == Side::right;
    const Eigenvectors<T>& vectors = right ? right_ : left_;
    const Index n = h_.rows(), ldwork = WorkArea<T>::ld(n);
    const Range rows = right ? Range{0, task.block.end} : Range{task.block.first, n};
    const Matrix<T> v(vectors.data + task.columns.first * vectors.ld, n, task.columns.size(), vectors.ld);
    const T* h = h_(rows, rows).data();
    Index info;
    if constexpr (is_complex<T>) {
      f77::laein(right, !given_start_, rows.size(), h, h_.ld(), task.w, &v(rows.first, 0), area.matrix,
                 ldwork, area.vector, task.eps3, smlnum(), info);
    } else {
      f77::laein(right, !given_start_, rows.size(), h, h_.ld(), task.w.re, task.w.im, &v(rows.first, 0),
                 &v(rows.first, v.cols() - 1), area.matrix, ldwork, area.vector, task.eps3, smlnum(),
                 (1 - ulp) / smlnum(), info);
    }
    fill(v(right ? Range{rows.end, n} : Range{0, rows.first}, all), T(0));
    std::fill_n(vectors.failures + task.columns.first, v.cols(), info > 0 ? task.k + 1 : 0);
    if (info > 0) failed_columns_ += v.cols();
  }

  const Matrix<const T> h_;
  const Spectrum<T> w_;
  const bool splits_, given_start_;
  const Eigenvectors<T> left_, right_;
  std::mutex mutex_;
  Task<R> latest_{};
  std::atomic<Index> failed_columns_ = 0;
};

/// All that the real and the complex entries share. `count` gives M, and may read SELECT, which it is
/// called to do only when the arguments before MM are legal.
template <Scalar T>
void hsein(char side, char eigsrc, char initv, Index n, const T* h, Index ldh, Spectrum<T> w, T* vl,
           Index ldvl, T* vr, Index ldvr, Index mm, Index& m, const std::invocable auto& count,
           WorkArea<T> given, Index* ifaill, Index* ifailr, Index& info) {
  const bool both = lsame(side, 'B'), left = both || lsame(side, 'L'), right = both || lsame(side, 'R');
  const bool splits = lsame(eigsrc, 'Q'), given_start = lsame(initv, 'U');
  constexpr Index vl_position = is_complex<T> ? 9 : 10;
  if (Index bad = first_illegal({{1, !left && !right},
                                 {2, !splits && !lsame(eigsrc, 'N')},
                                 {3, !given_start && !lsame(initv, 'N')},
                                 {5, n < 0},
                                 {7, ldh < max(1, n)},
                                 {vl_position + 1, ldvl < 1 || (left && ldvl < n)},
                                 {vl_position + 3, ldvr < 1 || (right && ldvr < n)}}))
    return report<T>("HSEIN", bad, info);
  m = count();
  if (mm < m) return report<T>("HSEIN", vl_position + 4, info);

  // The first thread has the caller's work area, and as many others run as can be given one.
  constexpr Index elements_for_a_thread = 1 << 15;
  const Index area_size = WorkArea<T>::size(n);
  Index threads = min(m, threads_for_work(m * n * n, elements_for_a_thread));
  Workspace<T> areas;
  while (threads > 1 && !areas.reserve((threads - 1) * area_size)) --threads;

  InverseIteration<T> iteration({h, n, n, ldh}, w, splits, given_start, {left, vl, ldvl, ifaill},
                                {right, vr, ldvr, ifailr});
  parallel(threads, [&](Team team) {
    iteration.work(team.leads() ? given : WorkArea<T>::at(&areas[(team.rank() - 1) * area_size], n));
  });
  info = iteration.failed_columns();
}

}  // namespace

template <Real T>
void entry::real_hsein(char side, char eigsrc, char initv, Index* select, Index n, const T* h, Index ldh,
                       T* wr, const T* wi, T* vl, Index ldvl, T* vr, Index ldvr, Index mm, Index& m, T* work,
                       Index* ifaill, Index* ifailr, Index& info) {
  const Spectrum<T> w{{wr, n}, {wi, n}, select};
  auto count = [&] {
    Index selected = 0;
    for (Index k = 0; k < n; k += w.columns(k)) {
      // The first of a conjugate pair stands for both.
      if (w.columns(k) == 2 && k + 1 < n && std::exchange(select[k + 1], 0)) select[k] = 1;
      if (select[k]) selected += w.columns(k);
    }
    return selected;
  };
  hsein(side, eigsrc, initv, n, h, ldh, w, vl, ldvl, vr, ldvr, mm, m, count, WorkArea<T>::at(work, max(0, n)),
        ifaill, ifailr, info);
}

template <Scalar T>
void entry::complex_hsein(char side, char eigsrc, char initv, Index* select, Index n, const T* h, Index ldh,
                          T* w, T* vl, Index ldvl, T* vr, Index ldvr, Index mm, Index& m, T* work,
                          RealOf<T>* rwork, Index* ifaill, Index* ifailr, Index& info) {
  auto count = [&] { return std::count_if(select, select + n, std::identity()); };
  hsein<T>(side, eigsrc, initv, n, h, ldh, {{as_reals(w), n, 2}, {as_reals(w) + 1, n, 2}, select}, vl, ldvl,
           vr, ldvr, mm, m, count, {work, rwork}, ifaill, ifailr, info);
}

VORN_INSTANTIATE_REAL(entry::real_hsein);
VORN_INSTANTIATE_COMPLEX(entry::complex_hsein);

}  // namespace vorn::lapack
