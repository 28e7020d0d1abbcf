#include "lapack/eigen/tridiagonal_qr.h"

#include "f77/blas1.h"
#include "f77/reflectors.h"
#include "f77/symmetric_eigen.h"

namespace vorn::lapack {
namespace {

using std::abs;

// Two tests of whether e[i] is negligible beside its neighbours. A NaN never is.

/// The terms are scaled before they are added, because their sum might overflow.
template <Real R>
bool below_sum(Diagonals<R> t, Index i) {
  return abs(t.e[i]) <= abs(t.d[i]) * unit_roundoff<R> + abs(t.d[i + 1]) * unit_roundoff<R>;
}

template <Real R>
bool below_geometric_mean(Diagonals<R> t, Index i) {
  return abs(t.e[i]) <= std::sqrt(abs(t.d[i])) * unit_roundoff<R> * std::sqrt(abs(t.d[i + 1]));
}

/// The first block of two entries or more in `range`, or an empty one. The negligible elements before it, and
/// the one that closes it, become zero.
template <Real R>
Range first_unreduced(Diagonals<R> t, Range range, auto negligible) {
  Index first = range.first;
  for (Index i = range.first; i + 1 < range.end; ++i) {
    if (!negligible(t, i)) continue;
    t.e[i] = 0;
    if (i > first) return {first, i + 1};
    first = i + 1;
  }
  return first + 1 < range.end ? Range{first, range.end} : Range{};
}

/// While it lives, a block that is near overflow or underflow is scaled to about 1, by a power of two.
template <Real R>
class InRange {
 public:
  InRange(Diagonals<R> t, Range block) : block_(t(Sweep{block, Direction::forward})) {
    const R norm = block_.largest(), root = std::sqrt(safe_minimum<R>), eps = unit_roundoff<R>;
    if (norm > 0 && std::isfinite(norm) && (norm < root / (eps * eps) || norm > 1 / (3 * root)))
      exponent_ = std::ilogb(norm);
    scale(-exponent_);
    floor_ = root * std::sqrt(std::clamp(std::ldexp(norm, -exponent_), R(1), 1 / root));
  }
  InRange(const InRange&) = delete;
  InRange& operator=(const InRange&) = delete;
  ~InRange() { scale(exponent_); }

  /// Whether an element is so small that the bulge, which is about e² / norm there, could underflow. The
  /// shift would then never get past it.
  bool vanishes(R e) const { return abs(e) <= floor_; }

 private:
  void scale(int exponent) const {
    if (exponent != 0) block_.for_each_element([=](R& x) { x = std::ldexp(x, exponent); });
  }

  Diagonals<R> block_;
  int exponent_ = 0;
  R floor_;
};

/// The chase starts from the larger end, so that the smaller converges first.
template <Real R>
Sweep graded_sweep(Diagonals<R> t, Range block) {
  return {block, abs(t.d[block.end - 1]) < abs(t.d[block.first]) ? Direction::forward : Direction::backward};
}

/// d[0] less Wilkinson's shift.
template <Real R>
R shifted_start(Diagonals<R> block) {
  auto [d, e] = block;
  const Index last = e.size();
  R g = (d[last - 1] - d[last]) / (2 * e[last - 1]);
  R r = abs(g) >= 1 ? abs(g) * std::sqrt((1 / g) * (1 / g) + 1) : std::sqrt(g * g + 1);
  return (d[0] - d[last]) + e[last - 1] / (g + (g < 0 ? -r : r));
}

/// The rotation that takes (g, f) to (r, 0), with r of the sign of the larger.
template <Real R>
Rotation<R> annihilate(R g, R f, R& r) {
  const bool g_larger = abs(g) > abs(f);
  const R larger = g_larger ? g : f, smaller = g_larger ? f : g;
  const R ratio = smaller == 0 ? 0 : smaller / larger, w = std::sqrt(ratio * ratio + 1), major = 1 / w;
  r = larger * w;
  return g_larger ? Rotation<R>{major, major * ratio} : Rotation<R>{major * ratio, major};
}

/// One sweep. `rotation(i, g, f, r)` makes rotation i, which takes (g, f) to (r, 0).
template <Real R>
void chase(Diagonals<R> block, auto rotation) {
  auto [d, e] = block;
  const Index last = e.size();
  Rotation<R> turn{1, 1};
  R g = shifted_start(block), p = 0;
  for (Index i = 0; i < last; ++i) {
    R f = turn.s * e[i], b = turn.c * e[i], r;
    turn = rotation(i, g, f, r);
    if (i > 0) e[i - 1] = r;
    g = d[i] - p;
    r = (2 * turn.c) * b + (d[i + 1] - g) * turn.s;
    p = turn.s * r;
    d[i] = g + p;
    g = turn.c * r - b;
  }
  e[last - 1] = g;
  d[last] -= p;
}

/// Makes the block of entries i and i + 1 diagonal.
template <Real R>
Rotation<R> solve_pair(Diagonals<R> t, Index i) {
  // xLAEV2 would answer a NaN on the diagonal with finite eigenvalues. One beside the diagonal reaches them.
  if (std::isunordered(t.d[i], t.d[i + 1])) t.e[i] = std::numeric_limits<R>::quiet_NaN();
  Rotation<R> rotation;
  f77::laev2(t.d[i], t.e[i], t.d[i + 1], t.d[i], t.d[i + 1], rotation.c, rotation.s);
  t.e[i] = 0;
  return rotation;
}

template <Real R>
void do_item(Diagonals<R> t, Range block, RotationSink<R>* sink, Direction direction) {
  const Sweep sweep{block, block.size() == 2 ? Direction::forward : direction};
  Rotation<R>* slots = sink != nullptr ? sink->record(sweep).data() : nullptr;
  auto recorded = [slots](Index i, Rotation<R> rotation) {
    if (slots != nullptr) slots[i] = rotation;
    return rotation;
  };
  if (block.size() == 2) {
    recorded(0, solve_pair(t, block.first));
  } else {
    chase(t(sweep), [&](Index i, R g, R f, R& r) { return recorded(i, annihilate(g, f, r)); });
  }
}

/// One sweep of the classical iteration. `work` holds the cosines, and then the sines as xLASR takes them.
template <Scalar T, Real R>
void sweep_and_rotate(Diagonals<R> t, Sweep sweep, Matrix<T> z, R* work) {
  if (z.empty()) return chase(t(sweep), [](Index, R g, R f, R& r) { return reference_lartg(g, f, r); });
  R *cosines = work, *sines = work + t.e.size();
  chase(t(sweep), [&](Index i, R g, R f, R& r) {
    const Rotation<R> rotation = reference_lartg(g, f, r);
    const Index pair = min(sweep[i], sweep[i + 1]);
    cosines[pair] = rotation.c;
    sines[pair] = sweep.forward() ? rotation.s : -rotation.s;
    return rotation;
  });
  const Index first = sweep.entries.first;
  f77::lasr('R', 'V', letter(sweep.direction), z.rows(), sweep.entries.size(), cosines + first, sines + first,
            &z(0, first), z.ld());
}

}  // namespace

template <Real R>
Index tridiagonal_qr(Diagonals<R> t, RotationSink<R>* sink) {
  const Index n = t.size(), limit = sweeps_per_eigenvalue * n;
  Index items = 0;
  for (Range whole; !(whole = first_unreduced(t, {whole.end, n}, below_sum<R>)).empty();) {
    const InRange<R> scaled(t, whole);
    auto negligible = [&](Diagonals<R> m, Index i) { return below_sum(m, i) || scaled.vanishes(m.e[i]); };
    Sweep sweep{{whole.first, whole.first}, Direction::forward};
    for (Range block; !(block = first_unreduced(t, {sweep.entries.first, whole.end}, negligible)).empty();) {
      if (block != sweep.entries) sweep = graded_sweep(t, block);
      do_item(t, block, sink, sweep.direction);
      if (++items == limit) return items;
    }
  }
  return items;
}

template <Scalar T>
Index serial_tridiagonal_qr(Diagonals<RealOf<T>> t, Matrix<T> z, RealOf<T>* work) {
  using R = RealOf<T>;
  const Index n = t.size(), limit = sweeps_per_eigenvalue * n;
  Index sweeps = 0;
  for (Range whole; !(whole = first_unreduced(t, {whole.end, n}, below_geometric_mean<R>)).empty();) {
    const InRange<R> scaled(t, whole);
    // The block keeps one direction, and its eigenvalues converge at the far end.
    const Sweep walk = graded_sweep(t, whole);
    const Diagonals<R> block = t(walk);
    auto negligible = [&](Index i) {
      return below_geometric_mean(t, min(walk[i], walk[i + 1])) || scaled.vanishes(block.e[i]);
    };
    for (Index end = block.size(); end > 1;) {
      Index first = end - 1;
      while (first > 0 && !negligible(first - 1)) --first;
      if (first > 0) block.e[first - 1] = 0;
      const Sweep sweep = walk({first, end});
      if (sweep.rotations() > 1) {
        if (sweeps == limit) return sweeps;
        ++sweeps;
        sweep_and_rotate(t, sweep, z, work);
        continue;
      }
      if (Index i = sweep.entries.first; sweep.rotations() == 1) {
        auto [c, s] = solve_pair(t, i);
        if (!z.empty()) f77::rot(z.rows(), &z(0, i), 1, &z(0, i + 1), 1, c, s);
      }
      end = first;
    }
  }
  return sweeps;
}

VORN_INSTANTIATE_REAL(tridiagonal_qr);
VORN_INSTANTIATE(serial_tridiagonal_qr);

}  // namespace vorn::lapack
