// The reduction of a Hermitian band to tridiagonal form by plane rotations.
//
// Column after column, the elements below the subdiagonal are annihilated from the edge of the band inwards,
// one a step. Each such rotation leaves a bulge outside the band, which a rotation `width` rows further down
// removes in the next step, and so on to the end of the matrix. So every step has a wave of evenly spaced
// rotations.
#pragma once

#include "f77/reflectors.h"
#include "lapack/eigen/rotation.h"

namespace vorn::lapack {

/// When and where the chase rotates. Rotation j combines rows j - 1 and j.
///
/// The rotations fall into staircases. Staircase i moves up by one row a step, and ends with the rotations
/// that clear column i. A row meets the staircases in order, so they can be applied to Q one by one, as
/// backward sweeps.
struct ChaseSchedule {
  Index n;
  Index width;  ///< the off-diagonals that the matrix has: at least 2

  Index staircases() const { return n - 2; }
  Index steps() const { return staircases() * width; }
  Index spacing() const { return width + 1; }
  Index longest_wave() const { return n / spacing() + 1; }

  /// All the rotations of a staircase.
  Range rotations(Index staircase) const { return {staircase + 2, min((staircase + 1) * width + 1, n)}; }

  /// Where a staircase stands at a step. It rotates only if that is among its `rotations`.
  Index position(Index staircase, Index step) const { return staircase * spacing() + width - step; }

  /// The rotations that a staircase makes in some steps.
  Range rotations(Index staircase, Range during) const {
    return intersection(rotations(staircase),
                        {position(staircase, during.end - 1), position(staircase, during.first) + 1});
  }
};

/// The lower triangle of a band. An upper band is seen transposed, that is, as the conjugate matrix.
template <Scalar T>
class LowerBand {
 public:
  LowerBand(Uplo uplo, T* ab, Index n, Index kd, Index ld)
      : n(n),
        kd(kd),
        conjugated(uplo == Uplo::upper),
        origin_(conjugated ? ab + kd : ab),
        down_(conjugated ? ld - 1 : 1),
        across_(conjugated ? 1 : ld - 1) {}

  T& operator()(Index i, Index j) const { return origin_[i * down_ + j * across_]; }
  Index diagonal_inc() const { return down_ + across_; }

  const Index n, kd;
  const bool conjugated;

 private:
  T* origin_;
  Index down_, across_;
};

template <Scalar T>
class BandChase {
 public:
  /// `cosines` and `sines` have n elements. Element j holds rotation j, or the bulge that it will remove.
  BandChase(const LowerBand<T>& a, RealOf<T>* cosines, T* sines)
      : schedule{a.n, min(a.kd, a.n - 1)}, a_(a), cosines_(cosines), sines_(sines) {
    a(0, 0) = real(a(0, 0));
  }

  /// Runs some steps. `accumulate(staircase, j, rotation)` gets the rotations for columns j - 1 and j of Q.
  void run(Range steps, const auto& accumulate) const {
    const Index spacing = schedule.spacing();
    for (Index step = steps.first; step < steps.end; ++step) {
      const Index column = step / schedule.width, front = schedule.position(column, step);
      // Each step so far has started at most one bulge.
      const Index bulges = front < a_.n ? min(step - column, (a_.n - 1 - front) / spacing) : 0;
      const bool annihilates = schedule.rotations(column).contains(front);
      if (bulges > 0) remove_bulges(front + spacing, bulges);
      if (annihilates) annihilate(front, column);

      const Range wave{annihilates ? 0 : 1, bulges + 1};
      if (wave.empty()) continue;
      rotate_diagonal_blocks(front + wave.first * spacing, wave.size());
      for (Index u = wave.first; u < wave.end; ++u) {
        const Index j = front + u * spacing;
        const Rotation<T> rotation{cosines_[j], conj(sines_[j])};
        rotate_columns(j, rotation);
        accumulate(column + u, j, Rotation<T>{rotation.c, conj_if(a_.conjugated, rotation.s)});
      }
    }
  }

  const ChaseSchedule schedule;

 private:
  /// Applies rotation j from the left.
  void rotate_rows(Index j, Range columns) const {
    const Rotation<T> rotation{cosines_[j], sines_[j]};
    for (Index k = columns.first; k < columns.end; ++k) rotation.apply(a_(j - 1, k), a_(j, k));
  }

  void remove_bulges(Index first, Index count) const {
    const Index spacing = schedule.spacing();
    f77::largv(count, &a_(first - 1, first - spacing), spacing * a_.diagonal_inc(), sines_ + first, spacing,
               cosines_ + first, spacing);
    for (Index j = first; j < first + count * spacing; j += spacing)
      rotate_rows(j, {j - schedule.width, j - 1});
  }

  void annihilate(Index j, Index column) const {
    f77::lartg(a_(j - 1, column), a_(j, column), cosines_[j], sines_[j], a_(j - 1, column));
    rotate_rows(j, {column + 1, j - 1});
  }

  void rotate_diagonal_blocks(Index j, Index count) const {
    const Index spacing = schedule.spacing();
    f77::lar2v(count, &a_(j - 1, j - 1), &a_(j, j), &a_(j, j - 1), spacing * a_.diagonal_inc(), cosines_ + j,
               sines_ + j, spacing);
  }

  /// Applies rotation j from the right, below the diagonal block. That leaves the next bulge.
  void rotate_columns(Index j, Rotation<T> rotation) const {
    const Index edge = j + schedule.width;
    for (Index i = j + 1; i < min(edge, a_.n); ++i) rotation.apply(a_(i, j - 1), a_(i, j));
    if (edge >= a_.n) return;
    sines_[edge] = rotation.s * a_(edge, j);
    a_(edge, j) *= rotation.c;
  }

  const LowerBand<T> a_;
  RealOf<T>* cosines_;
  T* sines_;
};

}  // namespace vorn::lapack
