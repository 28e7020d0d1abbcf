// xSTEQR.
#include "blas/blas.h"
#include "f77/auxiliary.h"
#include "f77/blas1.h"
#include "frame/errors.h"
#include "frame/wide.h"
#include "lapack/eigen/batch.h"
#include "lapack/eigen/entries.h"
#include "lapack/eigen/tridiagonal_qr.h"

namespace vorn::lapack {
namespace {

template <Scalar T>
bool largest_is_negative(Vector<T> x) {
  return real(x[f77::iamax(x.size(), x.data(), 1) - 1]) < 0;
}

/// Gives every column length 1, and its largest element a real part that is not negative.
template <Scalar T>
void normalise(Matrix<T> z) {
  constexpr Index elements_for_a_thread = 1 << 15;
  parallel_shares(threads_for_work(z.rows() * z.cols(), elements_for_a_thread), z.cols(), [z](Range share) {
    for (Index j = share.first; j < share.end; ++j) {
      RealOf<T> factor = 1 / f77::nrm2(z.rows(), &z(0, j), 1);
      f77::scal(z.rows(), largest_is_negative(z.col(j)) ? -factor : factor, &z(0, j), 1);
    }
  });
}

/// Makes the element of largest modulus real and positive, unless all are zero. The length stays.
template <Scalar T>
void fix_phase(Vector<T> x, [[maybe_unused]] RealOf<T>* moduli) {
  if constexpr (is_complex<T>) {
    for (Index i = 0; i < x.size(); ++i) moduli[i] = wide_modulus(x[i]);
    Index k = f77::iamax(x.size(), moduli, 1) - 1;
    if (moduli[k] == 0) return;
    blas::scal<T>(conj(x[k] / moduli[k]), x);
    x[k] = moduli[k];
  } else if (largest_is_negative(x)) {
    blas::scal<T>(-1, x);
  }
}

/// Sorts the eigenvalues and their vectors if the matrix has converged. Returns INFO.
template <Scalar T, Real R>
Index sort_if_converged(Diagonals<R> t, const Vectors<T>& z) {
  Index info = t.couplings();
  if (info == 0) selection_sort(t.d, std::less<>(), [&](Index i, Index k) { z.exchange(i, k); });
  return info;
}

/// Returns INFO. WORK(1) tells which way the work was done: in batches it gets the number of the item at
/// which the iteration stopped, plus a half, and otherwise the number of sweeps.
template <Scalar T, Real R>
Index eigenpairs(Diagonals<R> t, Matrix<T> z, bool from_identity, R* work) {
  const Index n = t.size();
  const Vectors<T> rows{z, Side::right};
  if (BatchedRotations<T> batched(n, {&rows, 1}); batched) {
    Index items = 0;
    batched.run([&](RotationSink<R>& sink) { items = tridiagonal_qr(t, &sink); });
    work[0] = R(min(items + 1, sweeps_per_eigenvalue * n)) + R(0.5);
    if (Index info = sort_if_converged(t, rows)) return info;
    if (from_identity) normalise(z);
  } else {
    Index sweeps = serial_tridiagonal_qr(t, z, work);
    if (Index info = sort_if_converged(t, rows)) return info;
    work[0] = R(sweeps);
    for (Index j = 0; j < n; ++j) fix_phase(z.col(j), work);
  }
  return 0;
}

}  // namespace

template <Scalar T>
void entry::steqr(char compz, Index n, RealOf<T>* d, RealOf<T>* e, T* z, Index ldz, RealOf<T>* work,
                  Index& info) {
  const bool from_identity = lsame(compz, 'I'), vectors = from_identity || lsame(compz, 'V');
  if (Index bad = first_illegal(
          {{1, !vectors && !lsame(compz, 'N')}, {2, n < 0}, {6, ldz < 1 || (vectors && ldz < n)}}))
    return report<T>("STEQR", bad, info);
  info = 0;
  if (from_identity) f77::laset('F', n, n, T(0), T(1), z, ldz);
  if (n <= 1) return;
  const Diagonals t(d, e, n);
  if (vectors) {
    info = eigenpairs<T>(t, {z, n, n, ldz}, from_identity, work);
  } else {
    tridiagonal_qr<RealOf<T>>(t, nullptr);
    info = sort_if_converged(t, Vectors<T>{{}, Side::right});
  }
}

VORN_INSTANTIATE(entry::steqr);

}  // namespace vorn::lapack
