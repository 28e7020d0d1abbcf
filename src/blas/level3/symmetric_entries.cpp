// The argument checks of the symmetric and Hermitian routines.
#include "blas/blas.h"
#include "blas/level3/entries.h"
#include "blas/level3/rank_k.h"
#include "blas/level3/symm.h"
#include "blas/level3/symmetry.h"
#include "frame/errors.h"

namespace vorn::blas::entry {
namespace {

using level3::Factor;
using level3::Symmetry;

/// The scalars come by reference, as the callers hold them, and the whole product goes on by reference: a
/// complex scalar or a view copied into the arguments of a call is stored in halves and read back whole,
/// which waits for both stores.
template <Scalar T, Symmetry S>
[[gnu::always_inline]] inline void checked_multiply(std::string_view name, char side_option, char uplo_option,
                                                    Index m, Index n, const T& alpha, const T* a, Index lda,
                                                    const T* b, Index ldb, const T& beta, T* c, Index ldc) {
  const Side side = option<Side>(side_option);
  const Uplo uplo = option<Uplo>(uplo_option);
  // A multiplies the columns of B on the left and its rows on the right, so its order is the
  // matching dimension of B: for m = 3 and n = 5, that is 3 on the left and 5 on the right. An
  // illegal side also lands on n, which does no harm, as position 1 is listed ahead of LDA.
  const Index order = side == Side::left ? m : n;
  // Positions count the arguments of the BLAS call, in which alpha, A, B, beta and C take the
  // numbers left out. Zero for m or n is legal, but a leading dimension must be at least 1 even
  // then.
  if (Index bad = first_illegal({{1, !legal(side)},
                                 {2, !legal(uplo)},
                                 {3, m < 0},
                                 {4, n < 0},
                                 {7, lda < max(1, order)},
                                 {9, ldb < max(1, m)},
                                 {12, ldc < max(1, m)}}))
    return report<T>(name, bad);
  level3::symmetric_multiply<T, S>(
      {side, uplo, alpha, {a, order, order, lda}, {b, m, n, ldb}, beta, {c, m, n, ldc}});
}

/// The position of an update's first illegal argument, or 0. A rank-k update gives its A for B too, and has
/// LDC at another position. A complex update takes only the transposition that suits its symmetry.
template <Scalar T, Symmetry S>
Index illegal_in_update(Uplo uplo, const Operand<T>& a, const Operand<T>& b, const Matrix<T>& c,
                        Index ldc_position) {
  // A real update takes any legal transposition. In complex, 'C' is thus illegal for SYRK and 'T'
  // for HERK, both reported as position 2.
  bool legal_op = is_complex<T> ? a.op == Op::none || a.op == level3::mirror_op(S) : legal(a.op);
  // Rows and columns here are those of op(A), thus n and k, while the leading dimension is held
  // against the matrix as stored: with n = 5 and k = 2, lda must reach 5 untransposed but only 2
  // transposed.
  return first_illegal({{1, !legal(uplo)},
                        {2, !legal_op},
                        {3, a.rows() < 0},
                        {4, a.cols() < 0},
                        {7, a.stored.ld() < max(1, a.stored.rows())},
                        {9, b.stored.ld() < max(1, b.stored.rows())},
                        {ldc_position, c.ld() < max(1, c.rows())}});
}

// With A standing in for B, the test at position 9 repeats the one at 7 and so never decides the
// result.
template <Scalar T, Symmetry S>
void checked_rank_k(std::string_view name, const level3::RankK<T, S>& u) {
  if (Index bad = illegal_in_update<T, S>(u.uplo, u.a, u.a, u.c, 10)) return report<T>(name, bad);
  level3::rank_k_update(u);
}

// T and S have to be named by the caller: neither can be deduced from `Factor<T, S>`, nor T from a
// braced C. `update` is the routine that does the work once the arguments pass.
template <Scalar T, Symmetry S>
void checked_rank_2k(std::string_view name, auto& update, Uplo uplo, T alpha, Operand<T> a, Operand<T> b,
                     Factor<T, S> beta, Matrix<T> c) {
  if (Index bad = illegal_in_update<T, S>(uplo, a, b, c, 12)) return report<T>(name, bad);
  update(uplo, alpha, a, b, beta, c);
}

}  // namespace

template <Scalar T>
void symm(char side, char uplo, Index m, Index n, const T& alpha, const T* a, Index lda, const T* b,
          Index ldb, const T& beta, T* c, Index ldc) {
  checked_multiply<T, Symmetry::symmetric>("SYMM", side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);
}

template <Scalar T>
void hemm(char side, char uplo, Index m, Index n, const T& alpha, const T* a, Index lda, const T* b,
          Index ldb, const T& beta, T* c, Index ldc) {
  checked_multiply<T, level3::self_adjoint<T>>("HEMM", side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);
}

template <Scalar T>
void syrk(char uplo, char trans, Index n, Index k, T alpha, const T* a, Index lda, T beta, T* c, Index ldc) {
  checked_rank_k<T, Symmetry::symmetric>(
      "SYRK", {option<Uplo>(uplo), alpha, operand(option<Op>(trans), a, n, k, lda), beta, {c, n, n, ldc}});
}

// Both scalars are real, since a complex one would give C a diagonal that is not real and so break
// its symmetry.
template <Scalar T>
void herk(char uplo, char trans, Index n, Index k, RealOf<T> alpha, const T* a, Index lda, RealOf<T> beta,
          T* c, Index ldc) {
  checked_rank_k<T, Symmetry::hermitian>(
      "HERK", {option<Uplo>(uplo), alpha, operand(option<Op>(trans), a, n, k, lda), beta, {c, n, n, ldc}});
}

template <Scalar T>
void syr2k(char uplo, char trans, Index n, Index k, T alpha, const T* a, Index lda, const T* b, Index ldb,
           T beta, T* c, Index ldc) {
  Op op = option<Op>(trans);
  // The qualified `blas::syr2k` is needed, as the bare name would find this entry itself, which
  // takes characters and pointers.
  checked_rank_2k<T, Symmetry::symmetric>("SYR2K", blas::syr2k<T>, option<Uplo>(uplo), alpha,
                                          operand(op, a, n, k, lda), operand(op, b, n, k, ldb), beta,
                                          {c, n, n, ldc});
}

// Alpha may be complex here, unlike in HERK, because the second product takes its conjugate and
// the sum stays Hermitian; beta scales C alone and must be real.
template <Scalar T>
void her2k(char uplo, char trans, Index n, Index k, T alpha, const T* a, Index lda, const T* b, Index ldb,
           RealOf<T> beta, T* c, Index ldc) {
  Op op = option<Op>(trans);
  checked_rank_2k<T, Symmetry::hermitian>("HER2K", blas::her2k<T>, option<Uplo>(uplo), alpha,
                                          operand(op, a, n, k, lda), operand(op, b, n, k, ldb), beta,
                                          {c, n, n, ldc});
}

VORN_INSTANTIATE(symm);
VORN_INSTANTIATE(syrk);
VORN_INSTANTIATE(syr2k);
// The Hermitian routines exist in complex precisions only; for a real T, `self_adjoint` would make
// HEMM the same product as SYMM.
VORN_INSTANTIATE_COMPLEX(hemm);
VORN_INSTANTIATE_COMPLEX(herk);
VORN_INSTANTIATE_COMPLEX(her2k);

}  // namespace vorn::blas::entry
