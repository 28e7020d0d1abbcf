// xLAEBZ: bisection on Sturm counts.
#include "frame/isa.h"
#include "frame/threads.h"
#include "lapack/eigen/entries.h"
#include "lapack/eigen/sturm_kernel.h"

namespace vorn::lapack {
namespace {

using std::abs;

/// The values of IJOB.
enum class Job : Index { count = 1, isolate = 2, search = 3 };

/// The columns of the list of intervals.
constexpr Index lower = 0, upper = 1;

/// The count of the job that only counts. It replaces a pivot only if it is small, and then tests its sign.
template <Real R>
Index count_at_end(const SturmSequence<R>& t, R point) {
  Index count = 0;
  R pivot = t.d[0] - point;
  for (Index j = 1;; ++j) {
    if (abs(pivot) < t.pivmin) pivot = -t.pivmin;
    if (pivot <= 0) ++count;
    if (j >= t.n) return count;
    pivot = (t.d[j] - t.e2[j - 1] / pivot) - point;
  }
}

/// The counts at some of the points.
template <Real R>
void count_at_points(const SturmSequence<R>& t, Vector<const R> points, Index* counts, bool shared) {
  constexpr Index pivots_for_a_thread = 1 << 14;
  const Index threads = shared ? threads_for_work(points.size() * t.n, pivots_for_a_thread) : 1;
  parallel_shares(threads, points.size(), [&](Range share) {
    with_unfused_isa([&]<class Isa>(Isa) { sturm_counts<R, Isa>(t, points(share), counts + share.first); });
  });
}

/// The list of intervals. Those before `open` have converged, and a split adds one after it.
template <Real R>
struct Intervals {
  Job job;
  Matrix<R> ends;
  Matrix<Index> counts;  ///< at the ends
  Index* targets;        ///< of a search
  Vector<R> points;      ///< where each open interval is tested next
  Range open;

  void bisect() const {
    for (Index i = open.first; i < open.end; ++i) points[i] = (ends(i, lower) + ends(i, upper)) * R(0.5);
  }

  /// Narrows interval i by the count at its point. False if it should split, and the list is full.
  bool narrow(Index i, Index count) {
    if (job == Job::search) {
      if (count <= targets[i]) set_end(i, lower, points[i], count);
      if (count >= targets[i]) set_end(i, upper, points[i], count);
      return true;
    }
    count = min(counts(i, upper), max(counts(i, lower), count));
    if (count != counts(i, upper) && count != counts(i, lower)) {
      if (open.end >= ends.rows()) return false;
      const Index added = open.end++;
      set_end(added, lower, points[i], count);
      set_end(added, upper, ends(i, upper), counts(i, upper));
      set_end(i, upper, points[i], count);
    } else {
      ends(i, count == counts(i, upper) ? upper : lower) = points[i];
    }
    return true;
  }

  /// Moves to the front the intervals that are narrow enough or hold no eigenvalue.
  void retire(R least_width, R reltol) {
    for (Index i = open.first; i < open.end; ++i) {
      const R a = ends(i, lower), b = ends(i, upper);
      const bool narrow_enough = abs(b - a) < std::max(least_width, reltol * std::max(abs(b), abs(a)));
      if (narrow_enough || counts(i, lower) >= counts(i, upper)) exchange(i, open.first++);
    }
  }

 private:
  void set_end(Index i, Index end, R point, Index count) const {
    ends(i, end) = point;
    counts(i, end) = count;
  }

  void exchange(Index i, Index k) const {
    for (Index end : {lower, upper}) {
      std::swap(ends(i, end), ends(k, end));
      std::swap(counts(i, end), counts(k, end));
    }
    if (job == Job::search) std::swap(targets[i], targets[k]);
  }
};

/// Narrows every open interval once. False if a split did not fit: a step that is `shared` among threads goes
/// on past that interval, and any other stops there.
template <Real R>
bool step(const SturmSequence<R>& t, Intervals<R>& list, Index* counts, bool shared) {
  count_at_points<R>(t, list.points(list.open), counts + list.open.first, shared);
  bool fitted = true;
  for (auto [i, end] = list.open; i < end && (fitted || shared); ++i) fitted &= list.narrow(i, counts[i]);
  return fitted;
}

}  // namespace

template <Real T>
void entry::laebz(Index ijob, Index nitmax, Index n, Index mmax, Index minp, Index nbmin, T abstol, T reltol,
                  T pivmin, const T* d, const T*, const T* e2, Index* nval, T* ab, T* c, Index& mout,
                  Index* nab, T*, Index* iwork, Index& info) {
  const Job job{ijob};
  info = job < Job::count || job > Job::search ? -1 : 0;
  if (info != 0) return;
  const SturmSequence<T> t{n, d, e2, pivmin};
  Intervals<T> list{job, {ab, mmax, 2}, {nab, mmax, 2}, nval, {c, mmax}, {0, minp}};

  if (job == Job::count) {
    mout = 0;
    for (Index i = 0; i < minp; ++i) {
      for (Index end : {lower, upper}) list.counts(i, end) = count_at_end(t, list.ends(i, end));
      mout += list.counts(i, upper) - list.counts(i, lower);
    }
    return;
  }

  if (job == Job::isolate) list.bisect();
  for (Index iteration = 0; iteration < nitmax && !list.open.empty(); ++iteration) {
    if (!step(t, list, iwork, nbmin > 0 && list.open.size() >= nbmin)) {
      info = mmax + 1;
      return;
    }
    list.retire(std::max(abstol, pivmin), reltol);
    list.bisect();
  }
  mout = list.open.end;
  info = max(0, list.open.size());
}

VORN_INSTANTIATE_REAL(entry::laebz);

/// The NBMIN that xSTEBZ passes to xLAEBZ. The build sends its one call of ILAENV here.
extern "C" Index stebz_nbmin(const Index*, const char*, const char*, const Index*, const Index*, const Index*,
                             const Index*, std::size_t, std::size_t) {
  return 2;
}

}  // namespace vorn::lapack
