/*
 * Packs operands for two kernel paths. The medium path hands whole operands to per-instruction-set
 * routines that group lines in pairs, with alpha going into A only; the narrow path cuts op(B)
 * into fixed-size tiles that carry alpha themselves.
 */
#include "blas/gemm/zgemm/pack.h"

#include <algorithm>

#include "blas/gemm/zgemm/medium_kernel.h"
#include "frame/isa.h"

namespace vorn::blas::zgemm {
namespace {

void pack_tile(Complex64 alpha, const Operand<Complex64>& b, Matrix<Complex64> tile) {
  // Down each column of B as it lies in registers, where each element is multiplied.
  if (!(alpha == 1.0)) {
    const Matrix<Complex64> to = tile(Range{0, b.rows()}, Range{0, b.cols()});
    return with_unfused_isa([&]<class Isa>(Isa) { scale_into<Isa>(alpha, b, to); });
  }
  // Alpha is one here, so the loops only copy or conjugate.
  Scaling{alpha, b.op == Op::adjoint}.specialise([=, from = b.stored](auto scaled) {
    for (Index j = 0; j < from.cols(); ++j) {
      // A stored column of a transposed B is a row of the tile.
      Vector<Complex64> line = b.is_transposed() ? tile.row(j) : tile.col(j);
      for (Index i = 0; i < from.rows(); ++i) line[i] = scaled(from(i, j));
    }
  });
}

}  // namespace

void pack_a_medium(Complex64 alpha, const Operand<Complex64>& a, Complex64* to) {
  with_unfused_isa([&]<class Isa>(Isa) {
    pack_pairs<Isa>(a.stored, !a.is_transposed(), {alpha, a.op == Op::adjoint}, Tail::padded, to);
  });
}

void pack_b_medium(const Operand<Complex64>& b, Complex64* to) {
  with_unfused_isa([&]<class Isa>(Isa) {
    // Columns of op(B) are stored rows when B is transposed, hence the flag opposite to A's.
    pack_pairs<Isa>(b.stored, b.is_transposed(), {.conjugate = b.op == Op::adjoint}, Tail::compact, to);
  });
}

void pack_b_medium(Matrix<const Complex64> b, const Triangle& square, Complex64* to) {
  with_unfused_isa([&]<class Isa>(Isa) { pack_b_from_triangle<Isa>(b, square, to); });
}

void pack_b(Complex64 alpha, const Operand<Complex64>& b, Index depth, Index width, Complex64* to) {
  Index down = ceil_div(b.rows(), depth), across = ceil_div(b.cols(), width);
  for (Index i = 0; i < down; ++i)
    for (Index j = 0; j < across; ++j) {
      auto part = b(nth_block({0, b.rows()}, depth, i), nth_block({0, b.cols()}, width, j));
      // With 3 tiles down and 2 across, tile (1, 1) is number 4, or 3 if transposed.
      Index place = b.is_transposed() ? i * across + j : j * down + i;
      pack_tile(alpha, part, {to + place * depth * width, part.rows(), part.cols(), depth});
    }
}

}  // namespace vorn::blas::zgemm
