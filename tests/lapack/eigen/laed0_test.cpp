// The divide-and-conquer eigensolver refuses a Q or QSTORE that cannot hold the QSIZ rows it keeps there,
// and with room for them keeps within both.
#include "f77/tridiagonal_eigen.h"
#include "support/guard_page.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Laed0, Scalars);

TYPED_TEST(Laed0, RefusesLeadingDimensionsBelowQsizAndKeepsWithinTheRest) {
  using T = TypeParam;
  using R = RealOf<T>;
  const Index n = 9, qsiz = 13;
  // The positions of LDQ and LDQS; the real routine's ICOMPQ comes first.
  const Index ldq_at = is_complex<T> ? 6 : 7, ldqs_at = ldq_at + 2;
  for (auto [ldq, ldqs, refused] :
       {std::tuple{n, qsiz, ldq_at}, std::tuple{qsiz, n, ldqs_at}, std::tuple{qsiz - 1, qsiz, ldq_at},
        std::tuple{qsiz, qsiz, Index{0}}, std::tuple{qsiz + 2, qsiz + 1, Index{0}}}) {
    SCOPED_TRACE(testing::Message() << "ldq=" << ldq << " ldqs=" << ldqs);
    std::vector<R> d(n), e(n), work(4 * qsiz * n + 4 * n * n + 200);
    std::vector<Index> iwork(20 * n + 100);
    for (Index i = 0; i < n; ++i) {
      d[i] = R(i % 4) - 1;
      e[i] = R(0.5);
    }
    // Q holds an orthogonal QSIZ-by-N matrix: the first N columns of the identity.
    BeforeGuardPage<T> q(ldq, n, [](Index i, Index j) { return T(i == j); });
    BeforeGuardPage<T> qstore(ldqs, n, [](Index, Index) { return T(0); });
    Index info = -99;
    const Report report = reported([&] {
      if constexpr (is_complex<T>)
        f77::laed0(qsiz, n, d.data(), e.data(), q.data(), ldq, qstore.data(), ldqs, work.data(), iwork.data(),
                   info);
      else
        f77::laed0(1, qsiz, n, d.data(), e.data(), q.data(), ldq, qstore.data(), ldqs, work.data(),
                   iwork.data(), info);
    });
    if (refused) {
      EXPECT_EQ(report, illegal<T>("LAED0", refused));
      EXPECT_EQ(info, -refused);
    } else {
      EXPECT_EQ(report, Report{});
      EXPECT_EQ(info, 0);
      for (Index i = 1; i < n; ++i) EXPECT_LE(d[i - 1], d[i]);
    }
  }
}

}  // namespace
}  // namespace vorn::test
