// xSBTRD and xHBTRD.
#include "blas/blas.h"
#include "f77/auxiliary.h"
#include "frame/errors.h"
#include "frame/wide.h"
#include "lapack/eigen/band_chase.h"
#include "lapack/eigen/batch.h"
#include "lapack/eigen/entries.h"

namespace vorn::lapack {
namespace {

/// Records the backward sweep that each staircase makes in some steps. Returns the first that makes one.
template <Scalar T>
Index plan_batch(const ChaseSchedule& schedule, Range steps, RotationSink<T>& sink) {
  Index first = schedule.staircases();
  for (Index staircase = 0; staircase < schedule.staircases(); ++staircase) {
    Range rotations = schedule.rotations(staircase, steps);
    if (rotations.empty()) continue;
    first = min(first, staircase);
    sink.record({{rotations.first - 1, rotations.end}, Direction::backward});
  }
  return first;
}

/// The chase makes the rotations of many staircases in turn, so a batch is laid out before it is filled.
template <Scalar T>
void chase_in_batches(const BandChase<T>& chase, RotationSink<T>& sink) {
  const ChaseSchedule& schedule = chase.schedule;
  const Batch<T>& batch = sink.open_batch();
  for (auto [steps, rest] : blocks(schedule.steps(), batch.capacity() / schedule.longest_wave())) {
    const Index first = plan_batch(schedule, steps, sink);
    chase.run(steps, [&](Index staircase, Index j, Rotation<T> rotation) {
      // A backward sweep meets column j before column j - 1.
      const RecordedSweep& sweep = batch.sweeps()[staircase - first];
      batch.rotations(sweep)(sweep[0] - j, 0) = {rotation.c, -conj(rotation.s)};
    });
    if (!rest.empty()) sink.flush();
  }
}

/// Rotates Q as the chase goes. An identity fills in by one row above the diagonal for each staircase.
template <Scalar T>
void chase_serially(const BandChase<T>& chase, Matrix<T> q, Start start) {
  chase.run({0, chase.schedule.steps()}, [&](Index staircase, Index j, Rotation<T> rotation) {
    Range rows{0, q.rows()};
    if (start == Start::identity) rows = {j - 1 - staircase, chase.schedule.rotations(staircase).end};
    for (Index i = rows.first; i < rows.end; ++i) rotation.apply(q(i, j - 1), q(i, j));
  });
}

template <Scalar T>
void reduce(const LowerBand<T>& a, Matrix<T> q, Start start, RealOf<T>* cosines, T* sines) {
  const BandChase<T> chase(a, cosines, sines);
  if (!q.empty() && a.kd < a.n) {
    const Vectors<T> rows{q, Side::right};
    if (BatchedRotations<T, T> batched(a.n, {&rows, 1}, start); batched)
      return batched.run([&](RotationSink<T>& sink) { chase_in_batches(chase, sink); });
  }
  chase_serially(chase, q, start);
}

/// Makes the subdiagonal real and not negative by a diagonal similarity, which Q takes up.
template <Scalar T>
void remove_phases(const LowerBand<T>& a, Matrix<T> q) {
  for (Index i = 1; i < a.n; ++i) {
    const RealOf<T> modulus = wide_modulus(a(i, i - 1));
    const T phase = modulus != 0 ? a(i, i - 1) / modulus : T(1);
    a(i, i - 1) = modulus;
    if (i + 1 < a.n) a(i + 1, i) *= phase;
    if (!q.empty()) blas::scal<T>(conj_if(a.conjugated, phase), q.col(i));
  }
}

}  // namespace

template <Scalar T>
void entry::sbtrd(char vect, char uplo_letter, Index n, Index kd, T* ab, Index ldab, RealOf<T>* d,
                  RealOf<T>* e, T* q, Index ldq, T* work, Index& info) {
  const auto uplo = option<Uplo>(uplo_letter);
  const bool from_identity = lsame(vect, 'V'), wants_q = from_identity || lsame(vect, 'U');
  if (Index bad = first_illegal({{1, !wants_q && !lsame(vect, 'N')},
                                 {2, !legal(uplo)},
                                 {3, n < 0},
                                 {4, kd < 0},
                                 {6, ldab <= kd},
                                 {10, wants_q && ldq < max(1, n)}}))
    return report<T>(is_complex<T> ? "HBTRD" : "SBTRD", bad, info);
  info = 0;
  if (n == 0) return;
  if (from_identity) f77::laset('F', n, n, T(0), T(1), q, ldq);

  const LowerBand<T> a(uplo, ab, n, kd, ldab);
  const Matrix<T> vectors(q, wants_q ? n : 0, n, ldq);
  if (kd > 1 && n > 2) reduce(a, vectors, from_identity ? Start::identity : Start::anything, d, work);
  if constexpr (is_complex<T>) {
    if (kd > 0) remove_phases(a, vectors);
  }
  for (Index i = 0; i < n; ++i) d[i] = real(a(i, i));
  for (Index i = 0; i + 1 < n; ++i) e[i] = kd > 0 ? real(a(i + 1, i)) : 0;
}

VORN_INSTANTIATE(entry::sbtrd);

}  // namespace vorn::lapack
