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

TEST(ZgemmPacking, LaysTilesOfBInTheOrderOfItsStorage) {
  Guarded<Z> straight(8, untouched), turned(8, untouched);
  pack_b(1, numbered(3, 2), 2, 1, straight.data());
  expect_packed(straight, {1, 11, 21, untouched, 2, 12, 22, untouched}, [](Z x) { return x; });
  pack_b(2, adjoint(Matrix<Z>(numbered(2, 3))), 2, 1, turned.data());
  expect_packed(turned, {1, 2, 11, 12, 3, untouched, 13, untouched}, [](Z x) { return 2.0 * conj(x); });
}

}  // namespace
}  // namespace vorn::test
