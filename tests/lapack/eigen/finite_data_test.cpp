// The dense eigenvalue, singular value and least squares drivers, and the tridiagonal, packed, band and
// generalised ones, report data that hold an infinity or a NaN through INFO, on the C face and the upper-case
// face alike: without a message, without writing past their outputs, and without working on the data. What
// they do not read changes nothing, and finite data, signed zeros among them, give the reference's bits.
#include <vorn.h>

#include <functional>
#include <limits>
#include <vector>

#include "f77/generalised_eigen.h"
#include "f77/least_squares.h"
#include "f77/nonsymmetric_eigen.h"
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "f77/tridiagonal_eigen.h"
#include "lapack/checks.h"
#include "support/child.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {

extern "C" {
// The symmetric and Hermitian drivers are the ones that expect_reference_bits compares bit for
// bit, and so the only ones that need a reference here. The types come from the library's own
// declarations, so that one argument list fits both.
decltype(f77::ssyev_) reference_ssyev_;
decltype(f77::dsyev_) reference_dsyev_;
decltype(f77::cheev_) reference_cheev_;
decltype(f77::zheev_) reference_zheev_;
decltype(f77::ssyevd_) reference_ssyevd_;
decltype(f77::dsyevd_) reference_dsyevd_;
decltype(f77::cheevd_) reference_cheevd_;
decltype(f77::zheevd_) reference_zheevd_;
decltype(f77::ssyevr_) reference_ssyevr_;
decltype(f77::dsyevr_) reference_dsyevr_;
decltype(f77::cheevr_) reference_cheevr_;
decltype(f77::zheevr_) reference_zheevr_;
}

namespace {

VORN_TYPED_SUITE(FiniteData, Scalars);

// `upper` stands for the names in capitals, which take their arguments by pointer, with workspace
// and the lengths of character arguments; `c` for the lower-case names, which take scalars by
// value and no workspace in most drivers.
enum class Face { upper, c };

/// The C face's view of an array of T.
template <Scalar T>
auto c_array(T* x) {
  using C = std::remove_pointer_t<decltype(in_precision<T>(
      static_cast<float*>(nullptr), static_cast<double*>(nullptr), static_cast<vorn_complex*>(nullptr),
      static_cast<vorn_doublecomplex*>(nullptr)))>;
  // For a real T the type C is T itself, so the cast changes nothing; for a complex T it is the C
  // face's structure. The null pointers above are only operands of decltype and are not evaluated.
  return reinterpret_cast<C*>(x);
}

/// What a driver left: INFO, and M where it has one.
struct Outcome {
  // -99 means that nothing was written, or that the driver has no such output. Besides M proper, m
  // carries SDIM for the Schur drivers and the count of changed pivots for xGELSY and xGELSX.
  Index info = -99, m = -99;
  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "INFO " << o.info << " M " << o.m;
  }
};

/// A driver run on an n×n matrix (or on its two diagonals), with each output next to a page that may not be
/// touched and workspace enough for any legal call; and the outcome that data with an Inf or a NaN must give.
template <Scalar T>
struct Driver {
  // The tests go by the start of the name, so the routine's stem must come first: "STEV" moves the
  // bad element below the diagonal, "H" picks the Hermitian drivers and "HEEVR" an exception among
  // them.
  std::string name;
  // Runs the driver once through the given face. The matrix is a view, so a driver that works in
  // place changes the caller's elements, which is how the tests see whether a refusal left them
  // alone.
  std::function<Outcome(Face, Index n, Matrix<T> a)> run;
  // A function of n, because a refusal is either the fixed negative number of an argument or a
  // positive code that grows with the order. For the tridiagonal drivers it is the answer for a
  // bad diagonal; the test adapts it for the off-diagonal.
  std::function<Outcome(Index n)> refusal;
};

template <Scalar T>
using Output = BeforeGuardPage<T>;

template <Scalar T>
Output<T> output(Index rows, Index cols = 1) {
  // At least one by one, so that data() has an element to point at whatever the order.
  return Output<T>(max(rows, 1), max(cols, 1), [](Index, Index) { return T(-5); });
}

/// What the Schur drivers are given to select eigenvalues with: the left half plane.
template <class R>
Index left_half(const R* re, const R*) {
  // Only the real part decides; the imaginary part has to be in the list because the drivers pass
  // both. left_half<R> also names the overload with three parameters, and the type of the driver's
  // function pointer picks between the two.
  return *re < 0 ? -1 : 0;
}
template <class C>
Index left(const C* w) {
  // C is the C face's complex structure, whose members are read directly. A complex eigenvalue
  // comes as one argument, so this is a template apart from left_half.
  return w->real < 0 ? -1 : 0;
}

/// The same for the generalised Schur drivers.
template <class R>
Index left_half(const R* re, const R*, const R*) {
  // The eigenvalue is the ratio of alpha to beta, so the sign of alpha's real part is that of the
  // ratio as long as beta is positive. beta itself is not looked at.
  return *re < 0 ? -1 : 0;
}
template <class C>
Index left(const C* alpha, const C*) {
  // As in the real case, alpha alone decides and beta stays unnamed.
  return alpha->real < 0 ? -1 : 0;
}

// Declared ahead of its definition, because add_pencil_drivers builds the finite partner with it.
// For float and double no namespace would be searched at instantiation, so the name must be
// visible before that template.
template <Scalar T>
Dense<T> near_diagonal(Index n, T lower);

/// The generalised drivers xGGEV, xGGEVX, xGGES, xGGESX and the older xGEGV and xGEGS, given the matrix as
/// A or as B, with a finite partner.
template <Scalar T>
void add_pencil_drivers(std::vector<Driver<T>>& list, auto ample) {
  using R = RealOf<T>;
  constexpr bool complex = is_complex<T>;
  const char* names[] = {"GGEV", "GGEVX", "GGES", "GGESX", "GEGV", "GEGS"};
  // In the order of `names`: the argument number of A, negated. xGGEV has JOBVL, JOBVR and N
  // before it, so A is the 4th; xGGEVX adds BALANC and SENSE, xGGES adds SORT and the selection
  // function, and xGGESX SENSE on top of those.
  const Index a_codes[] = {-4, -6, -6, -7, -4, -4};
  // Two entries for each of six routines, 12 in all. The lambdas outlive this function inside the
  // list, so they capture by value: a reference to `routine` or `as_b` would dangle by the time a
  // test calls them.
  for (int routine : {0, 1, 2, 3, 4, 5})
    for (bool as_b : {false, true})
      list.push_back(
          {std::string(names[routine]) + (as_b ? " B" : " A"),
           [=](Face face, Index n, Matrix<T> given) {
             // Made anew in each call, since the driver may overwrite it. Its diagonal runs from 1
             // to n, and it holds no Inf or NaN, so that a refusal can only come from the given
             // matrix.
             Dense<T> partner = near_diagonal<T>(n, T(R(0.125)));
             // From here on a and b are in the order the routines want, whichever of the two is
             // the matrix under test, and each keeps its own leading dimension.
             T *a = as_b ? partner.data() : given.data(), *b = as_b ? given.data() : partner.data();
             const Index lda = as_b ? partner.ld() : given.ld(), ldb = as_b ? given.ld() : partner.ld();
             // alphai goes only to the real routines, which split alpha into two arrays; the
             // complex ones get alpha as one array of T.
             auto alpha = output<T>(n), alphai = output<T>(n), beta = output<T>(n), vl = output<T>(n, n),
                  vr = output<T>(n, n);
             // xGGESX writes two estimates of each kind, xGGEVX one for each eigenvalue.
             auto lscale = output<R>(n), rscale = output<R>(n), rconde = output<R>(max(n, 2)),
                  rcondv = output<R>(max(n, 2));
             // The same generous length for each kind of workspace, so that no call is refused for
             // a short LWORK before it comes to the data.
             std::vector<T> work(ample(n));
             std::vector<R> rwork(ample(n));
             std::vector<Index> iwork(ample(n)), bwork(n);
             // SDIM starts at -99, so the 0 that a refusal must give is seen to have been written.
             // ldv and lwork are variables because the upper-case face needs their addresses.
             Index info = -99, sdim = -99, ilo = -99, ihi = -99, ldv = n, lwork = ample(n);
             R abnrm = -5, bbnrm = -5;
             // Asks for everything the routines can compute: both sets of vectors, sorting,
             // balancing of both kinds and both sorts of condition estimate. This way each output
             // array is in use, and a write past its end meets the guard page.
             const char v = 'V', s = 'S', balanc = 'B', sense = 'B';
             using C = std::remove_pointer_t<decltype(c_array(a))>;
             auto x = [](auto* p) { return c_array(p); };
             // Must be if constexpr: the complex calls take RWORK and no alphai, and their
             // selection function has another type, so neither half compiles for the other kind of
             // T.
             if constexpr (complex) {
               if (face == Face::c) {
                 // Each in_precision lists its functions as single, double, complex, double
                 // complex. Only the last two can be picked in this half, and the first two repeat
                 // them so that the slots are filled.
                 if (routine == 0)
                   in_precision<T>(cggev, zggev, cggev, zggev)(v, v, n, x(a), lda, x(b), ldb, x(alpha.data()),
                                                               x(beta.data()), x(vl.data()), ldv,
                                                               x(vr.data()), ldv, &info);
                 else if (routine == 1)
                   in_precision<T>(cggevx, zggevx, cggevx, zggevx)(
                       balanc, v, v, sense, n, x(a), lda, x(b), ldb, x(alpha.data()), x(beta.data()),
                       x(vl.data()), ldv, x(vr.data()), ldv, &ilo, &ihi, lscale.data(), rscale.data(), &abnrm,
                       &bbnrm, rconde.data(), rcondv.data(), &info);
                 else if (routine == 2)
                   in_precision<T>(cgges, zgges, cgges, zgges)(v, v, s, left<C>, n, x(a), lda, x(b), ldb,
                                                               &sdim, x(alpha.data()), x(beta.data()),
                                                               x(vl.data()), ldv, x(vr.data()), ldv, &info);
                 else if (routine == 3)
                   in_precision<T>(cggesx, zggesx, cggesx, zggesx)(
                       v, v, s, left<C>, sense, n, x(a), lda, x(b), ldb, &sdim, x(alpha.data()),
                       x(beta.data()), x(vl.data()), ldv, x(vr.data()), ldv, rconde.data(), rcondv.data(),
                       &info);
                 else
                   (routine == 4 ? in_precision<T>(cgegv, zgegv, cgegv, zgegv)
                                 : in_precision<T>(cgegs, zgegs, cgegs, zgegs))(
                       v, v, n, x(a), lda, x(b), ldb, x(alpha.data()), x(beta.data()), x(vl.data()), ldv,
                       x(vr.data()), ldv, &info);
               } else if (routine == 0) {
                 // Scalars go by address here, and the two 1s at the end are the lengths of the
                 // two character arguments. Their number follows the routine: 4 for xGGEVX and
                 // xGGESX, 3 for xGGES.
                 in_precision<T>(CGGEV, ZGGEV, CGGEV, ZGGEV)(
                     &v, &v, &n, x(a), &lda, x(b), &ldb, x(alpha.data()), x(beta.data()), x(vl.data()), &ldv,
                     x(vr.data()), &ldv, x(work.data()), &lwork, rwork.data(), &info, 1, 1);
               } else if (routine == 1) {
                 // xGGEVX alone returns ILO, IHI, the scalings and the two norms. The estimates
                 // for SENSE 'B' are what need IWORK and BWORK.
                 in_precision<T>(CGGEVX, ZGGEVX, CGGEVX, ZGGEVX)(
                     &balanc, &v, &v, &sense, &n, x(a), &lda, x(b), &ldb, x(alpha.data()), x(beta.data()),
                     x(vl.data()), &ldv, x(vr.data()), &ldv, &ilo, &ihi, lscale.data(), rscale.data(), &abnrm,
                     &bbnrm, rconde.data(), rcondv.data(), x(work.data()), &lwork, rwork.data(), iwork.data(),
                     bwork.data(), &info, 1, 1, 1, 1);
               } else if (routine == 2) {
                 in_precision<T>(CGGES, ZGGES, CGGES, ZGGES)(
                     &v, &v, &s, left<C>, &n, x(a), &lda, x(b), &ldb, &sdim, x(alpha.data()), x(beta.data()),
                     x(vl.data()), &ldv, x(vr.data()), &ldv, x(work.data()), &lwork, rwork.data(),
                     bwork.data(), &info, 1, 1, 1);
               } else if (routine >= 4) {
                 (routine == 4 ? in_precision<T>(CGEGV, ZGEGV, CGEGV, ZGEGV)
                               : in_precision<T>(CGEGS, ZGEGS, CGEGS, ZGEGS))(
                     &v, &v, &n, x(a), &lda, x(b), &ldb, x(alpha.data()), x(beta.data()), x(vl.data()), &ldv,
                     x(vr.data()), &ldv, x(work.data()), &lwork, rwork.data(), &info, 1, 1);
               } else {
                 // lwork is passed a second time as the length of IWORK, which was made just as
                 // long.
                 in_precision<T>(CGGESX, ZGGESX, CGGESX, ZGGESX)(
                     &v, &v, &s, left<C>, &sense, &n, x(a), &lda, x(b), &ldb, &sdim, x(alpha.data()),
                     x(beta.data()), x(vl.data()), &ldv, x(vr.data()), &ldv, rconde.data(), rcondv.data(),
                     x(work.data()), &lwork, rwork.data(), iwork.data(), &lwork, bwork.data(), &info, 1, 1, 1,
                     1);
               }
             } else if (face == Face::c) {
               // The real half follows the same order of routines, with alpha split into alpha and
               // alphai and no RWORK. The pointers need no conversion, since the C face's real
               // types are those of T.
               if (routine == 0)
                 in_precision<T>(sggev, dggev, sggev, dggev)(v, v, n, a, lda, b, ldb, alpha.data(),
                                                             alphai.data(), beta.data(), vl.data(), ldv,
                                                             vr.data(), ldv, &info);
               else if (routine == 1)
                 in_precision<T>(sggevx, dggevx, sggevx, dggevx)(
                     balanc, v, v, sense, n, a, lda, b, ldb, alpha.data(), alphai.data(), beta.data(),
                     vl.data(), ldv, vr.data(), ldv, &ilo, &ihi, lscale.data(), rscale.data(), &abnrm, &bbnrm,
                     rconde.data(), rcondv.data(), &info);
               else if (routine == 2)
                 in_precision<T>(sgges, dgges, sgges, dgges)(v, v, s, left_half<R>, n, a, lda, b, ldb, &sdim,
                                                             alpha.data(), alphai.data(), beta.data(),
                                                             vl.data(), ldv, vr.data(), ldv, &info);
               else if (routine == 3)
                 in_precision<T>(sggesx, dggesx, sggesx, dggesx)(
                     v, v, s, left_half<R>, sense, n, a, lda, b, ldb, &sdim, alpha.data(), alphai.data(),
                     beta.data(), vl.data(), ldv, vr.data(), ldv, rconde.data(), rcondv.data(), &info);
               else
                 (routine == 4 ? in_precision<T>(sgegv, dgegv, sgegv, dgegv)
                               : in_precision<T>(sgegs, dgegs, sgegs, dgegs))(
                     v, v, n, a, lda, b, ldb, alpha.data(), alphai.data(), beta.data(), vl.data(), ldv,
                     vr.data(), ldv, &info);
             } else if (routine == 0) {
               // In this half the first two slots of in_precision are the ones that count, and the
               // last two repeat them.
               in_precision<T>(SGGEV, DGGEV, SGGEV, DGGEV)(&v, &v, &n, a, &lda, b, &ldb, alpha.data(),
                                                           alphai.data(), beta.data(), vl.data(), &ldv,
                                                           vr.data(), &ldv, work.data(), &lwork, &info, 1, 1);
             } else if (routine == 1) {
               in_precision<T>(SGGEVX, DGGEVX, SGGEVX, DGGEVX)(
                   &balanc, &v, &v, &sense, &n, a, &lda, b, &ldb, alpha.data(), alphai.data(), beta.data(),
                   vl.data(), &ldv, vr.data(), &ldv, &ilo, &ihi, lscale.data(), rscale.data(), &abnrm, &bbnrm,
                   rconde.data(), rcondv.data(), work.data(), &lwork, iwork.data(), bwork.data(), &info, 1, 1,
                   1, 1);
             } else if (routine == 2) {
               in_precision<T>(SGGES, DGGES, SGGES, DGGES)(&v, &v, &s, left_half<R>, &n, a, &lda, b, &ldb,
                                                           &sdim, alpha.data(), alphai.data(), beta.data(),
                                                           vl.data(), &ldv, vr.data(), &ldv, work.data(),
                                                           &lwork, bwork.data(), &info, 1, 1, 1);
             } else if (routine >= 4) {
               (routine == 4 ? in_precision<T>(SGEGV, DGEGV, SGEGV, DGEGV)
                             : in_precision<T>(SGEGS, DGEGS, SGEGS, DGEGS))(
                   &v, &v, &n, a, &lda, b, &ldb, alpha.data(), alphai.data(), beta.data(), vl.data(), &ldv,
                   vr.data(), &ldv, work.data(), &lwork, &info, 1, 1);
             } else {
               in_precision<T>(SGGESX, DGGESX, SGGESX, DGGESX)(
                   &v, &v, &s, left_half<R>, &sense, &n, a, &lda, b, &ldb, &sdim, alpha.data(), alphai.data(),
                   beta.data(), vl.data(), &ldv, vr.data(), &ldv, rconde.data(), rcondv.data(), work.data(),
                   &lwork, iwork.data(), &lwork, bwork.data(), &info, 1, 1, 1, 1);
             }
             // Only xGGES and xGGESX count selected eigenvalues. For the rest m is fixed at -99,
             // whatever sdim holds, to agree with the refusal below.
             const bool schur = routine == 2 || routine == 3;
             return Outcome{info, schur ? sdim : -99};
           },
           [=](Index) {
             // B comes two arguments after A, with LDA between them. For xGGEV that gives -4 for a
             // bad A and -6 for a bad B; for xGGESX -7 and -9. The Schur drivers must also set
             // SDIM to 0.
             return Outcome{a_codes[routine] - (as_b ? 2 : 0), routine == 2 || routine == 3 ? 0 : -99};
           }});
}

/// The code of a tridiagonal solver that failed on rows 1 to N.
constexpr Index failed_on_all_rows(char jobz, Index n) { return jobz == 'V' ? 2 * n + 1 : max(n - 1, 1); }

/// A family of the plain symmetric driver (routine 0), its divide and conquer twin (1) and its expert one
/// (2), each with JOBZ 'N' and 'V': `run(routine, jobz)` gives the run, and the expert one names its array by
/// `expert_code`.
template <Scalar T>
void add_symmetric_family(std::vector<Driver<T>>& list, const char* real_stem, const char* complex_stem,
                          Index expert_code, auto run) {
  // The blank after each suffix separates it from JOBZ: "SPEV N", "SPEVD V", "SPEVX N".
  const char* suffixes[] = {" ", "D ", "X "};
  // Adds six drivers. `run` is called here, once for each, and what it returns is the function
  // that the tests call later, so it must hold its routine and job by value.
  for (int routine : {0, 1, 2})
    for (char jobz : {'N', 'V'})
      list.push_back({(is_complex<T> ? complex_stem : real_stem) + std::string(suffixes[routine]) + jobz,
                      run(routine, jobz), [=](Index n) {
                        // Three kinds of refusal. The expert driver gives the number of its array
                        // and M = 0. Divide and conquer gives the code of a solver that failed on
                        // all rows, at n = 7 15 with vectors and 6 without. The plain one gives n
                        // - 1 with or without vectors, and at least 1, so that order 1 does not
                        // look like success.
                        if (routine == 2) return Outcome{expert_code, 0};
                        return Outcome{routine == 1 ? failed_on_all_rows(jobz, n) : max(n - 1, 1), -99};
                      }});
}

/// The packed drivers xSPEV, xSPEVD and xSPEVX (xHPEV and its kin), given the upper triangle of the matrix.
template <Scalar T>
void add_packed_drivers(std::vector<Driver<T>>& list, auto ample) {
  using R = RealOf<T>;
  constexpr bool complex = is_complex<T>;
  // AP is the 5th argument of the expert driver, after JOBZ, RANGE, UPLO and N, hence -5. The
  // outer lambda fixes the routine and the job, and the inner one is the run itself.
  add_symmetric_family<T>(list, "SPEV", "HPEV", -5, [=](int routine, char jobz) {
    return [=](Face face, Index n, Matrix<T> a) {
      // The driver gets this packed copy and never sees the matrix a, so the caller's elements
      // stay as they were whatever the driver does to AP.
      std::vector<T> ap;
      // Column by column, down to the diagonal: the element (i, j) lands at i + j(j + 1)/2, so (0,
      // 1) is at 1 and (1, 1) at 2. A bad element in the upper triangle is therefore always among
      // those the driver reads.
      for (Index j = 0; j < n; ++j)
        for (Index i = 0; i <= j; ++i) ap.push_back(a(i, j));
      auto w = output<R>(n);
      auto z = output<T>(n, n);
      std::vector<T> work(ample(n));
      std::vector<R> rwork(ample(n));
      std::vector<Index> iwork(ample(n)), ifail(n + 1);
      // IL = IU = 1 asks the expert driver for one eigenvalue, which exists at each order tested.
      Index info = -99, m = -99, ldz = n, lwork = ample(n), il = 1, iu = 1;
      // RANGE is 'I', so VL and VU are passed but have no say.
      const R vl = 0, vu = 0, abstol = 0;
      const char range = 'I', uplo = 'U';
      auto x = [](auto* p) { return c_array(p); };
      // On this face real and complex routines share one argument list, so a single in_precision
      // with four different functions serves both, with x() adjusting the pointers.
      if (face == Face::c) {
        if (routine == 0)
          in_precision<T>(sspev, dspev, chpev, zhpev)(jobz, uplo, n, x(ap.data()), w.data(), x(z.data()), ldz,
                                                      &info);
        else if (routine == 1)
          in_precision<T>(sspevd, dspevd, chpevd, zhpevd)(jobz, uplo, n, x(ap.data()), w.data(), x(z.data()),
                                                          ldz, &info);
        else
          in_precision<T>(sspevx, dspevx, chpevx, zhpevx)(jobz, range, uplo, n, x(ap.data()), vl, vu, il, iu,
                                                          abstol, &m, w.data(), x(z.data()), ldz,
                                                          ifail.data(), &info);
      } else if constexpr (complex) {
        // Complex routines take RWORK besides WORK, which the C face hides; on the upper-case face
        // the two kinds therefore need separate calls.
        if (routine == 0)
          in_precision<T>(CHPEV, ZHPEV, CHPEV, ZHPEV)(&jobz, &uplo, &n, x(ap.data()), w.data(), x(z.data()),
                                                      &ldz, x(work.data()), rwork.data(), &info, 1, 1);
        else if (routine == 1)
          in_precision<T>(CHPEVD, ZHPEVD, CHPEVD, ZHPEVD)(
              &jobz, &uplo, &n, x(ap.data()), w.data(), x(z.data()), &ldz, x(work.data()), &lwork,
              rwork.data(), &lwork, iwork.data(), &lwork, &info, 1, 1);
        else
          in_precision<T>(CHPEVX, ZHPEVX, CHPEVX, ZHPEVX)(
              &jobz, &range, &uplo, &n, x(ap.data()), &vl, &vu, &il, &iu, &abstol, &m, w.data(), x(z.data()),
              &ldz, x(work.data()), rwork.data(), iwork.data(), ifail.data(), &info, 1, 1, 1);
      } else if (routine == 0) {
        in_precision<T>(SSPEV, DSPEV, SSPEV, DSPEV)(&jobz, &uplo, &n, ap.data(), w.data(), z.data(), &ldz,
                                                    work.data(), &info, 1, 1);
      } else if (routine == 1) {
        // Divide and conquer takes a length for each of its workspaces, two in the real case and
        // three in the complex one, and lwork is right for all.
        in_precision<T>(SSPEVD, DSPEVD, SSPEVD, DSPEVD)(&jobz, &uplo, &n, ap.data(), w.data(), z.data(), &ldz,
                                                        work.data(), &lwork, iwork.data(), &lwork, &info, 1,
                                                        1);
      } else {
        in_precision<T>(SSPEVX, DSPEVX, SSPEVX, DSPEVX)(
            &jobz, &range, &uplo, &n, ap.data(), &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(), &ldz,
            work.data(), iwork.data(), ifail.data(), &info, 1, 1, 1);
      }
      // Only the expert driver has an M to report; add_symmetric_family expects -99 from the other
      // two.
      return Outcome{info, routine == 2 ? m : -99};
    };
  });
}

/// The band drivers xSBEV, xSBEVD and xSBEVX (xHBEV and its kin), given the upper band of the matrix of width
/// 2, with a NaN in the corner of AB that holds no element.
template <Scalar T>
void add_band_drivers(std::vector<Driver<T>>& list, auto ample) {
  using R = RealOf<T>;
  constexpr bool complex = is_complex<T>;
  // AB is the 6th argument of the expert driver, one later than AP in packed storage because KD
  // comes before it.
  add_symmetric_family<T>(list, "SBEV", "HBEV", -6, [=](int routine, char jobz) {
    return [=](Face face, Index n, Matrix<T> a) {
      // The width may not exceed n - 1, so it is 0 at order 1, 1 at order 2 and 2 from order 3 on.
      const Index kd = min(2, max(n - 1, 0)), ldab = kd + 1;
      // Filled with NaN first, so that whatever the loop below does not set would spoil the result
      // if a driver read it.
      std::vector<T> ab(ldab * n, T(std::numeric_limits<R>::quiet_NaN()));
      // The diagonal goes to row kd of AB. With kd = 2 and ldab = 3 the element (0, 1) goes to 2 +
      // 0 - 1 + 1·3 = 4; the entries 0, 1 and 3 belong to no element and keep their NaN. Elements
      // farther out are left out, which in near_diagonal are only zeros.
      for (Index j = 0; j < n; ++j)
        for (Index i = max(0, j - kd); i <= j; ++i) ab[kd + i - j + j * ldab] = a(i, j);
      auto w = output<R>(n);
      auto z = output<T>(n, n);
      // Used by the expert driver alone, which returns in Q the matrix that reduced the band to
      // tridiagonal form.
      auto q = output<T>(n, n);
      std::vector<T> work(ample(n));
      std::vector<R> rwork(ample(n));
      std::vector<Index> iwork(ample(n)), ifail(n + 1);
      Index info = -99, m = -99, ldz = n, lwork = ample(n), il = 1, iu = 1;
      const R vl = 0, vu = 0, abstol = 0;
      const char range = 'I', uplo = 'U';
      auto x = [](auto* p) { return c_array(p); };
      // The argument lists are those of the packed drivers with KD, AB and LDAB in place of AP,
      // and with Q and LDQ added for the expert one.
      if (face == Face::c) {
        if (routine == 0)
          in_precision<T>(ssbev, dsbev, chbev, zhbev)(jobz, uplo, n, kd, x(ab.data()), ldab, w.data(),
                                                      x(z.data()), ldz, &info);
        else if (routine == 1)
          in_precision<T>(ssbevd, dsbevd, chbevd, zhbevd)(jobz, uplo, n, kd, x(ab.data()), ldab, w.data(),
                                                          x(z.data()), ldz, &info);
        else
          in_precision<T>(ssbevx, dsbevx, chbevx, zhbevx)(jobz, range, uplo, n, kd, x(ab.data()), ldab,
                                                          x(q.data()), ldz, vl, vu, il, iu, abstol, &m,
                                                          w.data(), x(z.data()), ldz, ifail.data(), &info);
      } else if constexpr (complex) {
        // The plain and expert band drivers take no LWORK, so only the divide-and-conquer call
        // passes lengths.
        if (routine == 0)
          in_precision<T>(CHBEV, ZHBEV, CHBEV, ZHBEV)(&jobz, &uplo, &n, &kd, x(ab.data()), &ldab, w.data(),
                                                      x(z.data()), &ldz, x(work.data()), rwork.data(), &info,
                                                      1, 1);
        else if (routine == 1)
          in_precision<T>(CHBEVD, ZHBEVD, CHBEVD, ZHBEVD)(
              &jobz, &uplo, &n, &kd, x(ab.data()), &ldab, w.data(), x(z.data()), &ldz, x(work.data()), &lwork,
              rwork.data(), &lwork, iwork.data(), &lwork, &info, 1, 1);
        else
          in_precision<T>(CHBEVX, ZHBEVX, CHBEVX, ZHBEVX)(
              &jobz, &range, &uplo, &n, &kd, x(ab.data()), &ldab, x(q.data()), &ldz, &vl, &vu, &il, &iu,
              &abstol, &m, w.data(), x(z.data()), &ldz, x(work.data()), rwork.data(), iwork.data(),
              ifail.data(), &info, 1, 1, 1);
      } else if (routine == 0) {
        in_precision<T>(SSBEV, DSBEV, SSBEV, DSBEV)(&jobz, &uplo, &n, &kd, ab.data(), &ldab, w.data(),
                                                    z.data(), &ldz, work.data(), &info, 1, 1);
      } else if (routine == 1) {
        in_precision<T>(SSBEVD, DSBEVD, SSBEVD, DSBEVD)(&jobz, &uplo, &n, &kd, ab.data(), &ldab, w.data(),
                                                        z.data(), &ldz, work.data(), &lwork, iwork.data(),
                                                        &lwork, &info, 1, 1);
      } else {
        in_precision<T>(SSBEVX, DSBEVX, SSBEVX, DSBEVX)(
            &jobz, &range, &uplo, &n, &kd, ab.data(), &ldab, q.data(), &ldz, &vl, &vu, &il, &iu, &abstol, &m,
            w.data(), z.data(), &ldz, work.data(), iwork.data(), ifail.data(), &info, 1, 1, 1);
      }
      // As in the packed family, m is -99 unless the expert driver ran.
      return Outcome{info, routine == 2 ? m : -99};
    };
  });
}

/// xGELS, xGELSY and xGELSX, with one right-hand side; M counts the elements of JPVT that a refusal changed.
template <Scalar T>
void add_least_squares_drivers(std::vector<Driver<T>>& list, auto ample) {
  using R = RealOf<T>;
  constexpr bool complex = is_complex<T>;
  list.push_back({"GELS",
                  [=](Face face, Index n, Matrix<T> a) {
                    // B is the right-hand side on entry and the solution on return, so it is an
                    // output too and lies before a guard page.
                    auto b = output<T>(n);
                    for (Index i = 0; i < n; ++i) b(i, 0) = T(1);
                    std::vector<T> work(ample(n));
                    Index info = -99, lda = a.ld(), nrhs = 1, lwork = ample(n);
                    // TRANS is a character on the C face and a string on the other, which also
                    // gets its length as the last argument. N stands for M, N and LDB at once,
                    // since the system is square.
                    if (face == Face::c)
                      in_precision<T>(sgels, dgels, cgels, zgels)('N', n, n, nrhs, c_array(a.data()), lda,
                                                                  c_array(b.data()), n, &info);
                    else
                      in_precision<T>(SGELS, DGELS, CGELS, ZGELS)("N", &n, &n, &nrhs, c_array(a.data()), &lda,
                                                                  c_array(b.data()), &n, c_array(work.data()),
                                                                  &lwork, &info, 1);
                    // xGELS has no rank and no pivots, so there is nothing to report in m.
                    return Outcome{info, -99};
                  },
                  [](Index) {
                    // A is the 5th argument, after TRANS, M, N and NRHS.
                    return Outcome{-5, -99};
                  }});
  // `expert` picks xGELSX here, the routine without LWORK on the upper-case face, and otherwise
  // xGELSY.
  for (bool expert : {false, true})
    list.push_back({expert ? "GELSX" : "GELSY",
                    [=](Face face, Index n, Matrix<T> a) {
                      auto b = output<T>(n);
                      for (Index i = 0; i < n; ++i) b(i, 0) = T(1);
                      // The extra 4n is added because xGELSX has no length argument with which it
                      // could complain of a workspace that is too short.
                      std::vector<T> work(ample(n) + 4 * n);
                      std::vector<R> rwork(2 * n);
                      // All columns are free to move, except the first, which the nonzero entry
                      // set next pins to the front. The entries are not all alike, so a refusal
                      // that cleared or renumbered JPVT would be noticed.
                      std::vector<Index> jpvt(n, 0);
                      jpvt[0] = 1;
                      const std::vector<Index> given = jpvt;
                      Index info = -99, lda = a.ld(), nrhs = 1, rank = -99, lwork = ample(n);
                      // Well below 1/40, roughly the ratio of the smallest to the largest
                      // eigenvalue at the greatest order tested.
                      R rcond = 0.001;
                      auto* x = c_array(a.data());
                      auto* y = c_array(b.data());
                      if (face == Face::c && expert)
                        in_precision<T>(sgelsx, dgelsx, cgelsx, zgelsx)(n, n, nrhs, x, lda, y, n, jpvt.data(),
                                                                        rcond, &rank, &info);
                      else if (face == Face::c)
                        in_precision<T>(sgelsy, dgelsy, cgelsy, zgelsy)(n, n, nrhs, x, lda, y, n, jpvt.data(),
                                                                        rcond, &rank, &info);
                      else if constexpr (complex) {
                        // The complex routines take RWORK after WORK, and xGELSY also LWORK
                        // between them; the C face needs neither.
                        if (expert)
                          in_precision<T>(CGELSX, ZGELSX, CGELSX, ZGELSX)(
                              &n, &n, &nrhs, x, &lda, y, &n, jpvt.data(), &rcond, &rank, c_array(work.data()),
                              rwork.data(), &info);
                        else
                          in_precision<T>(CGELSY, ZGELSY, CGELSY, ZGELSY)(
                              &n, &n, &nrhs, x, &lda, y, &n, jpvt.data(), &rcond, &rank, c_array(work.data()),
                              &lwork, rwork.data(), &info);
                      } else if (expert) {
                        in_precision<T>(SGELSX, DGELSX, SGELSX, DGELSX)(
                            &n, &n, &nrhs, x, &lda, y, &n, jpvt.data(), &rcond, &rank, work.data(), &info);
                      } else {
                        in_precision<T>(SGELSY, DGELSY, SGELSY, DGELSY)(&n, &n, &nrhs, x, &lda, y, &n,
                                                                        jpvt.data(), &rcond, &rank,
                                                                        work.data(), &lwork, &info);
                      }
                      // Each comparison gives 0 or 1, so the sum is the number of entries that
                      // differ from what was passed in.
                      Index changed = 0;
                      for (Index i = 0; i < n; ++i) changed += jpvt[i] != given[i];
                      // JPVT is compared only after a refusal, since a successful call rightly
                      // overwrites it with the permutation it used.
                      return Outcome{info, info < 0 ? changed : -99};
                    },
                    [](Index) {
                      // A is the 4th argument, after M, N and NRHS, and the 0 demands that JPVT
                      // was left untouched.
                      return Outcome{-4, 0};
                    }});
}

template <Scalar T>
std::vector<Driver<T>> drivers() {
  using R = RealOf<T>;
  constexpr bool complex = is_complex<T>;
  // Gives 1096 elements at n = 1, 1864 at n = 7 and 16384 at n = 40. The constant term covers the
  // small orders, where terms in n alone could fall short of a routine's fixed or blocked demands.
  auto ample = [](Index n) { return 8 * n * n + 64 * n + 1024; };
  // Filled in once for each call of drivers(). The entries hold no state between runs: each run
  // makes its own outputs and workspace, so they may be called in any order and as often as a test
  // likes.
  std::vector<Driver<T>> list;
  for (char jobz : {'N', 'V'}) {
    list.push_back({std::string(complex ? "HEEV " : "SYEV ") + jobz,
                    [=](Face face, Index n, Matrix<T> a) {
                      // The eigenvalues are real for a complex T too, hence R and not T.
                      auto w = output<R>(n);
                      std::vector<T> work(ample(n));
                      std::vector<R> rwork(ample(n));
                      Index info = -99, lda = a.ld(), lwork = ample(n);
                      // UPLO is 'U' throughout, so the tests must put the bad element on or above
                      // the diagonal for these drivers to read it.
                      if (face == Face::c)
                        in_precision<T>(ssyev, dsyev, cheev, zheev)(jobz, 'U', n, c_array(a.data()), lda,
                                                                    w.data(), &info);
                      else if constexpr (complex)
                        in_precision<T>(CHEEV, ZHEEV, CHEEV, ZHEEV)(&jobz, "U", &n, c_array(a.data()), &lda,
                                                                    w.data(), c_array(work.data()), &lwork,
                                                                    rwork.data(), &info, 1, 1);
                      else
                        in_precision<T>(SSYEV, DSYEV, SSYEV, DSYEV)(&jobz, "U", &n, a.data(), &lda, w.data(),
                                                                    work.data(), &lwork, &info, 1, 1);
                      // The plain driver finds all eigenvalues, so it has no M.
                      return Outcome{info, -99};
                    },
                    [](Index n) {
                      // The same with and without vectors, unlike divide and conquer below: 6 at n
                      // = 7, and 1 at the orders 1 and 2.
                      return Outcome{max(n - 1, 1), -99};
                    }});
    list.push_back({std::string(complex ? "HEEVD " : "SYEVD ") + jobz,
                    [=](Face face, Index n, Matrix<T> a) {
                      auto w = output<R>(n);
                      std::vector<T> work(ample(n));
                      std::vector<R> rwork(ample(n));
                      std::vector<Index> iwork(ample(n));
                      // lwork serves as LWORK, LRWORK and LIWORK, as the three arrays are equally
                      // long.
                      Index info = -99, lda = a.ld(), lwork = ample(n);
                      if (face == Face::c)
                        in_precision<T>(ssyevd, dsyevd, cheevd, zheevd)(jobz, 'U', n, c_array(a.data()), lda,
                                                                        w.data(), &info);
                      else if constexpr (complex)
                        in_precision<T>(CHEEVD, ZHEEVD, CHEEVD, ZHEEVD)(
                            &jobz, "U", &n, c_array(a.data()), &lda, w.data(), c_array(work.data()), &lwork,
                            rwork.data(), &lwork, iwork.data(), &lwork, &info, 1, 1);
                      else
                        in_precision<T>(SSYEVD, DSYEVD, SSYEVD, DSYEVD)(&jobz, "U", &n, a.data(), &lda,
                                                                        w.data(), work.data(), &lwork,
                                                                        iwork.data(), &lwork, &info, 1, 1);
                      return Outcome{info, -99};
                    },
                    [=](Index n) {
                      // Captures the job, since the code depends on it: at n = 40 it is 81 with
                      // vectors and 39 without.
                      return Outcome{failed_on_all_rows(jobz, n), -99};
                    }});
  }
  // (VL, VU] and [IL, IU] hold one eigenvalue of a finite matrix.
  for (char range : {'A', 'V', 'I'})
    list.push_back({std::string(complex ? "HEEVR " : "SYEVR ") + range,
                    [=](Face face, Index n, Matrix<T> a) {
                      auto w = output<R>(n);
                      auto z = output<T>(n, n);
                      // Two entries for each eigenvector, the first and last row in which it is
                      // not zero.
                      std::vector<Index> isuppz(2 * n);
                      std::vector<T> work(ample(n));
                      std::vector<R> rwork(ample(n));
                      std::vector<Index> iwork(ample(n));
                      Index info = -99, m = -99, lda = a.ld(), ldz = n, il = 1, iu = 1, lwork = ample(n);
                      // The diagonal starts at 1, 2, 3, so the interval from 0.5 to 1.5 holds the
                      // eigenvalue near 1 and no other. For n = 2, with 0.25 beside the diagonal,
                      // the two are about 0.94 and 2.06.
                      R vl = 0.5, vu = 1.5, abstol = 0;
                      if (face == Face::c)
                        in_precision<T>(ssyevr, dsyevr, cheevr, zheevr)(
                            'V', range, 'U', n, c_array(a.data()), lda, vl, vu, il, iu, abstol, &m, w.data(),
                            c_array(z.data()), ldz, isuppz.data(), &info);
                      else if constexpr (complex)
                        in_precision<T>(CHEEVR, ZHEEVR, CHEEVR, ZHEEVR)(
                            "V", &range, "U", &n, c_array(a.data()), &lda, &vl, &vu, &il, &iu, &abstol, &m,
                            w.data(), c_array(z.data()), &ldz, isuppz.data(), c_array(work.data()), &lwork,
                            rwork.data(), &lwork, iwork.data(), &lwork, &info, 1, 1, 1);
                      else
                        in_precision<T>(SSYEVR, DSYEVR, SSYEVR, DSYEVR)(
                            "V", &range, "U", &n, a.data(), &lda, &vl, &vu, &il, &iu, &abstol, &m, w.data(),
                            z.data(), &ldz, isuppz.data(), work.data(), &lwork, iwork.data(), &lwork, &info,
                            1, 1, 1);
                      // M is returned for every RANGE, so that a refusal must set it to 0 for 'A'
                      // as well.
                      return Outcome{info, m};
                    },
                    [](Index) {
                      // A is the 5th argument, after JOBZ, RANGE, UPLO and N. Neither the order
                      // nor the range changes that.
                      return Outcome{-5, 0};
                    }});
  for (char range : {'A', 'V', 'I'})
    list.push_back({std::string(complex ? "HEEVX " : "SYEVX ") + range,
                    [=](Face face, Index n, Matrix<T> a) {
                      auto w = output<R>(n);
                      auto z = output<T>(n, n);
                      std::vector<T> work(ample(n));
                      std::vector<R> rwork(ample(n));
                      // IFAIL takes the place that ISUPPZ has in the driver above, with one entry
                      // for each eigenvector.
                      std::vector<Index> iwork(ample(n)), ifail(n);
                      Index info = -99, m = -99, lda = a.ld(), ldz = n, il = 1, iu = 1, lwork = ample(n);
                      R vl = 0.5, vu = 1.5, abstol = 0;
                      if (face == Face::c)
                        in_precision<T>(ssyevx, dsyevx, cheevx, zheevx)(
                            'V', range, 'U', n, c_array(a.data()), lda, vl, vu, il, iu, abstol, &m, w.data(),
                            c_array(z.data()), ldz, ifail.data(), &info);
                      else if constexpr (complex)
                        in_precision<T>(CHEEVX, ZHEEVX, CHEEVX, ZHEEVX)(
                            "V", &range, "U", &n, c_array(a.data()), &lda, &vl, &vu, &il, &iu, &abstol, &m,
                            w.data(), c_array(z.data()), &ldz, c_array(work.data()), &lwork, rwork.data(),
                            iwork.data(), ifail.data(), &info, 1, 1, 1);
                      else
                        in_precision<T>(SSYEVX, DSYEVX, SSYEVX, DSYEVX)(
                            "V", &range, "U", &n, a.data(), &lda, &vl, &vu, &il, &iu, &abstol, &m, w.data(),
                            z.data(), &ldz, work.data(), &lwork, iwork.data(), ifail.data(), &info, 1, 1, 1);
                      return Outcome{info, m};
                    },
                    [](Index) {
                      // The arguments up to A are those of xSYEVR, and so is the answer.
                      return Outcome{-5, 0};
                    }});
  for (char job : {'N', 'V'})
    list.push_back(
        {std::string("GEEV ") + job,
         [=](Face face, Index n, Matrix<T> a) {
           // For a real T wr and wi are the two parts of the eigenvalues. For a complex T wr holds
           // them whole, and wi is made but not passed.
           auto wr = output<T>(n), wi = output<T>(n), vl = output<T>(n, n), vr = output<T>(n, n);
           std::vector<T> work(ample(n));
           std::vector<R> rwork(ample(n));
           Index info = -99, lda = a.ld(), ldv = n, lwork = ample(n);
           // The complex routine has one array for the eigenvalues and takes RWORK, so the two
           // kinds cannot share a call on either face.
           if constexpr (complex) {
             if (face == Face::c)
               in_precision<T>(cgeev, zgeev, cgeev, zgeev)(job, job, n, c_array(a.data()), lda,
                                                           c_array(wr.data()), c_array(vl.data()), ldv,
                                                           c_array(vr.data()), ldv, &info);
             else
               in_precision<T>(CGEEV, ZGEEV, CGEEV, ZGEEV)(
                   &job, &job, &n, c_array(a.data()), &lda, c_array(wr.data()), c_array(vl.data()), &ldv,
                   c_array(vr.data()), &ldv, c_array(work.data()), &lwork, rwork.data(), &info, 1, 1);
           } else if (face == Face::c) {
             in_precision<T>(sgeev, dgeev, sgeev, dgeev)(job, job, n, a.data(), lda, wr.data(), wi.data(),
                                                         vl.data(), ldv, vr.data(), ldv, &info);
           } else {
             in_precision<T>(SGEEV, DGEEV, SGEEV, DGEEV)(&job, &job, &n, a.data(), &lda, wr.data(), wi.data(),
                                                         vl.data(), &ldv, vr.data(), &ldv, work.data(),
                                                         &lwork, &info, 1, 1);
           }
           return Outcome{info, -99};
         },
         [](Index) {
           // A is the 4th argument, after JOBVL, JOBVR and N.
           return Outcome{-4, -99};
         }});
  for (bool expert : {false, true})
    for (char sort : {'N', 'S'})
      list.push_back(
          {std::string(expert ? "GEESX " : "GEES ") + sort,
           [=](Face face, Index n, Matrix<T> a) {
             // Four drivers come from this loop, with and without estimates and with and without
             // sorting. The Schur vectors are asked for in each of them.
             auto wr = output<T>(n), wi = output<T>(n), vs = output<T>(n, n);
             std::vector<T> work(ample(n));
             std::vector<R> rwork(ample(n));
             // BWORK needs one entry for each eigenvalue, and only sorting makes use of it.
             std::vector<Index> iwork(ample(n)), bwork(n);
             Index info = -99, sdim = -99, lda = a.ld(), ldv = n, lwork = ample(n);
             R rconde = -5, rcondv = -5;
             const char sense = sort == 'S' ? 'B' : 'N';  // the estimates need a sorted form
             using C = std::remove_pointer_t<decltype(c_array(a.data()))>;
             // The selection function is what separates the two kinds most: left<C> takes one
             // complex value, and left_half<T> two real ones.
             if constexpr (complex) {
               if (face == Face::c && expert)
                 in_precision<T>(cgeesx, zgeesx, cgeesx, zgeesx)(
                     'V', sort, left<C>, sense, n, c_array(a.data()), lda, &sdim, c_array(wr.data()),
                     c_array(vs.data()), ldv, &rconde, &rcondv, &info);
               else if (face == Face::c)
                 in_precision<T>(cgees, zgees, cgees, zgees)('V', sort, left<C>, n, c_array(a.data()), lda,
                                                             &sdim, c_array(wr.data()), c_array(vs.data()),
                                                             ldv, &info);
               else if (expert)
                 in_precision<T>(CGEESX, ZGEESX, CGEESX, ZGEESX)(
                     "V", &sort, left<C>, &sense, &n, c_array(a.data()), &lda, &sdim, c_array(wr.data()),
                     c_array(vs.data()), &ldv, &rconde, &rcondv, c_array(work.data()), &lwork, rwork.data(),
                     bwork.data(), &info, 1, 1, 1);
               else
                 in_precision<T>(CGEES, ZGEES, CGEES, ZGEES)("V", &sort, left<C>, &n, c_array(a.data()), &lda,
                                                             &sdim, c_array(wr.data()), c_array(vs.data()),
                                                             &ldv, c_array(work.data()), &lwork, rwork.data(),
                                                             bwork.data(), &info, 1, 1);
             } else if (face == Face::c && expert) {
               in_precision<T>(sgeesx, dgeesx, sgeesx, dgeesx)('V', sort, left_half<T>, sense, n, a.data(),
                                                               lda, &sdim, wr.data(), wi.data(), vs.data(),
                                                               ldv, &rconde, &rcondv, &info);
             } else if (face == Face::c) {
               in_precision<T>(sgees, dgees, sgees, dgees)('V', sort, left_half<T>, n, a.data(), lda, &sdim,
                                                           wr.data(), wi.data(), vs.data(), ldv, &info);
             } else if (expert) {
               // The real xGEESX has an IWORK with a length of its own, which the complex one does
               // not take.
               in_precision<T>(SGEESX, DGEESX, SGEESX, DGEESX)(
                   "V", &sort, left_half<T>, &sense, &n, a.data(), &lda, &sdim, wr.data(), wi.data(),
                   vs.data(), &ldv, &rconde, &rcondv, work.data(), &lwork, iwork.data(), &lwork, bwork.data(),
                   &info, 1, 1, 1);
             } else {
               in_precision<T>(SGEES, DGEES, SGEES, DGEES)("V", &sort, left_half<T>, &n, a.data(), &lda,
                                                           &sdim, wr.data(), wi.data(), vs.data(), &ldv,
                                                           work.data(), &lwork, bwork.data(), &info, 1, 1);
             }
             // SDIM is returned for SORT 'N' too, where a finite matrix gives 0 as well.
             return Outcome{info, sdim};
           },
           [=](Index) {
             // A is the 5th argument of xGEES, after JOBVS, SORT, SELECT and N, and the 6th of
             // xGEESX, which has SENSE before N. SDIM must be 0.
             return Outcome{expert ? -6 : -5, 0};
           }});
  // Balancing is the first thing such a driver does to its matrix, so each of its four kinds is
  // tried: none, permuting, scaling and both.
  for (char balanc : {'N', 'P', 'S', 'B'})
    list.push_back({std::string("GEEVX ") + balanc,
                    [=](Face face, Index n, Matrix<T> a) {
                      auto wr = output<T>(n), wi = output<T>(n), vl = output<T>(n, n), vr = output<T>(n, n);
                      // SENSE is 'B' in the calls below, so both rconde and rcondv are in use,
                      // with one entry for each eigenvalue.
                      auto scale = output<R>(n), rconde = output<R>(n), rcondv = output<R>(n);
                      std::vector<T> work(ample(n));
                      std::vector<R> rwork(ample(n));
                      std::vector<Index> iwork(ample(n));
                      Index info = -99, lda = a.ld(), ldv = n, lwork = ample(n), ilo = -99, ihi = -99;
                      R abnrm = -5;
                      // The complex call passes RWORK where the real one passes IWORK. Both give
                      // four character lengths, for BALANC, JOBVL, JOBVR and SENSE.
                      if constexpr (complex) {
                        if (face == Face::c)
                          in_precision<T>(cgeevx, zgeevx, cgeevx, zgeevx)(
                              balanc, 'V', 'V', 'B', n, c_array(a.data()), lda, c_array(wr.data()),
                              c_array(vl.data()), ldv, c_array(vr.data()), ldv, &ilo, &ihi, scale.data(),
                              &abnrm, rconde.data(), rcondv.data(), &info);
                        else
                          in_precision<T>(CGEEVX, ZGEEVX, CGEEVX, ZGEEVX)(
                              &balanc, "V", "V", "B", &n, c_array(a.data()), &lda, c_array(wr.data()),
                              c_array(vl.data()), &ldv, c_array(vr.data()), &ldv, &ilo, &ihi, scale.data(),
                              &abnrm, rconde.data(), rcondv.data(), c_array(work.data()), &lwork,
                              rwork.data(), &info, 1, 1, 1, 1);
                      } else if (face == Face::c) {
                        in_precision<T>(sgeevx, dgeevx, sgeevx, dgeevx)(
                            balanc, 'V', 'V', 'B', n, a.data(), lda, wr.data(), wi.data(), vl.data(), ldv,
                            vr.data(), ldv, &ilo, &ihi, scale.data(), &abnrm, rconde.data(), rcondv.data(),
                            &info);
                      } else {
                        in_precision<T>(SGEEVX, DGEEVX, SGEEVX, DGEEVX)(
                            &balanc, "V", "V", "B", &n, a.data(), &lda, wr.data(), wi.data(), vl.data(), &ldv,
                            vr.data(), &ldv, &ilo, &ihi, scale.data(), &abnrm, rconde.data(), rcondv.data(),
                            work.data(), &lwork, iwork.data(), &info, 1, 1, 1, 1);
                      }
                      return Outcome{info, -99};
                    },
                    [](Index) {
                      // A is the 6th argument: BALANC, JOBVL, JOBVR, SENSE and N precede it.
                      return Outcome{-6, -99};
                    }});
  // 'N' computes the values alone, and 'A' all columns of U and rows of VT, which at n by n fill
  // the outputs up to the guard page.
  for (char job : {'N', 'A'}) {
    list.push_back({std::string("GESVD ") + job,
                    [=](Face face, Index n, Matrix<T> a) {
                      auto s = output<R>(n);
                      auto u = output<T>(n, n);
                      auto vt = output<T>(n, n);
                      std::vector<T> work(ample(n));
                      std::vector<R> rwork(ample(n));
                      Index info = -99, lda = a.ld(), ldu = n, lwork = ample(n);
                      if (face == Face::c)
                        in_precision<T>(sgesvd, dgesvd, cgesvd, zgesvd)(job, job, n, n, c_array(a.data()),
                                                                        lda, s.data(), c_array(u.data()), ldu,
                                                                        c_array(vt.data()), ldu, &info);
                      else if constexpr (complex)
                        in_precision<T>(CGESVD, ZGESVD, CGESVD, ZGESVD)(
                            &job, &job, &n, &n, c_array(a.data()), &lda, s.data(), c_array(u.data()), &ldu,
                            c_array(vt.data()), &ldu, c_array(work.data()), &lwork, rwork.data(), &info, 1,
                            1);
                      else
                        in_precision<T>(SGESVD, DGESVD, SGESVD, DGESVD)(
                            &job, &job, &n, &n, a.data(), &lda, s.data(), u.data(), &ldu, vt.data(), &ldu,
                            work.data(), &lwork, &info, 1, 1);
                      return Outcome{info, -99};
                    },
                    [](Index) {
                      // A is the 5th argument here, after JOBU, JOBVT, M and N. xGESDD below has a
                      // single JOBZ in place of the two, so its A is the 4th.
                      return Outcome{-5, -99};
                    }});
    list.push_back({std::string("GESDD ") + job,
                    [=](Face face, Index n, Matrix<T> a) {
                      auto s = output<R>(n);
                      auto u = output<T>(n, n);
                      auto vt = output<T>(n, n);
                      std::vector<T> work(ample(n));
                      // The complex divide-and-conquer driver needs more real workspace than the
                      // others and takes no length for it, so the array is simply made five times
                      // as long.
                      std::vector<R> rwork(5 * ample(n));
                      // IWORK has a fixed demand that grows with the order, and no length argument
                      // either.
                      std::vector<Index> iwork(8 * n);
                      Index info = -99, lda = a.ld(), ldu = n, lwork = ample(n);
                      if (face == Face::c)
                        in_precision<T>(sgesdd, dgesdd, cgesdd, zgesdd)(job, n, n, c_array(a.data()), lda,
                                                                        s.data(), c_array(u.data()), ldu,
                                                                        c_array(vt.data()), ldu, &info);
                      else if constexpr (complex)
                        in_precision<T>(CGESDD, ZGESDD, CGESDD, ZGESDD)(
                            &job, &n, &n, c_array(a.data()), &lda, s.data(), c_array(u.data()), &ldu,
                            c_array(vt.data()), &ldu, c_array(work.data()), &lwork, rwork.data(),
                            iwork.data(), &info, 1);
                      else
                        in_precision<T>(SGESDD, DGESDD, SGESDD, DGESDD)(
                            &job, &n, &n, a.data(), &lda, s.data(), u.data(), &ldu, vt.data(), &ldu,
                            work.data(), &lwork, iwork.data(), &info, 1);
                      return Outcome{info, -99};
                    },
                    [](Index) {
                      return Outcome{-4, -99};
                    }});
  }
  for (bool divide : {false, true})
    list.push_back(
        {divide ? "GELSD" : "GELSS",
         [=](Face face, Index n, Matrix<T> a) {
           auto b = output<T>(n);
           auto s = output<R>(n);
           // The vector of ones is written before each run, since the solution replaces it.
           for (Index i = 0; i < n; ++i) b(i, 0) = T(1);
           std::vector<T> work(ample(n));
           std::vector<R> rwork(ample(n));
           std::vector<Index> iwork(ample(n));
           Index info = -99, lda = a.ld(), nrhs = 1, rank = -99, lwork = ample(n);
           // A negative RCOND makes these drivers use the machine precision as their threshold.
           R rcond = -1;
           if (face == Face::c) {
             if (divide)
               in_precision<T>(sgelsd, dgelsd, cgelsd, zgelsd)(
                   n, n, nrhs, c_array(a.data()), lda, c_array(b.data()), n, s.data(), rcond, &rank, &info);
             else
               in_precision<T>(sgelss, dgelss, cgelss, zgelss)(
                   n, n, nrhs, c_array(a.data()), lda, c_array(b.data()), n, s.data(), rcond, &rank, &info);
           } else if constexpr (complex) {
             if (divide)
               in_precision<T>(CGELSD, ZGELSD, CGELSD, ZGELSD)(
                   &n, &n, &nrhs, c_array(a.data()), &lda, c_array(b.data()), &n, s.data(), &rcond, &rank,
                   c_array(work.data()), &lwork, rwork.data(), iwork.data(), &info);
             else
               in_precision<T>(CGELSS, ZGELSS, CGELSS, ZGELSS)(
                   &n, &n, &nrhs, c_array(a.data()), &lda, c_array(b.data()), &n, s.data(), &rcond, &rank,
                   c_array(work.data()), &lwork, rwork.data(), &info);
           } else if (divide) {
             // The rank is passed because the routines demand it, but it is not part of the
             // Outcome.
             in_precision<T>(SGELSD, DGELSD, SGELSD, DGELSD)(&n, &n, &nrhs, a.data(), &lda, b.data(), &n,
                                                             s.data(), &rcond, &rank, work.data(), &lwork,
                                                             iwork.data(), &info);
           } else {
             in_precision<T>(SGELSS, DGELSS, SGELSS, DGELSS)(&n, &n, &nrhs, a.data(), &lda, b.data(), &n,
                                                             s.data(), &rcond, &rank, work.data(), &lwork,
                                                             &info);
           }
           return Outcome{info, -99};
         },
         [](Index) {
           // A is the 4th argument, after M, N and NRHS.
           return Outcome{-4, -99};
         }});
  add_least_squares_drivers<T>(list, ample);
  // The Jacobi drivers are called only in their real forms, so for a complex T the list goes
  // without these two.
  if constexpr (!complex)
    for (bool preconditioned : {false, true})
      list.push_back(
          {preconditioned ? "GEJSV" : "GESVJ",
           [=](Face face, Index n, Matrix<T> a) {
             // T equals R here, so sva can be of T although it holds real singular values.
             auto sva = output<T>(n), u = output<T>(n, n), v = output<T>(n, n);
             // The terms beyond ample(n) are added because xGEJSV uses several vectors and squares
             // of order n at once.
             std::vector<T> work(ample(n) + 2 * n * n + 7 * n + 10);
             std::vector<Index> iwork(4 * n + 4);
             // lwork is the true length of this longer array and not ample(n). MV is 0, as no
             // further matrix is to be rotated along with V.
             Index info = -99, lda = a.ld(), mv = 0, ldv = n, lwork = Index(work.size());
             // On both faces these drivers take work and lwork, unlike the rest of the list,
             // because part of what they return comes back in WORK.
             if (preconditioned && face == Face::c)
               in_precision<T>(sgejsv, dgejsv, sgejsv, dgejsv)('C', 'U', 'V', 'N', 'N', 'N', n, n, a.data(),
                                                               lda, sva.data(), u.data(), ldv, v.data(), ldv,
                                                               work.data(), lwork, iwork.data(), &info);
             else if (preconditioned)
               in_precision<T>(SGEJSV, DGEJSV, SGEJSV, DGEJSV)(
                   "C", "U", "V", "N", "N", "N", &n, &n, a.data(), &lda, sva.data(), u.data(), &ldv, v.data(),
                   &ldv, work.data(), &lwork, iwork.data(), &info, 1, 1, 1, 1, 1, 1);
             else if (face == Face::c)
               in_precision<T>(sgesvj, dgesvj, sgesvj, dgesvj)('G', 'U', 'V', n, n, a.data(), lda, sva.data(),
                                                               mv, v.data(), ldv, work.data(), lwork, &info);
             else
               in_precision<T>(SGESVJ, DGESVJ, SGESVJ, DGESVJ)("G", "U", "V", &n, &n, a.data(), &lda,
                                                               sva.data(), &mv, v.data(), &ldv, work.data(),
                                                               &lwork, &info, 1, 1, 1);
             return Outcome{info, -99};
           },
           [=](Index) {
             // xGEJSV has six character arguments before M, N and A, which makes A the 9th; xGESVJ
             // has three, which makes it the 6th.
             return Outcome{preconditioned ? -9 : -6, -99};
           }});
  if constexpr (!complex)
    // On the diagonal and the first off-diagonal of A, below it.
    for (char range : {'A', 'V', 'I'})
      list.push_back(
          {std::string("STEVR ") + range,
           [=](Face face, Index n, Matrix<T> a) {
             // Copies the two diagonals out of the matrix, so the driver works on d and e and
             // leaves a alone. e is read below the diagonal, from a(i + 1, i). At n = 1 it gets
             // one element of 0, so that there is still an array to pass.
             Dense<T> d(n, 1, [&](Index i, Index) { return a(i, i); }),
                 e(max(n - 1, 1), 1, [&](Index i, Index) { return i + 1 < n ? a(i + 1, i) : T(0); });
             auto w = output<T>(n), z = output<T>(n, n);
             std::vector<Index> isuppz(2 * n);
             std::vector<T> work(ample(n));
             std::vector<Index> iwork(ample(n));
             Index info = -99, m = -99, ldz = n, il = 1, iu = 1, lwork = ample(n);
             T vl = 0.5, vu = 1.5, abstol = 0;
             if (face == Face::c)
               in_precision<T>(sstevr, dstevr, sstevr, dstevr)('V', range, n, d.data(), e.data(), vl, vu, il,
                                                               iu, abstol, &m, w.data(), z.data(), ldz,
                                                               isuppz.data(), &info);
             else
               in_precision<T>(SSTEVR, DSTEVR, SSTEVR, DSTEVR)(
                   "V", &range, &n, d.data(), e.data(), &vl, &vu, &il, &iu, &abstol, &m, w.data(), z.data(),
                   &ldz, isuppz.data(), work.data(), &lwork, iwork.data(), &lwork, &info, 1, 1);
             // M is returned as by the other expert drivers, and must be 0 after a refusal.
             return Outcome{info, m};
           },
           // The test puts the Inf or NaN on the diagonal, or just below it.
           [](Index) {
             // D is the 4th argument, after JOBZ, RANGE and N, and E the 5th; this is the answer
             // for D, which the test lowers by one when the bad element is in E.
             return Outcome{-4, 0};
           }});
  if constexpr (!complex) {
    for (char jobz : {'N', 'V'})
      for (bool divide : {false, true})
        list.push_back({std::string(divide ? "STEVD " : "STEV ") + jobz,
                        [=](Face face, Index n, Matrix<T> a) {
                          // The same extraction as for xSTEVR: a bad element on the diagonal or
                          // directly below it reaches the driver, and one above the diagonal would
                          // not.
                          Dense<T> d(n, 1, [&](Index i, Index) { return a(i, i); }),
                              e(max(n - 1, 1), 1,
                                [&](Index i, Index) { return i + 1 < n ? a(i + 1, i) : T(0); });
                          auto z = output<T>(n, n);
                          std::vector<T> work(ample(n));
                          std::vector<Index> iwork(ample(n));
                          Index info = -99, ldz = n, lwork = ample(n);
                          if (face == Face::c && divide)
                            in_precision<T>(sstevd, dstevd, sstevd, dstevd)(jobz, n, d.data(), e.data(),
                                                                            z.data(), ldz, &info);
                          else if (face == Face::c)
                            in_precision<T>(sstev, dstev, sstev, dstev)(jobz, n, d.data(), e.data(), z.data(),
                                                                        ldz, &info);
                          else if (divide)
                            in_precision<T>(SSTEVD, DSTEVD, SSTEVD, DSTEVD)(
                                &jobz, &n, d.data(), e.data(), z.data(), &ldz, work.data(), &lwork,
                                iwork.data(), &lwork, &info, 1);
                          else
                            in_precision<T>(SSTEV, DSTEV, SSTEV, DSTEV)(
                                &jobz, &n, d.data(), e.data(), z.data(), &ldz, work.data(), &info, 1);
                          return Outcome{info, -99};
                        },
                        [](Index n) {
                          // Both drivers and both jobs give the same code, which is why nothing is
                          // captured. It is positive and says nothing of which diagonal was bad,
                          // so the test does not adapt it.
                          return Outcome{max(n - 1, 1), -99};
                        }});
    for (char range : {'A', 'V', 'I'})
      list.push_back({std::string("STEVX ") + range,
                      [=](Face face, Index n, Matrix<T> a) {
                        Dense<T> d(n, 1, [&](Index i, Index) { return a(i, i); }),
                            e(max(n - 1, 1), 1,
                              [&](Index i, Index) { return i + 1 < n ? a(i + 1, i) : T(0); });
                        auto w = output<T>(n), z = output<T>(n, n);
                        std::vector<T> work(ample(n));
                        std::vector<Index> iwork(ample(n)), ifail(n);
                        // No lwork: this routine has no length argument on either face, and takes
                        // a workspace of fixed size.
                        Index info = -99, m = -99, ldz = n, il = 1, iu = 1;
                        T vl = 0.5, vu = 1.5, abstol = 0;
                        if (face == Face::c)
                          in_precision<T>(sstevx, dstevx, sstevx, dstevx)(
                              'V', range, n, d.data(), e.data(), vl, vu, il, iu, abstol, &m, w.data(),
                              z.data(), ldz, ifail.data(), &info);
                        else
                          in_precision<T>(SSTEVX, DSTEVX, SSTEVX, DSTEVX)(
                              "V", &range, &n, d.data(), e.data(), &vl, &vu, &il, &iu, &abstol, &m, w.data(),
                              z.data(), &ldz, work.data(), iwork.data(), ifail.data(), &info, 1, 1);
                        return Outcome{info, m};
                      },
                      [](Index) {
                        // JOBZ, RANGE and N come before D, as in xSTEVR, so the code is the same.
                        return Outcome{-4, 0};
                      }});
  }
  // These families exist for each T; inside them the names and routines are chosen by whether T is
  // complex.
  add_pencil_drivers<T>(list, ample);
  add_packed_drivers<T>(list, ample);
  add_band_drivers<T>(list, ample);
  return list;
}

/// A symmetric or Hermitian matrix with eigenvalues near 1 to n, and with `lower` below its diagonal.
template <Scalar T>
Dense<T> near_diagonal(Index n, T lower) {
  // Each element below the diagonal is `lower`, not just those next to it; above it stand 0.25 and
  // then zeros of negative sign. At n = 3 the first row is 1, 0.25, -0.0 and the last is lower,
  // lower, 3. A driver of the upper triangle takes this for a symmetric tridiagonal matrix, while
  // one that reads it all finds a full lower triangle.
  return {n, n, [&](Index i, Index j) {
            if (i > j) return lower;
            if (i == j) return T(RealOf<T>(i + 1));
            return j == i + 1 ? T(RealOf<T>(0.25)) : T(RealOf<T>(-0.0));
          }};
}

TYPED_TEST(FiniteData, DriversReportAnInfinityOrANaNThatTheyRead) {
  using T = TypeParam;
  using R = RealOf<T>;
  // Both signs of infinity are tried as well as NaN, because a check by a sum or a maximum can
  // treat the three differently.
  const R inf = std::numeric_limits<R>::infinity(), nan = std::numeric_limits<R>::quiet_NaN();
  for (const Driver<T>& driver : drivers<T>())
    for (Index n : {1, 2, 7, 40})
      for (R bad : {inf, -inf, nan})
        for (Index place : {0, 1, 2}) {
          // The first or last diagonal element, or the first above the diagonal (for xSTEV and its kin below
          // it).
          const bool tridiagonal = driver.name.starts_with("STEV");
          // Place 0 is (0, 0), place 1 is (n - 1, n - 1) and place 2 is (0, 1). All lie in the
          // upper triangle and within the narrowest band, so every driver but the tridiagonal ones
          // reads them.
          const Index row = place == 1 ? n - 1 : 0, col = place == 2 ? 1 : row;
          if (place == 2 && n == 1) continue;
          for (Face face : {Face::upper, Face::c}) {
            SCOPED_TRACE(testing::Message() << driver.name << " n=" << n << " " << bad << " at " << place
                                            << (face == Face::c ? " C" : " upper"));
            // The tridiagonal drivers get 0.25 below the diagonal, the value that the others find
            // above it. The matrix is built anew for each face, so that one run cannot influence
            // the next.
            Dense<T> a = near_diagonal<T>(n, tridiagonal ? T(R(0.25)) : T(R(0.125)));
            if (tridiagonal && place == 2)
              a(1, 0) = T(bad);
            else
              a(row, col) = T(bad);
            // A copy of the elements, bad one included. It is what the matrix is held against
            // after the run, bit for bit, as a NaN would not compare equal to itself.
            const Dense<T> given = a;
            Outcome got;
            // An empty Report means that no message came out. The outcome leaves the lambda
            // through `got`, since the call itself returns the report.
            EXPECT_EQ(reported([&] { got = driver.run(face, n, a); }), Report{});
            Outcome expected = driver.refusal(n);
            // E follows D in the argument list, so -4 becomes -5 for xSTEVR and xSTEVX. The
            // positive codes of xSTEV and xSTEVD fail the last condition and stay as they are.
            if (tridiagonal && place == 2 && expected.info == -4) expected.info = -5;
            EXPECT_EQ(got, expected);
            // For the drivers that copy their data out this holds in any case; for the dense ones
            // it shows that they refused before they began to scale or reduce the matrix.
            EXPECT_TRUE(same_bits(a, given));
          }
        }
}

// The counterpart of the test before: the same drivers, orders and faces with nothing bad in the
// matrix. It fails if a check takes signed zeros or the NaN corner of a band for bad data, or if a
// workspace here is too short.
TYPED_TEST(FiniteData, DriversOnFiniteDataReportNoFailure) {
  using T = TypeParam;
  for (const Driver<T>& driver : drivers<T>())
    for (Index n : {1, 2, 7, 40})
      for (Face face : {Face::upper, Face::c}) {
        SCOPED_TRACE(testing::Message() << driver.name << " n=" << n << (face == Face::c ? " C" : " upper"));
        Outcome got;
        // The matrix is a temporary that lasts until the run is over, so the driver may overwrite
        // it.
        EXPECT_EQ(reported([&] { got = driver.run(face, n, near_diagonal<T>(n, T(RealOf<T>(0.125)))); }),
                  Report{});
        EXPECT_EQ(got.info, 0);
      }
}

// But xHEEVR, whose norm takes the whole of each element, and ends the program on an Inf or a NaN there.
TYPED_TEST(FiniteData, HermitianDriversReadOnlyTheRealPartOfTheDiagonal) {
  using T = TypeParam;
  using R = RealOf<T>;
  // A real T has no imaginary parts, and the test is then empty.
  if constexpr (is_complex<T>) {
    for (const Driver<T>& driver : drivers<T>())
      for (Index n : {1, 7})
        for (R bad : {std::numeric_limits<R>::quiet_NaN(), -std::numeric_limits<R>::infinity()}) {
          // Hermitian routines are the only ones whose names start with H: dense, packed and band.
          // The others must look at the imaginary part, as their diagonals need not be real.
          if (!driver.name.starts_with("H")) continue;
          SCOPED_TRACE(testing::Message() << driver.name << " n=" << n << " " << bad);
          Dense<T> a = near_diagonal<T>(n, T(R(0.125)));
          // Only the last diagonal element is touched, and only its imaginary part; its real part
          // stays n.
          a(n - 1, n - 1).im = bad;
          const bool whole = driver.name.starts_with("HEEVR");
          // The inner expectation checks INFO while the outer one checks that no message was put
          // out. For xHEEVR the answer is the refusal -5, since to it this element is bad.
          EXPECT_EQ(reported([&] { EXPECT_EQ(driver.run(Face::upper, n, a).info, whole ? -5 : 0); }),
                    Report{});
        }
  }
}

TYPED_TEST(FiniteData, AShortWorkspaceIsReportedBeforeTheData) {
  using T = TypeParam;
  using R = RealOf<T>;
  // Constants with names, because the calls below take references to them; `one` is the LWORK that
  // is too short at order 7.
  const Index n = 7, one = 1, rhs = 1;
  Dense<T> a = near_diagonal<T>(n, T(R(0.125))), b(n, 1), vectors(n, n);
  // Row 2, column 3 lies in the upper triangle, so the symmetric drivers would read it too.
  a(2, 3) = T(std::numeric_limits<R>::infinity());
  Dense<R> w(n, 1);
  // WORK really has one element, as LWORK says, so a driver that went on in spite of it would
  // write beyond the array.
  std::vector<T> work(1), wi(n);
  std::vector<R> rwork(8 * n);
  Index info = -99, rank = -99;
  const Index lda = a.ld(), ldb = b.ld(), ldv = vectors.ld();
  if constexpr (is_complex<T>) {
    // LWORK is the 8th argument; the number in each expected report is its place in that routine's
    // list.
    EXPECT_EQ(reported([&] {
                f77::heev('N', 'U', n, a.data(), lda, w.data(), work.data(), one, rwork.data(), info);
              }),
              illegal<T>("HEEV", 8));
    // `vectors` serves as VL and VR at once. That is harmless only because the call is to be
    // refused before it writes either.
    EXPECT_EQ(reported([&] {
                f77::geev('N', 'N', n, a.data(), lda, b.data(), vectors.data(), ldv, vectors.data(), ldv,
                          work.data(), one, rwork.data(), info);
              }),
              illegal<T>("GEEV", 12));
    // The matrix with the infinity is passed as B here and an ordinary one as A, so this also
    // covers the look at the second matrix.
    EXPECT_EQ(reported([&] {
                f77::ggev('N', 'N', n, vectors.data(), ldv, a.data(), lda, b.data(), wi.data(),
                          vectors.data(), ldv, vectors.data(), ldv, work.data(), one, rwork.data(), info);
              }),
              illegal<T>("GGEV", 15));
    EXPECT_EQ(reported([&] {
                f77::gelss(n, n, rhs, a.data(), lda, b.data(), ldb, w.data(), R(-1), rank, work.data(), one,
                           rwork.data(), info);
              }),
              illegal<T>("GELSS", 12));
  } else {
    EXPECT_EQ(reported([&] { f77::syev('N', 'U', n, a.data(), lda, w.data(), work.data(), one, info); }),
              illegal<T>("SYEV", 8));
    // The real routine has WR and WI where the complex one has W, so LWORK moves from the 12th
    // place to the 13th. In xGGEV it moves in the same way from the 15th to the 16th.
    EXPECT_EQ(reported([&] {
                f77::geev('N', 'N', n, a.data(), lda, b.data(), wi.data(), vectors.data(), ldv,
                          vectors.data(), ldv, work.data(), one, info);
              }),
              illegal<T>("GEEV", 13));
    EXPECT_EQ(reported([&] {
                f77::ggev('N', 'N', n, vectors.data(), ldv, a.data(), lda, b.data(), wi.data(), wi.data(),
                          vectors.data(), ldv, vectors.data(), ldv, work.data(), one, info);
              }),
              illegal<T>("GGEV", 16));
    // xGELSS has the same arguments up to LWORK in both kinds, so the place is 12 for either; only
    // RWORK is missing here.
    EXPECT_EQ(reported([&] {
                f77::gelss(n, n, rhs, a.data(), lda, b.data(), ldb, w.data(), R(-1), rank, work.data(), one,
                           info);
              }),
              illegal<T>("GELSS", 12));
  }
}

/// xSYEV or xHEEV of the upper triangle, with A, W and WORK (and RWORK) where `x` and `r` are.
template <Scalar T>
void symmetric_values(char jobz, Index n, T* x, RealOf<T>* r, Index lwork, Index& info) {
  // A and WORK share x, and W and RWORK share r. This suits only calls that are refused before
  // they touch any of them, which is what the next test asks for.
  if constexpr (is_complex<T>)
    f77::heev(jobz, 'U', n, x, n, r, x, lwork, r, info);
  else
    f77::syev(jobz, 'U', n, x, n, r, x, lwork, info);
}

/// At orders that no caller's arrays could have, a driver makes its checks of the other arguments and of its
/// workspace before it looks at its data, as it does before it reads them: it refuses a LWORK of 1, or an
/// illegal option with a LWORK as long as the order, at once. Its arrays are short, and end at a page that
/// may not be touched, so that a look at A ends the child.
TYPED_TEST(FiniteData, ChecksComeBeforeALookAtHugeData) {
  using T = TypeParam;
  using R = RealOf<T>;
  // With n = 2^61 even one column of floats would take 2^63 bytes, and n·n is far beyond 64 bits,
  // so no array could match. The arrays that are passed have 512 elements.
  constexpr Index n = Index{1} << 61, elements = 512, one = 1;
  struct Case {
    const char* what;
    // Takes x for all arrays of T, r for the real ones and INFO. The lambdas capture nothing: n
    // and one are constants of the enclosing function that they may use as they are.
    std::function<void(T*, R*, Index&)> call;
    Report expected;
  };
  const bool complex = is_complex<T>;
  // The expected report depends on T, as the complex routines have other names and, for xGEEV,
  // another number of arguments before LWORK.
  const std::vector<Case> cases = {
      {"SYEV", [](T* x, R* r, Index& info) { symmetric_values('N', n, x, r, one, info); },
       illegal<T>(complex ? "HEEV" : "SYEV", 8)},
      {"SYEV with JOBZ X", [](T* x, R* r, Index& info) { symmetric_values('X', n, x, r, n, info); },
       illegal<T>(complex ? "HEEV" : "SYEV", 1)},
      {"SYGV",
       [](T* x, R* r, Index& info) {
         // if constexpr inside the lambda works because T is that of the enclosing test. ITYPE is
         // 1, and the bad argument is LWORK, the 11th.
         if constexpr (is_complex<T>)
           f77::hegv(1, 'N', 'U', n, x, n, x, n, r, x, one, r, info);
         else
           f77::sygv(1, 'N', 'U', n, x, n, x, n, r, x, one, info);
       },
       illegal<T>(complex ? "HEGV" : "SYGV", 11)},
      {"SYEVD",
       [](T* x, R* r, Index& info) {
         // Borrows the real array as IWORK, only to have an address to pass. Its length is given
         // as n, which is false but long enough by the routine's reckoning for JOBZ 'N', so that
         // LWORK is left as the one argument to complain of.
         Index* iwork = reinterpret_cast<Index*>(r);
         if constexpr (is_complex<T>)
           f77::heevd('N', 'U', n, x, n, r, x, one, r, n, iwork, n, info);
         else
           f77::syevd('N', 'U', n, x, n, r, x, one, iwork, n, info);
       },
       illegal<T>(complex ? "HEEVD" : "SYEVD", 8)},
      {"GEEV",
       [](T* x, R* r, Index& info) {
         // The leading dimensions of VL and VR are 1, which is legal when no vectors are wanted,
         // so LWORK is again the first bad argument.
         if constexpr (is_complex<T>)
           f77::geev('N', 'N', n, x, n, x, x, 1, x, 1, x, one, r, info);
         else
           f77::geev('N', 'N', n, x, n, x, x, x, 1, x, 1, x, one, info);
       },
       illegal<T>("GEEV", complex ? 12 : 13)},
      {"GELS", [](T* x, R*, Index& info) { f77::gels('N', n, n, 1, x, n, x, n, x, one, info); },
       illegal<T>("GELS", 10)},
  };
  for (const Case& each : cases) {
    // Each case runs in a child process, because a driver that did read A would run into the guard
    // page and end the process. The parent then sees an ending other than 0 and goes on with the
    // next case. The child itself returns 0 only if both the message and INFO are as expected.
    const int ending = limited_child([&] {
      // Finite values, so that even a look that stayed within the 512 elements would find nothing
      // to refuse, and the answer must come from the arguments.
      BeforeGuardPage<T> x(elements, 1, [](Index i, Index) { return T(R(i % 7)); });
      BeforeGuardPage<R> r(elements, 1, [](Index, Index) { return R(0); });
      // Starts at 0, which none of the expected answers is, so the driver must have written it.
      Index info = 0;
      return reported([&] { each.call(x.data(), r.data(), info); }) == each.expected &&
                     info == -each.expected.position
                 ? 0
                 : 1;
    });
    EXPECT_EQ(ending, 0) << each.what << ", expected " << each.expected;
  }
}

/// The symmetric drivers' results, ours and the reference's, on a matrix whose unread triangle holds `other`.
template <Scalar T>
void expect_reference_bits(Index n, char uplo, T other) {
  using R = RealOf<T>;
  // Whole numbers and signed zeros in the triangle that is read, and `other` in the rest.
  Random random;
  // In the triangle that is read, the diagonal holds whole numbers or -0.0, and the rest runs from
  // -2 to 2 by (i + 2j) mod 5: (1, 2) gives 0 - 2 = -2, and (0, 1) gives 2 - 2 = 0. Small whole
  // numbers make exact zeros and ties likely, where a different order of operations would show in
  // the sign of a zero.
  const Dense<T> a0(n, n, [&](Index i, Index j) {
    if (uplo == 'U' ? i > j : i < j) return other;
    if (i == j) return T(R(random.uniform<double>() < 0.3 ? -0.0 : Index(8 * random.uniform<double>()) - 4));
    return T(R((i + 2 * j) % 5) - R(2));
  });
  const Index lwork = 4 * n * n + 64 * n + 256;
  // 0 is the plain driver, 1 divide and conquer and 2 the one with RANGE, which is called with
  // 'I'.
  for (int routine : {0, 1, 2})
    for (char jobz : {'N', 'V'}) {
      SCOPED_TRACE(testing::Message() << "routine " << routine << " " << jobz << uplo << " n=" << n);
      // Both start from the same a0, as the drivers overwrite A. Index 0 is ours and 1 the
      // reference's, here and in the arrays that follow.
      Dense<T> a[2] = {a0, a0}, z[2] = {Dense<T>(n, n), Dense<T>(n, n)};
      Dense<R> w[2] = {Dense<R>(n, 1), Dense<R>(n, 1)};
      Index info[2] = {-99, -99}, m[2] = {-99, -99};
      for (int reference : {0, 1}) {
        // New workspace for each of the two runs, so that the second cannot find anything the
        // first left behind.
        std::vector<T> work(lwork);
        std::vector<R> rwork(lwork);
        std::vector<Index> iwork(lwork), isuppz(2 * n);
        T* pa = a[reference].data();
        const Index lda = a[reference].ld(), ldz = z[reference].ld();
        R* pw = w[reference].data();
        Index* pi = &info[reference];
        const R vl = 0, vu = 0, abstol = 0;
        // The range from 1 to n covers all eigenvalues, but by way of RANGE 'I' and not 'A'.
        const Index il = 1, iu = n;
        if (routine == 0) {
          // Real and complex symbols differ in their argument lists. Within a branch only two
          // slots of in_precision can be chosen, and the other two repeat them so that all four
          // have a type that fits the call.
          if constexpr (is_complex<T>)
            (reference
                 ? in_precision<T>(reference_cheev_, reference_zheev_, reference_cheev_, reference_zheev_)
                 : in_precision<T>(f77::cheev_, f77::zheev_, f77::cheev_, f77::zheev_))(
                &jobz, &uplo, &n, pa, &lda, pw, work.data(), &lwork, rwork.data(), pi, 1, 1);
          else
            (reference
                 ? in_precision<T>(reference_ssyev_, reference_dsyev_, reference_ssyev_, reference_dsyev_)
                 : in_precision<T>(f77::ssyev_, f77::dsyev_, f77::ssyev_, f77::dsyev_))(
                &jobz, &uplo, &n, pa, &lda, pw, work.data(), &lwork, pi, 1, 1);
        } else if (routine == 1) {
          if constexpr (is_complex<T>)
            (reference
                 ? in_precision<T>(reference_cheevd_, reference_zheevd_, reference_cheevd_, reference_zheevd_)
                 : in_precision<T>(f77::cheevd_, f77::zheevd_, f77::cheevd_, f77::zheevd_))(
                &jobz, &uplo, &n, pa, &lda, pw, work.data(), &lwork, rwork.data(), &lwork, iwork.data(),
                &lwork, pi, 1, 1);
          else
            (reference
                 ? in_precision<T>(reference_ssyevd_, reference_dsyevd_, reference_ssyevd_, reference_dsyevd_)
                 : in_precision<T>(f77::ssyevd_, f77::dsyevd_, f77::ssyevd_, f77::dsyevd_))(
                &jobz, &uplo, &n, pa, &lda, pw, work.data(), &lwork, iwork.data(), &lwork, pi, 1, 1);
        } else {
          // The three 1s at the end are the lengths of JOBZ, RANGE and UPLO; the calls above have
          // no RANGE, and so only two.
          if constexpr (is_complex<T>)
            (reference
                 ? in_precision<T>(reference_cheevr_, reference_zheevr_, reference_cheevr_, reference_zheevr_)
                 : in_precision<T>(f77::cheevr_, f77::zheevr_, f77::cheevr_, f77::zheevr_))(
                &jobz, "I", &uplo, &n, pa, &lda, &vl, &vu, &il, &iu, &abstol, &m[reference], pw,
                z[reference].data(), &ldz, isuppz.data(), work.data(), &lwork, rwork.data(), &lwork,
                iwork.data(), &lwork, pi, 1, 1, 1);
          else
            (reference
                 ? in_precision<T>(reference_ssyevr_, reference_dsyevr_, reference_ssyevr_, reference_dsyevr_)
                 : in_precision<T>(f77::ssyevr_, f77::dsyevr_, f77::ssyevr_, f77::dsyevr_))(
                &jobz, "I", &uplo, &n, pa, &lda, &vl, &vu, &il, &iu, &abstol, &m[reference], pw,
                z[reference].data(), &ldz, isuppz.data(), work.data(), &lwork, iwork.data(), &lwork, pi, 1, 1,
                1);
        }
      }
      // Success is asked for first, so that two drivers which failed alike would not count as
      // agreeing.
      EXPECT_EQ(info[0], 0);
      EXPECT_EQ(info[0], info[1]);
      // The first two routines have no M, and there both sides keep -99.
      EXPECT_EQ(m[0], m[1]);
      EXPECT_TRUE(same_bits(w[0], w[1]));
      // This takes in the triangle that is not read. With `other` a NaN or an infinity it shows
      // that ours treats those elements as the reference does.
      EXPECT_TRUE(same_bits(a[0], a[1]));
      EXPECT_TRUE(same_bits(z[0], z[1]));
    }
}

TYPED_TEST(FiniteData, SymmetricDriversReadOnlyTheirTriangleAndGiveTheReferenceBits) {
  using T = TypeParam;
  using R = RealOf<T>;
  // Four orders, two triangles and three fillings make 24 matrices, each of them run through three
  // routines with two jobs. The filling of 0 is the plain case; with NaN or infinity in the unread
  // triangle, INFO must still be 0, so a check for bad data may look at the stored triangle only.
  for (Index n : {1, 2, 7, 40})
    for (char uplo : {'U', 'L'})
      for (T other : {T(R(0)), T(std::numeric_limits<R>::quiet_NaN()), T(std::numeric_limits<R>::infinity())})
        expect_reference_bits<T>(n, uplo, other);
}

}  // namespace
}  // namespace vorn::test
