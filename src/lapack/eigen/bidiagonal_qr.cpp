#include "lapack/eigen/bidiagonal_qr.h"

#include "f77/singular.h"

namespace vorn::lapack {
namespace {

using std::abs;

// A chase makes two rotations a step: `first` creates the bulge or moves it across the diagonal, and `second`
// moves it back. Forward they act from the right and from the left; on a mirrored block, the other way round.

template <Real R>
void chase_without_shift(Diagonals<R> block, Vector<Rotation<R>> first, Vector<Rotation<R>> second) {
  auto [d, e] = block;
  const Index last = e.size();
  R first_cosine = 1, second_cosine = 1;
  for (Index i = 0; i < last; ++i) {
    R r;
    first[i] = reference_lartg(d[i] * first_cosine, e[i], r);
    if (i > 0) e[i - 1] = r * second[i - 1].s;
    second[i] = reference_lartg(r * second_cosine, d[i + 1] * first[i].s, d[i]);
    first_cosine = first[i].c;
    second_cosine = second[i].c;
  }
  R h = d[last] * first_cosine;
  d[last] = h * second_cosine;
  e[last - 1] = h * second[last - 1].s;
}

template <Real R>
void chase(Diagonals<R> block, R shift, Vector<Rotation<R>> first, Vector<Rotation<R>> second) {
  auto [d, e] = block;
  const Index last = e.size();
  R f = (abs(d[0]) - shift) * (shift / d[0] + (d[0] < 0 ? -1 : 1)), bulge = e[0];
  for (Index i = 0; i < last; ++i) {
    R r;
    first[i] = reference_lartg(f, bulge, r);
    if (i > 0) e[i - 1] = r;
    first[i].apply(d[i], e[i]);
    bulge = first[i].s * d[i + 1];
    d[i + 1] *= first[i].c;

    second[i] = reference_lartg(d[i], bulge, d[i]);
    second[i].apply(e[i], d[i + 1]);
    f = e[i];
    if (i + 1 == last) break;
    bulge = second[i].s * e[i + 1];
    e[i + 1] *= second[i].c;
  }
}

/// One step of the recurrence whose least value estimates the smallest singular value.
template <Real R>
R next_estimate(R mu, R e, R d) {
  return mu / (abs(e) + mu) * abs(d);
}

/// A lower bound on the smallest singular value.
template <Real R>
R least_value_bound(Diagonals<R> b) {
  auto [d, e] = b;
  R mu = abs(d[0]), smallest = mu;
  for (Index i = 1; i < d.size() && smallest > 0; ++i) {
    mu = next_estimate(mu, e[i - 1], d[i]);
    smallest = std::min(smallest, mu);
  }
  return smallest / std::sqrt(R(d.size()));
}

/// Chooses the blocks to work on, from the bottom of the matrix up, and their directions and shifts.
template <Real R>
class BlockSearch {
 public:
  BlockSearch(Diagonals<R> b, Accuracy accuracy, Index step_limit)
      : b_(b),
        relative_(accuracy == Accuracy::relative),
        threshold_(std::max(safe_minimum<R> * R(step_limit),
                            tolerance_ * (relative_ ? least_value_bound(b) : b.largest()))),
        sweep_{{0, b.size()}, Direction::backward} {}

  /// Sets negligible elements to zero, and returns the next block: a single entry once all have converged.
  Sweep next() {
    Range& block = sweep_.entries;
    while (true) {
      bool unreduced = split();
      if (block.size() <= 2) break;
      if (!unreduced) continue;
      // A block that is no part of the last one is chased from its larger end.
      if (block.first >= previous_.end || block.end <= previous_.first) {
        bool graded_down = abs(b_.d[block.first]) >= abs(b_.d[block.end - 1]);
        sweep_.direction = graded_down ? Direction::forward : Direction::backward;
      }
      if (!deflate()) break;
    }
    previous_ = block;
    return sweep_;
  }

  /// The shift for a block of three entries or more: zero where it would ruin the accuracy, be lost, or be
  /// divided by zero.
  R shift() const {
    auto [d, e] = b_(sweep_);
    const Index last = e.size();
    const R least_spread = std::max(eps, R(0.01) * tolerance_);
    if (relative_ && least_spread >= (R(d.size()) * tolerance_) * (smallest_ / largest_)) return 0;
    // The two rows at the far end, in the order of the matrix.
    const Index top = sweep_({last - 1, last + 1}).entries.first;
    R smaller, larger;
    f77::las2(b_.d[top], b_.e[top], b_.d[top + 1], smaller, larger);
    if (d[0] == 0 || (smaller / d[0]) * (smaller / d[0]) < eps) return 0;
    return smaller;
  }

 private:
  static constexpr R eps = unit_roundoff<R>;

  /// The size of d[i]. For absolute accuracy, a negligible one then becomes zero.
  R weigh_diagonal(Index i) const {
    const R size = abs(b_.d[i]);
    if (!relative_ && size <= threshold_) b_.d[i] = 0;
    return size;
  }

  /// Narrows the block to what lies below its lowest negligible element. False if that was a converged value,
  /// which is left behind.
  bool split() {
    const Vector<R> e = b_.e;
    Range& block = sweep_.entries;
    Index i = block.end - 1;
    for (largest_ = weigh_diagonal(i); --i >= block.first;) {
      const R diagonal = weigh_diagonal(i);
      if (abs(e[i]) <= threshold_) break;
      largest_ = std::max({largest_, diagonal, abs(e[i])});
    }
    if (i < block.first) return true;
    e[i] = 0;
    if (i + 2 < block.end) {
      block.first = i + 1;
      return true;
    }
    block = {i == block.first ? 0 : block.first, i + 1};
    return false;
  }

  /// Sets to zero one element that is negligible beside its neighbours, if there is one.
  bool deflate() {
    auto [d, e] = b_(sweep_);
    const Index last = e.size();
    if (abs(e[last - 1]) <= abs(d[last]) * tolerance_) {
      e[last - 1] = 0;
      return true;
    }
    if (!relative_) return false;
    R mu = smallest_ = abs(d[0]);
    for (Index i = 0; i < last; ++i) {
      if (abs(e[i]) <= tolerance_ * mu) {
        e[i] = 0;
        return true;
      }
      mu = next_estimate(mu, e[i], d[i + 1]);
      smallest_ = std::min(smallest_, mu);
    }
    return false;
  }

  Diagonals<R> b_;
  bool relative_;
  R tolerance_ = std::clamp(std::pow(eps, R(-0.125)), R(10), R(100)) * eps;
  R threshold_;  ///< elements of at most this size are negligible wherever they stand
  Sweep sweep_;
  Range previous_;
  R largest_ = 0;   ///< the block's largest element
  R smallest_ = 0;  ///< an estimate of its least singular value
};

template <Real R>
void solve_pair(Diagonals<R> pair, Rotation<R>& left, Rotation<R>& right) {
  auto [d, e] = pair;
  f77::lasv2(d[0], e[0], d[1], d[1], d[0], right.s, right.c, left.s, left.c);
  e[0] = 0;
}

}  // namespace

template <Real R>
void make_upper(Diagonals<R> b, Rotation<R>* rotations) {
  auto [d, e] = b;
  for (Index i = 0; i < e.size(); ++i) {
    rotations[i] = reference_lartg(d[i], e[i], d[i]);
    e[i] = rotations[i].s * d[i + 1];
    d[i + 1] *= rotations[i].c;
  }
}

template <Real R>
bool bidiagonal_qr(Diagonals<R> b, RotationSink<R>& sink, Accuracy accuracy) {
  const Index step_limit = 6 * b.size() * b.size();
  BlockSearch<R> search(b, accuracy, step_limit);
  for (Index steps = 0;;) {
    Sweep sweep = search.next();
    if (sweep.rotations() == 0) return true;
    steps += sweep.rotations();
    if (steps > step_limit) return false;

    if (sweep.rotations() == 1) sweep.direction = Direction::forward;
    Matrix<Rotation<R>> slots = sink.record(sweep);
    Vector<Rotation<R>> first = slots.col(right_track), second = slots.col(left_track);
    if (!sweep.forward()) std::swap(first, second);
    if (sweep.rotations() == 1) {
      solve_pair(b(sweep), second[0], first[0]);
    } else if (R shift = search.shift(); shift == 0) {
      chase_without_shift(b(sweep), first, second);
    } else {
      chase(b(sweep), shift, first, second);
    }
  }
}

VORN_INSTANTIATE_REAL(make_upper);
VORN_INSTANTIATE_REAL(bidiagonal_qr);

}  // namespace vorn::lapack
