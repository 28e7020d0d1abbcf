// The estimators of the reciprocal condition number give 0 where their estimate of a matrix without a NaN
// comes out NaN, and every other result as the reference's estimators do over the same solves.
#include <cmath>
#include <map>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "f77/triangular.h"
#include "lapack/checks.h"

// Hand-made factors of order 4, with infinities or a NaN at chosen places, go straight to the
// condition estimators without any factorisation. The test copies the elements of a Factor into
// the storage a routine reads, then hands Tally a callable that runs either our routine or the
// reference's on those same arrays. Tally compares the two results and counts the cases where the
// reference gave NaN and ours had to give 0. Its flag for an infinite norm is shared state that
// the test must set before a check. The counts are read at the end, so that the test fails if a
// family of routines never met such a case.
#define VORN_REFERENCE_COPIES(name)                     \
  decltype(vorn::f77::s##name##_) reference_s##name##_; \
  decltype(vorn::f77::d##name##_) reference_d##name##_; \
  decltype(vorn::f77::c##name##_) reference_c##name##_; \
  decltype(vorn::f77::z##name##_) reference_z##name##_

extern "C" {
// Taking the type from our own declaration gives both functions one signature, so a conditional
// can choose between them and one argument list serves both. The macro leaves out its last
// semicolon, which each use supplies.
VORN_REFERENCE_COPIES(gecon);
VORN_REFERENCE_COPIES(gbcon);
VORN_REFERENCE_COPIES(gtcon);
VORN_REFERENCE_COPIES(pocon);
VORN_REFERENCE_COPIES(ppcon);
VORN_REFERENCE_COPIES(pbcon);
VORN_REFERENCE_COPIES(ptcon);
VORN_REFERENCE_COPIES(sycon);
VORN_REFERENCE_COPIES(spcon);
VORN_REFERENCE_COPIES(trcon);
VORN_REFERENCE_COPIES(tpcon);
VORN_REFERENCE_COPIES(tbcon);
// The Hermitian routines exist for the complex kinds only, so the macro, which declares all four
// precisions, does not fit them.
decltype(vorn::f77::checon_) reference_checon_;
decltype(vorn::f77::zhecon_) reference_zhecon_;
decltype(vorn::f77::chpcon_) reference_chpcon_;
decltype(vorn::f77::zhpcon_) reference_zhpcon_;
}

#undef VORN_REFERENCE_COPIES

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Estimators, Scalars);

constexpr double inf = INFINITY;

/// A factor of order 4 by its elements: diagonal 4, 1 + i off it, and the listed ones.
struct Factor {
  const char* name;
  // Row, column and value, counted from 0. Storage that has no room for a place drops its mark: a
  // tridiagonal factor, for example, has no element (3, 0).
  std::vector<std::tuple<Index, Index, double>> marked;
  // Set by hand, not derived from `marked`, so it must be changed together with the list.
  bool holds_nan = false;

  // The element at (i, j), where a mark wins over the pattern. If `hermitian`, the upper triangle
  // decides and the lower mirrors it, so marks below the diagonal are ignored: with {3, 0, -inf},
  // element (3, 0) is the conjugate of the unmarked (0, 3). The recursion ends after one step
  // because the swapped indices have i < j.
  template <Scalar T>
  T at(Index i, Index j, bool hermitian) const {
    if (hermitian && i > j) return conj(at<T>(j, i, true));
    for (auto [mi, mj, value] : marked)
      if (mi == i && mj == j) return scalar<T>(value, 0);
    return i == j ? T(4) : scalar<T>(1, hermitian ? 1 : 0.5);
  }
};

// The one NaN lies above the diagonal, and the adjustments of `holds_nan` in the test depend on
// that. It is at (2, 3), beside the diagonal, so that the band and tridiagonal storages hold it
// too. The last entry has no marks and covers ordinary estimates, which must match to the bit.
const Factor factors[] = {
    {"Inf above", {{0, 3, inf}}},
    {"Inf below", {{3, 0, -inf}}},
    {"Inf on the diagonal", {{1, 1, inf}}},
    {"infinities on both sides", {{0, 1, inf}, {1, 2, -inf}, {2, 1, inf}, {3, 2, -inf}}},
    {"Inf beside the last column", {{2, 3, -inf}, {3, 3, inf}}},
    {"Inf and NaN", {{0, 1, inf}, {2, 3, NAN}}, true},
    {"finite", {}},
};

// The marks use indices 0 to 3, so a smaller order would drop some of them.
constexpr Index n = 4;

/// What each estimator gives, ours and the reference's.
template <Scalar T>
struct Tally {
  // By full name, options included, the number of checks in which the reference gave NaN and 0 was
  // required of ours.
  std::map<std::string, long> mended;
  /// Whether the estimator was given an infinite norm, for which every estimate is 0.
  bool infinite_norm = false;

  // Calls `run` with true for our routine, then with false for the reference's. Both must return
  // the same info. If the reference's estimate is NaN and no NaN is excused, ours must be +0;
  // otherwise the two must agree bit for bit, even when a NaN is excused.
  void check(const std::string& name, const Factor& factor, auto run) {
    SCOPED_TRACE(name + " on " + factor.name);
    using R = RealOf<T>;
    // Neither -1 nor the -99 below is a result an estimator gives, so a routine that leaves its
    // output unset differs from one that writes it.
    R ours = -1, theirs = -1;
    Index our_info = -99, their_info = -99;
    run(true, ours, our_info);
    run(false, theirs, their_info);
    EXPECT_EQ(our_info, their_info);
    // A NaN in the factor excuses a NaN estimate only while the norm is finite, since an infinite
    // norm demands 0 whatever the factor holds.
    const bool may_stay = factor.holds_nan && !infinite_norm;
    if (!may_stay) {
      EXPECT_FALSE(std::isnan(ours)) << "a NaN estimate without a NaN";
    }
    if (std::isnan(theirs) && !may_stay) {
      EXPECT_EQ(ours, R(0));
      // The comparison above takes -0 for 0, so the sign needs its own check.
      EXPECT_FALSE(std::signbit(ours));
      ++mended[name];
    } else {
      EXPECT_TRUE(same_bits(ours, theirs)) << ours << " " << theirs;
    }
  }
};

// The last workspace of most estimators is real for complex elements and integer for real ones.
// `if constexpr` keeps one return per kind, so the pointer type can be deduced. The pointer is
// into the caller's vector.
template <Scalar T>
auto* second(std::vector<RealOf<T>>& rwork, std::vector<Index>& iwork) {
  if constexpr (is_complex<T>)
    return rwork.data();
  else
    return iwork.data();
}

TYPED_TEST(Estimators, GiveZeroForANaNEstimateOfAMatrixWithoutANaN) {
  using T = TypeParam;
  using R = RealOf<T>;
  Tally<T> tally;
  // GECON sets the sizes, with 4·n elements of `work` for real kinds and 2·n of `rwork` for
  // complex ones. The other estimators need no more.
  std::vector<T> work(4 * n);
  std::vector<R> rwork(2 * n);
  std::vector<Index> iwork(n), ipiv(n);
  // Pivots count from 1, and ipiv[i] = i + 1 means no interchange. To the symmetric and Hermitian
  // estimators, positive entries also mean that D consists of 1×1 blocks, so they take D from the
  // diagonal alone.
  for (Index i = 0; i < n; ++i) ipiv[i] = i + 1;
  // Fortran takes its arguments by address, so the order and the norm need variables. The lambdas
  // below capture them by reference and see the values of the current pass.
  Index order = n;
  R anorm = 1;
  for (const Factor& factor : factors)
    for (const R norm_of_a : {R(1), R(inf)}) {
      for (char norm : {'1', 'I'}) {
        anorm = norm_of_a;
        // Must be set on each pass, because the triangular checks at the end of the loop body
        // clear it. Otherwise the 'I' pass with an infinite norm would excuse a NaN.
        tally.infinite_norm = std::isinf(anorm);
        {
          std::vector<T> a(n * n);
          // Stored by columns, with U on and above the diagonal and L's multipliers below it, so a
          // mark such as (3, 0) belongs to L.
          for (Index j = 0; j < n; ++j)
            for (Index i = 0; i < n; ++i) a[i + j * n] = factor.at<T>(i, j, false);
          tally.check("GECON", factor, [&](bool ours, R& rcond, Index& info) {
            // `in_precision` is given the routines in the order s, d, c, z and yields the one for
            // T.
            auto gecon = ours ? in_precision<T>(f77::sgecon_, f77::dgecon_, f77::cgecon_, f77::zgecon_)
                              : in_precision<T>(reference_sgecon_, reference_dgecon_, reference_cgecon_,
                                                reference_zgecon_);
            // The trailing 1 is the hidden length that Fortran compilers add for a character
            // argument. There is one for each such argument, so the triangular routines below take
            // three and PTCON none.
            gecon(&norm, &order, a.data(), &order, &anorm, &rcond, work.data(), second<T>(rwork, iwork),
                  &info, 1);
          });
        }
        {
          // U with kl + ku = 3 diagonals above the main one, and L's multipliers in the row below it.
          Index kl = 1, ku = 2, ldab = 2 * kl + ku + 1;
          std::vector<T> ab(ldab * n, T(0));
          // Element (i, j) goes to row 3 + i - j of column j, where ldab is 5: (0, 3) lands at 0 +
          // 3·5 = 15 and the diagonal element (1, 1) at 3 + 5 = 8. Only one diagonal lies below
          // the main one, so the mark at (3, 0) is left out and that factor is finite here.
          for (Index j = 0; j < n; ++j)
            for (Index i = max(Index{0}, j - kl - ku); i <= min(n - 1, j + kl); ++i)
              ab[kl + ku + i - j + j * ldab] = factor.at<T>(i, j, false);
          tally.check("GBCON", factor, [&](bool ours, R& rcond, Index& info) {
            auto gbcon = ours ? in_precision<T>(f77::sgbcon_, f77::dgbcon_, f77::cgbcon_, f77::zgbcon_)
                              : in_precision<T>(reference_sgbcon_, reference_dgbcon_, reference_cgbcon_,
                                                reference_zgbcon_);
            gbcon(&norm, &order, &kl, &ku, ab.data(), &ldab, ipiv.data(), &anorm, &rcond, work.data(),
                  second<T>(rwork, iwork), &info, 1);
          });
        }
        {
          // U has two diagonals above the main one, `du` and `du2`, and `dl` holds the
          // multipliers. The corners (0, 3) and (3, 0) have no place, so the factors that mark
          // only those are finite here, while the NaN at (2, 3) becomes du[2].
          std::vector<T> dl(n - 1), d(n), du(n - 1), du2(n - 2);
          for (Index i = 0; i < n; ++i) d[i] = factor.at<T>(i, i, false);
          for (Index i = 0; i + 1 < n; ++i) {
            dl[i] = factor.at<T>(i + 1, i, false);
            du[i] = factor.at<T>(i, i + 1, false);
          }
          for (Index i = 0; i + 2 < n; ++i) du2[i] = factor.at<T>(i, i + 2, false);
          tally.check("GTCON", factor, [&](bool ours, R& rcond, Index& info) {
            // The complex GTCON has no integer workspace, so the calls differ in length and each
            // must be compiled for its own kinds only. The slots of the other kinds are filled
            // with routines of this one.
            if constexpr (is_complex<T>) {
              auto gtcon = ours ? in_precision<T>(f77::cgtcon_, f77::zgtcon_, f77::cgtcon_, f77::zgtcon_)
                                : in_precision<T>(reference_cgtcon_, reference_zgtcon_, reference_cgtcon_,
                                                  reference_zgtcon_);
              gtcon(&norm, &order, dl.data(), d.data(), du.data(), du2.data(), ipiv.data(), &anorm, &rcond,
                    work.data(), &info, 1);
            } else {
              auto gtcon = ours ? in_precision<T>(f77::sgtcon_, f77::dgtcon_, f77::sgtcon_, f77::dgtcon_)
                                : in_precision<T>(reference_sgtcon_, reference_dgtcon_, reference_sgtcon_,
                                                  reference_dgtcon_);
              gtcon(&norm, &order, dl.data(), d.data(), du.data(), du2.data(), ipiv.data(), &anorm, &rcond,
                    work.data(), iwork.data(), &info, 1);
            }
          });
        }
        for (char uplo : {'U', 'L'})
          for (char diag : {'N', 'U'}) {
            const bool upper = uplo == 'U';
            // The characters are passed by address and also spelled out in the name of the check,
            // as in "TRCON 1UN". With diag 'U' the routines take the diagonal as ones, so the mark
            // at (1, 1) has no effect there.
            char options[] = {norm, uplo, diag};
            std::vector<T> a(n * n, T(0)), ap, ab((n)*n, T(0));
            // A bandwidth of n - 1 holds the whole triangle, so the band routine sees the same
            // matrix as the full and packed ones. It makes ldab equal to n, which is why n·n
            // elements are enough for `ab`.
            Index kd = n - 1, ldab = kd + 1;
            for (Index j = 0; j < n; ++j)
              for (Index i = 0; i < n; ++i)
                if (upper ? i <= j : i >= j) {
                  a[i + j * n] = factor.at<T>(i, j, false);
                  // The diagonal is the last row of an upper band and the first of a lower one.
                  // With kd = 3, (0, 3) goes to row 0 of column 3, and (3, 0) to row 3 of column
                  // 0.
                  ab[(upper ? kd + i - j : i - j) + j * ldab] = a[i + j * n];
                }
            // Packed storage is the triangle column by column without gaps, 10 elements here. The
            // upper (0, 3) comes at position 6 and the lower (3, 0) at position 3.
            for (Index j = 0; j < n; ++j)
              for (Index i = upper ? 0 : j; i < (upper ? j + 1 : n); ++i) ap.push_back(a[i + j * n]);
            // The factor's NaN lies above the diagonal, and its infinities on both sides.
            Factor seen = factor;
            // In the lower triangle "Inf and NaN" has neither of its marks left, so its estimate
            // must not be NaN.
            seen.holds_nan = factor.holds_nan && upper;
            // These take the norm of the triangle as it is.
            tally.infinite_norm = false;
            tally.check(std::string("TRCON ") + options[0] + options[1] + options[2], seen,
                        [&](bool ours, R& rcond, Index& info) {
                          auto trcon =
                              ours ? in_precision<T>(f77::strcon_, f77::dtrcon_, f77::ctrcon_, f77::ztrcon_)
                                   : in_precision<T>(reference_strcon_, reference_dtrcon_, reference_ctrcon_,
                                                     reference_ztrcon_);
                          trcon(&options[0], &options[1], &options[2], &order, a.data(), &order, &rcond,
                                work.data(), second<T>(rwork, iwork), &info, 1, 1, 1);
                        });
            tally.check(std::string("TPCON ") + options[0] + options[1] + options[2], seen,
                        [&](bool ours, R& rcond, Index& info) {
                          auto tpcon =
                              ours ? in_precision<T>(f77::stpcon_, f77::dtpcon_, f77::ctpcon_, f77::ztpcon_)
                                   : in_precision<T>(reference_stpcon_, reference_dtpcon_, reference_ctpcon_,
                                                     reference_ztpcon_);
                          tpcon(&options[0], &options[1], &options[2], &order, ap.data(), &rcond, work.data(),
                                second<T>(rwork, iwork), &info, 1, 1, 1);
                        });
            tally.check(std::string("TBCON ") + options[0] + options[1] + options[2], seen,
                        [&](bool ours, R& rcond, Index& info) {
                          auto tbcon =
                              ours ? in_precision<T>(f77::stbcon_, f77::dtbcon_, f77::ctbcon_, f77::ztbcon_)
                                   : in_precision<T>(reference_stbcon_, reference_dtbcon_, reference_ctbcon_,
                                                     reference_ztbcon_);
                          tbcon(&options[0], &options[1], &options[2], &order, &kd, ab.data(), &ldab, &rcond,
                                work.data(), second<T>(rwork, iwork), &info, 1, 1, 1);
                        });
          }
      }
      anorm = norm_of_a;
      // Set again because the triangular checks cleared it, while the estimators below do take the
      // norm as an argument.
      tally.infinite_norm = std::isinf(anorm);
      for (char uplo : {'U', 'L'}) {
        const bool upper = uplo == 'U';
        // The definite and the Hermitian estimators read a triangle with a real diagonal.
        for (bool hermitian : {true, false}) {
          std::vector<T> a(n * n, T(0)), ap, ab(n * n, T(0));
          Index kd = n - 1, ldab = kd + 1;
          for (Index j = 0; j < n; ++j)
            for (Index i = 0; i < n; ++i)
              if (upper ? i <= j : i >= j) {
                // With `hermitian`, both triangles describe one matrix, so a mark above the
                // diagonal reaches the lower storage as its conjugate.
                a[i + j * n] = factor.at<T>(i, j, hermitian);
                ab[(upper ? kd + i - j : i - j) + j * ldab] = a[i + j * n];
              }
          for (Index j = 0; j < n; ++j)
            for (Index i = upper ? 0 : j; i < (upper ? j + 1 : n); ++i) ap.push_back(a[i + j * n]);
          // A Hermitian factor holds its NaN in either triangle.
          Factor seen = factor;
          seen.holds_nan = factor.holds_nan && (upper || hermitian);
          // The definite estimators run for real kinds too, where the mirrored factor is simply
          // symmetric.
          if (hermitian) {
            tally.check(std::string("POCON ") + uplo, seen, [&](bool ours, R& rcond, Index& info) {
              auto pocon = ours ? in_precision<T>(f77::spocon_, f77::dpocon_, f77::cpocon_, f77::zpocon_)
                                : in_precision<T>(reference_spocon_, reference_dpocon_, reference_cpocon_,
                                                  reference_zpocon_);
              pocon(&uplo, &order, a.data(), &order, &anorm, &rcond, work.data(), second<T>(rwork, iwork),
                    &info, 1);
            });
            tally.check(std::string("PPCON ") + uplo, seen, [&](bool ours, R& rcond, Index& info) {
              auto ppcon = ours ? in_precision<T>(f77::sppcon_, f77::dppcon_, f77::cppcon_, f77::zppcon_)
                                : in_precision<T>(reference_sppcon_, reference_dppcon_, reference_cppcon_,
                                                  reference_zppcon_);
              ppcon(&uplo, &order, ap.data(), &anorm, &rcond, work.data(), second<T>(rwork, iwork), &info, 1);
            });
            tally.check(std::string("PBCON ") + uplo, seen, [&](bool ours, R& rcond, Index& info) {
              auto pbcon = ours ? in_precision<T>(f77::spbcon_, f77::dpbcon_, f77::cpbcon_, f77::zpbcon_)
                                : in_precision<T>(reference_spbcon_, reference_dpbcon_, reference_cpbcon_,
                                                  reference_zpbcon_);
              pbcon(&uplo, &order, &kd, ab.data(), &ldab, &anorm, &rcond, work.data(),
                    second<T>(rwork, iwork), &info, 1);
            });
          }
          // Real kinds have no HECON or HPCON. Their symmetric estimators run in the next pass,
          // with `hermitian` false.
          if (hermitian && !is_complex<T>) continue;
          tally.check(
              std::string(hermitian ? "HECON " : "SYCON ") + uplo, seen,
              [&](bool ours, R& rcond, Index& info) {
                if constexpr (is_complex<T>) {
                  // Whether the matrix is Hermitian is known only at run time, so the choice is
                  // made inside the c and z slots. That works because both routines of a pair have
                  // the same signature.
                  auto sycon = ours ? in_precision<T>(f77::csycon_, f77::zsycon_,
                                                      hermitian ? f77::checon_ : f77::csycon_,
                                                      hermitian ? f77::zhecon_ : f77::zsycon_)
                                    : in_precision<T>(reference_csycon_, reference_zsycon_,
                                                      hermitian ? reference_checon_ : reference_csycon_,
                                                      hermitian ? reference_zhecon_ : reference_zsycon_);
                  sycon(&uplo, &order, a.data(), &order, ipiv.data(), &anorm, &rcond, work.data(), &info, 1);
                } else {
                  auto sycon = ours ? in_precision<T>(f77::ssycon_, f77::dsycon_, f77::ssycon_, f77::dsycon_)
                                    : in_precision<T>(reference_ssycon_, reference_dsycon_, reference_ssycon_,
                                                      reference_dsycon_);
                  sycon(&uplo, &order, a.data(), &order, ipiv.data(), &anorm, &rcond, work.data(),
                        iwork.data(), &info, 1);
                }
              });
          tally.check(
              std::string(hermitian ? "HPCON " : "SPCON ") + uplo, seen,
              [&](bool ours, R& rcond, Index& info) {
                if constexpr (is_complex<T>) {
                  auto spcon = ours ? in_precision<T>(f77::cspcon_, f77::zspcon_,
                                                      hermitian ? f77::chpcon_ : f77::cspcon_,
                                                      hermitian ? f77::zhpcon_ : f77::zspcon_)
                                    : in_precision<T>(reference_cspcon_, reference_zspcon_,
                                                      hermitian ? reference_chpcon_ : reference_cspcon_,
                                                      hermitian ? reference_zhpcon_ : reference_zspcon_);
                  spcon(&uplo, &order, ap.data(), ipiv.data(), &anorm, &rcond, work.data(), &info, 1);
                } else {
                  auto spcon = ours ? in_precision<T>(f77::sspcon_, f77::dspcon_, f77::sspcon_, f77::dspcon_)
                                    : in_precision<T>(reference_sspcon_, reference_dspcon_, reference_sspcon_,
                                                      reference_dspcon_);
                  spcon(&uplo, &order, ap.data(), ipiv.data(), &anorm, &rcond, work.data(), iwork.data(),
                        &info, 1);
                }
              });
        }
      }
      {
        std::vector<R> d(n);
        std::vector<T> e(n - 1);
        for (Index i = 0; i < n; ++i) d[i] = real(factor.at<T>(i, i, true));
        // The subdiagonal of the mirrored factor is the conjugate of the superdiagonal, so marks
        // at (i, i + 1) arrive in e[i]. The NaN at (2, 3) becomes e[2], and `holds_nan` therefore
        // holds without adjustment.
        for (Index i = 0; i + 1 < n; ++i) e[i] = factor.at<T>(i + 1, i, true);
        tally.check("PTCON", factor, [&](bool ours, R& rcond, Index& info) {
          auto ptcon = ours ? in_precision<T>(f77::sptcon_, f77::dptcon_, f77::cptcon_, f77::zptcon_)
                            : in_precision<T>(reference_sptcon_, reference_dptcon_, reference_cptcon_,
                                              reference_zptcon_);
          // The workspace of PTCON is real for every kind, so `rwork` is passed directly and not
          // through `second`.
          ptcon(&order, d.data(), e.data(), &anorm, &rcond, rwork.data(), &info);
        });
      }
    }
  // Every estimator meets a NaN estimate of a matrix without a NaN somewhere in the table.
  std::map<std::string, long> families;
  // Cuts the options off, so "TRCON 1UN" and "TRCON ILN" both count for TRCON. A name without a
  // space is kept whole, since `find` then returns npos.
  for (const auto& [name, count] : tally.mended) families[name.substr(0, name.find(' '))] += count;
  // A family that was never counted is created here as 0 and fails. Without this, the test could
  // pass with no NaN estimate ever replaced.
  for (const char* name : {"GECON", "GBCON", "GTCON", "POCON", "PPCON", "PBCON", "PTCON", "SYCON", "SPCON",
                           "TRCON", "TPCON", "TBCON"})
    EXPECT_GT(families[name], 0) << name;
  if (is_complex<T>) {
    // The product is positive only if both counts are.
    EXPECT_GT(families["HECON"] * families["HPCON"], 0);
  }
}

}  // namespace
}  // namespace vorn::test
