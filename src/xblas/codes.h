// The options that the products and the auxiliary routines take as integers, among them the values of
// ILAPREC, ILATRANS and ILAUPLO.
#pragma once

#include "frame/options.h"
#include "frame/scalar.h"

namespace vorn::xblas {

/// The arithmetic in which a product is summed. It is never narrower than the elements.
enum class Precision : Index {
  binary32 = 211,
  binary64 = 212,
  indigenous = 213,  ///< the same as `binary64`
  extra = 214,       ///< double-double
};

constexpr bool legal(Precision p) { return Precision::binary32 <= p && p <= Precision::extra; }

/// Twice the precision of T.
template <Scalar T>
inline constexpr Precision doubled_precision = is_single<T> ? Precision::binary64 : Precision::extra;

inline constexpr Index by_rows_code = 101, by_columns_code = 102;
inline constexpr Index no_trans_code = 111, trans_code = 112, conj_trans_code = 113;
inline constexpr Index upper_code = 121, lower_code = 122;

/// An unknown code gives an option that is not `legal`.
constexpr Op op_from_code(Index code) {
  if (code == no_trans_code) return Op::none;
  if (code == trans_code) return Op::transpose;
  return code == conj_trans_code ? Op::adjoint : option<Op>('X');
}

constexpr Uplo uplo_from_code(Index code) {
  if (code == upper_code) return Uplo::upper;
  return code == lower_code ? Uplo::lower : option<Uplo>('X');
}

/// -1 for an option that is not `legal`.
constexpr Index code_of(Op op) {
  if (op == Op::none) return no_trans_code;
  if (op == Op::transpose) return trans_code;
  return op == Op::adjoint ? conj_trans_code : -1;
}

/// Whatever is not the lower triangle counts as the upper.
constexpr Index code_of(Uplo uplo) { return uplo == Uplo::lower ? lower_code : upper_code; }

/// For the routines that check no UPLO, and take whatever is not 'U' for 'L'.
constexpr Uplo upper_or_else_lower(char uplo) { return lsame(uplo, 'U') ? Uplo::upper : Uplo::lower; }

}  // namespace vorn::xblas
