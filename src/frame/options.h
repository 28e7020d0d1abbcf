// The character options of BLAS and LAPACK. Each enumerator's value is its letter, so an entry converts
// first, with `option<Side>(side)`, and checks afterwards, with `legal`.
#pragma once

namespace vorn {

enum class Op : char { none = 'N', transpose = 'T', adjoint = 'C' };
enum class Uplo : char { upper = 'U', lower = 'L' };
enum class Side : char { left = 'L', right = 'R' };
enum class Diag : char { non_unit = 'N', unit = 'U' };

constexpr char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool lsame(char a, char b) { return upper_case(a) == upper_case(b); }

template <class Option>
constexpr Option option(char c) {
  return static_cast<Option>(upper_case(c));
}

template <class Option>
constexpr char letter(Option value) {
  return static_cast<char>(value);
}

constexpr bool legal(Op op) { return op == Op::none || op == Op::transpose || op == Op::adjoint; }
constexpr bool legal(Uplo uplo) { return uplo == Uplo::upper || uplo == Uplo::lower; }
constexpr bool legal(Side side) { return side == Side::left || side == Side::right; }
constexpr bool legal(Diag diag) { return diag == Diag::non_unit || diag == Diag::unit; }

constexpr Uplo opposite(Uplo uplo) { return uplo == Uplo::upper ? Uplo::lower : Uplo::upper; }
constexpr Side opposite(Side side) { return side == Side::left ? Side::right : Side::left; }

}  // namespace vorn
