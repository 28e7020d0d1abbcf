// The packed indefinite factorisations keep within AP and IPIV, and leave an IPIV that reads within them,
// where their last diagonal element is a NaN; everywhere else they give the reference's bits.
#include <vorn.h>

#include "f77/blas1.h"
#include "f77/indefinite.h"
#include "lapack/checks.h"
#include "support/guard_page.h"
#include "support/oracles.h"
#include "support/settings.h"
#include "support/soiled_stack.h"

namespace vorn::test {

extern "C" decltype(f77::ssptrf_) reference_ssptrf_;
extern "C" decltype(f77::dsptrf_) reference_dsptrf_;
extern "C" decltype(f77::csptrf_) reference_csptrf_;
extern "C" decltype(f77::zsptrf_) reference_zsptrf_;
extern "C" decltype(f77::chptrf_) reference_chptrf_;
extern "C" decltype(f77::zhptrf_) reference_zhptrf_;

namespace {

VORN_TYPED_SUITE(PackedIndefinite, Scalars);

/// What a factorisation leaves, and of the reference's, AP as it stood before its last swap.
template <Scalar T>
struct Factors {
  std::vector<T> ap;
  std::vector<Index> ipiv;
  Index info = -99;
  std::vector<T> before_last_swap;
};

/// The AP of the reference's copy that runs, and what it held before the last swap.
template <Scalar T>
struct Swaps {
  const T* ap = nullptr;
  Index elements = 0;
  std::vector<T> before_last;
};

template <Scalar T>
Swaps<T> swaps;

/// What the reference's copies here call in place of xSWAP.
template <Scalar T>
void recorded_swap(const Index* n, T* x, const Index* incx, T* y, const Index* incy) {
  if (swaps<T>.ap != nullptr) swaps<T>.before_last.assign(swaps<T>.ap, swaps<T>.ap + swaps<T>.elements);
  f77::swap(*n, x, *incx, y, *incy);
}

extern "C" {
void recorded_sswap(const Index* n, float* x, const Index* incx, float* y, const Index* incy) {
  recorded_swap(n, x, incx, y, incy);
}
void recorded_dswap(const Index* n, double* x, const Index* incx, double* y, const Index* incy) {
  recorded_swap(n, x, incx, y, incy);
}
void recorded_cswap(const Index* n, Complex32* x, const Index* incx, Complex32* y, const Index* incy) {
  recorded_swap(n, x, incx, y, incy);
}
void recorded_zswap(const Index* n, Complex64* x, const Index* incx, Complex64* y, const Index* incy) {
  recorded_swap(n, x, incx, y, incy);
}
}

/// The reference's xSPTRF, or xHPTRF, with an element and an index of room at either end of AP and IPIV.
/// `outside` tells whether it touched them, or would read past them.
template <Scalar T>
Factors<T> reference(bool hermitian, char uplo, Index n, const std::vector<T>& ap, bool& outside) {
  // Of order 1 and with a NaN, it takes the row of the largest element beside the diagonal from whatever its
  // stack held: it reads anywhere.
  const RealOf<T> size = hermitian ? std::abs(real(ap[0])) : std::abs(real(ap[0])) + std::abs(imag(ap[0]));
  if (n == 1 && std::isnan(size)) {
    outside = true;
    return {};
  }
  const T mark = scalar<T>(-7, 5);
  std::vector<T> room(ap.size() + 2, mark);
  std::vector<Index> pivots(n + 2, -777);
  std::ranges::copy(ap, room.begin() + 1);
  Index info = -99;
  auto factor =
      hermitian ? in_precision<T>(nullptr, nullptr, reference_chptrf_, reference_zhptrf_)
                : in_precision<T>(reference_ssptrf_, reference_dsptrf_, reference_csptrf_, reference_zsptrf_);
  swaps<T> = {room.data() + 1, std::ssize(ap), {}};
  factor(&uplo, &n, room.data() + 1, pivots.data() + 1, &info, 1);
  std::vector<T> before_last_swap = std::exchange(swaps<T>, {}).before_last;
  outside = !identical(std::span(&room.front(), 1), std::span(&mark, 1)) ||
            !identical(std::span(&room.back(), 1), std::span(&mark, 1)) || pivots.front() != -777 ||
            pivots.back() != -777;
  return {{room.begin() + 1, room.end() - 1}, {pivots.begin() + 1, pivots.end() - 1}, info, before_last_swap};
}

/// The library's, with AP and IPIV right after a page that may not be touched, or right before one.
template <Scalar T>
Factors<T> library(bool hermitian, char uplo, Index n, const std::vector<T>& ap, bool after_page) {
  static_assert(sizeof(Index) == sizeof(double));
  const Index elements = std::ssize(ap);
  auto run = [&](auto& packed, auto& pivots) {
    std::ranges::copy(ap, packed.data());
    Index* ipiv = reinterpret_cast<Index*>(pivots.data());
    Index info = -99;
    if (hermitian) {
      if constexpr (is_complex<T>) f77::hptrf(uplo, n, packed.data(), ipiv, info);
    } else {
      f77::sptrf(uplo, n, packed.data(), ipiv, info);
    }
    return Factors<T>{{packed.data(), packed.data() + elements}, {ipiv, ipiv + n}, info, {}};
  };
  auto nothing = [](Index, Index) { return 0; };
  if (after_page) {
    AfterGuardPage<T> packed(elements, 1, nothing);
    AfterGuardPage<double> pivots(n, 1, nothing);
    return run(packed, pivots);
  }
  BeforeGuardPage<T> packed(elements, 1, nothing);
  BeforeGuardPage<double> pivots(n, 1, nothing);
  return run(packed, pivots);
}

/// Whether IPIV, read as the solves read it, stays within the matrix and ends on a 1-by-1 pivot of the
/// row that the last step takes.
bool ends_on_its_own_row(char uplo, Index n, const std::vector<Index>& ipiv) {
  auto legal = [&](Index p) { return p != 0 && std::abs(p) <= n; };
  if (uplo == 'U') {
    Index k = n;
    for (; k > 1; k -= ipiv[k - 1] > 0 ? 1 : 2)
      if (!legal(ipiv[k - 1]) || (ipiv[k - 1] < 0 && ipiv[k - 2] != ipiv[k - 1])) return false;
    return k == 0 || ipiv[0] == 1;
  }
  Index k = 1;
  for (; k<n; k += ipiv[k - 1]> 0 ? 1 : 2)
    if (!legal(ipiv[k - 1]) || (ipiv[k - 1] < 0 && ipiv[k] != ipiv[k - 1])) return false;
  return k == n + 1 || ipiv[n - 1] == n;
}

/// Packed matrices of order 1 to 8 with infinities and NaN among numbers of a few sizes.
template <Scalar T>
std::vector<std::vector<T>> matrices() {
  Random random(5);
  std::mt19937 pick(9);
  std::vector<std::vector<T>> list;
  for (int trial = 0; trial < 400; ++trial) {
    const Index n = 1 + trial % 8, elements = n * (n + 1) / 2;
    std::vector<T> ap(elements);
    for (T& x : ap) x = random.whole<T>(3);
    const T infinity = scalar<T>(trial % 2 ? INFINITY : -INFINITY, trial % 3 == 0 ? 1 : 0);
    ap[pick() % elements] = infinity;
    if (trial % 4 == 0) ap[pick() % elements] = infinity;
    if (trial % 5 == 0) ap[pick() % elements] = nan<T>;
    list.push_back(ap);
  }
  return list;
}

TYPED_TEST(PackedIndefinite, KeepWithinApAndIpivAndOtherwiseGiveTheReferenceBits) {
  using T = TypeParam;
  Index outside_cases = 0;
  for (bool hermitian : {false, true}) {
    if (hermitian && !is_complex<T>) continue;
    for (const std::vector<T>& ap : matrices<T>())
      for (char uplo : {'U', 'L'}) {
        const Index n = std::llround((std::sqrt(8.0 * std::ssize(ap) + 1) - 1) / 2);
        SCOPED_TRACE(testing::Message() << (hermitian ? "HPTRF " : "SPTRF ") << uplo << " n=" << n);
        bool outside = false;
        const Factors<T> expected = reference<T>(hermitian, uplo, n, ap, outside);
        for (bool after_page : {false, true}) {
          const Factors<T> got = library<T>(hermitian, uplo, n, ap, after_page);
          EXPECT_TRUE(ends_on_its_own_row(uplo, n, got.ipiv) || !outside);
          if (outside && uplo == 'U' && n > 1) {
            // The upper triangle's last step swaps first; before, AP stood as the steps before it left it.
            std::vector<T> before = expected.before_last_swap;
            if (hermitian) before[0] = T(real(before[0]));
            EXPECT_TRUE(same_bits(Matrix<const T>(got.ap.data(), std::ssize(ap), 1),
                                  Matrix<const T>(before.data(), std::ssize(ap), 1)));
            EXPECT_TRUE(std::equal(got.ipiv.begin() + 1, got.ipiv.end(), expected.ipiv.begin() + 1));
          }
          if (outside) continue;
          EXPECT_EQ(got.info, expected.info);
          EXPECT_EQ(got.ipiv, expected.ipiv);
          EXPECT_TRUE(same_bits(Matrix<const T>(got.ap.data(), std::ssize(ap), 1),
                                Matrix<const T>(expected.ap.data(), std::ssize(ap), 1)));
        }
        outside_cases += outside;
      }
  }
  // The reference's own fault is among the cases.
  EXPECT_GT(outside_cases, 20);
}

/// The expert drivers factor AFP so: their C entries keep within AFP and IPIV whatever their stack held.
TYPED_TEST(PackedIndefinite, TheExpertDriversKeepWithinAfpAndIpiv) {
  using T = TypeParam;
  using R = RealOf<T>;
  using C = decltype(in_precision<T>(float{}, double{}, vorn_complex{}, vorn_doublecomplex{}));
  auto as_c = [](auto* x) {
    if constexpr (std::is_const_v<std::remove_pointer_t<decltype(x)>>)
      return reinterpret_cast<const C*>(x);
    else
      return reinterpret_cast<C*>(x);
  };
  Index outside_cases = 0;
  for (bool hermitian : {false, true}) {
    if (hermitian && !is_complex<T>) continue;
    auto spsvx = in_precision<T>(::sspsvx, ::dspsvx, ::cspsvx, ::zspsvx);
    auto hpsvx = in_precision<T>(::sspsvx, ::dspsvx, ::chpsvx, ::zhpsvx);
    for (const std::vector<T>& ap : matrices<T>())
      for (char uplo : {'U', 'L'}) {
        const Index n = std::llround((std::sqrt(8.0 * std::ssize(ap) + 1) - 1) / 2);
        bool outside = false;
        reference<T>(hermitian, uplo, n, ap, outside);
        if (!outside) continue;
        ++outside_cases;
        SCOPED_TRACE(testing::Message() << (hermitian ? "HPSVX " : "SPSVX ") << uplo << " n=" << n);
        auto nothing = [](Index, Index) { return 0; };
        const std::vector<T> b(n, T(1));
        std::vector<T> x(n);
        R rcond = -1, ferr = -1, berr = -1;
        Index info = -99;
        auto solve = [&](auto& afp, auto& pivots) {
          Index* ipiv = reinterpret_cast<Index*>(pivots.data());
          soil_stack(0x5A);
          (hermitian ? hpsvx : spsvx)('N', uplo, n, 1, as_c(ap.data()), as_c(afp.data()), ipiv,
                                      as_c(b.data()), n, as_c(x.data()), n, &rcond, &ferr, &berr, &info);
          EXPECT_TRUE(ends_on_its_own_row(uplo, n, {ipiv, ipiv + n}));
          EXPECT_GE(info, 0);
        };
        if (uplo == 'U') {
          AfterGuardPage<T> afp(std::ssize(ap), 1, nothing);
          AfterGuardPage<double> pivots(n, 1, nothing);
          solve(afp, pivots);
        } else {
          BeforeGuardPage<T> afp(std::ssize(ap), 1, nothing);
          BeforeGuardPage<double> pivots(n, 1, nothing);
          solve(afp, pivots);
        }
      }
  }
  EXPECT_GT(outside_cases, 20);
}

/// Where the row and column of the last step hold nothing but a NaN on the diagonal, the other steps factor
/// the rest of the matrix as if alone, and the last step keeps its NaN as a 1-by-1 pivot. Beside it the row
/// holds zeros, or NaN where the rest does.
TYPED_TEST(PackedIndefinite, EndOnTheLastDiagonalElementAsTheRestFactorsAlone) {
  using T = TypeParam;
  Random random(3);
  Index outside_cases = 0;
  for (bool hermitian : {false, true}) {
    if (hermitian && !is_complex<T>) continue;
    for (int trial = 0; trial < 90; ++trial)
      for (char uplo : {'U', 'L'}) {
        const Index n = 2 + trial % 7, last = uplo == 'U' ? 0 : n - 1;
        SCOPED_TRACE(testing::Message() << (hermitian ? "HPTRF " : "SPTRF ") << uplo << " n=" << n);
        // Element (i, j) of the stored triangle, i <= j for the upper one, and of the rest without `last`.
        auto at = [&](Index i, Index j, Index order) {
          return uplo == 'U' ? i + j * (j + 1) / 2 : i + (2 * order - j - 1) * j / 2;
        };
        std::vector<T> rest((n - 1) * n / 2), whole(n * (n + 1) / 2);
        for (T& x : rest) x = random.uniform<T>();
        // A NaN on the diagonal next to the last leads the steps before to a pivot whose row the last step
        // takes, and to swaps there. The lower triangle's last row comes last in every search for a pivot,
        // where the NaN that reach it are passed over.
        if (trial % 3 == 0 && uplo == 'L') rest.back() = nan<T>;
        for (Index j = 0; j < n; ++j)
          for (Index i = uplo == 'U' ? 0 : j; i <= (uplo == 'U' ? j : n - 1); ++i) {
            const bool on_last = i == last || j == last;
            const Index shift = uplo == 'U' ? 1 : 0;
            whole[at(i, j, n)] = !on_last ? rest[at(i - shift, j - shift, n - 1)] : i == j ? nan<T> : T(0);
          }
        bool outside = false, alone_outside = false;
        reference<T>(hermitian, uplo, n, whole, outside);
        const Factors<T> alone = reference<T>(hermitian, uplo, n - 1, rest, alone_outside);
        // Either last step may have found a row to take, and kept within the matrix.
        if (!outside || alone_outside) continue;
        ++outside_cases;
        const Factors<T> got = library<T>(hermitian, uplo, n, whole, uplo == 'U');
        EXPECT_EQ(got.info, alone.info);
        for (Index j = 0; j < n; ++j) {
          if (j == last) {
            EXPECT_EQ(got.ipiv[j], j + 1);
            continue;
          }
          const Index p = alone.ipiv[j - (uplo == 'U' ? 1 : 0)];
          EXPECT_EQ(got.ipiv[j], uplo == 'U' ? (p > 0 ? p + 1 : p - 1) : p) << j;
          for (Index i = uplo == 'U' ? 0 : j; i <= (uplo == 'U' ? j : n - 1); ++i) {
            const T x = got.ap[at(i, j, n)];
            if (i == last)
              EXPECT_TRUE(x == T(0) || is_nan(x)) << i << "," << j;
            else
              EXPECT_TRUE(same_bits(
                  Matrix<const T>(&x, 1, 1),
                  Matrix<const T>(&alone.ap[at(i - (uplo == 'U'), j - (uplo == 'U'), n - 1)], 1, 1)))
                  << i << "," << j;
          }
        }
        const T diagonal = got.ap[at(last, last, n)];
        EXPECT_TRUE(std::isnan(real(diagonal)));
        if (hermitian) {
          EXPECT_EQ(imag(diagonal), 0);
        }
      }
  }
  EXPECT_GT(outside_cases, 10);
}

/// They keep AP as the last step found it in the caller's AP, which they overwrite at the end anyway: so they
/// need memory for one copy of it, with an element of room at either end, and factor with no more.
TYPED_TEST(PackedIndefinite, NeedMemoryForOneCopyOfAp) {
  using T = TypeParam;
  Random random(8);
  const Index n = 40, elements = n * (n + 1) / 2;
  for (bool hermitian : {false, true}) {
    if (hermitian && !is_complex<T>) continue;
    for (char uplo : {'U', 'L'}) {
      SCOPED_TRACE(testing::Message() << (hermitian ? "HPTRF " : "SPTRF ") << uplo);
      std::vector<T> ap(elements);
      for (T& x : ap) x = random.uniform<T>();
      const Factors<T> expected = library<T>(hermitian, uplo, n, ap, false);
      Factors<T> got;
      Report report;
      {
        ScopedMemoryLimit memory((elements + 2) * Index{sizeof(T)});
        report = reported([&] { got = library<T>(hermitian, uplo, n, ap, false); });
      }
      EXPECT_EQ(report, Report{});
      EXPECT_EQ(got.info, expected.info);
      EXPECT_EQ(got.ipiv, expected.ipiv);
      EXPECT_TRUE(same_bits(Matrix<const T>(got.ap.data(), elements, 1),
                            Matrix<const T>(expected.ap.data(), elements, 1)));
    }
  }
}

}  // namespace
}  // namespace vorn::test
