/*
 * Transposes random square matrices in place, from order 0 to beyond two blocks, and compares them
 * bit for bit with a transpose built separately, on 1, 3 and 8 threads.
 */
#include "lapack/transpose.h"

#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Transpose, Scalars);

TYPED_TEST(Transpose, MovesEveryElementOnceAndConjugatesNone) {
  using T = TypeParam;
  constexpr Index order = lapack::transpose_block<T>;
  Random random;
  for (Index n : {Index{0}, Index{1}, Index{13}, order + 1, 2 * order + 19}) {
    const Dense<T> a = random_matrix<T>(n, n, random), expected(n, n, transposed(a));
    on_threads({1, 3, 8}, [&] {
      Dense<T> got = a;
      lapack::tposes<T>(got);
      EXPECT_TRUE(same_bits(got, expected)) << "order " << n;
    });
  }
}

}  // namespace
}  // namespace vorn::test
