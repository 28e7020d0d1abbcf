// The checks and special cases of the extra-precise products.
#include "xblas/product.h"

#include <cinttypes>
#include <string>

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

[[noreturn, gnu::cold]] void blas_error(const std::string& name, Argument bad) {
  platform::print(platform::Stream::error,
                  "Error #%d from routine %s:\n"
                  "  Parameter number %d to routine %s had the illegal value %" PRId64 "\n",
                  -bad.position, name.c_str(), bad.position, name.c_str(), bad.value);
  platform::exit_failing(-bad.position);
}

template <Scalar T>
void check(const char* stem, std::initializer_list<Argument> arguments) {
  for (Argument argument : arguments)
    if (argument.illegal)
      blas_error(std::string("BLAS_") + by_precision<T>('s', 'd', 'c', 'z') + stem, argument);
}

template <Scalar T>
bool changes_nothing(const Update<T>& u) {
  return u.alpha == T(0) && u.beta == T(1);
}

template <Scalar T>
void multiply(const RowView<T>& a, const Update<T>& update, Formula formula) {
  with_unfused_isa([&]<class Isa>(Isa) { product_kernel<T, Isa>(a, update, formula); });
}

template <Scalar T>
Formula general_formula(const Update<T>& u) {
  const bool adds_y = u.beta != T(0);
  if (u.alpha == T(0)) return {Sums::unused, adds_y};
  return {u.alpha == T(1) && (u.x_tail || !adds_y) ? Sums::unscaled : Sums::scale_each, adds_y};
}

template <Scalar T>
Formula mirrored_formula(const Update<T>& u) {
  if (!u.x_tail && u.alpha == T(0)) return {Sums::unused, true};
  if (!u.x_tail && u.alpha == T(1)) return {Sums::unscaled, u.beta != T(0)};
  return {Sums::scale_both, true};
}

}  // namespace

template <Scalar T>
void gemv_x(Op op, Index m, Index n, const T* a, Index lda, const Update<T>& u) {
  if (!legal(u.precision)) return;
  const int tail = u.x_tail ? 1 : 0;
  check<T>(tail ? "gemv2_x" : "gemv_x", {{3, m, m < 0},
                                         {4, n, n < 1},
                                         {9 + tail, 0, u.incx == 0},
                                         {12 + tail, 0, u.incy == 0},
                                         {7, lda, lda < m}});
  multiply(full_rows(a, m, n, lda).under(op), u, general_formula(u));
}

template <Scalar T>
void gbmv_x(Op op, Index m, Index n, Index kl, Index ku, const T* ab, Index ldab, const Update<T>& u) {
  if (!legal(u.precision)) return;
  const int tail = u.x_tail ? 1 : 0;
  check<T>(tail ? "gbmv2_x" : "gbmv_x", {{2, code_of(op), !legal(op)},
                                         {3, m, m < 0},
                                         {4, n, n < 0},
                                         {5, kl, kl < 0 || kl >= m},
                                         {6, ku, ku < 0 || ku >= n},
                                         {9, ldab, ldab < kl + ku + 1},
                                         {11 + tail, 0, u.incx == 0},
                                         {14 + tail, 0, u.incy == 0}});
  if (!changes_nothing(u)) multiply(band_rows(ab, m, n, kl, ku, ldab).under(op), u, {Sums::scale_each, true});
}

template <Scalar T>
void symv_x(Structure structure, Uplo uplo, Index n, const T* a, Index lda, const Update<T>& u) {
  const bool hermitian = structure == Structure::hermitian;
  if (hermitian && !u.x_tail) check<T>("hemv", {{12, static_cast<Index>(u.precision), !legal(u.precision)}});
  if (!legal(u.precision) || n < 1 || changes_nothing(u)) return;
  if (u.x_tail) {
    check<T>(hermitian ? "hemv2_x" : "symv2_x",
             {{6, lda, lda < n}, {9, 0, u.incx == 0}, {12, 0, u.incy == 0}});
  } else {
    check<T>(hermitian ? "hemv" : "symv_x", {{3, n, lda < n}, {8, 0, u.incx == 0}, {11, 0, u.incy == 0}});
  }
  multiply(mirrored_rows(structure, uplo, a, n, lda), u, mirrored_formula(u));
}

VORN_INSTANTIATE(gemv_x);
VORN_INSTANTIATE(gbmv_x);
VORN_INSTANTIATE(symv_x);

}  // namespace vorn::xblas
