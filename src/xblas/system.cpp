/*
 * Runs the steps of a solver on a factored system: numbering the first illegal argument, forming
 * residuals, solving and estimating the condition. Each step picks the LAPACK routine or product
 * that suits the kind of matrix. Residuals and the norm read the matrix itself in `a`, while
 * solves and the estimate's second half read the factors in `af` and `ipiv`. The instantiations at
 * the end supply these definitions for the four scalar types.
 */
#include "xblas/system.h"

#include <string>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "f77/norms.h"
#include "frame/errors.h"

namespace vorn::xblas {
namespace {

/// `which` is a letter of xLANGE's.
template <Scalar T>
RealOf<T> norm(char which, const lapack::Stored<T>& a, RealOf<T>* work) {
  // xLANHE exists only for complex types, so the call must be discarded at compile time for real
  // ones.
  if constexpr (is_complex<T>)
    if (a.structure == Structure::hermitian)
      return f77::lanhe(which, letter(a.uplo), a.n, a.data, a.ld, work);
  if (a.mirrored()) return f77::lansy(which, letter(a.uplo), a.n, a.data, a.ld, work);
  if (a.layout == lapack::Layout::band) return f77::langb(which, a.n, a.below, a.above, a.data, a.ld, work);
  return f77::lange(which, a.n, a.n, a.data, a.ld, work);
}

}  // namespace

template <Scalar T>
Index System<T>::first_illegal_size(Index nrhs) const {
  // With no bandwidths NRHS, LDA and LDAF stand at 4, 6 and 8; a band's KL and KU take 4 and 5 and
  // push them to 6, 8 and 10.
  const Index shift = traits().bandwidths;
  return first_illegal({{3, a.n < 0},
                        {4, kind == Kind::band && a.below < 0},
                        {5, kind == Kind::band && a.above < 0},
                        {4 + shift, nrhs < 0},
                        {6 + shift, illegal_lda()},
                        {8 + shift, illegal_ldaf()}});
}

template <Scalar T>
void System<T>::report(std::string_view prefix, std::string_view suffix, Index position, Index& info) const {
  vorn::report<T>(std::string(prefix).append(traits().letters).append(suffix), position, info);
}

template <Scalar T>
RowView<T> System<T>::rows() const {
  // No `under(op)` here, since `op` is `none` for a mirrored matrix.
  if (a.mirrored()) return mirrored_rows(a.structure, a.uplo, a.data, a.n, a.ld);
  if (kind == Kind::band) return band_rows(a.data, a.n, a.n, a.below, a.above, a.ld).under(op);
  return full_rows(a.data, a.n, a.n, a.ld).under(op);
}

template <Scalar T>
void System<T>::subtract_product(Precision precision, const T* x, const T* tail, T* r) const {
  const Index n = order();
  // Must precede the clipping below, which would turn both bandwidths into -1 for an empty matrix.
  if (n == 0) return;
  const Update<T> update{T(-1), x, tail, 1, T(1), r, 1, precision};
  if (a.mirrored()) return symv_x(a.structure, by_columns_code, code_of(a.uplo), n, a.data, a.ld, update);
  if (kind == Kind::general) return gemv_x(by_columns_code, op_code, n, n, a.data, a.ld, update);
  // The product refuses diagonals that lie outside the matrix.
  const Index kl = min(a.below, n - 1), ku = min(a.above, n - 1);
  // Dropping outer superdiagonals moves the start of the storage down by as many rows, with the
  // stride unchanged. For n = 3 and `above` = 5, `ku` is 2 and the pointer advances by 3, so the
  // main diagonal, in row 5 before, is found in row 2.
  gbmv_x(by_columns_code, op_code, n, n, kl, ku, a.data + (a.above - ku), a.ld, update);
}

template <Scalar T>
Index System<T>::solve(Op how, Matrix<T> b) const {
  const char uplo = letter(a.uplo);
  Index info = 0;
  switch (kind) {
    case Kind::general: f77::getrs(letter(how), a.n, b.cols(), af, ldaf, ipiv, b.data(), b.ld(), info); break;
    case Kind::band:
      // The bandwidths go in unclipped, because they determine where the factors lie within `af`.
      f77::gbtrs(letter(how), a.n, a.below, a.above, b.cols(), af, ldaf, ipiv, b.data(), b.ld(), info);
      break;
    case Kind::definite: f77::potrs(uplo, a.n, b.cols(), af, ldaf, b.data(), b.ld(), info); break;
    case Kind::symmetric: f77::sytrs(uplo, a.n, b.cols(), af, ldaf, ipiv, b.data(), b.ld(), info); break;
    case Kind::hermitian:
      if constexpr (is_complex<T>) f77::hetrs(uplo, a.n, b.cols(), af, ldaf, ipiv, b.data(), b.ld(), info);
      break;
  }
  return info;
}

template <Scalar T>
RealOf<T> System<T>::estimate_rcond(Work<T> work) const {
  // The ∞-norm of a transpose or adjoint is the 1-norm of A itself. For a mirrored matrix the two
  // norms agree, so its estimators take no such letter.
  const char which = op == Op::none ? 'I' : '1', uplo = letter(a.uplo);
  const RealOf<T> size = norm(which, a, work.reals());
  if (std::isnan(size)) return size;  // which xGECON may report as an illegal argument
  RealOf<T> rcond = 0;
  Index info;
  if (kind == Kind::general) {
    f77::gecon(which, a.n, af, ldaf, size, rcond, work.first, work.second, info);
  } else if (kind == Kind::band) {
    // Unlike xGECON, the band routine needs the pivots, as its L is stored as multipliers with the
    // interchanges still to be applied.
    f77::gbcon(which, a.n, a.below, a.above, af, ldaf, ipiv, size, rcond, work.first, work.second, info);
  } else if (kind == Kind::definite) {
    f77::pocon(uplo, a.n, af, ldaf, size, rcond, work.first, work.second, info);
  } else if constexpr (!is_complex<T>) {
    f77::sycon(uplo, a.n, af, ldaf, ipiv, size, rcond, work.first, work.second, info);
  } else if (kind == Kind::symmetric) {
    // The complex xSYCON and xHECON take no second workspace, unlike the real xSYCON above.
    f77::sycon(uplo, a.n, af, ldaf, ipiv, size, rcond, work.first, info);
  } else {
    f77::hecon(uplo, a.n, af, ldaf, ipiv, size, rcond, work.first, info);
  }
  return rcond;
}

template struct System<float>;
template struct System<double>;
template struct System<Complex32>;
template struct System<Complex64>;

}  // namespace vorn::xblas
