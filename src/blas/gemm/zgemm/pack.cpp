#include "blas/gemm/zgemm/pack.h"

#include <algorithm>

#include "blas/gemm/zgemm/medium_kernel.h"

namespace vorn::blas::zgemm {
namespace {

void pack_tile(Complex64 alpha, const Operand<Complex64>& b, Matrix<Complex64> tile) {
  Scaling{alpha, b.op == Op::adjoint}.specialise([=, from = b.stored](auto scaled) {
    for (Index j = 0; j < from.cols(); ++j) {
      Vector<Complex64> line = b.is_transposed() ? tile.row(j) : tile.col(j);
      for (Index i = 0; i < from.rows(); ++i) line[i] = scaled(from(i, j));
    }
  });
}

}  // namespace

void pack_a_medium(Complex64 alpha, const Operand<Complex64>& a, Complex64* to) {
  auto pack = a.is_transposed() ? pack_cols<pair> : pack_rows<pair>;
  pack(a.stored, {alpha, a.op == Op::adjoint}, Tail::padded, to);
}

void pack_b_medium(const Operand<Complex64>& b, Complex64* to) {
  auto pack = b.is_transposed() ? pack_rows<pair> : pack_cols<pair>;
  pack(b.stored, {.conjugate = b.op == Op::adjoint}, Tail::compact, to);
}

void pack_b_medium(Matrix<const Complex64> b, const Triangle& square, Complex64* to) {
  const Index at = b.data() - square.a.data(), ld = square.a.ld();
  const Index first_row = at % ld, first_col = at / ld, rows = b.rows(), grouped = round_down(b.cols(), pair);
  const bool upper = square.uplo == Uplo::upper;
  const Matrix<const Complex64> a = square.a;
  // Where element k of column j of the block goes.
  auto column = [&](Index j) {
    return j < grouped ? to + (j - j % pair) * rows + j % pair : to + grouped * rows;
  };
  auto stride = [&](Index j) { return j < grouped ? pair : 1; };
  // `stored(x)` of an element of the triangle, `mirror(x)` of one that stands for its mirror, `diagonal(x)`.
  auto pack = [&](auto stored, auto mirror, auto diagonal) {
    for (Index j = 0; j < b.cols(); ++j) {
      // Column c of the square: what lies in the triangle read down column c of A, the rest along row c.
      const Index c = first_col + j, step = stride(j);
      Complex64* next = column(j);
      const Index above = std::clamp(c - first_row, Index{0}, rows),
                  end = std::clamp(c + 1 - first_row, Index{0}, rows);
      if (upper) {
        for (Index k = 0; k < above; ++k) next[k * step] = stored(a(first_row + k, c));
        for (Index k = end; k < rows; ++k) next[k * step] = mirror(a(c, first_row + k));
      } else {
        for (Index k = 0; k < above; ++k) next[k * step] = mirror(a(c, first_row + k));
        for (Index k = end; k < rows; ++k) next[k * step] = stored(a(first_row + k, c));
      }
      if (above < end) next[above * step] = diagonal(a(c, c));
    }
  };
  if (square.hermitian) {
    pack([](Complex64 x) { return x; }, [](Complex64 x) { return conj(x); },
         [](Complex64 x) { return Complex64(real(x)); });
  } else {
    auto scaled = [alpha = square.scale](Complex64 x) { return alpha * x; };
    pack(scaled, scaled, scaled);
  }
}

void pack_b(Complex64 alpha, const Operand<Complex64>& b, Index depth, Index width, Complex64* to) {
  Index down = ceil_div(b.rows(), depth), across = ceil_div(b.cols(), width);
  for (Index i = 0; i < down; ++i)
    for (Index j = 0; j < across; ++j) {
      auto part = b(nth_block({0, b.rows()}, depth, i), nth_block({0, b.cols()}, width, j));
      Index place = b.is_transposed() ? i * across + j : j * down + i;
      pack_tile(alpha, part, {to + place * depth * width, part.rows(), part.cols(), depth});
    }
}

}  // namespace vorn::blas::zgemm
