// A symmetric or Hermitian matrix written out in full from one triangle.
#pragma once

#include "frame/isa.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// square = alpha·A, both triangles, from the triangle `uplo` of `a`; each element of the other triangle
/// is its mirror's, the same product. Of the other triangle of `a` only the elements in the squares of
/// registers on the diagonal are read, and they go nowhere. The views come by reference: passed by value, a
/// square's view built just before was copied into the arguments by loads that waited for the stores of its
/// halves (`SSYMM('R','L', 8,12, ...)` 58.5 ns so, 56.6 by reference).
template <Real T, class Isa>
void write_out_kernel(Uplo uplo, T alpha, const Matrix<const T>& a, const Matrix<T>& square);

template <Real T>
void write_out(Uplo uplo, T alpha, Matrix<const T> a, Matrix<T> square) {
  with_unfused_isa([&]<class Isa>(Isa) { write_out_kernel<T, Isa>(uplo, alpha, a, square); });
}

/// A double-complex symmetric or Hermitian matrix of the order of `w`, from its triangle `uplo` of `a`, to be
/// written out in full in `w`: a symmetric one times `alpha`, each product formed once for both of its places
/// (Re alpha·Re a - Im alpha·Im a, and Re alpha·Im a + Im alpha·Re a); a Hermitian one with the conjugate of
/// each element in its mirror's place and its diagonal real, and where `times_alpha` each of those times
/// alpha, formed so: alpha·a, alpha·conj(a) and alpha·(Re a, +0).
struct SquareOut {
  Matrix<const Complex64> a;
  Uplo uplo;
  bool hermitian;
  Complex64 alpha;
  Matrix<Complex64> w;
  /// For `write_out_turned`, whether the other triangle is written too.
  bool whole = false;
  bool times_alpha = false;
};

/// Writes it out on an instruction set, two elements of a column to a store where a register holds them. The
/// blocks on the diagonal are read whole, with the elements of the other triangle beside the diagonal, which
/// go nowhere.
template <class Isa>
void write_out_square(const SquareOut& s);

/// The same of a symmetric one, a column of the triangle at a time, each element's mirror stored by itself:
/// at small orders the square blocks of registers would be mostly on the diagonal. A Hermitian one is
/// written so only `times_alpha`.
template <class Isa>
void write_out_in_columns(const SquareOut& s);

/// The same of an order below 32, at 256 bits: two columns of the triangle at a time, each pair of rows of
/// the two in two registers, turned for the mirrors' places; the square on the diagonal read whole, with the
/// element of the other triangle beside it, which goes nowhere. At such orders the loop over blocks of
/// `write_out_square` costs more than its stores save. At 128 bits alpha·A of a Hermitian one goes as
/// `write_out_in_columns` writes it.
template <class Isa>
void write_out_in_pairs(const SquareOut& s);

/// A single-complex symmetric or Hermitian matrix of the order of `w`, from its triangle `uplo` of `a`, to
/// be written out in full in `w`, or with `turned` its transpose, each element moved as it lies: a Hermitian
/// one with the conjugate of each element in its mirror's place, or turned in its own, and its diagonal as
/// its real part; and where `times_alpha` each of those times alpha, by the complex product of two products
/// a part and their difference or sum, as a pass over `w` that multiplies it by alpha forms it.
struct WholeOut {
  Matrix<const Complex32> a;
  Uplo uplo;
  bool hermitian, turned;
  Matrix<Complex32> w;
  bool times_alpha = false;
  Complex32 alpha{};
};

/// Writes it out on an instruction set, the blocks of the triangle beside the diagonal turned in registers.
template <class Isa>
void write_out_whole(const WholeOut& s);

/// For a product by it of a few rows, which reads `w` across its columns: of a double-complex symmetric one,
/// writes the triangle `uplo` of `w`, or where `whole` all of it, each element as the factor that a product
/// by the square written out, with alpha one, forms from it: 1·(alpha·a), each product formed as above, once
/// for both places. Of a Hermitian one, `whole` only, writes it out turned, each element in its mirror's
/// place. Returns whether any element of `w` may be zero: of a symmetric one written whole at 256 bits,
/// always.
template <class Isa>
bool write_out_turned(const SquareOut& s);

}  // namespace vorn::blas::level3
