// xBDSQR.
#include "f77/blas1.h"
#include "f77/singular.h"
#include "frame/errors.h"
#include "lapack/eigen/apply.h"
#include "lapack/eigen/batch.h"
#include "lapack/eigen/bidiagonal_qr.h"
#include "lapack/eigen/entries.h"
#include "lapack/transpose.h"

namespace vorn::lapack {
namespace {

/// The INFO with which xLASQ1 leaves an unfinished matrix for the QR iteration.
constexpr Index dqds_gave_up = 2;

/// Applies every sweep before the next is made, and so needs slots for one only.
template <Scalar T>
class UnbatchedRotations final : public RotationSink<RealOf<T>> {
 public:
  // The sink borrows the caller's slots and allocates nothing, so it still works when the batched
  // one could not get its memory.
  UnbatchedRotations(Matrix<Rotation<RealOf<T>>> slots, std::span<const Vectors<T>> targets)
      : targets_(targets) {
    this->open_ = {slots, {&record_, 1}};
  }

  void flush() override {
    // Each target takes the column of rotations for its own track, so the sweep's right rotations
    // reach VT and its left ones U and C.
    for (const RecordedSweep& sweep : this->open_.sweeps())
      for (const Vectors<T>& vectors : targets_)
        apply_sweep(sweep, &this->open_.rotations(sweep)(0, vectors.track), vectors);
    this->open_.clear();
  }

 private:
  std::span<const Vectors<T>> targets_;
  RecordedSweep record_;
};

/// Whether the iteration converged. `work` holds the rotations of one sweep.
template <Scalar T, Real R>
bool diagonalise(Uplo uplo, Diagonals<R> b, std::span<const Vectors<T>> targets, Matrix<Rotation<R>> work) {
  // A lower matrix is first rotated from the left into an upper one. Those rotations belong to U
  // and C only; VT is not touched. They are applied at once, because the fallback below reuses
  // `work` for its sweeps.
  if (uplo == Uplo::lower) {
    make_upper(b, work.data());
    for (const Vectors<T>& vectors : targets)
      if (vectors.track == left_track) apply_sweep({{0, b.size()}, Direction::forward}, work.data(), vectors);
  }
  bool converged = false;
  if (BatchedRotations<T> batched(b.size(), targets); batched) {
    batched.run([&](RotationSink<R>& sink) { converged = bidiagonal_qr(b, sink); });
  } else {
    UnbatchedRotations<T> sink(work, targets);
    converged = bidiagonal_qr(b, sink);
    // The iteration returns without flushing, so the last sweep it recorded may still be pending
    // here.
    sink.flush();
  }
  return converged;
}

// Flips the sign of a value together with its vector in VT, which leaves the product of the
// factors unchanged: -3 with (0.6, 0.8) becomes 3 with (-0.6, -0.8).
template <Scalar T, Real R>
void make_positive(Vector<R> values, const Vectors<T>& vt) {
  for (Index i = 0; i < values.size(); ++i) {
    if (!(values[i] < 0)) continue;
    values[i] = -values[i];
    if (vt.count() > 0) f77::scal(vt.count(), R(-1), vt.entry(i).data(), vt.entry(i).inc());
  }
}

/// Returns INFO.
template <Scalar T, Real R>
Index decompose(Uplo uplo, Diagonals<R> b, Matrix<T> vt, Matrix<T> u, Matrix<T> c, R* work) {
  // A square VT is held transposed, so that its strips are as cheap to copy as those of U.
  const bool transposed = vt.cols() == vt.rows();
  if (transposed) tposes(vt);
  const Vectors<T> right{vt, transposed ? Side::right : Side::left, right_track};
  const Vectors<T> targets[] = {right, {u, Side::right, left_track}, {c, Side::left, left_track}};

  bool converged = diagonalise<T, R>(uplo, b, targets,
                                     {reinterpret_cast<Rotation<R>*>(work), b.size() - 1, bidiagonal_tracks});
  // Without convergence the values keep their signs and order, but VT must still be transposed
  // back below.
  if (converged) {
    make_positive(b.d, right);
    // Values go into descending order, and each exchange is repeated in every target so that
    // vectors stay with their values.
    selection_sort(b.d, std::greater<>(), [&](Index i, Index k) {
      for (const Vectors<T>& vectors : targets) vectors.exchange(i, k);
    });
  }
  if (transposed) tposes(vt);
  return converged ? 0 : b.couplings();
}

}  // namespace

template <Scalar T>
void entry::bdsqr(char uplo_letter, Index n, Index ncvt, Index nru, Index ncc, RealOf<T>* d, RealOf<T>* e,
                  T* vt, Index ldvt, T* u, Index ldu, T* c, Index ldc, RealOf<T>* work, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)},
                                 {2, n < 0},
                                 {3, ncvt < 0},
                                 {4, nru < 0},
                                 {5, ncc < 0},
                                 {9, ldvt < 1 || (ncvt > 0 && ldvt < n)},
                                 {11, ldu < max(1, nru)},
                                 {13, ldc < 1 || (ncc > 0 && ldc < n)}}))
    return report<T>("BDSQR", bad, info);
  info = 0;
  // Subtracting from zero, unlike negation, turns a zero entry into +0 and not -0.
  if (n == 1 && d[0] < 0) {
    d[0] = -d[0];
    for (Index j = 0; j < ncvt; ++j) vt[j * ldvt] = T(0) - vt[j * ldvt];
  }
  if (n <= 1) return;
  // With no vectors wanted, xLASQ1 finds the values alone. It needs no `uplo`, since a bidiagonal
  // matrix and its transpose have the same singular values. Any INFO but 2 is final; after 2, the
  // QR iteration finishes from what is left in d and e, and sets INFO anew.
  if (ncvt == 0 && nru == 0 && ncc == 0) {
    f77::lasq1(n, d, e, work, info);
    if (info != dqds_gave_up) return;
  }
  info =
      decompose<T>(uplo, Diagonals(d, e, n), {vt, n, ncvt, ldvt}, {u, nru, n, ldu}, {c, n, ncc, ldc}, work);
}

VORN_INSTANTIATE(entry::bdsqr);

}  // namespace vorn::lapack
