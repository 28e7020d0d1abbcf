// The packed layouts of the medium path's operands and of the narrow path's tiles of B.

#include "blas/gemm/zgemm/pack.h"
#include "problem.h"

namespace vorn::test {
namespace {

using namespace blas::zgemm;

/// The real part of element (i, j) is 10·i + j + 1, and every imaginary part is 2.
Dense<Z> numbered(Index rows, Index cols) {
  return {rows, cols, [](Index i, Index j) { return Z(double(10 * i + j + 1), 2); }};
}

constexpr double padding = 0, untouched = -1;

/// `names` are the real parts of the elements before `scaled`.
void expect_packed(const Guarded<Z>& packed, std::vector<double> names, auto scaled) {
  ASSERT_EQ(packed.size(), std::ssize(names));
  for (Index i = 0; i < packed.size(); ++i)
    EXPECT_EQ(packed[i], names[i] > 0 ? scaled(Z(names[i], 2)) : names[i]) << i;
}

// Nine steps reach past a run of eight and leave one over a run of two; five lines leave one without a pair.
TEST(ZgemmPacking, PairsTheRowsOfAAndTheColumnsOfBInEachWay) {
  constexpr Index lines = 5, steps = 9;
  on_each_processor(every_class, [] {
    for (Op op : {Op::none, Op::transpose, Op::adjoint}) {
      Dense<Z> a = op == Op::none ? numbered(lines, steps) : numbered(steps, lines);
      Dense<Z> b = op == Op::none ? numbered(steps, lines) : numbered(lines, steps);
      const Operand<Z> op_a(Matrix<Z>(a), op), op_b(Matrix<Z>(b), op);
      for (Z alpha : {Z(1), Z(2, -3)}) {
        Guarded<Z> packed(round_up(lines, pair) * steps, Z(untouched));
        pack_a_medium(alpha, op_a, packed.data());
        for (Index i = 0; i < round_up(lines, pair); ++i)
          for (Index k = 0; k < steps; ++k)
            EXPECT_EQ(packed[i / pair * pair * steps + pair * k + i % pair],
                      i < lines ? alpha * op_a(i, k) : Z(padding))
                << char(op) << " " << i << " " << k;
      }
      Guarded<Z> packed(lines * steps, Z(untouched));
      pack_b_medium(op_b, packed.data());
      Index grouped = round_down(lines, pair);
      for (Index j = 0; j < lines; ++j)
        for (Index k = 0; k < steps; ++k)
          EXPECT_EQ(packed[j < grouped ? j / pair * pair * steps + pair * k + j % pair : grouped * steps + k],
                    op_b(k, j))
              << char(op) << " " << j << " " << k;
    }
  });
}

// A block of a square that its triangle stands for, packed in pairs of columns as a B that lies where the
// triangle lies: each step of a pair holds the square's elements, of a symmetric one scale·a, of a Hermitian
// one a, its mirror's conjugate and a real diagonal with +0. Blocks of odd and even first rows and columns
// and of odd and even heights give runs of every parity within the triangle and beyond it, beside and across
// the diagonal; NaN fills the other triangle and a Hermitian diagonal's imaginary parts, which no element
// may read.
TEST(ZgemmPacking, PacksABlockOfASquareFromItsTriangle) {
  constexpr Index order = 13;
  const Z scale(2, -3);
  on_each_processor(every_class, [&] {
    for (bool hermitian : {false, true})
      for (Uplo uplo : {Uplo::upper, Uplo::lower}) {
        const bool upper = uplo == Uplo::upper;
        Dense<Z> stored(order, order);
        for (Index j = 0; j < order; ++j)
          for (Index i = upper ? 0 : j; i < (upper ? j + 1 : order); ++i)
            stored(i, j) =
                Z(double(10 * i + j + 1), i == j && hermitian ? std::nan("") : double(i - 2 * j - 1));
        auto element = [&](Index i, Index k) {
          const bool in_triangle = upper ? i <= k : i >= k;
          const Z x = in_triangle ? stored(i, k) : stored(k, i);
          if (!hermitian) return scale * x;
          if (i == k) return Z(x.re, 0);
          return in_triangle ? x : conj(x);
        };
        const blas::Triangle square{stored, uplo, hermitian, hermitian ? Z(1) : scale};
        for (Index first_row : {0, 1, 2, 5})
          for (Index first_col : {0, 1, 4, 7})
            for (Index rows : {5, 8})
              for (Index cols : {4, 5, 6}) {
                const Range steps{first_row, first_row + rows}, lines{first_col, first_col + cols};
                Guarded<Z> packed(rows * cols, Z(untouched));
                pack_b_medium(Matrix<const Z>(stored)(steps, lines), square, packed.data());
                const Index grouped = round_down(cols, pair);
                for (Index j = 0; j < cols; ++j)
                  for (Index k = 0; k < rows; ++k) {
                    const Index at =
                        j < grouped ? j / pair * pair * rows + pair * k + j % pair : grouped * rows + k;
                    const Z got = packed[at], expected = element(first_row + k, first_col + j);
                    EXPECT_TRUE(same_bits(got.re, expected.re) && same_bits(got.im, expected.im))
                        << (hermitian ? "Hermitian " : "") << (upper ? "U " : "L ") << first_row << " "
                        << first_col << " " << rows << " " << cols << ": " << k << " " << j;
                  }
              }
      }
  });
}

TEST(ZgemmPacking, LaysTilesOfBInTheOrderOfItsStorage) {
  Guarded<Z> straight(8, untouched), turned(8, untouched);
  pack_b(1, numbered(3, 2), 2, 1, straight.data());
  expect_packed(straight, {1, 11, 21, untouched, 2, 12, 22, untouched}, [](Z x) { return x; });
  pack_b(2, adjoint(Matrix<Z>(numbered(2, 3))), 2, 1, turned.data());
  expect_packed(turned, {1, 2, 11, 12, 3, untouched, 13, untouched}, [](Z x) { return 2.0 * conj(x); });
}

}  // namespace
}  // namespace vorn::test
