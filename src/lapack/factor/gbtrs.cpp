// The solve with the LU factors of a band matrix.
#include "blas/blas.h"
#include "frame/checked.h"
#include "frame/isa.h"
#include "lapack/factor/factor.h"
#include "lapack/factor/kernels.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

/// Takes B through the elimination steps.
template <Scalar T>
void solve_lower(Band<const T> lu, const Index* ipiv, Matrix<T> b) {
  with_unfused_isa([&]<class Isa>(Isa) {
    // The stored multipliers do not carry the interchanges of later steps, so each exchange must
    // come directly before its own elimination; making all the exchanges first would pair
    // multipliers with the wrong rows. The last row has nothing below it and needs no step.
    for (Index j = 0; j + 1 < b.rows(); ++j) band_update<T, Isa>(j, ipiv[j], lu.col(j)(lu.below(j)), b);
  });
}

/// row -= op(l)·B, for a column l.
template <Scalar T>
void subtract_combination(Op op, Vector<const T> l, InMatrix<T> b, Vector<T> row) {
  constexpr Index least_worth_a_call = 32;
  const bool conjugated = is_complex<T> && op == Op::adjoint;
  if (product(b.rows(), b.cols()) < least_worth_a_call) {
    for (Index k = 0; k < b.cols(); ++k) {
      T sum = 0;
      for (Index i = l.size() - 1; i >= 0; --i) sum += conj_if(conjugated, l[i]) * b(i, k);
      row[k] -= sum;
    }
    return;
  }
  if (b.cols() == 1) {
    row[0] -= conjugated ? blas::dotc<T>(l, b.col(0)) : blas::dotu<T>(l, b.col(0));
    return;
  }
  // The adjoint case works on conjugates: conj(row) - Bᴴ·l is the conjugate of the row wanted, and
  // the second call turns it back. For the other cases both calls do nothing.
  auto conjugate_row = [&] {
    for (Index k = 0; conjugated && k < row.size(); ++k) row[k] = conj(row[k]);
  };
  conjugate_row();
  blas::gemv(T(-1), {b, op}, l, T(1), row);
  conjugate_row();
}

/// Takes B through the transposed steps, from the last back.
template <Scalar T>
void solve_lower_transposed(Op op, Band<const T> lu, const Index* ipiv, Matrix<T> b) {
  for (Index j = b.rows() - 2; j >= 0; --j) {
    subtract_combination(op, lu.col(j)(lu.below(j)), b(lu.below(j), all), b.row(j));
    // The mirror of a forward step: row j first loses the rows below it, and only then is
    // exchanged.
    for (Index k = 0; k < b.cols(); ++k) std::swap(b(j, k), b(ipiv[j] - 1, k));
  }
}

}  // namespace

template <Scalar T>
void gbtrs(Op op, Band<const T> lu, const Index* ipiv, Matrix<T> b, GbtrsVariant variant) {
  if (b.empty()) return;
  const Index n = b.rows();
  auto solve_with_l = [&] {
    if (lu.kl == 0) return;
    // These multiply-adds run at the pace of level 2.
    constexpr double slowness = 10;
    const Index threads = team_for<T>(slowness * double(n) * double(min(lu.kl, n)) * double(b.cols()));
    parallel_shares(threads, b.cols(), [&](Range share) {
      // A share of six columns is one block of six with `by_steps`, and six blocks of one
      // otherwise.
      for (Block cols : blocks(share, variant == GbtrsVariant::by_steps ? share.size() : 1))
        op == Op::none ? solve_lower(lu, ipiv, b(all, cols.head))
                       : solve_lower_transposed(op, lu, ipiv, b(all, cols.head));
    });
  };
  // A is the product of L, with its interchanges, and U, so L is solved first; transposing
  // reverses the product, and L comes last.
  if (op == Op::none) solve_with_l();
  const T* ab = lu.data() - lu.kv();
  solve_columns(band_triangle(Structure::triangular, Uplo::upper, ab, n, lu.kv(), lu.ld() + 1), op, b);
  if (op != Op::none) solve_with_l();
}

VORN_INSTANTIATE(gbtrs);

}  // namespace vorn::lapack
