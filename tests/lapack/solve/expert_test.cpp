// The expert drivers of linear systems never report success with a NaN estimate RCOND: on matrices that hold
// infinities and NaNs they report INFO = N + 1 where the reference's drivers report 0 with a NaN, and give
// every other bit, and every other INFO, as the reference's drivers do.
#include <cmath>
#include <functional>

#include "f77/definite.h"
#include "f77/general.h"
#include "f77/indefinite.h"
#include "lapack/checks.h"
#include "lapack/precision.h"

// Takes each reference driver's type from our declaration of the same name, so a changed argument
// list changes both together and one call expression fits either. The last declaration has no
// semicolon, because the line that uses the macro supplies it.
#define VORN_REFERENCE_COPIES(name)                     \
  decltype(vorn::f77::s##name##_) reference_s##name##_; \
  decltype(vorn::f77::d##name##_) reference_d##name##_; \
  decltype(vorn::f77::c##name##_) reference_c##name##_; \
  decltype(vorn::f77::z##name##_) reference_z##name##_

extern "C" {
VORN_REFERENCE_COPIES(gesvx);
VORN_REFERENCE_COPIES(gbsvx);
VORN_REFERENCE_COPIES(gtsvx);
VORN_REFERENCE_COPIES(posvx);
VORN_REFERENCE_COPIES(ppsvx);
VORN_REFERENCE_COPIES(pbsvx);
VORN_REFERENCE_COPIES(ptsvx);
VORN_REFERENCE_COPIES(sysvx);
VORN_REFERENCE_COPIES(spsvx);
// The Hermitian drivers exist for complex elements only. The macro would also name an s and a d
// form, and decltype of an undeclared name does not compile, so these four are written out.
decltype(vorn::f77::chesvx_) reference_chesvx_;
decltype(vorn::f77::zhesvx_) reference_zhesvx_;
decltype(vorn::f77::chpsvx_) reference_chpsvx_;
decltype(vorn::f77::zhpsvx_) reference_zhpsvx_;
}

#undef VORN_REFERENCE_COPIES

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(ExpertDrivers, Scalars);

constexpr double inf = INFINITY;

/// A matrix of order n by its elements; each storage takes its part, and the symmetric ones the upper
/// triangle.
struct Case {
  const char* name;
  Index n;
  // Gives the real and imaginary part of element (i, j), counted from 0, in double; each test
  // converts them to its own precision. The general drivers read both triangles through it, the
  // symmetric ones go through element<T> below.
  std::function<std::pair<double, double>(Index, Index)> element;
  /// Whether the packed symmetric indefinite drivers take it. Their factorisation writes outside its arrays
  /// on a NaN, and on several matrices with infinities, in the reference's code too.
  bool packed_indefinite = false;
};

/// Diagonal d, every other element off; then the listed elements.
Case with(const char* name, Index n, double d, std::pair<double, double> off,
          const std::vector<std::tuple<Index, Index, double>>& marked, bool packed_indefinite = false) {
  // The lambda captures by value, so it owns a copy of the marked list. A capture by reference
  // would dangle, since the braced lists passed in die with the call while the Case lives on in a
  // static table.
  return {name, n,
          [=](Index i, Index j) -> std::pair<double, double> {
            // The marks are searched before the diagonal test, so a mark overrides d as well as
            // off, and its imaginary part is 0. In "band of two infinities" (0, 0) gives Inf
            // rather than 5, (1, 3) gives -Inf rather than 1 + i, and (0, 1) stays 1 + i.
            for (auto [mi, mj, value] : marked)
              if (mi == i && mj == j) return {value, 0};
            return i == j ? std::pair{d, 0.0} : off;
          },
          packed_indefinite};
}

// Marks below the diagonal reach the general and tridiagonal LU drivers only, because element<T>
// reads the upper triangle. For "infinities below" the symmetric and Hermitian drivers therefore
// get a finite matrix, with 4 on the diagonal. A new case that should trouble them needs its marks
// on or above the diagonal.
const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"[1 Inf; 0 1]", 2,
       [](Index i, Index j) {
         // General drivers see Inf at (0, 1) and 0 at (1, 0); symmetric ones see Inf on both
         // sides, because the upper element is mirrored.
         return std::pair{i == j ? 1 : j > i ? inf : 0.0, 0.0};
       },
       true},
      with("band of two infinities", 4, 5, {1, 1}, {{0, 0, inf}, {1, 3, -inf}}),
      with("Inf in a corner", 3, 4, {1, 0.5}, {{0, 2, inf}}),
      with("Inf on the diagonal", 3, 4, {1, 0}, {{0, 0, inf}}, true),
      with("Inf on the last diagonal", 4, 4, {0.5, 0.25}, {{3, 3, inf}}, true),
      with("infinities on the first superdiagonal", 4, 4, {0.5, 0}, {{0, 1, inf}, {1, 2, -inf}, {2, 3, inf}},
           false),
      with("infinities below", 4, 4, {0.5, -0.5}, {{2, 0, -inf}, {3, 1, inf}, {1, 0, inf}}),
      with("NaN on the diagonal", 3, 4, {1, 0}, {{1, 1, NAN}}),
      with("NaN off it", 3, 4, {1, 1}, {{0, 1, NAN}}),
      with("Inf and NaN", 4, 4, {1, 0}, {{0, 1, inf}, {2, 3, NAN}}),
      with("finite", 5, 6, {1, -1}, {}, true),
      with("order one, Inf", 1, inf, {0, 0}, {}, true),
  };
  return list;
}

/// Every array of one call; a storage uses the ones it needs.
template <Scalar T>
struct Call {
  using R = RealOf<T>;
  std::vector<T> a, af, b, x, work;
  std::vector<R> r, c, ferr, berr, rwork;
  std::vector<Index> ipiv, iwork;
  // RCOND is never negative and no driver has 99 arguments to complain of, so these starting
  // values show up if a driver returns without setting its results.
  R rcond = -1;
  Index info = -99;
  char equed = 'N';
};

// Element (i, j) of the symmetric or Hermitian matrix whose upper triangle is that of the case. An
// index below the diagonal is swapped to the one above, and conjugated if Hermitian. In "Inf in a
// corner" (0, 1) is 1 + 0.5i; (1, 0) is the same when symmetric and 1 - 0.5i when Hermitian.
template <Scalar T>
T element(const Case& matrix, Index i, Index j, bool hermitian) {
  auto [re, im] = matrix.element(min(i, j), max(i, j));
  // A Hermitian matrix has a real diagonal, so an imaginary part that a case gives there is
  // dropped.
  if (hermitian && i == j) im = 0;
  const T value = scalar<T>(re, im);
  return hermitian && i > j ? conj(value) : value;
}

// Compares bits, since NaN == NaN is false and these runs are full of NaNs that must agree. Names
// the first element that differs. The loop runs to the size of `got`; check copies both sides from
// one input, so the sizes match.
template <class T>
testing::AssertionResult same(const std::vector<T>& got, const std::vector<T>& expected, const char* what) {
  for (std::size_t k = 0; k < got.size(); ++k) {
    bool alike;
    // The branches must be resolved at compile time: only complex elements have the members re and
    // im, and only the pivots are integers.
    if constexpr (std::is_integral_v<T>)
      alike = got[k] == expected[k];
    else if constexpr (is_complex<T>)
      alike = same_bits(got[k].re, expected[k].re) && same_bits(got[k].im, expected[k].im);
    else
      alike = same_bits(got[k], expected[k]);
    if (!alike) return testing::AssertionFailure() << what << " differs at " << k;
  }
  return testing::AssertionSuccess();
}

/// Runs one driver, ours and the reference's, on the same arrays.
template <Scalar T>
void check(Index n, const Call<T>& input, auto ours, auto reference, auto run, long& nan_estimates) {
  // Drivers overwrite their arguments, so each gets its own copy of the untouched input.
  Call<T> got = input, expected = input;
  run(ours, got);
  run(reference, expected);
  EXPECT_FALSE(got.info == 0 && std::isnan(got.rcond)) << "success with a NaN estimate";
  // This is the one place where the two may differ. For n = 4, a reference result of INFO 0 with a
  // NaN RCOND must become INFO 5 in ours. Any other outcome, such as a zero pivot's index, must be
  // repeated as it is. The count lets the caller see that this branch was reached.
  if (expected.info == 0 && std::isnan(expected.rcond)) {
    ++nan_estimates;
    EXPECT_EQ(got.info, n + 1);
  } else {
    EXPECT_EQ(got.info, expected.info);
  }
  // RCOND is compared even where INFO differs: the NaN itself must still be handed back, and the
  // solution and error bounds below must be those of the reference. The work arrays are scratch
  // and are not compared.
  EXPECT_TRUE(same_bits(got.rcond, expected.rcond)) << got.rcond << " " << expected.rcond;
  EXPECT_EQ(got.equed, expected.equed);
  EXPECT_TRUE(same(got.a, expected.a, "A"));
  EXPECT_TRUE(same(got.af, expected.af, "AF"));
  EXPECT_TRUE(same(got.b, expected.b, "B"));
  EXPECT_TRUE(same(got.x, expected.x, "X"));
  EXPECT_TRUE(same(got.r, expected.r, "R or S"));
  EXPECT_TRUE(same(got.c, expected.c, "C"));
  EXPECT_TRUE(same(got.ferr, expected.ferr, "FERR"));
  EXPECT_TRUE(same(got.berr, expected.berr, "BERR"));
  EXPECT_TRUE(same(got.ipiv, expected.ipiv, "IPIV"));
}

// Makes the arguments of one call, large enough for whichever driver is run; the caller fills A.
// AF and IPIV need no contents, since the tests never ask for a factorisation to be taken from
// them.
template <Scalar T>
Call<T> arrays(Index n, Index nrhs, Index matrix_size, Index factor_size) {
  Call<T> call;
  // At n = 1 the off-diagonals have no elements, and the floor of 1 still gives the driver an
  // array to point at.
  call.a.resize(max(matrix_size, Index{1}));
  call.af.assign(max(factor_size, Index{1}), T(0));
  call.b.assign(n * nrhs, T(1));
  // Every third element of B becomes -2 + i, counted through both columns. For n = 4 and two
  // columns these are elements 0, 3 and 6, so rows 0 and 3 of the first column and row 2 of the
  // second.
  for (Index k = 0; k < n * nrhs; k += 3) call.b[k] = scalar<T>(-2, 1);
  call.x.assign(n * nrhs, T(0));
  // GESVX sets the need here: 4n of WORK for real elements and 2n of RWORK for complex ones. SYSVX
  // and HESVX take a length of their own and get a larger array before their call.
  call.work.assign(8 * n + 8, T(0));
  call.r.assign(n, RealOf<T>(0));
  call.c.assign(n, RealOf<T>(0));
  call.ferr.assign(nrhs, RealOf<T>(0));
  call.berr.assign(nrhs, RealOf<T>(0));
  call.rwork.assign(2 * n + 2, RealOf<T>(0));
  call.ipiv.assign(n, 0);
  call.iwork.assign(n, 0);
  return call;
}

// Real drivers take an integer workspace in the argument position where complex ones take a real
// one. Choosing the pointer by type lets one call expression serve all four precisions; PTSVX is
// the exception.
template <Scalar T>
auto* second_work(Call<T>& call) {
  if constexpr (is_complex<T>)
    return call.rwork.data();
  else
    return call.iwork.data();
}

TYPED_TEST(ExpertDrivers, ReportANaNEstimateAsSingular) {
  using T = TypeParam;
  // FACT = 'F', where the caller brings a factorisation, is not tried, so EQUED, AF and IPIV are
  // results in every run.
  const char both_facts[] = {'N', 'E'}, trans_options[] = {'N', 'T', 'C'}, triangles[] = {'U', 'L'};
  long nan_estimates = 0;
  Index nrhs = 2;
  for (const Case& matrix : cases()) {
    // The general band holds the whole upper triangle but one subdiagonal, and the symmetric band
    // the whole triangle. So of "infinities below", GBSVX and GTSVX get only the mark at (1, 0),
    // while GESVX gets all three. GTSVX keeps just the diagonals next to the main one, and finds
    // "Inf in a corner" finite.
    const Index n = matrix.n, kl = min(n - 1, Index{1}), ku = n - 1, kd = n - 1;
    SCOPED_TRACE(matrix.name);
    const auto general = [&](Index i, Index j) {
      auto [re, im] = matrix.element(i, j);
      return scalar<T>(re, im);
    };
    for (char fact : both_facts)
      for (char trans : trans_options) {
        SCOPED_TRACE(testing::Message() << "fact " << fact << " trans " << trans);
        {
          Call<T> input = arrays<T>(n, nrhs, n * n, n * n);
          for (Index j = 0; j < n; ++j)
            for (Index i = 0; i < n; ++i) input.a[i + j * n] = general(i, j);
          // Generic in the driver, so that check can pass it ours and then the reference's. The
          // ones at the end are the hidden lengths that Fortran adds for character arguments, one
          // for each: here FACT, TRANS and EQUED. Drivers with fewer character arguments end in
          // fewer ones.
          auto run = [&](auto& gesvx, Call<T>& c) {
            gesvx(&fact, &trans, &n, &nrhs, c.a.data(), &n, c.af.data(), &n, c.ipiv.data(), &c.equed,
                  c.r.data(), c.c.data(), c.b.data(), &n, c.x.data(), &n, &c.rcond, c.ferr.data(),
                  c.berr.data(), c.work.data(), second_work(c), &c.info, 1, 1, 1);
          };
          SCOPED_TRACE("GESVX");
          check<T>(
              n, input, in_precision<T>(f77::sgesvx_, f77::dgesvx_, f77::cgesvx_, f77::zgesvx_),
              in_precision<T>(reference_sgesvx_, reference_dgesvx_, reference_cgesvx_, reference_zgesvx_),
              run, nan_estimates);
        }
        {
          // The factor needs kl rows more than the matrix, for the fill that row interchanges push
          // above the band. With n = 4, kl = 1 and ku = 3, that is 5 rows for A and 6 for AF.
          Index ldab = kl + ku + 1, ldafb = 2 * kl + ku + 1;
          Call<T> input = arrays<T>(n, nrhs, ldab * n, ldafb * n);
          // Band storage puts A(i, j) in row ku + i - j of column j. For n = 4, element (1, 3)
          // goes to row 1 of column 3, which is index 1 + 3 * 5 = 16. The loop bounds keep i
          // inside both the band and the matrix.
          for (Index j = 0; j < n; ++j)
            for (Index i = max(Index{0}, j - ku); i <= min(n - 1, j + kl); ++i)
              input.a[ku + i - j + j * ldab] = general(i, j);
          auto run = [&](auto& gbsvx, Call<T>& c) {
            gbsvx(&fact, &trans, &n, &kl, &ku, &nrhs, c.a.data(), &ldab, c.af.data(), &ldafb, c.ipiv.data(),
                  &c.equed, c.r.data(), c.c.data(), c.b.data(), &n, c.x.data(), &n, &c.rcond, c.ferr.data(),
                  c.berr.data(), c.work.data(), second_work(c), &c.info, 1, 1, 1);
          };
          SCOPED_TRACE("GBSVX");
          check<T>(
              n, input, in_precision<T>(f77::sgbsvx_, f77::dgbsvx_, f77::cgbsvx_, f77::zgbsvx_),
              in_precision<T>(reference_sgbsvx_, reference_dgbsvx_, reference_cgbsvx_, reference_zgbsvx_),
              run, nan_estimates);
        }
        // GTSVX does no equilibration and accepts only 'N' and 'F', so 'E' would end in an
        // argument error.
        if (fact == 'N') {
          // DL, D and DU follow each other in A; DLF, DF, DUF and DU2 in AF.
          const Index off = max(n - 1, Index{0});
          // For n = 4 there are 3 + 4 + 3 = 10 elements in A, and AF has 2 more for DU2, the
          // second superdiagonal that interchanges fill. At n = 1 the clamps keep the lengths of
          // the off-diagonals at 0 instead of going negative.
          Call<T> input = arrays<T>(n, nrhs, n + 2 * off, n + 2 * off + max(n - 2, Index{0}));
          for (Index i = 0; i < n; ++i) input.a[off + i] = general(i, i);
          for (Index i = 0; i < off; ++i) {
            input.a[i] = general(i + 1, i);
            input.a[off + n + i] = general(i, i + 1);
          }
          auto run = [&](auto& gtsvx, Call<T>& c) {
            T *a = c.a.data(), *af = c.af.data();
            gtsvx(&fact, &trans, &n, &nrhs, a, a + off, a + off + n, af, af + off, af + off + n,
                  af + 2 * off + n, c.ipiv.data(), c.b.data(), &n, c.x.data(), &n, &c.rcond, c.ferr.data(),
                  c.berr.data(), c.work.data(), second_work(c), &c.info, 1, 1);
          };
          SCOPED_TRACE("GTSVX");
          check<T>(
              n, input, in_precision<T>(f77::sgtsvx_, f77::dgtsvx_, f77::cgtsvx_, f77::zgtsvx_),
              in_precision<T>(reference_sgtsvx_, reference_dgtsvx_, reference_cgtsvx_, reference_zgtsvx_),
              run, nan_estimates);
        }
      }
    for (char fact : both_facts)
      for (char uplo : triangles) {
        SCOPED_TRACE(testing::Message() << "fact " << fact << " uplo " << uplo);
        const bool upper = uplo == 'U';
        const auto definite = [&](Index i, Index j) { return element<T>(matrix, i, j, true); };
        {
          Call<T> input = arrays<T>(n, nrhs, n * n, n * n);
          // Both triangles are filled although the driver works on the one that UPLO names. As
          // check compares all of A, a stray write to the other triangle shows too.
          for (Index j = 0; j < n; ++j)
            for (Index i = 0; i < n; ++i) input.a[i + j * n] = definite(i, j);
          auto run = [&](auto& posvx, Call<T>& c) {
            posvx(&fact, &uplo, &n, &nrhs, c.a.data(), &n, c.af.data(), &n, &c.equed, c.r.data(), c.b.data(),
                  &n, c.x.data(), &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(), second_work(c),
                  &c.info, 1, 1, 1);
          };
          SCOPED_TRACE("POSVX");
          check<T>(
              n, input, in_precision<T>(f77::sposvx_, f77::dposvx_, f77::cposvx_, f77::zposvx_),
              in_precision<T>(reference_sposvx_, reference_dposvx_, reference_cposvx_, reference_zposvx_),
              run, nan_estimates);
        }
        const Index packed = n * (n + 1) / 2;
        // Packs the triangle named by this round's uplo, column after column without gaps. For n =
        // 3 the upper order is (0,0), (0,1), (1,1), (0,2), (1,2), (2,2), and the lower one (0,0),
        // (1,0), (2,0), (1,1), (2,1), (2,2).
        auto pack = [&](Call<T>& call, auto entry) {
          Index k = 0;
          for (Index j = 0; j < n; ++j)
            for (Index i = upper ? 0 : j; i < (upper ? j + 1 : n); ++i) call.a[k++] = entry(i, j);
        };
        {
          Call<T> input = arrays<T>(n, nrhs, packed, packed);
          pack(input, definite);
          auto run = [&](auto& ppsvx, Call<T>& c) {
            ppsvx(&fact, &uplo, &n, &nrhs, c.a.data(), c.af.data(), &c.equed, c.r.data(), c.b.data(), &n,
                  c.x.data(), &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(), second_work(c),
                  &c.info, 1, 1, 1);
          };
          SCOPED_TRACE("PPSVX");
          check<T>(
              n, input, in_precision<T>(f77::sppsvx_, f77::dppsvx_, f77::cppsvx_, f77::zppsvx_),
              in_precision<T>(reference_sppsvx_, reference_dppsvx_, reference_cppsvx_, reference_zppsvx_),
              run, nan_estimates);
        }
        {
          // Cholesky makes no fill outside the band, so unlike GBSVX the factor has the same
          // leading dimension as the matrix.
          Index ldab = kd + 1;
          Call<T> input = arrays<T>(n, nrhs, ldab * n, ldab * n);
          // The diagonal lies in the last row, kd, for the upper form and in row 0 for the lower.
          // For n = 4, upper (0, 3) lands in row 0 of column 3, index 12, and lower (3, 0) in row
          // 3 of column 0, index 3.
          for (Index j = 0; j < n; ++j)
            for (Index i = 0; i < n; ++i)
              if (upper ? i <= j && j - i <= kd : i >= j && i - j <= kd)
                input.a[(upper ? kd + i - j : i - j) + j * ldab] = definite(i, j);
          auto run = [&](auto& pbsvx, Call<T>& c) {
            pbsvx(&fact, &uplo, &n, &kd, &nrhs, c.a.data(), &ldab, c.af.data(), &ldab, &c.equed, c.r.data(),
                  c.b.data(), &n, c.x.data(), &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(),
                  second_work(c), &c.info, 1, 1, 1);
          };
          SCOPED_TRACE("PBSVX");
          check<T>(
              n, input, in_precision<T>(f77::spbsvx_, f77::dpbsvx_, f77::cpbsvx_, f77::zpbsvx_),
              in_precision<T>(reference_spbsvx_, reference_dpbsvx_, reference_cpbsvx_, reference_zpbsvx_),
              run, nan_estimates);
        }
        // The indefinite drivers below have no equilibration and take no 'E'. Blocks for drivers
        // that do take it must stay above this line.
        if (fact == 'E') continue;
        // Must run before check copies the input: the size of the vector is what `run` passes as
        // LWORK, so both drivers get the same length and can take the same path through the
        // factorisation.
        const auto sytrf_work = [&](Call<T>& call) { call.work.assign(64 * n + 64, T(0)); };
        // The symmetric drivers, and for complex elements the Hermitian ones; their argument lists agree.
        for (bool hermitian : {false, true}) {
          if (hermitian && !is_complex<T>) continue;
          const auto entry = [&](Index i, Index j) { return element<T>(matrix, i, j, hermitian); };
          // Returns a reference to a function, which works because both twins have the same type.
          // It is evaluated for real elements too, where `hermitian` is always false by this
          // point.
          const auto choose = [&](auto& symmetric, auto& hermitian_twin) -> auto& {
            return hermitian ? hermitian_twin : symmetric;
          };
          {
            Call<T> input = arrays<T>(n, nrhs, n * n, n * n);
            sytrf_work(input);
            for (Index j = 0; j < n; ++j)
              for (Index i = 0; i < n; ++i) input.a[i + j * n] = entry(i, j);
            auto run = [&](auto& sysvx, Call<T>& c) {
              Index lwork = Index(c.work.size());
              sysvx(&fact, &uplo, &n, &nrhs, c.a.data(), &n, c.af.data(), &n, c.ipiv.data(), c.b.data(), &n,
                    c.x.data(), &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(), &lwork,
                    second_work(c), &c.info, 1, 1);
            };
            SCOPED_TRACE(hermitian ? "HESVX" : "SYSVX");
            check<T>(n, input,
                     in_precision<T>(f77::ssysvx_, f77::dsysvx_, choose(f77::csysvx_, f77::chesvx_),
                                     choose(f77::zsysvx_, f77::zhesvx_)),
                     in_precision<T>(reference_ssysvx_, reference_dsysvx_,
                                     choose(reference_csysvx_, reference_chesvx_),
                                     choose(reference_zsysvx_, reference_zhesvx_)),
                     run, nan_estimates);
          }
          if (matrix.packed_indefinite) {
            Call<T> input = arrays<T>(n, nrhs, packed, packed);
            pack(input, entry);
            auto run = [&](auto& spsvx, Call<T>& c) {
              spsvx(&fact, &uplo, &n, &nrhs, c.a.data(), c.af.data(), c.ipiv.data(), c.b.data(), &n,
                    c.x.data(), &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(), second_work(c),
                    &c.info, 1, 1);
            };
            SCOPED_TRACE(hermitian ? "HPSVX" : "SPSVX");
            check<T>(n, input,
                     in_precision<T>(f77::sspsvx_, f77::dspsvx_, choose(f77::cspsvx_, f77::chpsvx_),
                                     choose(f77::zspsvx_, f77::zhpsvx_)),
                     in_precision<T>(reference_sspsvx_, reference_dspsvx_,
                                     choose(reference_cspsvx_, reference_chpsvx_),
                                     choose(reference_zspsvx_, reference_zhpsvx_)),
                     run, nan_estimates);
          }
        }
      }
    {
      // D and DF lie in R and C, E and EF in A and AF.
      const Index off = max(n - 1, Index{0});
      // PTSVX has neither UPLO nor TRANS nor equilibration, so it runs once for each matrix,
      // outside the loops over options.
      char fact = 'N';
      Call<T> input = arrays<T>(n, nrhs, off, off);
      // The diagonal of a Hermitian tridiagonal matrix is real even for complex elements, hence D
      // goes in a real array. E is the subdiagonal, which element<T> takes as the conjugate of the
      // upper element: "[1 Inf; 0 1]" gives an infinite E although its own (1, 0) is 0.
      for (Index i = 0; i < n; ++i) input.r[i] = real(element<T>(matrix, i, i, true));
      for (Index i = 0; i < off; ++i) input.a[i] = element<T>(matrix, i + 1, i, true);
      auto run = [&](auto& ptsvx, Call<T>& c) {
        // Real PTSVX has no second workspace at all, so the argument lists differ in length and
        // second_work cannot bridge them.
        if constexpr (is_complex<T>)
          ptsvx(&fact, &n, &nrhs, c.r.data(), c.a.data(), c.c.data(), c.af.data(), c.b.data(), &n, c.x.data(),
                &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(), c.rwork.data(), &c.info, 1);
        else
          ptsvx(&fact, &n, &nrhs, c.r.data(), c.a.data(), c.c.data(), c.af.data(), c.b.data(), &n, c.x.data(),
                &n, &c.rcond, c.ferr.data(), c.berr.data(), c.work.data(), &c.info, 1);
      };
      SCOPED_TRACE("PTSVX");
      check<T>(n, input, in_precision<T>(f77::sptsvx_, f77::dptsvx_, f77::cptsvx_, f77::zptsvx_),
               in_precision<T>(reference_sptsvx_, reference_dptsvx_, reference_cptsvx_, reference_zptsvx_),
               run, nan_estimates);
    }
  }
  // The table reaches the estimates that the drivers used to pass as success.
  EXPECT_GT(nan_estimates, 0);
}

TEST(ExpertDrivers, GeneralDriverReportsTheInfiniteUpperTriangleAsSingular) {
  // The reference reports INFO 3 here.
  double a[] = {1, 0, INFINITY, 1}, af[4], r[2], c[2], b[] = {1, 1}, x[2], rcond, ferr, berr, work[8];
  Index ipiv[2], iwork[2], info = -99;
  char equed = 'N';
  f77::gesvx('N', 'N', 2, 1, a, 2, af, 2, ipiv, equed, r, c, b, 2, x, 2, rcond, &ferr, &berr, work, iwork,
             info);
  EXPECT_EQ(info, 3);
  EXPECT_EQ(rcond, 0.0);
}

// The matrix and band of the table's "band of two infinities", but called through the overloaded
// gbsvx and held to a fixed INFO rather than to the reference. For real elements the body is
// empty.
TYPED_TEST(ExpertDrivers, ComplexBandDriverReportsTwoInfinitiesAsSingular) {
  // Diagonal 5, 1 + i elsewhere in the band, A(1,1) = +Inf and A(2,4) = -Inf. The band LU's divisions leave
  // a factor of infinities and NaNs, and a NaN estimate.
  using T = TypeParam;
  if constexpr (is_complex<T>) {
    using R = RealOf<T>;
    const Index n = 4, kl = 1, ku = 3, ldab = kl + ku + 1, ldafb = 2 * kl + ku + 1;
    for (char fact : {'N', 'E'})
      for (char trans : {'N', 'T', 'C'}) {
        // Built anew for every pair of options, since 'E' may scale A and B in place.
        std::vector<T> ab(ldab * n, T(0)), afb(ldafb * n), b(n, T(1)), x(n), work(2 * n);
        for (Index j = 0; j < n; ++j)
          for (Index i = max(Index{0}, j - ku); i <= min(n - 1, j + kl); ++i)
            ab[ku + i - j + j * ldab] = i == j ? T(5) : scalar<T>(1, 1);
        // These overwrite what the loop stored: A(1,1) is row 3 of column 0, index 3, and A(2,4)
        // is row 3 + 1 - 3 = 1 of column 3, index 16.
        ab[ku + 0 * ldab] = T(R(inf));
        ab[ku + 1 - 3 + 3 * ldab] = T(R(-inf));
        std::vector<R> r(n), c(n), ferr(1), berr(1), rwork(n);
        std::vector<Index> ipiv(n);
        R rcond = -1;
        Index info = -99;
        char equed = 'N';
        f77::gbsvx(fact, trans, n, kl, ku, 1, ab.data(), ldab, afb.data(), ldafb, ipiv.data(), equed,
                   r.data(), c.data(), b.data(), n, x.data(), n, rcond, ferr.data(), berr.data(), work.data(),
                   rwork.data(), info);
        EXPECT_EQ(info, n + 1) << fact << trans << " RCOND " << rcond;
      }
  }
}

}  // namespace
}  // namespace vorn::test
