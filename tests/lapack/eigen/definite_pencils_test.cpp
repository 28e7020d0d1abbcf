// The drivers of symmetric- and Hermitian-definite pencils, dense, packed and band, report a pencil that
// holds an infinity or a NaN through INFO, on the C face and the Fortran face alike: B before A, as they
// factor B first, without a message, without writing past their outputs, and leaving A and B as they were.
// What they do not read changes nothing, and finite data give the reference's bits.
#include <vorn.h>

#include <cstring>
#include <limits>
#include <vector>

#include "f77/symmetric_eigen.h"
#include "lapack/checks.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {

extern "C" {
// Typed by decltype from the library's own declarations, so that both sides of the comparison take
// the same arguments. They need C linkage, as their names must match the symbols that the linker
// finds.
decltype(f77::ssygvd_) reference_ssygvd_;
decltype(f77::dsygvd_) reference_dsygvd_;
decltype(f77::chegvd_) reference_chegvd_;
decltype(f77::zhegvd_) reference_zhegvd_;
decltype(f77::ssbgv_) reference_ssbgv_;
decltype(f77::dsbgv_) reference_dsbgv_;
decltype(f77::chbgv_) reference_chbgv_;
decltype(f77::zhbgv_) reference_zhbgv_;
}

namespace {

VORN_TYPED_SUITE(DefinitePencils, Scalars);

// The order of the enumerators counts: they index the stems in operator<< and give the multiple of
// 3 that picks the call in Run.
enum class Storage { dense, packed, band };
enum class Face { fortran, c };

/// A driver: its storage, and the plain (0), divide-and-conquer (1) or expert (2) form.
struct Form {
  Storage storage;
  int routine;
  char jobz;
};

// Packed storage with routine 1 and JOBZ 'V' prints as "PGVD V".
std::ostream& operator<<(std::ostream& out, const Form& f) {
  const char* stems[] = {"GV", "PGV", "BGV"};
  const char* suffixes[] = {"", "D", "X"};
  return out << stems[int(f.storage)] << suffixes[f.routine] << ' ' << f.jobz;
}

std::vector<Form> forms() {
  std::vector<Form> list;
  for (Storage storage : {Storage::dense, Storage::packed, Storage::band})
    for (int routine : {0, 1, 2})
      for (char jobz : {'N', 'V'}) list.push_back({storage, routine, jobz});
  return list;
}

/// What a driver left: INFO, and M from the expert ones.
struct Outcome {
  // -99 marks a value that no driver wrote; M keeps it for the forms that have none, so that one
  // comparison serves them all.
  Index info = -99, m = -99;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "INFO " << o.info << " M " << o.m;
  }
};

/// The outcome of an A that holds an Inf or a NaN, beside a finite B that is positive definite.
Outcome a_refusal(const Form& f, Index n) {
  // An expert driver names the argument that holds A: the sixth, after ITYPE, JOBZ, RANGE, UPLO
  // and N, or the seventh in band storage, which has no ITYPE but two widths. It also reports that
  // it found no eigenvalues.
  if (f.routine == 2) return {f.storage == Storage::band ? -7 : -6, 0};
  // The other drivers give a positive INFO, as if the eigenvalue iteration had failed. At n = 7
  // that is 15 for divide and conquer with vectors and 6 for the rest; at n = 1 the lower bound
  // keeps it from being 0, which would mean success.
  if (f.routine == 1 && f.jobz == 'V') return {2 * n + 1, -99};
  return {max(n - 1, 1), -99};
}

/// A pencil as a driver takes it, with what it was given kept to compare, and outputs before guard pages.
template <Scalar T>
struct Run {
  using R = RealOf<T>;
  static constexpr Index width = 2;  // of both bands, narrower at orders 1 and 2

  Form form;
  char uplo;
  // kd is the width of both bands and ld the leading dimension of both a and b. Packed storage has
  // no leading dimension, and its calls leave ld out.
  Index n, kd, ld;
  // The drivers work in place here, so a test that compares must copy both before the call. A Run
  // serves one call: after a success it holds results and no longer the pencil.
  std::vector<T> a, b;

  /// The triangle `uplo` of the Hermitian matrices x and y, stored as `form` has it; the elements that are
  /// not read (the other triangle, the corner of a band) hold NaN.
  Run(const Form& form, char uplo, Index n, Matrix<const T> x, Matrix<const T> y)
      : form(form), uplo(uplo), n(n), kd(min(width, max(n - 1, 0))) {
    const bool upper = uplo == 'U';
    // At n = 7 a band takes 3 rows and a dense matrix 9, of which the last two hold NaN and would
    // show up if the driver went by LD and not by N.
    ld = form.storage == Storage::band ? kd + 1 : n + 2;
    auto store = [&](Matrix<const T> m, std::vector<T>& to) {
      const T nan = T(std::numeric_limits<R>::quiet_NaN());
      // Packed storage has no element that goes unread, so there is nothing to fill with NaN; the
      // triangle follows column by column.
      if (form.storage == Storage::packed) {
        for (Index j = 0; j < n; ++j)
          for (Index i = upper ? 0 : j; i < (upper ? j + 1 : n); ++i) to.push_back(m(i, j));
        return;
      }
      // At least one column long, so that data() points at an element even at order 0.
      to.assign(ld * max(n, 1), nan);
      for (Index j = 0; j < n; ++j)
        for (Index i = 0; i < n; ++i) {
          if (upper ? i > j : i < j) continue;
          // In a band the diagonal lies in row kd when upper and in row 0 when lower. With kd = 2
          // and ld = 3 the element (0, 1) of an upper band goes to row 1 of column 1, index 4,
          // while index 3 above it is a corner that keeps its NaN. Elements farther than kd from
          // the diagonal are dropped, which for the tridiagonal matrices here loses only zeros.
          if (form.storage == Storage::dense)
            to[i + j * ld] = m(i, j);
          else if (std::abs(i - j) <= kd)
            to[(upper ? kd + i - j : i - j) + j * ld] = m(i, j);
        }
    };
    store(x, a);
    store(y, b);
  }

  // Calls the driver that `form` names, through the given face, on a and b in place. The outputs
  // live only for the call: a write past their end runs into the guard page, and their contents
  // are not returned.
  Outcome operator()(Face face) {
    auto w = BeforeGuardPage<R>(max(n, 1), 1, [](Index, Index) { return R(-5); });
    auto z = BeforeGuardPage<T>(max(n, 1), max(n, 1), [](Index, Index) { return T(-5); });
    auto q = BeforeGuardPage<T>(max(n, 1), max(n, 1), [](Index, Index) { return T(-5); });
    // One length for WORK, RWORK and IWORK alike, 900 at n = 7. The expert drivers are asked for
    // eigenvalues 1 to 2, or only for the first at order 1, as IU may not exceed N.
    const Index lwork = 4 * n * n + 64 * n + 256, ldz = max(n, 1), itype = 1, il = 1, iu = min(n, 2);
    std::vector<T> work(lwork);
    std::vector<R> rwork(lwork);
    std::vector<Index> iwork(lwork), ifail(max(n, 1));
    Index info = -99, m = -99;
    // With RANGE 'I' the bounds VL and VU are not looked at.
    const R vl = 0, vu = 0, abstol = 0;
    const char jobz = form.jobz, range = 'I';
    // Turns a pointer to T into one to the C face's type of the same precision. The null pointers
    // stand only inside decltype, where nothing is evaluated; for a real T the type stays the
    // same.
    auto x = [](T* p) {
      using C = std::remove_pointer_t<decltype(in_precision<T>(
          static_cast<float*>(nullptr), static_cast<double*>(nullptr), static_cast<vorn_complex*>(nullptr),
          static_cast<vorn_doublecomplex*>(nullptr)))>;
      return reinterpret_cast<C*>(p);
    };
    T *pa = a.data(), *pb = b.data();
    // Three numbers to a storage: packed divide and conquer is 1·3 + 1 = 4, and the band expert is
    // 2·3 + 2 = 8, which both switches take as their default.
    const int which = int(form.storage) * 3 + form.routine;
    if (face == Face::c) {
      switch (which) {
        case 0:
          // in_precision picks one of the four functions by T. The C face takes scalars by value
          // and asks for no workspace.
          in_precision<T>(ssygv, dsygv, chegv, zhegv)(itype, jobz, uplo, n, x(pa), ld, x(pb), ld, w.data(),
                                                      &info);
          break;
        case 1:
          in_precision<T>(ssygvd, dsygvd, chegvd, zhegvd)(itype, jobz, uplo, n, x(pa), ld, x(pb), ld,
                                                          w.data(), &info);
          break;
        case 2:
          in_precision<T>(ssygvx, dsygvx, chegvx, zhegvx)(itype, jobz, range, uplo, n, x(pa), ld, x(pb), ld,
                                                          vl, vu, il, iu, abstol, &m, w.data(), x(z.data()),
                                                          ldz, ifail.data(), &info);
          break;
        case 3:
          // From here on the vectors come back in Z, while the dense plain and divide-and-conquer
          // drivers leave them in A.
          in_precision<T>(sspgv, dspgv, chpgv, zhpgv)(itype, jobz, uplo, n, x(pa), x(pb), w.data(),
                                                      x(z.data()), ldz, &info);
          break;
        case 4:
          in_precision<T>(sspgvd, dspgvd, chpgvd, zhpgvd)(itype, jobz, uplo, n, x(pa), x(pb), w.data(),
                                                          x(z.data()), ldz, &info);
          break;
        case 5:
          in_precision<T>(sspgvx, dspgvx, chpgvx, zhpgvx)(itype, jobz, range, uplo, n, x(pa), x(pb), vl, vu,
                                                          il, iu, abstol, &m, w.data(), x(z.data()), ldz,
                                                          ifail.data(), &info);
          break;
        case 6:
          in_precision<T>(ssbgv, dsbgv, chbgv, zhbgv)(jobz, uplo, n, kd, kd, x(pa), ld, x(pb), ld, w.data(),
                                                      x(z.data()), ldz, &info);
          break;
        case 7:
          in_precision<T>(ssbgvd, dsbgvd, chbgvd, zhbgvd)(jobz, uplo, n, kd, kd, x(pa), ld, x(pb), ld,
                                                          w.data(), x(z.data()), ldz, &info);
          break;
        default:
          in_precision<T>(ssbgvx, dsbgvx, chbgvx, zhbgvx)(jobz, range, uplo, n, kd, kd, x(pa), ld, x(pb), ld,
                                                          x(q.data()), ldz, vl, vu, il, iu, abstol, &m,
                                                          w.data(), x(z.data()), ldz, ifail.data(), &info);
      }
      // Only the expert drivers have M; for the others -99 matches what a_refusal expects.
      return {info, form.routine == 2 ? m : -99};
    }
    // The Fortran face; the complex forms take RWORK.
    switch (which) {
      // The real and complex routines differ in name and argument list, so the choice is made with
      // if constexpr, which keeps the call that does not fit T from being instantiated.
      case 0:
        if constexpr (is_complex<T>) {
          f77::hegv(itype, jobz, uplo, n, pa, ld, pb, ld, w.data(), work.data(), lwork, rwork.data(), info);
        } else {
          f77::sygv(itype, jobz, uplo, n, pa, ld, pb, ld, w.data(), work.data(), lwork, info);
        }
        break;
      case 1:
        if constexpr (is_complex<T>) {
          // lwork is given as the length of WORK, RWORK and IWORK, which were all made that long.
          f77::hegvd(itype, jobz, uplo, n, pa, ld, pb, ld, w.data(), work.data(), lwork, rwork.data(), lwork,
                     iwork.data(), lwork, info);
        } else {
          f77::sygvd(itype, jobz, uplo, n, pa, ld, pb, ld, w.data(), work.data(), lwork, iwork.data(), lwork,
                     info);
        }
        break;
      case 2:
        if constexpr (is_complex<T>) {
          f77::hegvx(itype, jobz, range, uplo, n, pa, ld, pb, ld, vl, vu, il, iu, abstol, m, w.data(),
                     z.data(), ldz, work.data(), lwork, rwork.data(), iwork.data(), ifail.data(), info);
        } else {
          f77::sygvx(itype, jobz, range, uplo, n, pa, ld, pb, ld, vl, vu, il, iu, abstol, m, w.data(),
                     z.data(), ldz, work.data(), lwork, iwork.data(), ifail.data(), info);
        }
        break;
      case 3:
        if constexpr (is_complex<T>) {
          // The plain and expert forms of packed and band storage take no LWORK: they rely on a
          // workspace of a fixed length.
          f77::hpgv(itype, jobz, uplo, n, pa, pb, w.data(), z.data(), ldz, work.data(), rwork.data(), info);
        } else {
          f77::spgv(itype, jobz, uplo, n, pa, pb, w.data(), z.data(), ldz, work.data(), info);
        }
        break;
      case 4:
        if constexpr (is_complex<T>) {
          f77::hpgvd(itype, jobz, uplo, n, pa, pb, w.data(), z.data(), ldz, work.data(), lwork, rwork.data(),
                     lwork, iwork.data(), lwork, info);
        } else {
          f77::spgvd(itype, jobz, uplo, n, pa, pb, w.data(), z.data(), ldz, work.data(), lwork, iwork.data(),
                     lwork, info);
        }
        break;
      case 5:
        if constexpr (is_complex<T>) {
          f77::hpgvx(itype, jobz, range, uplo, n, pa, pb, vl, vu, il, iu, abstol, m, w.data(), z.data(), ldz,
                     work.data(), rwork.data(), iwork.data(), ifail.data(), info);
        } else {
          f77::spgvx(itype, jobz, range, uplo, n, pa, pb, vl, vu, il, iu, abstol, m, w.data(), z.data(), ldz,
                     work.data(), iwork.data(), ifail.data(), info);
        }
        break;
      case 6:
        if constexpr (is_complex<T>) {
          // kd goes in twice, as the width of A and as that of B.
          f77::hbgv(jobz, uplo, n, kd, kd, pa, ld, pb, ld, w.data(), z.data(), ldz, work.data(), rwork.data(),
                    info);
        } else {
          f77::sbgv(jobz, uplo, n, kd, kd, pa, ld, pb, ld, w.data(), z.data(), ldz, work.data(), info);
        }
        break;
      case 7:
        if constexpr (is_complex<T>) {
          f77::hbgvd(jobz, uplo, n, kd, kd, pa, ld, pb, ld, w.data(), z.data(), ldz, work.data(), lwork,
                     rwork.data(), lwork, iwork.data(), lwork, info);
        } else {
          f77::sbgvd(jobz, uplo, n, kd, kd, pa, ld, pb, ld, w.data(), z.data(), ldz, work.data(), lwork,
                     iwork.data(), lwork, info);
        }
        break;
      default:
        if constexpr (is_complex<T>) {
          f77::hbgvx(jobz, range, uplo, n, kd, kd, pa, ld, pb, ld, q.data(), ldz, vl, vu, il, iu, abstol, m,
                     w.data(), z.data(), ldz, work.data(), rwork.data(), iwork.data(), ifail.data(), info);
        } else {
          f77::sbgvx(jobz, range, uplo, n, kd, kd, pa, ld, pb, ld, q.data(), ldz, vl, vu, il, iu, abstol, m,
                     w.data(), z.data(), ldz, work.data(), iwork.data(), ifail.data(), info);
        }
    }
    return {info, form.routine == 2 ? m : -99};
  }
};

template <Scalar T>
bool same_bytes(const std::vector<T>& x, const std::vector<T>& y) {
  // The sizes are compared first, so that memcmp stays within both. It compares bytes and not
  // values, since a NaN is not equal to itself, and since -0.0 and 0.0 would pass as equal.
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

/// A tridiagonal Hermitian matrix: i + 1 on the diagonal (`diagonal` in all its elements if given), and
/// `off` beside it.
template <Scalar T>
Dense<T> tridiagonal(Index n, RealOf<T> off, RealOf<T> diagonal = 0) {
  // A `diagonal` of 0 counts as not given. Off the three diagonals the zeros are -0.0 above and
  // 0.0 below. With 2 on the diagonal and 0.125 beside it, as the tests make B, each diagonal
  // element outweighs the rest of its row, so B is positive definite.
  return {n, n, [&](Index i, Index j) {
            if (i == j) return T(diagonal != 0 ? diagonal : RealOf<T>(i + 1));
            return std::abs(i - j) == 1 ? T(off) : T(RealOf<T>(i < j ? -0.0 : 0.0));
          }};
}

TYPED_TEST(DefinitePencils, ReportAnInfinityOrANaNInBBeforeOneInA) {
  using T = TypeParam;
  using R = RealOf<T>;
  const R inf = std::numeric_limits<R>::infinity(), nan = std::numeric_limits<R>::quiet_NaN();
  for (const Form& form : forms())
    for (char uplo : {'U', 'L'})
      for (Index n : {1, 2, 7, 40})
        for (R bad : {inf, -inf, nan})
          for (bool in_b : {false, true})
            // The first or the last diagonal element, or the last one beside the diagonal, whose leading
            // minor is of order n.
            for (Index place : {0, 1, 2}) {
              if (place == 2 && n == 1) continue;
              // At n = 7 the places are (0, 0), (6, 6) and (5, 6). At n = 1 the first two are the
              // same element.
              const Index col = place == 0 ? 0 : n - 1, row = place == 2 ? n - 2 : col;
              Dense<T> a = tridiagonal<T>(n, R(0.25)), b = tridiagonal<T>(n, R(0.125), R(2));
              (in_b ? b : a)(row, col) = T(bad);
              (in_b ? b : a)(col, row) = T(bad);
              // The bad element was set on both sides of the diagonal, so the stored triangle
              // holds it for either uplo. Each face gets a Run of its own, built from the same
              // matrices.
              for (Face face : {Face::fortran, Face::c}) {
                SCOPED_TRACE(testing::Message()
                             << form << uplo << " n=" << n << " " << bad << " in " << (in_b ? "B" : "A")
                             << " at " << place << (face == Face::c ? " C" : " Fortran"));
                Run<T> run(form, uplo, n, a, b);
                const std::vector<T> given_a = run.a, given_b = run.b;
                Outcome got;
                EXPECT_EQ(reported([&] { got = run(face); }), Report{});
                Outcome expected = a_refusal(form, n);
                // B's failure is N plus the order of the first leading minor that fails, which is
                // the column of the bad element counted from 1. At n = 7 a bad (5, 6) gives 7 + 6
                // + 1 = 14, and a bad (0, 0) gives 8. M stays as for A, 0 from the experts.
                if (in_b) expected.info = n + col + 1;
                EXPECT_EQ(got, expected);
                EXPECT_TRUE(same_bytes(run.a, given_a));
                EXPECT_TRUE(same_bytes(run.b, given_b));
              }
            }
}

// Here both matrices are bad at once: A has an infinity in its last diagonal element, and B a
// first leading minor of -1. INFO must be N + 1, as B is factored before A's data count. Only A is
// compared afterwards.
TYPED_TEST(DefinitePencils, ReportABThatIsNotPositiveDefiniteBeforeAnInfinityInA) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (const Form& form : forms())
    for (Index n : {1, 7}) {
      SCOPED_TRACE(testing::Message() << form << " n=" << n);
      Dense<T> a = tridiagonal<T>(n, R(0.25)), b = tridiagonal<T>(n, R(0.125), R(2));
      a(n - 1, n - 1) = T(std::numeric_limits<R>::infinity());
      b(0, 0) = T(R(-1));
      Run<T> run(form, 'U', n, a, b);
      const std::vector<T> given_a = run.a;
      Outcome expected = a_refusal(form, n);
      expected.info = n + 1;
      EXPECT_EQ(run(Face::fortran), expected);
      EXPECT_TRUE(same_bytes(run.a, given_a));
    }
}

// Keeps the checks from refusing too much: the same pencils without a bad element, still with NaN
// where the driver does not read, must succeed.
TYPED_TEST(DefinitePencils, FiniteDataGiveNoFailure) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (const Form& form : forms())
    for (char uplo : {'U', 'L'})
      for (Index n : {1, 2, 7, 40})
        for (Face face : {Face::fortran, Face::c}) {
          SCOPED_TRACE(testing::Message()
                       << form << uplo << " n=" << n << (face == Face::c ? " C" : " Fortran"));
          Run<T> run(form, uplo, n, tridiagonal<T>(n, R(0.25)), tridiagonal<T>(n, R(0.125), R(2)));
          EXPECT_EQ(run(face).info, 0);
        }
}

// A Hermitian diagonal is real, so a NaN in its imaginary part must not matter. For a real T there
// is nothing to check, and the body is empty.
TYPED_TEST(DefinitePencils, ReadOnlyTheRealPartOfTheDiagonals) {
  using T = TypeParam;
  using R = RealOf<T>;
  if constexpr (is_complex<T>) {
    for (const Form& form : forms())
      for (char uplo : {'U', 'L'})
        for (Index n : {1, 7}) {
          SCOPED_TRACE(testing::Message() << form << uplo << " n=" << n);
          Dense<T> a = tridiagonal<T>(n, R(0.25)), b = tridiagonal<T>(n, R(0.125), R(2));
          a(0, 0).im = b(n - 1, n - 1).im = std::numeric_limits<R>::quiet_NaN();
          Run<T> run(form, uplo, n, a, b);
          EXPECT_EQ(run(Face::c).info, 0);
        }
  }
}

TYPED_TEST(DefinitePencils, AnIllegalArgumentIsReportedBeforeTheData) {
  using T = TypeParam;
  using R = RealOf<T>;
  const Index n = 7, one = 1;
  Dense<T> a = tridiagonal<T>(n, R(0.25)), b = tridiagonal<T>(n, R(0.125), R(2));
  // Both matrices hold bad data, so a driver that looked at them first would give another INFO.
  a(2, 2) = T(std::numeric_limits<R>::infinity());
  b(3, 3) = T(std::numeric_limits<R>::quiet_NaN());
  std::vector<R> w(n), rwork(3 * n);
  std::vector<T> work(1), z(n * n);
  Index info = -99;
  const Index lda = a.ld(), ldb = b.ld(), short_ldz = n - 1, kd = 3;
  if constexpr (is_complex<T>) {
    // A LWORK of 1 is too short at order 7; it is the 11th argument.
    EXPECT_EQ(reported([&] {
                f77::hegv(1, 'N', 'U', n, a.data(), lda, b.data(), ldb, w.data(), work.data(), one,
                          rwork.data(), info);
              }),
              illegal<T>("HEGV", 11));
    // JOBZ is 'V' because only then must LDZ reach N; the 6 given falls short, and LDZ is the 12th
    // argument. The dense arrays can stand in for bands, since the call is refused before it reads
    // them.
    EXPECT_EQ(reported([&] {
                f77::hbgv('V', 'U', n, kd, kd, a.data(), lda, b.data(), ldb, w.data(), z.data(), short_ldz,
                          work.data(), rwork.data(), info);
              }),
              illegal<T>("HBGV", 12));
  } else {
    EXPECT_EQ(reported([&] {
                f77::sygv(1, 'N', 'U', n, a.data(), lda, b.data(), ldb, w.data(), work.data(), one, info);
              }),
              illegal<T>("SYGV", 11));
    EXPECT_EQ(reported([&] {
                f77::sbgv('V', 'U', n, kd, kd, a.data(), lda, b.data(), ldb, w.data(), z.data(), short_ldz,
                          work.data(), info);
              }),
              illegal<T>("SBGV", 12));
  }
  // In both branches the band call came last, and its LDZ is what INFO names.
  EXPECT_EQ(info, -12);
}

/// The dense and band divide-and-conquer and plain drivers, ours and the reference's, on finite data with
/// signed zeros and a NaN in what they do not read.
TYPED_TEST(DefinitePencils, FiniteDataGiveTheReferenceBits) {
  using T = TypeParam;
  using R = RealOf<T>;
  for (Index n : {1, 2, 7, 40})
    for (char uplo : {'U', 'L'})
      for (char jobz : {'N', 'V'})
        for (Storage storage : {Storage::dense, Storage::band}) {
          SCOPED_TRACE(testing::Message()
                       << jobz << uplo << " n=" << n << " band " << (storage == Storage::band));
          const Form form{storage, storage == Storage::dense ? 1 : 0, jobz};
          // B has 2 on its diagonal and -0.0 beside it, so a zero that changes its sign on the way
          // shows in the bits.
          Run<T> ours(form, uplo, n, tridiagonal<T>(n, R(0.25)), tridiagonal<T>(n, R(-0.0), R(2)));
          // Copied before either call, as both overwrite their input.
          Run<T> theirs = ours;
          const Index lwork = 4 * n * n + 64 * n + 256, ldz = max(n, 1), itype = 1;
          // Index 0 is ours and 1 the reference's. RWORK and IWORK are shared, as they are scratch
          // that is not compared.
          std::vector<T> work[2] = {std::vector<T>(lwork), std::vector<T>(lwork)};
          std::vector<T> z[2] = {std::vector<T>(ldz * ldz), std::vector<T>(ldz * ldz)};
          std::vector<R> w[2] = {std::vector<R>(ldz), std::vector<R>(ldz)}, rwork(lwork);
          std::vector<Index> iwork(lwork);
          Index info[2] = {-99, -99};
          for (int reference : {0, 1}) {
            Run<T>& run = reference ? theirs : ours;
            T *pa = run.a.data(), *pb = run.b.data(), *pz = z[reference].data(), *pw = work[reference].data();
            R* pe = w[reference].data();
            Index* pi = &info[reference];
            const Index ld = run.ld, kd = run.kd;
            // These calls go to the Fortran symbols themselves, so all arguments are pointers, and
            // the length of each character argument follows at the end, here 1 and 1. In a branch
            // for real or for complex T only two of the four slots of in_precision can be chosen;
            // the names are repeated to fill the others.
            if (storage == Storage::dense) {
              if constexpr (is_complex<T>)
                (reference ? in_precision<T>(reference_chegvd_, reference_zhegvd_, reference_chegvd_,
                                             reference_zhegvd_)
                           : in_precision<T>(f77::chegvd_, f77::zhegvd_, f77::chegvd_, f77::zhegvd_))(
                    &itype, &jobz, &uplo, &n, pa, &ld, pb, &ld, pe, pw, &lwork, rwork.data(), &lwork,
                    iwork.data(), &lwork, pi, 1, 1);
              else
                (reference ? in_precision<T>(reference_ssygvd_, reference_dsygvd_, reference_ssygvd_,
                                             reference_dsygvd_)
                           : in_precision<T>(f77::ssygvd_, f77::dsygvd_, f77::ssygvd_, f77::dsygvd_))(
                    &itype, &jobz, &uplo, &n, pa, &ld, pb, &ld, pe, pw, &lwork, iwork.data(), &lwork, pi, 1,
                    1);
            } else if constexpr (is_complex<T>) {
              (reference
                   ? in_precision<T>(reference_chbgv_, reference_zhbgv_, reference_chbgv_, reference_zhbgv_)
                   : in_precision<T>(f77::chbgv_, f77::zhbgv_, f77::chbgv_, f77::zhbgv_))(
                  &jobz, &uplo, &n, &kd, &kd, pa, &ld, pb, &ld, pe, pz, &ldz, pw, rwork.data(), pi, 1, 1);
            } else {
              (reference
                   ? in_precision<T>(reference_ssbgv_, reference_dsbgv_, reference_ssbgv_, reference_dsbgv_)
                   : in_precision<T>(f77::ssbgv_, f77::dsbgv_, f77::ssbgv_, f77::dsbgv_))(
                  &jobz, &uplo, &n, &kd, &kd, pa, &ld, pb, &ld, pe, pz, &ldz, pw, pi, 1, 1);
            }
          }
          EXPECT_EQ(info[0], 0);
          EXPECT_EQ(info[0], info[1]);
          EXPECT_TRUE(same_bytes(w[0], w[1]));
          // The dense driver is not given z: its vectors are compared through a, along with the
          // NaN elements that neither side may touch.
          EXPECT_TRUE(same_bytes(z[0], z[1]));
          EXPECT_TRUE(same_bytes(ours.a, theirs.a));
          EXPECT_TRUE(same_bytes(ours.b, theirs.b));
        }
}

}  // namespace
}  // namespace vorn::test
