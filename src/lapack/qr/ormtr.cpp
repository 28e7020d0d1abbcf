// The application of Q from a reduction to tridiagonal form, xORMTR and xUNMTR.
#include "f77/orthogonal.h"
#include "frame/errors.h"
#include "frame/threads.h"
#include "lapack/qr/driver.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/qr.h"
#include "lapack/work.h"

namespace vorn::lapack {
namespace qr {
namespace {

template <Scalar T>
Index tuned_block_size(Uplo uplo) {
  if (uplo == Uplo::upper) return tuned<T>(Query::block_size, is_complex<T> ? "UNMQL" : "ORMQL");
  return tuned<T>(Query::block_size, is_complex<T> ? "UNMQR" : "ORMQR");
}

/// The reference xORMQL. To work in blocks it wants room for a triangular factor besides what xORMTR asks of
/// its caller, so it gets scratch of ours where `work` falls short.
template <Scalar T>
void multiply_ql(Side side, Op op, InMatrix<T> v, InVector<T> tau, Matrix<T> c, std::span<T> work) {
  auto ormql = [&](T* space, Index length) {
    Index info = 0;
    f77::ormql(letter(side), letter(op), c.rows(), c.cols(), tau.size(), v.data(), v.ld(), tau.data(),
               c.data(), c.ld(), space, length, info);
  };
  T answer;
  ormql(&answer, work_query);
  auto wanted = Index(real(answer));
  constexpr Index widest_block = 64;  // the reference routine's own cap
  bool blocked = tau.size() > min(tuned_block_size<T>(Uplo::upper), widest_block);
  Workspace<T> own;
  if (blocked && wanted > std::ssize(work) && own.reserve(wanted)) return ormql(own.data(), wanted);
  ormql(work.data(), std::ssize(work));
}

/// Q is the identity in its last row and column, or for a lower triangle in its first.
template <Scalar T>
void multiply_tridiagonal(Side side, Uplo uplo, Op op, InMatrix<T> a, InVector<T> tau, Matrix<T> c,
                          std::span<T> work) {
  Range leading{0, a.rows() - 1}, trailing{1, a.rows()};
  Range changed = uplo == Uplo::upper ? leading : trailing;
  Matrix<T> part = side == Side::left ? c(changed, all) : c(all, changed);
  if (uplo == Uplo::upper) return multiply_ql(side, op, a(leading, trailing), tau, part, work);
  auto plan = plan_for_team([&](Index threads) { return ormqr_plan<T>(threads, side, part.cols()); });
  multiply(plan, side, op, a(trailing, leading), tau, part, work);
}

}  // namespace
}  // namespace qr

template <Scalar T>
void entry::ormtr(char side_letter, char uplo_letter, char trans, Index m, Index n, const T* a, Index lda,
                  const T* tau, T* c, Index ldc, T* work, Index lwork, Index& info) {
  auto side = option<Side>(side_letter);
  auto uplo = option<Uplo>(uplo_letter);
  auto op = option<Op>(trans);
  Index order = side == Side::left ? m : n, lines = side == Side::left ? n : m;
  if (Index bad = first_illegal({{1, !legal(side)},
                                 {2, !legal(uplo)},
                                 {3, op != Op::none && op != adjoint_op<T>},
                                 {4, m < 0},
                                 {5, n < 0},
                                 {7, lda < max(1, order)},
                                 {10, ldc < max(1, m)},
                                 {12, too_short(lwork, lines)}}))
    return report<T>(is_complex<T> ? "UNMTR" : "ORMTR", bad, info);
  info = 0;
  Index optimal = wrapping_product(max(1, lines), qr::tuned_block_size<T>(uplo));
  if (lwork != work_query) {
    if (lines == 0 || order <= 1) {
      optimal = 1;
    } else {
      qr::multiply_tridiagonal<T>(side, uplo, op, {a, order, order, lda}, {tau, order - 1}, {c, m, n, ldc},
                                  std::span(work, lwork));
    }
  }
  work[0] = length_answer<T>(optimal);
}
VORN_INSTANTIATE(entry::ormtr);

}  // namespace vorn::lapack
