// The packed layouts in their general forms; the products themselves use only pairs and single columns of
// tiles.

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

TEST(ZgemmPacking, GroupsRowsAndColumnsOfAnyWidth) {
  for (Z alpha : {Z(1), Z(2, -3)})
    for (bool conjugate : {false, true}) {
      auto scaled = [&](Z x) { return alpha * conj_if(conjugate, x); };
      Guarded<Z> padded(12), compact(10);
      pack_cols<3>(numbered(2, 5), {alpha, conjugate}, Tail::padded, padded.data());
      expect_packed(padded, {1, 2, 3, 11, 12, 13, 4, 5, padding, 14, 15, padding}, scaled);
      pack_rows<3>(numbered(4, 2), {alpha, conjugate}, Tail::padded, padded.data());
      expect_packed(padded, {1, 11, 21, 2, 12, 22, 31, padding, padding, 32, padding, padding}, scaled);
      pack_rows<3>(numbered(5, 2), {alpha, conjugate}, Tail::compact, compact.data());
      expect_packed(compact, {1, 11, 21, 2, 12, 22, 31, 32, 41, 42}, scaled);
    }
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
