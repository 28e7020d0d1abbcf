// The copies of A and B that ZGEMM's kernels read. Alpha and conjugation are applied here, never in a kernel.
#pragma once

#include "blas/gemm/gemm.h"
#include "frame/views.h"

namespace vorn::blas::zgemm {

/// x becomes alpha·x or alpha·conj(x). An alpha of one multiplies nothing.
struct Scaling {
  Complex64 alpha = 1;
  bool conjugate = false;

  /// Calls `body` with the function of an element that does this, so that its loops test nothing.
  template <class Body>
  void specialise(const Body& body) const {
    if (alpha == 1.0 && conjugate) return body([](Complex64 x) { return conj(x); });
    if (alpha == 1.0) return body([](Complex64 x) { return x; });
    if (conjugate) return body([alpha = alpha](Complex64 x) { return alpha * conj(x); });
    body([alpha = alpha](Complex64 x) { return alpha * x; });
  }
};

/// What becomes of the lines that do not fill a last group.
enum class Tail {
  padded,   ///< zeros complete the group
  compact,  ///< each follows by itself
};

/// The rows of `from` where `rows`, else its columns, in pairs: pair by pair, and in a pair step by step
/// along them, each element as `scaling` makes it. A last line without a pair follows as `tail` says.
template <class Isa>
void pack_pairs(Matrix<const Complex64> from, bool rows, Scaling scaling, Tail tail, Complex64* to);

/// For the medium path: alpha·op(A) in pairs of rows, an odd last row padded.
void pack_a_medium(Complex64 alpha, const Operand<Complex64>& a, Complex64* to);

/// For the medium path: op(B) in pairs of columns, an odd last column compact.
void pack_b_medium(const Operand<Complex64>& b, Complex64* to);
/// The same of a B as it lies that is a block of the square that `square` stands for, and lies where that
/// square's triangle lies: the block that it stands for.
void pack_b_medium(Matrix<const Complex64> b, const Triangle& square, Complex64* to);

/// That on an instruction set, a register of elements of a row of a pair at a time where they all lie in the
/// triangle or all stand for their mirrors.
template <class Isa>
void pack_b_from_triangle(Matrix<const Complex64> b, const Triangle& square, Complex64* to);

/// to = alpha·op(from), of the same size, on an instruction set, down each column of `from.stored`: each part
/// of each product two rounded products and their sum, as the scalar product forms it.
template <class Isa>
void scale_into(Complex64 alpha, const Operand<Complex64>& from, const Matrix<Complex64>& to);

/// For the narrow path: alpha·op(B) in column-major tiles of `depth` by `width` elements, which follow each
/// other as they lie in B itself. A tile at an edge takes the full room. It starts on a line of code: placed
/// wherever the code before it ended, its loop over a transposed B ran at 0.8 of its speed.
void pack_b(Complex64 alpha, const Operand<Complex64>& b, Index depth, Index width, Complex64* to)
    __attribute__((aligned(64)));

}  // namespace vorn::blas::zgemm
