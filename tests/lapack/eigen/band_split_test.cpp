// The split Cholesky factorisation and the generalised band drivers keep within a band wider than the
// matrix, and give what the reference gives for the same diagonals in a band of width N; the
// divide-and-conquer driver of order 1 keeps within the workspace that it asks for. Where the reference stays
// inside, its bits.
#include "f77/definite.h"
#include "f77/symmetric_eigen.h"
#include "lapack/checks.h"
#include "support/guard_page.h"

namespace vorn::test {

// Each reference routine is declared with the type of the library's routine of the same name, so a
// conditional expression can choose between the two and one call serves both.
#define VORN_DECLARE_FOUR(name, s, d, c, z)        \
  extern "C" decltype(f77::s##_) reference_##s##_; \
  extern "C" decltype(f77::d##_) reference_##d##_; \
  extern "C" decltype(f77::c##_) reference_##c##_; \
  extern "C" decltype(f77::z##_) reference_##z##_;
VORN_DECLARE_FOUR(pbstf, spbstf, dpbstf, cpbstf, zpbstf)
VORN_DECLARE_FOUR(sbgv, ssbgv, dsbgv, chbgv, zhbgv)
VORN_DECLARE_FOUR(sbgvd, ssbgvd, dsbgvd, chbgvd, zhbgvd)
VORN_DECLARE_FOUR(sbgvx, ssbgvx, dsbgvx, chbgvx, zhbgvx)
#undef VORN_DECLARE_FOUR

namespace {

VORN_TYPED_SUITE(WideBand, Scalars);

/// A band of order n and width `width` in a matrix of width + 1 rows, whose row `width` (upper) or 0
/// (lower) is the diagonal; an element of a row that reaches outside the matrix is NaN.
template <Scalar T>
auto band_element(char uplo, Index n, Index width, Index diagonal_size, Random& random) {
  // The shape is copied but `random` is held by reference: each draw advances the caller's
  // generator, which must outlive the function returned.
  return [=, &random](Index row, Index j) {
    const bool upper = uplo == 'U';
    // For upper storage of width 3 and order 2, row 3 is the diagonal and row 2 of column 1 is
    // element (0, 1), while row 0 of column 1 gives i = -2, outside the matrix.
    const Index i = upper ? row - width + j : row + j;  // the element's row in the matrix
    // NaN spreads through arithmetic, so a routine that uses such an element spoils its result.
    if (i < 0 || i >= n) return nan<T>;
    // The diagonal is real, as a Hermitian matrix needs. For B the tests pass 2n as its size,
    // which grows with the n - 1 other elements of a row that it has to outweigh for the
    // factorisation to succeed.
    if (i == j) return T(RealOf<T>(diagonal_size) + random.uniform<RealOf<T>>());
    return random.uniform<T>();
  };
}

/// The same diagonals as `wide`, in a band of width n.
template <Scalar T>
Dense<T> narrowed(char uplo, Index n, Matrix<const T> wide) {
  // Upper storage has its diagonal in the last row, so rows are dropped from the top: width 9 and
  // order 2 give 10 rows and a shift of 7, and rows 7 to 9 remain. Lower storage has it in row 0
  // and loses rows at the bottom. `wide` needs at least n + 1 rows, or the shift turns negative.
  const Index shift = uplo == 'U' ? wide.rows() - 1 - n : 0;
  return {n + 1, n, [&](Index row, Index j) { return wide(row + shift, j); }};
}

/// What a generalised band driver gives.
template <Scalar T>
struct Pencil {
  Dense<RealOf<T>> w;
  Dense<T> z;
  // Only xSBGVX sets m. For the other two drivers it stays -99 on both sides, and comparing it
  // says nothing.
  Index info = -99, m = -99;

  /// Runs xSBGV (0), xSBGVD (1) or xSBGVX (2), the reference's if `reference`.
  Pencil(int driver, bool reference, char jobz, char uplo, Index ka, Index kb, Matrix<T> ab, Matrix<T> bb)
      : w(ab.cols(), 1), z(ab.cols(), ab.cols()) {
    using R = RealOf<T>;
    Index n = ab.cols(), ldab = ab.ld(), ldbb = bb.ld(), ldz = z.ld(), ldq = n, il = 1, iu = n;
    // One set of lengths serves all three drivers, with the quadratic term for xSBGVD when it
    // computes vectors. They are ample, so this class cannot show an overrun of the least
    // workspace; the last test uses arrays of its own for that.
    Index lwork = 3 * n * n + 8 * n + 8, liwork = 5 * n + 8, lrwork = 3 * n * n + 8 * n + 8;
    R vl = 0, vu = 0, abstol = 0;
    // Range 'A' asks for all eigenvalues, so vl, vu, il and iu are passed but select nothing.
    char range = 'A';
    std::vector<T> work(lwork), q(n * n + 1);
    std::vector<R> rwork(lrwork);
    std::vector<Index> iwork(liwork), ifail(n + 1);
    T *a = ab.data(), *b = bb.data(), *pz = z.data();
    R* pw = w.data();
    if (driver == 0) {
      auto f = reference
                   ? in_precision<T>(reference_ssbgv_, reference_dsbgv_, reference_chbgv_, reference_zhbgv_)
                   : in_precision<T>(f77::ssbgv_, f77::dsbgv_, f77::chbgv_, f77::zhbgv_);
      // The complex routines take an extra real workspace, so the argument lists differ and only
      // the matching call may be compiled. The closing ones are the lengths of the character
      // arguments, which Fortran passes by value at the end.
      if constexpr (is_complex<T>)
        f(&jobz, &uplo, &n, &ka, &kb, a, &ldab, b, &ldbb, pw, pz, &ldz, work.data(), rwork.data(), &info, 1,
          1);
      else
        f(&jobz, &uplo, &n, &ka, &kb, a, &ldab, b, &ldbb, pw, pz, &ldz, work.data(), &info, 1, 1);
    } else if (driver == 1) {
      auto f = reference ? in_precision<T>(reference_ssbgvd_, reference_dsbgvd_, reference_chbgvd_,
                                           reference_zhbgvd_)
                         : in_precision<T>(f77::ssbgvd_, f77::dsbgvd_, f77::chbgvd_, f77::zhbgvd_);
      if constexpr (is_complex<T>)
        f(&jobz, &uplo, &n, &ka, &kb, a, &ldab, b, &ldbb, pw, pz, &ldz, work.data(), &lwork, rwork.data(),
          &lrwork, iwork.data(), &liwork, &info, 1, 1);
      else
        f(&jobz, &uplo, &n, &ka, &kb, a, &ldab, b, &ldbb, pw, pz, &ldz, work.data(), &lwork, iwork.data(),
          &liwork, &info, 1, 1);
    } else {
      auto f = reference ? in_precision<T>(reference_ssbgvx_, reference_dsbgvx_, reference_chbgvx_,
                                           reference_zhbgvx_)
                         : in_precision<T>(f77::ssbgvx_, f77::dsbgvx_, f77::chbgvx_, f77::zhbgvx_);
      // Here `range` is a third character argument, hence three lengths at the end.
      if constexpr (is_complex<T>)
        f(&jobz, &range, &uplo, &n, &ka, &kb, a, &ldab, b, &ldbb, q.data(), &ldq, &vl, &vu, &il, &iu, &abstol,
          &m, pw, pz, &ldz, work.data(), rwork.data(), iwork.data(), ifail.data(), &info, 1, 1, 1);
      else
        f(&jobz, &range, &uplo, &n, &ka, &kb, a, &ldab, b, &ldbb, q.data(), &ldq, &vl, &vu, &il, &iu, &abstol,
          &m, pw, pz, &ldz, work.data(), iwork.data(), ifail.data(), &info, 1, 1, 1);
    }
  }
};

/// Orders and widths of B round the widths past which the split point passes the order.
std::vector<std::pair<Index, Index>> wide_cases() {
  // The split point is (n + kb) / 2, rounded down. For order 3 a width of 4 gives 3, still within
  // the matrix, and a width of 5 gives 4, past it. The widths therefore run from n - 1 across n +
  // 1 and n + 2 to one far beyond.
  std::vector<std::pair<Index, Index>> cases;
  for (Index n : {1, 2, 3, 6})
    for (Index kb : {n - 1, n, n + 1, n + 2, n + 3, 2 * n + 5}) cases.emplace_back(n, kb);
  return cases;
}

TYPED_TEST(WideBand, SplitFactorKeepsWithinTheBand) {
  using T = TypeParam;
  Random random;
  for (auto [n, kd] : wide_cases())
    for (char uplo : {'U', 'L'}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " kd=" << kd << " " << uplo);
      // The array ends right before a page that may not be touched, so an access past its last
      // element faults at once instead of reading a neighbour.
      BeforeGuardPage<T> ab(kd + 1, n, band_element<T>(uplo, n, kd, 2 * n, random));
      // The reference, given the same diagonals in a band that it keeps within.
      const bool inside = kd <= n + 1;
      // The copy has to be taken before the library's call below, which overwrites `ab` with the
      // factor.
      Dense<T> expected =
          inside ? Dense<T>(kd + 1, n, [&](Index i, Index j) { return ab(i, j); }) : narrowed<T>(uplo, n, ab);
      // The reference must be told the width of the copy that it gets: kd itself up to n + 1, and
      // n beyond that.
      Index got_info = -99, expected_info = -99, width = inside ? kd : n, ld = expected.ld();
      in_precision<T>(reference_spbstf_, reference_dpbstf_, reference_cpbstf_, reference_zpbstf_)(
          &uplo, &n, &width, expected.data(), &ld, &expected_info, 1);
      f77::pbstf(uplo, n, kd, ab.data(), kd + 1, got_info);
      EXPECT_EQ(got_info, 0);
      EXPECT_EQ(got_info, expected_info);
      // The result is cut down in the same way as the input, so that both sides have the same
      // shape. For the larger widths the rows dropped hold nothing of the matrix and are not
      // compared.
      EXPECT_TRUE(same_bits(
          inside ? Dense<T>(kd + 1, n, [&](Index i, Index j) { return ab(i, j); }) : narrowed<T>(uplo, n, ab),
          expected));
    }
}

TYPED_TEST(WideBand, GeneralisedDriversKeepWithinBAndSolveTheSamePencil) {
  using T = TypeParam;
  Random random;
  // The drivers require kb <= ka, so the widths of A start from that of B.
  for (auto [n, kb] : wide_cases())
    for (Index ka : {kb, kb + 2})
      for (char uplo : {'U', 'L'})
        for (char jobz : {'N', 'V'})
          for (int driver : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " ka=" << ka << " kb=" << kb << " " << uplo
                                            << jobz << " driver " << driver);
            // `a` stays untouched as the common source of both runs, since the drivers overwrite
            // the bands that they are given.
            const Dense<T> a(ka + 1, n, band_element<T>(uplo, n, ka, 1, random));
            BeforeGuardPage<T> ab(ka + 1, n, [&](Index i, Index j) { return a(i, j); });
            BeforeGuardPage<T> bb(kb + 1, n, band_element<T>(uplo, n, kb, 2 * n, random));
            const bool inside = kb <= n + 1;
            // Only B is narrowed for the reference; A keeps its width ka. As ka >= kb > n + 1 in
            // that case, the new width n of B still does not exceed it.
            Dense<T> ab_expected = a,
                     bb_expected = inside ? Dense<T>(kb + 1, n, [&](Index i, Index j) { return bb(i, j); })
                                          : narrowed<T>(uplo, n, bb);
            // The reference runs on copies, so `bb` still holds its original elements when the
            // library's run starts.
            const Pencil<T> expected(driver, true, jobz, uplo, ka, inside ? kb : n, ab_expected, bb_expected);
            const Pencil<T> got(driver, false, jobz, uplo, ka, kb, ab, bb);
            EXPECT_EQ(got.info, 0);
            EXPECT_EQ(got.info, expected.info);
            EXPECT_EQ(got.m, expected.m);
            EXPECT_TRUE(same_bits(got.w, expected.w));
            // With jobz 'N' no vectors are computed, and z is not part of the result.
            if (jobz == 'V') {
              EXPECT_TRUE(same_bits(got.z, expected.z));
            }
          }
}

TYPED_TEST(WideBand, DivideAndConquerOfOrderOneKeepsWithinItsLeastWorkspace) {
  using T = TypeParam;
  using R = RealOf<T>;
  Random random;
  // kb may not exceed ka. For ka = 0 both entries of the inner list are 0, and that case simply
  // runs twice.
  for (Index ka : {0, 1, 3})
    for (Index kb : {Index{0}, min(ka, Index{1})})
      for (char uplo : {'U', 'L'})
        for (bool least : {false, true})
          for (char jobz : {'N', 'V'}) {
            SCOPED_TRACE(testing::Message() << "ka=" << ka << " kb=" << kb << " " << uplo
                                            << (least ? " stated least" : " query") << " " << jobz);
            // In each pair of this test, element 0 belongs to the library's run and element 1 to
            // the reference's.
            Index n = 1, ldab = ka + 1, ldbb = kb + 1, ldz = 1, ample = 16, info[2] = {-99, -99};
            // At order 1 a band of width 3 has four rows, of which one is the diagonal and three
            // are NaN.
            const Dense<T> a(ldab, 1, band_element<T>(uplo, 1, ka, 1, random)),
                b(ldbb, 1, band_element<T>(uplo, 1, kb, 2, random));
            Dense<T> ab[2] = {a, a}, bb[2] = {b, b}, z[2] = {Dense<T>(1, 1), Dense<T>(1, 1)};
            Dense<R> w[2] = {Dense<R>(1, 1), Dense<R>(1, 1)};
            // The query's answers, in arrays before pages that may not be touched.
            Index lwork = 0, lrwork = 0, liwork = 0;
            {
              T work{};
              R rwork{};
              // A length of -1 asks for the sizes only: the answers come back in the first element
              // of each workspace, so a single variable is enough for each.
              Index query = -1;
              if constexpr (is_complex<T>)
                f77::hbgvd(jobz, uplo, n, ka, kb, ab[0].data(), ldab, bb[0].data(), ldbb, w[0].data(),
                           z[0].data(), ldz, &work, query, &rwork, query, &liwork, query, info[0]);
              else
                f77::sbgvd(jobz, uplo, n, ka, kb, ab[0].data(), ldab, bb[0].data(), ldbb, w[0].data(),
                           z[0].data(), ldz, &work, query, &liwork, query, info[0]);
              // The lengths are returned in the type of the workspace and must be converted back
              // to integers.
              lwork = Index(real(work));
              lrwork = Index(rwork);
              // The complex driver asks for 2 elements although it accepts 1, so the two values of
              // `least` test different array sizes. For real T lrwork stays 0 and is never passed
              // on.
              EXPECT_EQ(lwork, is_complex<T> ? 2 : 1);
            }
            // Of order 1 the drivers state that one element of each array suffices.
            if (least) {
              lwork = liwork = 1;
              if constexpr (is_complex<T>) lrwork = 1;
            }
            // These arrays are exactly as long as the length stated to the driver, so using one
            // element more hits the guard page. Both runs start from the same fill of -5, which
            // makes an element that neither of them writes compare equal.
            BeforeGuardPage<T> work(lwork, 1, [](Index, Index) { return T(-5); });
            BeforeGuardPage<R> rwork(max(lrwork, 0), 1, [](Index, Index) { return R(-5); });
            Guarded<Index> iwork(liwork, -5);
            std::vector<T> room(ample, T(-5));
            std::vector<R> real_room(ample, R(-5));
            std::vector<Index> index_room(ample, -5);
            // The reference gets 16 elements of each workspace and is told so; only the library's
            // run is held to the exact lengths.
            for (int reference : {0, 1}) {
              T* pw = reference ? room.data() : work.data();
              R* prw = reference ? real_room.data() : rwork.data();
              Index* piw = reference ? index_room.data() : iwork.data();
              const Index *length = reference ? &ample : &lwork, *rlength = reference ? &ample : &lrwork,
                          *ilength = reference ? &ample : &liwork;
              // The test calls the Fortran symbols here, so the lengths go by address and each run
              // can be given its own through a pointer.
              auto f = reference ? in_precision<T>(reference_ssbgvd_, reference_dsbgvd_, reference_chbgvd_,
                                                   reference_zhbgvd_)
                                 : in_precision<T>(f77::ssbgvd_, f77::dsbgvd_, f77::chbgvd_, f77::zhbgvd_);
              if constexpr (is_complex<T>)
                f(&jobz, &uplo, &n, &ka, &kb, ab[reference].data(), &ldab, bb[reference].data(), &ldbb,
                  w[reference].data(), z[reference].data(), &ldz, pw, length, prw, rlength, piw, ilength,
                  &info[reference], 1, 1);
              else
                f(&jobz, &uplo, &n, &ka, &kb, ab[reference].data(), &ldab, bb[reference].data(), &ldbb,
                  w[reference].data(), z[reference].data(), &ldz, pw, length, piw, ilength, &info[reference],
                  1, 1);
            }
            EXPECT_EQ(info[0], 0);
            EXPECT_EQ(info[0], info[1]);
            EXPECT_TRUE(same_bits(w[0], w[1]));
            EXPECT_TRUE(same_bits(z[0], z[1]));
            // The bands are compared whole, so a write to one of the NaN elements outside the
            // matrix shows up here.
            EXPECT_TRUE(same_bits(ab[0], ab[1]));
            EXPECT_TRUE(same_bits(bb[0], bb[1]));
            // Only the first element is compared: there the driver leaves the length it
            // recommends, which must agree although the two runs were given different lengths.
            EXPECT_TRUE(
                same_bits(Matrix<const T>(&work(0, 0), 1, 1, 1), Matrix<const T>(room.data(), 1, 1, 1)));
            EXPECT_EQ(iwork[0], index_room[0]);
            // The real drivers have no rwork, and for them the array is empty, so its first
            // element may not be read.
            if constexpr (is_complex<T>) {
              EXPECT_TRUE(same_bits(rwork(0, 0), real_room[0]));
            }
          }
}

}  // namespace
}  // namespace vorn::test
