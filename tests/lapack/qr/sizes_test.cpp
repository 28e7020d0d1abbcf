// Calls with nothing to do that the reference met with a crash: each runs in a child, on arrays next to guard
// pages, returns INFO = 0 and leaves its arrays as they were.
#include "f77/orthogonal.h"
#include "support/arrays.h"
#include "support/child.h"
#include "support/guard_page.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(QrSizes, Scalars);

/// The recursive factorisation of a matrix without columns, whose reference halved 0 columns until the stack
/// ran out.
TYPED_TEST(QrSizes, RecursiveFactorisationOfNoColumnsReturns) {
  using T = TypeParam;
  for (Index m : {0, 1, 5}) {
    const Index lda = max(m, Index{1});
    EXPECT_EQ(limited_child([&] {
                BeforeGuardPage<T> a(lda, 1, [](Index i, Index) { return T(i + 1); });
                BeforeGuardPage<T> t(1, 1, [](Index, Index) { return T(7); });
                Index info = -1;
                f77::geqrt3(m, 0, a.data(), lda, t.data(), 1, info);
                bool untouched = t(0, 0) == T(7);
                for (Index i = 0; i < lda; ++i) untouched = untouched && a(i, 0) == T(i + 1);
                return info == 0 && untouched ? 0 : 1;
              }),
              0)
        << "m = " << m;
  }
}

}  // namespace
}  // namespace vorn::test
