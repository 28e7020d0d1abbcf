// The triangular-pentagonal block reflector applies H or its adjoint, whatever the leading dimensions of B
// and WORK, and keeps within a WORK of the least size, through either face.
#include <vorn.h>

#include "f77/orthogonal.h"
#include "lapack/checks.h"
#include "support/guard_page.h"
#include "support/oracles.h"
#include "support/soiled_stack.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Tprfb, Scalars);

template <Scalar T>
Dense<T> times(const Dense<T>& a, const Dense<T>& b) {
  return {a.rows(), b.cols(), [&](Index i, Index j) {
            T sum(0);
            for (Index k = 0; k < a.cols(); ++k) sum += a(i, k) * b(k, j);
            return sum;
          }};
}

template <Scalar T>
Dense<T> adjoint(const Dense<T>& a) {
  return {a.cols(), a.rows(), [&](Index i, Index j) { return conj(a(j, i)); }};
}

/// One call: the reflectors V and T, and C in its blocks A and B, of whole numbers, so that every sum is
/// exact. V holds zeros where its triangular block V2 does.
template <Scalar T>
struct Reflection {
  char side, direct, storev;
  Index m, n, k, l;
  Random seeded{11};
  Dense<T> v, t, a, b;

  Reflection(char side, char direct, char storev, Index m, Index n, Index k, Index l, Random& random)
      : side(side),
        direct(direct),
        storev(storev),
        m(m),
        n(n),
        k(k),
        l(l),
        v(storev == 'C' ? order() : k, storev == 'C' ? k : order(),
          [&](Index i, Index j) { return storev == 'C' ? in_v(i, j) : in_v(j, i); }),
        t(k, k,
          [&](Index i, Index j) { return (direct == 'F' ? i <= j : i >= j) ? random.whole<T>(2) : T(0); }),
        a(side == 'L' ? k : m, side == 'L' ? n : k, [&](Index, Index) { return random.whole<T>(3); }),
        b(m, n, [&](Index, Index) { return random.whole<T>(3); }) {}

  /// The order of the reflectors' part past the identity: M from the left, N from the right.
  Index order() const { return side == 'L' ? m : n; }

  /// Element (i, j) of V as columns, i < order(): the last L rows (forward) or the first L rows (backward)
  /// are the trapezoid V2.
  T in_v(Index i, Index j) {
    const Index p = order();
    bool zero = direct == 'F' ? i >= p - l && i - (p - l) > j : i < l && j > i + k - l;
    return zero ? T(0) : seeded.whole<T>(2);
  }

  /// The reflectors as the columns of an (order + K)-by-K matrix, the identity first if forward.
  Dense<T> columns() const {
    const Index p = order();
    return {p + k, k, [&](Index i, Index j) {
              const Index at = direct == 'F' ? i - k : i;
              const bool identity = direct == 'F' ? i < k : i >= p;
              if (identity) return T((direct == 'F' ? i : i - p) == j);
              return storev == 'C' ? v(at, j) : conj(v(j, at));
            }};
  }

  /// C, with A first if forward, as rows from the left or columns from the right.
  Dense<T> whole() const {
    const Index p = order();
    const bool left = side == 'L';
    return {left ? p + k : m, left ? n : p + k, [&](Index i, Index j) {
              const Index r = left ? i : j, c = left ? j : i;
              const bool in_a = direct == 'F' ? r < k : r >= p;
              const Index at = direct == 'F' ? (in_a ? r : r - k) : (in_a ? r - p : r);
              return in_a ? (left ? a(at, c) : a(c, at)) : (left ? b(at, c) : b(c, at));
            }};
  }

  /// H·C or C·H, or with the adjoint of H.
  Dense<T> expected(bool adjoint_h) const {
    const Dense<T> w = columns(), c = whole();
    const Dense<T> core = adjoint_h ? adjoint(t) : t;
    Dense<T> wtw = times(times(w, core), adjoint(w));
    const Dense<T> h(w.rows(), w.rows(), [&](Index i, Index j) { return T(i == j) - wtw(i, j); });
    return side == 'L' ? times(h, c) : times(c, h);
  }
};

TYPED_TEST(Tprfb, AppliesTheReflectorWithAnyLeadingDimensionWithinTheLeastWork) {
  using T = TypeParam;
  const char adjoint_letter = is_complex<T> ? 'C' : 'T';
  Random random(7);
  for (char side : {'L', 'R'})
    for (char direct : {'F', 'B'})
      for (char storev : {'C', 'R'})
        for (char trans : {'N', adjoint_letter})
          for (Index m : {1, 2, 5, 9})
            for (Index n : {1, 2, 7, 12})
              for (Index k : {1, 2, 4})
                for (Index l : {Index{0}, Index{1}, k}) {
                  if (l > (side == 'L' ? m : n) || l > k) continue;
                  SCOPED_TRACE(testing::Message() << side << trans << direct << storev << " m=" << m
                                                  << " n=" << n << " k=" << k << " l=" << l);
                  Reflection<T> r(side, direct, storev, m, n, k, l, random);
                  const Dense<T> expected = r.expected(trans != 'N');
                  // B's leading dimension exceeds the least LDWORK, and WORK ends at a page that may not be
                  // touched.
                  const Index ldwork = side == 'L' ? k : m, columns = side == 'L' ? n : k;
                  BeforeGuardPage<T> work(ldwork, columns, [](Index, Index) { return nan<T>; });
                  f77::tprfb(side, trans, direct, storev, m, n, k, l, r.v.data(), r.v.ld(), r.t.data(),
                             r.t.ld(), r.a.data(), r.a.ld(), r.b.data(), r.b.ld(), work.data(), ldwork);
                  EXPECT_TRUE(same_values(r.whole(), expected));
                }
}

TYPED_TEST(Tprfb, TheCEntryAppliesTheReflectorWhateverItsStackHeld) {
  using T = TypeParam;
  using C = decltype(in_precision<T>(float{}, double{}, vorn_complex{}, vorn_doublecomplex{}));
  auto tprfb = in_precision<T>(::stprfb, ::dtprfb, ::ctprfb, ::ztprfb);
  Random random(13);
  for (auto [m, n, k, l] : {std::tuple<Index, Index, Index, Index>{2, 2, 1, 1},
                            {5, 40, 1, 1},
                            {9, 12, 4, 4},
                            {3, 7, 2, 1},
                            {6, 3, 3, 0}})
    for (char side : {'L', 'R'})
      for (char direct : {'F', 'B'})
        for (char storev : {'C', 'R'})
          for (unsigned char byte : {0x00, 0x5A}) {
            if (l > (side == 'L' ? m : n)) continue;
            SCOPED_TRACE(testing::Message() << side << direct << storev << " m=" << m << " n=" << n
                                            << " k=" << k << " l=" << l << " stack byte " << int(byte));
            Reflection<T> r(side, direct, storev, m, n, k, l, random);
            const Dense<T> expected = r.expected(false);
            auto as_c = [](auto* x) { return reinterpret_cast<C*>(x); };
            soil_stack(byte);
            tprfb(side, 'N', direct, storev, m, n, k, l, as_c(r.v.data()), r.v.ld(), as_c(r.t.data()),
                  r.t.ld(), as_c(r.a.data()), r.a.ld(), as_c(r.b.data()), r.b.ld());
            EXPECT_TRUE(same_values(r.whole(), expected));
          }
}

}  // namespace
}  // namespace vorn::test
