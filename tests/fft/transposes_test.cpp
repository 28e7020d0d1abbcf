/*
 * Transposes random matrices through the f77 entries, then through the fft routines with three
 * threads, and compares each result with `transposed` of the same input, taken before any routine
 * runs.
 */
#include "fft/transposes.h"

#include "f77/complex_fft.h"
#include "support/oracles.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Transposes, Complexes);

TYPED_TEST(Transposes, MoveEveryElementAndNoOther) {
  using T = TypeParam;
  Random random;
  for (auto [m, n] : {std::pair<Index, Index>{0, 3}, {3, 50}, {5, 6}, {7, 40}, {75, 2}}) {
    Dense<T> a = random_matrix<T>(m, n, random), expected(n, m, transposed(a)), b(n, m);
    // The length stops growing at n = 36: 2 columns give 72, but 40 give 36 * 36 = 1296.
    Guarded<T> work(36 * min(n, 36));
    f77::trblks(m, n, -1, a.data(), a.ld(), b.data(), b.ld(), 36, 36, work.data());
    EXPECT_TRUE(same_bits(b, expected));
    if constexpr (is_single<T>) {
      Dense<T> c(n, m);
      f77::trbas(m, n, a.data(), a.ld(), c.data(), c.ld());
      EXPECT_TRUE(same_bits(c, expected));
    }
  }
}

TYPED_TEST(Transposes, ShareEitherDimensionAmongThreads) {
  using T = TypeParam;
  Random random;
  ScopedThreads threads(3);
  // Of these dimensions only 3 divides evenly by three threads; 64, for one, leaves 1 over.
  for (auto [m, n] : {std::pair<Index, Index>{64, 64}, {200, 3}, {65, 200}, {130, 130}}) {
    Dense<T> a = random_matrix<T>(m, n, random), expected(n, m, transposed(a)), b(n, m), c(n, m);
    fft::trmp<T>(3, a, b);
    EXPECT_TRUE(same_bits(b, expected));
    fft::transpose_blocked<T>(a, c, 7);
    EXPECT_TRUE(same_bits(c, expected));
    // `trip` overwrites `a`, so it needs a square matrix and must run after the calls that read
    // `a`.
    if (m != n) continue;
    fft::trip<T>(3, a);
    EXPECT_TRUE(same_bits(a, expected));
  }
}

}  // namespace
}  // namespace vorn::test
