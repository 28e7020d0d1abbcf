// A reflector applied to an empty C reads nothing of it: the scans for its last nonzero row and column
// read nothing of an empty matrix.
#include "f77/auxiliary.h"
#include "f77/reflectors.h"
#include "support/guard_page.h"
#include "support/oracles.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(EmptyScans, Scalars);

TYPED_TEST(EmptyScans, ReadNothingOfAnEmptyC) {
  using T = TypeParam;
  auto nothing = [](Index, Index) { return T(1); };
  for (Index other : {1, 2, 5})
    for (bool after_page : {false, true})
      for (char side : {'R', 'L'}) {
        SCOPED_TRACE(testing::Message() << side << " " << other << (after_page ? " after a page" : ""));
        // From the right C has M rows and no columns; from the left no rows and N columns, with LDC 1.
        const Index m = side == 'R' ? other : 0, n = side == 'R' ? 0 : other, ldc = max(1, m);
        const Index stored = side == 'R' ? 0 : n;
        auto check = [&](auto& c, auto& v) {
          T work[8];
          const T tau = scalar<T>(0.5, 0.25);
          f77::larf(side, m, n, v.data(), 1, tau, c.data(), ldc, work);
          f77::larfx(side, m, n, v.data(), tau, c.data(), ldc, work);
          EXPECT_EQ(f77::ilalr(m, n, c.data(), ldc), 0);
          EXPECT_EQ(f77::ilalc(m, n, c.data(), ldc), 0);
          for (Index i = 0; i < stored; ++i) EXPECT_EQ(c.data()[i], T(1));
        };
        if (after_page) {
          AfterGuardPage<T> c(stored, 1, nothing), v(0, 1, nothing);
          check(c, v);
        } else {
          BeforeGuardPage<T> c(stored, 1, nothing), v(0, 1, nothing);
          check(c, v);
        }
      }
}

}  // namespace
}  // namespace vorn::test
