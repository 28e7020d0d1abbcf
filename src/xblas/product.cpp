// The checks and special cases of the extra-precise products.
#include "xblas/product.h"

#include <cinttypes>
#include <string>

#include "frame/checked.h"
#include "frame/platform/platform.h"
#include "xblas/product_kernel.h"

namespace vorn::xblas {
namespace {

using Sums = Formula::Sums;

/// Positions count in the argument lists of the BLAS Technical Forum's standard, which start with the order
/// of storage.
struct Argument {
  int position;
  Index value;
  bool illegal;
};

Argument order_argument(Index order) { return {1, order, order != by_rows_code && order != by_columns_code}; }

template <Scalar T>
void check(const char* stem, std::initializer_list<Argument> arguments) {
  // `blas_error` does not return, so the first illegal entry in the list is the one reported, and
  // the order of the list matters where several are wrong.
  for (Argument argument : arguments)
    if (argument.illegal) {
      // For double and the stem "gemv_x" this makes "BLAS_dgemv_x".
      const std::string routine = std::string("BLAS_") + by_precision<T>('s', 'd', 'c', 'z') + stem;
      blas_error(routine.c_str(), -argument.position, argument.value);
    }
}

template <Scalar T>
bool changes_nothing(const Update<T>& u) {
  // Lets a caller return without touching y. `gemv_x` has no such exit: it runs the kernel, which
  // multiplies y by 1 and writes it back.
  return u.alpha == T(0) && u.beta == T(1);
}

template <Scalar T>
void multiply(const RowView<T>& a, const Update<T>& update, Formula formula) {
  // A fused multiply-add rounds once where a product and a sum round twice, so using it on some
  // processors alone would change the bits of y.
  with_unfused_isa([&]<class Isa>(Isa) { product_kernel<T, Isa>(a, update, formula); });
}

template <Scalar T>
Formula general_formula(const Update<T>& u) {
  // With alpha and beta both 0, the kernel writes zeros without reading A, x or y. An alpha of 1
  // goes unmultiplied if there is a tail or beta is 0; alpha = 1 and beta = 2 without a tail still
  // scales the sum.
  const bool adds_y = u.beta != T(0);
  if (u.alpha == T(0)) return {Sums::unused, adds_y};
  return {u.alpha == T(1) && (u.x_tail || !adds_y) ? Sums::unscaled : Sums::scale_each, adds_y};
}

template <Scalar T>
Formula mirrored_formula(const Update<T>& u) {
  // Here y is read even if beta is 0, so a NaN in y remains one. With a tail no value of alpha is
  // special: A and x are read even for alpha = 0.
  if (!u.x_tail && u.alpha == T(0)) return {Sums::unused, true};
  if (!u.x_tail && u.alpha == T(1)) return {Sums::unscaled, u.beta != T(0)};
  return {Sums::scale_both, true};
}

}  // namespace

void blas_error(const char* routine, int code, Index value, const char* explanation) {
  constexpr auto stream = platform::Stream::error;
  platform::print(stream, "Error #%d from routine %s:\n", code, routine);
  if (explanation) {
    platform::print(stream, "%s", explanation);
  } else if (code < 0) {
    platform::print(stream, "  Parameter number %d to routine %s had the illegal value %" PRId64 "\n", -code,
                    routine, value);
  } else {
    platform::print(stream, "  Unknown error code %d from routine %s\n", code, routine);
  }
  // The code also becomes the exit status: an illegal `lda` in `gemv_x` is reported as parameter 7
  // and exits with -7.
  platform::exit_failing(code);
}

// Here and below, a matrix that is stored by rows is the transpose of one that is stored by columns.
template <Scalar T>
void gemv_x(Index order, Index trans, Index m, Index n, const T* a, Index lda, const Update<T>& u) {
  // Tested before the other arguments, so an unknown precision returns quietly even if they are
  // illegal.
  if (!legal(u.precision)) return;
  const bool by_rows = order == by_rows_code;
  // The tail is an extra argument after x, which moves the later positions up by one: `incx` is
  // number 9 without it and 10 with it.
  const int tail = u.x_tail ? 1 : 0;
  check<T>(tail ? "gemv2_x" : "gemv_x", {{3, m, m < 0},
                                         {4, n, n < 1},
                                         {9 + tail, 0, u.incx == 0},
                                         {12 + tail, 0, u.incy == 0},
                                         {7, lda, lda < (by_rows ? n : m)}});
  // A 2 by 3 matrix stored by rows is read as a 3 by 2 one stored by columns and then transposed,
  // which is why `lda` is held to n and not m. The caller's own operation is applied on top of
  // that.
  const auto view = by_rows ? full_rows(a, n, m, lda).under(Op::transpose) : full_rows(a, m, n, lda);
  multiply(view.under(op_from_code(trans)), u, general_formula(u));
}

template <Scalar T>
void gbmv_x(Index order, Index trans, Index m, Index n, Index kl, Index ku, const T* ab, Index ldab,
            const Update<T>& u) {
  if (!legal(u.precision)) return;
  const Op op = op_from_code(trans);
  const int tail = u.x_tail ? 1 : 0;
  // `ldab` must be at least kl + ku + 1: with kl = 1 and ku = 2 it is 4 or more. As kl must be
  // below m, an m of 0 passes its own test but is reported through position 5.
  check<T>(tail ? "gbmv2_x" : "gbmv_x", {order_argument(order),
                                         {2, trans, !legal(op)},
                                         {3, m, m < 0},
                                         {4, n, n < 0},
                                         {5, kl, kl < 0 || kl >= m},
                                         {6, ku, ku < 0 || ku >= n},
                                         {9, ldab, Size(ldab) <= Size(kl) + ku},
                                         {11 + tail, 0, u.incx == 0},
                                         {14 + tail, 0, u.incy == 0}});
  // Comes after the checks, so illegal arguments are reported even when y would not change.
  // `symv_x` does it the other way round.
  if (changes_nothing(u)) return;
  // Transposing swaps the two sides of the band, so kl and ku change places along with m and n.
  const auto view = order == by_rows_code ? band_rows(ab, n, m, ku, kl, ldab).under(Op::transpose)
                                          : band_rows(ab, m, n, kl, ku, ldab);
  multiply(view.under(op), u, {Sums::scale_each, true});
}

template <Scalar T>
void symv_x(Structure structure, Index order, Index uplo, Index n, const T* a, Index lda,
            const Update<T>& u) {
  const bool hermitian = structure == Structure::hermitian, checks_codes = hermitian && !u.x_tail;
  // Only the Hermitian product without a tail reports an unknown precision; the others return
  // quietly in the next line.
  if (checks_codes) check<T>("hemv", {{12, static_cast<Index>(u.precision), !legal(u.precision)}});
  if (!legal(u.precision) || n < 1 || changes_nothing(u)) return;
  if (checks_codes) check<T>("hemv", {order_argument(order), {2, uplo, !legal(uplo_from_code(uplo))}});
  if (u.x_tail) {
    check<T>(hermitian ? "hemv2_x" : "symv2_x",
             {{6, lda, lda < n}, {9, 0, u.incx == 0}, {12, 0, u.incy == 0}});
  } else {
    check<T>(hermitian ? "hemv" : "symv_x", {{3, n, lda < n}, {8, 0, u.incx == 0}, {11, 0, u.incy == 0}});
  }
  // Read by columns, the array has its elements above the diagonal or below it.
  const bool above =
      (order == by_columns_code && uplo == upper_code) || (order == by_rows_code && uplo == lower_code);
  auto view = mirrored_rows(structure, above ? Uplo::upper : Uplo::lower, a, n, lda);
  // The same triangle of the array is the upper one by rows or the lower one by columns, and those
  // two matrices are transposes of each other. For a Hermitian matrix the transpose is the
  // conjugate, so `uplo` has to tell them apart; a symmetric one is its own transpose.
  view.conjugate = hermitian && uplo == lower_code;
  multiply(view, u, mirrored_formula(u));
}

VORN_INSTANTIATE(gemv_x);
VORN_INSTANTIATE(gbmv_x);
VORN_INSTANTIATE(symv_x);

}  // namespace vorn::xblas
