// The column update and the dot products of ZGEMM's small path, for each instruction set.
#pragma once

#include "blas/gemm/gemm.h"
#include "frame/views.h"

namespace vorn::blas::zgemm {

/// Element (i, j) of the full square that `square` stands for, formed from its triangle as the square is
/// written out: a symmetric one's as scale·a, a Hermitian one's as it lies, its mirror's conjugated, and the
/// diagonal's real part.
inline Complex64 element_of(const Triangle& square, Index i, Index j) {
  const Matrix<const Complex64> a = square.a;
  if (i == j) return square.hermitian ? Complex64(real(a(i, i))) : square.scale * a(i, i);
  const bool stored = (square.uplo == Uplo::upper) == (i < j);
  const Complex64 x = stored ? a(i, j) : a(j, i);
  if (square.hermitian) return stored ? x : conj(x);
  return square.scale * x;
}

/// The factor of element (i, j) of a triangle of factors, as it lies there or in its mirror's place.
inline Complex64 factor_of(const Triangle& factors, Index i, Index j) {
  const bool stored = (factors.uplo == Uplo::upper) == (i <= j);
  return stored ? factors.a(i, j) : factors.a(j, i);
}

/// c(i) += factor·a(i) for i < m: each part of the product is two rounded products and their sum, then
/// added to c.
/// Aligned, so that its loop cannot straddle two lines of code: so placed it ran at two thirds of its speed.
template <class Isa>
void add_multiple(Complex64 factor, const Complex64* a, Complex64* c, Index m) __attribute__((aligned(64)));

/// C = beta·C for a beta other than zero and one: each part of each product two rounded products and their
/// sum, as `scale` forms it.
template <class Isa>
void scale_columns(Complex64 beta, Matrix<Complex64> c);

/// The same for one column of m elements, beta zero included (storing +0 without reading c), in the widths in
/// which `add_multiple` then reads them.
template <class Isa>
void scale_column(Complex64 beta, Complex64* c, Index m);

/// Columns of C of fewer than four elements, each as `m` rows of A times a column of op(B): c(i, j) +=
/// (alpha·b(k, j))·a(i, k) for each k in turn, unless b(k, j) is zero, each part of each product two rounded
/// products and their sum. Element (k, j) of op(B) is `b[k·down + j·across]`, conjugated if `conjugate_b`.
struct ShortColumns {
  const Complex64* a;
  Index lda;
  const Complex64* b;
  Index down, across;
  bool conjugate_b;
  Complex64 alpha;
  Complex64* c;
  Index ldc, m, n, k;
  /// Where given, B is this square, read from its triangle, and `b` is not read.
  const Triangle* square = nullptr;
  /// C = beta·C first, as `scale` makes it; with a beta of zero C is not read and counts as +0.
  Complex64 beta = 1;
};

/// The sums of a register of columns wait in registers while the depth goes by, from beta·C.
template <class Isa>
void add_short_multiples(const ShortColumns& s);

/// The same of operands as they lie, each element as `add_short_multiples` makes it, but at most `columns`
/// at a time, one or a register of them, where C's columns crowd a set of the first-level cache. Where
/// `drained`, the stores to C drain every few columns; drained, `columns` 4 walks two registers of them at a
/// time, as `add_short_multiples` does.
template <class Isa>
void add_short_multiples_by_columns(const ShortColumns& s, Index columns, bool drained);

/// The same for columns of any length, each element as `add_multiple` adds each multiple to it, in turn:
/// c(i, j) += factor·a(i, k) for each k, unless b(k, j) is zero, with factor = alpha·b(k, j) formed as a
/// scalar product, from beta·C. The sums of a few registers of rows of up to four columns, or of up to eight
/// where one register holds the rows, wait in registers while the depth goes by, and the columns share each
/// load of A.
template <class Isa>
void add_column_multiples(const ShortColumns& s) __attribute__((aligned(64)));

/// C = alpha·S, or beta·C + alpha·S where beta is not zero, for a transposed A: element (i, j) of S is the
/// dot product of column i of the `k` by `m` matrix A with column j of op(B), whose element (k, j) is
/// `b[k·down
/// + j·across]`. Each term is conj_if(ConjugateA, a)·conj_if(ConjugateB, b), each part of it two rounded
/// products and their sum, and each part of alpha·S and beta·C is rounded so too. A sum starts at zero and
/// adds its terms in order, but for an odd last row where nothing is conjugated, which sums its even and its
/// odd steps apart up to an even depth, adds the two, and then the last step. Rows in pairs go side by side
/// in registers, several pairs beside several columns at a time, so that the sums of a register wait on no
/// other even where the rows are few.
struct DotProducts {
  const Complex64* a;
  Index lda;
  const Complex64* b;
  Index down, across;
  Complex64 alpha, beta;
  Complex64* c;
  Index ldc, m, n, k;
};

/// Aligned, as the narrow kernels of a short depth are: placed otherwise, with the same instructions, the
/// narrow path's small calls with alpha other than one ran at 0.84 to 0.89 of their speed.
template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products(const DotProducts& s) __attribute__((aligned(64)));

/// The same for fewer than four rows, each element as `dot_products` makes it, but C walked once, `columns`
/// of them at a time (one, two or four) with all their rows, where its columns crowd one or two sets of the
/// first-level cache. `dot_products` takes the pairs of rows across all the columns first, and then the odd
/// last row.
template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products_by_columns(const DotProducts& s, Index columns) __attribute__((aligned(64)));

/// The same, one or two columns at a time, with the stores to C drained every few columns, where its
/// columns crowd one set.
template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products_by_drained_columns(const DotProducts& s, Index columns) __attribute__((aligned(64)));

/// The same for three rows of at most 11 steps, `columns` at a time (four or two) and then two, undrained,
/// with the rows of A at each step formed once for all the columns and all three rows of a group summed in
/// one sweep.
template <class Isa, bool ConjugateA, bool ConjugateB>
void dot_products_of_three_ready(const DotProducts& s, Index columns) __attribute__((aligned(64)));

}  // namespace vorn::blas::zgemm
