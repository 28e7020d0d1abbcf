/*
 * Checks the arguments of the LU, Cholesky and band routines, then hands them to the unchecked
 * code in lapack. Each condition is paired with its argument's position, counted from 1, and a bad
 * argument ends the call through report before any matrix is used. Factorisations pass on the INFO
 * they get back. The solves return nothing, so their INFO is set to 0 here, and they do not test
 * whether the factorisation succeeded.
 */
#include "lapack/factor/entries.h"

#include "frame/checked.h"
#include "frame/errors.h"
#include "lapack/factor/factor.h"

namespace vorn::lapack::entry {

template <Scalar T>
void getrf(Index m, Index n, T* a, Index lda, Index* ipiv, Index& info) {
  // An empty matrix still needs a leading dimension of 1: m = 0 with lda = 0 gives 0 < 1, so
  // argument 4 is illegal.
  if (Index bad = first_illegal({{1, m < 0}, {2, n < 0}, {4, lda < max(1, m)}}))
    return report<T>("GETRF", bad, info);
  info = lapack::getrf(Matrix{a, m, n, lda}, ipiv);
}

template <Scalar T>
void getrs(char trans, Index n, Index nrhs, const T* a, Index lda, const Index* ipiv, T* b, Index ldb,
           Index& info) {
  auto op = option<Op>(trans);
  if (Index bad = first_illegal(
          {{1, !legal(op)}, {2, n < 0}, {3, nrhs < 0}, {5, lda < max(1, n)}, {8, ldb < max(1, n)}}))
    return report<T>("GETRS", bad, info);
  info = 0;
  // T is spelled out because it cannot be deduced from braced lists.
  lapack::getrs<T>(op, {a, n, n, lda}, ipiv, {b, n, nrhs, ldb}, solve_plan<T>(n, nrhs));
}

template <Scalar T>
void potrf(char uplo_letter, Index n, T* a, Index lda, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)}, {2, n < 0}, {4, lda < max(1, n)}}))
    return report<T>("POTRF", bad, info);
  info = lapack::potrf(uplo, n, a, lda);
}

template <Scalar T>
void potrs(char uplo_letter, Index n, Index nrhs, const T* a, Index lda, T* b, Index ldb, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal(
          {{1, !legal(uplo)}, {2, n < 0}, {3, nrhs < 0}, {5, lda < max(1, n)}, {7, ldb < max(1, n)}}))
    return report<T>("POTRS", bad, info);
  info = 0;
  lapack::potrs<T>(uplo, {a, n, n, lda}, {b, n, nrhs, ldb}, solve_plan<T>(n, nrhs));
}

template <Scalar T>
void gbtrf(Index m, Index n, Index kl, Index ku, T* ab, Index ldab, Index* ipiv, Index& info) {
  // A column takes kl rows of fill-in, ku + 1 + kl of band. With kl = 2 and ku = 1, ldab = 5 is
  // refused and 6 accepted.
  if (Index bad = first_illegal(
          {{1, m < 0}, {2, n < 0}, {3, kl < 0}, {4, ku < 0}, {6, Size(ldab) <= Size(kl) * 2 + ku}}))
    return report<T>("GBTRF", bad, info);
  info = lapack::gbtrf(Band{ab, m, n, kl, ku, ldab}, ipiv, gbtrf_plan<T>(kl, ku));
}

template <Scalar T>
void gbtrs(char trans, Index n, Index kl, Index ku, Index nrhs, const T* ab, Index ldab, const Index* ipiv,
           T* b, Index ldb, Index& info) {
  auto op = option<Op>(trans);
  if (Index bad = first_illegal({{1, !legal(op)},
                                 {2, n < 0},
                                 {3, kl < 0},
                                 {4, ku < 0},
                                 {5, nrhs < 0},
                                 {7, Size(ldab) <= Size(kl) * 2 + ku},
                                 {10, ldb < max(1, n)}}))
    return report<T>("GBTRS", bad, info);
  info = 0;
  // kl and ku must be those given to gbtrf, since Band finds the diagonal at ab + kl + ku.
  lapack::gbtrs<T>(op, {ab, n, n, kl, ku, ldab}, ipiv, {b, n, nrhs, ldb});
}

VORN_INSTANTIATE(getrf);
VORN_INSTANTIATE(getrs);
VORN_INSTANTIATE(potrf);
VORN_INSTANTIATE(potrs);
VORN_INSTANTIATE(gbtrf);
VORN_INSTANTIATE(gbtrs);

}  // namespace vorn::lapack::entry
