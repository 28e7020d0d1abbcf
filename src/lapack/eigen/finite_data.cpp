// The dense eigenvalue and singular value drivers are the reference's, but they look at their data before
// they scale it, and report data that hold an infinity or a NaN instead of working on them:
// - xSYEV, xHEEV, xSYEVD, xHEEVD, xSTEV, xSTEVD, the packed xSPEV, xHPEV, xSPEVD, xHPEVD and the band
//   xSBEV, xHBEV (and xSBEVD, xHBEVD in sbevd.cpp) report that no element off the diagonal of the
//   tridiagonal form converged: INFO = N - 1, 1 at order 1, or with vectors from the D forms 2N + 1, the
//   code of a failure on rows 1 to N. The reference returns N - 1 without vectors, and NaN as a success or
//   another count with them, and at order 1 the element itself as a success.
// - xSYEVR, xHEEVR, xSYEVX, xHEEVX, xSTEVR, xSTEVX, xGEES, xGEESX, xGEEV, xGEEVX, xGESVD and xGESDD report
//   the array as an illegal argument, without a message: INFO = -4 for the A of xGEEV and xGESDD, -5 for
//   that of xSYEVR, xHEEVR, xSYEVX, xHEEVX, xSPEVX, xHPEVX and xGESVD, -6 for the AB of xSBEVX and xHBEVX,
//   -6 for that of xGEEVX, and -4 or -5 for the D or E of xSTEVR and xSTEVX, with M = 0. xGESDD does so for a
//   NaN in the reference; there the others end the program, loop for ever, write past W, or return NaN as a
//   success.
// - The generalised drivers xGGEV, xGGEVX, xGGES, xGGESX and the older xGEGV and xGEGS (the real xGGEV and
//   xGGEVX in ggev.cpp, the real xGGESX in tgsen.cpp) report the array likewise, A before B: INFO = -4 or -6
//   from xGGEV, xGEGV and xGEGS, -6 or -8 from xGGEVX and xGGES, and -7 or -9 from xGGESX, with SDIM = 0.
// - The real one-sided Jacobi drivers xGESVJ and xGEJSV report A likewise: INFO = -6 and -9.
// Only what the driver reads is looked at: the triangle UPLO of a symmetric matrix, and of a Hermitian one's
// diagonal the real part, but in xHEEVR, whose norm takes the whole element. They look only after the checks
// that the driver makes before it reads anything (lapack/finite.h). A refused call leaves the data as they
// were; to check its other arguments as the driver does, it runs the driver on zeros in their place, which
// writes the outputs. Every bit of a call whose data are finite is the reference's.
#include "f77/generalised_eigen.h"
#include "f77/nonsymmetric_eigen.h"
#include "f77/singular.h"
#include "f77/symmetric_eigen.h"
#include "f77/tridiagonal_eigen.h"
#include "lapack/eigen/entries.h"
#include "lapack/finite.h"
#include "lapack/precision.h"

// Declares the four precisions of one driver under the prefix finite_reference_, each with the
// type of its Fortran prototype, so that the two argument lists cannot drift apart. Two names are
// needed because the complex driver is often called otherwise: (syev, heev) gives
// finite_reference_ssyev, _dsyev, _cheev and _zheev. The last declaration has no semicolon of its
// own; the use supplies it.
#define VORN_FINITE_COPIES(real, complex)                         \
  decltype(vorn::f77::s##real##_) finite_reference_s##real;       \
  decltype(vorn::f77::d##real##_) finite_reference_d##real;       \
  decltype(vorn::f77::c##complex##_) finite_reference_c##complex; \
  decltype(vorn::f77::z##complex##_) finite_reference_z##complex

extern "C" {
// C linkage keeps these names unmangled, so they are the very symbols the linker looks for.
// Mangled as C++ they would not match code built from Fortran.
VORN_FINITE_COPIES(syev, heev);
VORN_FINITE_COPIES(syevd, heevd);
VORN_FINITE_COPIES(syevr, heevr);
VORN_FINITE_COPIES(syevx, heevx);
// Where both arguments are the same, only the precision letter tells the real driver from the
// complex one.
VORN_FINITE_COPIES(geev, geev);
VORN_FINITE_COPIES(geevx, geevx);
VORN_FINITE_COPIES(gees, gees);
VORN_FINITE_COPIES(geesx, geesx);
VORN_FINITE_COPIES(gesvd, gesvd);
VORN_FINITE_COPIES(gesdd, gesdd);
VORN_FINITE_COPIES(gges, gges);
VORN_FINITE_COPIES(gegv, gegv);
VORN_FINITE_COPIES(gegs, gegs);
VORN_FINITE_COPIES(spev, hpev);
VORN_FINITE_COPIES(sbev, hbev);
VORN_FINITE_COPIES(sbevx, hbevx);
VORN_FINITE_COPIES(spevd, hpevd);
VORN_FINITE_COPIES(spevx, hpevx);
// From here on the macro does not fit: these drivers are wanted in two precisions, not four, so
// each is declared by itself.
decltype(vorn::f77::cggev_) finite_reference_cggev;
decltype(vorn::f77::zggev_) finite_reference_zggev;
decltype(vorn::f77::cggevx_) finite_reference_cggevx;
decltype(vorn::f77::zggevx_) finite_reference_zggevx;
decltype(vorn::f77::cggesx_) finite_reference_cggesx;
decltype(vorn::f77::zggesx_) finite_reference_zggesx;
// The tridiagonal drivers have no complex form, since the tridiagonal form of a Hermitian matrix
// is real already.
decltype(vorn::f77::sstev_) finite_reference_sstev;
decltype(vorn::f77::dstev_) finite_reference_dstev;
decltype(vorn::f77::sstevd_) finite_reference_sstevd;
decltype(vorn::f77::dstevd_) finite_reference_dstevd;
decltype(vorn::f77::sstevx_) finite_reference_sstevx;
decltype(vorn::f77::dstevx_) finite_reference_dstevx;
decltype(vorn::f77::sstevr_) finite_reference_sstevr;
decltype(vorn::f77::dstevr_) finite_reference_dstevr;
decltype(vorn::f77::sgesvj_) finite_reference_sgesvj;
decltype(vorn::f77::dgesvj_) finite_reference_dgesvj;
decltype(vorn::f77::sgejsv_) finite_reference_sgejsv;
decltype(vorn::f77::dgejsv_) finite_reference_dgejsv;
}

#undef VORN_FINITE_COPIES

namespace vorn::lapack {
namespace {

// Picks the reference driver for the T of the enclosing template. A real method uses one of the
// first two and a complex method one of the last two, but all four names are spelled out in
// either. Both arguments must therefore be right everywhere: (syev, syev) would name
// finite_reference_csyev, which is not declared.
#define VORN_FINITE_REFERENCE(real, complex)                                                       \
  in_precision<T>(finite_reference_s##real, finite_reference_d##real, finite_reference_c##complex, \
                  finite_reference_z##complex)

}  // namespace

// Wraps the reference in a closure and hands it to the helpers of lapack/finite.h with a test of
// the data and a refusal. The one closure serves a workspace query, the run on the caller's matrix
// and the run on zeros. The other methods with an LWORK follow the same plan; those without one
// test the data directly.
template <Real T>
void entry::syev(char jobz, char uplo, Index n, T* a, Index lda, T* w, T* work, Index lwork, Index& info) {
  // The closure's LWORK hides the method's, so a helper can ask for a query without touching the
  // caller's value. Null data stand for the caller's own A. The second array is for drivers with
  // two inputs and is ignored here.
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    // The ones at the end are the hidden lengths that Fortran compilers expect for character
    // arguments, here one each for JOBZ and UPLO. Their number goes with the driver: one in xSTEV,
    // six in xGEJSV.
    VORN_FINITE_REFERENCE(syev, heev)(&jobz, &uplo, &n, data ? data : a, &lda, w, work, &lwork, &info, 1, 1);
  };
  // The zeros take LDA * N elements because the driver is still given the caller's LDA: order 3
  // with an LDA of 5 needs 15, not 9. The 0 after that is the length of a second array, which this
  // driver does not have. LWORK goes along so that the run on zeros can judge it too.
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, none_converged(n), lwork, lda * n, 0, call); });
}

// Complex counterpart of syev. RWORK comes without a length, so LWORK is still the one argument
// that can ask for a query.
template <Scalar T>
void entry::heev(char jobz, char uplo, Index n, T* a, Index lda, RealOf<T>* w, T* work, Index lwork,
                 RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    // Resolves to cheev or zheev here, whose argument list has RWORK between LWORK and INFO.
    VORN_FINITE_REFERENCE(syev, heev)
    (&jobz, &uplo, &n, data ? data : a, &lda, w, work, &lwork, rwork, &info, 1, 1);
  };
  // For example, at order 2 with UPLO = 'U', a NaN in A(1,2) gives INFO = 1, while one in A(2,1)
  // is in the triangle that is not read and does not refuse the call.
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, none_converged(n), lwork, lda * n, 0, call); });
}

// Divide and conquer form of syev, with a second workspace length. LAPACK takes -1 in either LWORK
// or LIWORK as a query, and a query may come before the matrix is filled in, so both belong in the
// list given to after_checks.
template <Real T>
void entry::syevd(char jobz, char uplo, Index n, T* a, Index lda, T* w, T* work, Index lwork, Index* iwork,
                  Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(syevd, heevd)
    (&jobz, &uplo, &n, data ? data : a, &lda, w, work, &lwork, iwork, &liwork, &info, 1, 1);
  };
  // The code depends on JOBZ. With vectors, INFO names the failed block by its first row INFO / (N
  // + 1) and its last row mod(INFO, N + 1): at order 4 the code 2N + 1 = 9 gives 9 / 5 = 1 and a
  // remainder of 4, so rows 1 to 4.
  after_checks(
      info, {lwork, liwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, failed_on_all_rows(jobz, n), lwork, lda * n, 0, call); });
}

// Complex counterpart of syevd. Here RWORK does have a length, so three arguments can each ask for
// a query.
template <Scalar T>
void entry::heevd(char jobz, char uplo, Index n, T* a, Index lda, RealOf<T>* w, T* work, Index lwork,
                  RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info) {
  // The helper can change LWORK alone; LRWORK and LIWORK stay the caller's. That is enough, since
  // -1 in one of the three turns the whole call into a query.
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(syevd, heevd)
    (&jobz, &uplo, &n, data ? data : a, &lda, w, work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1);
  };
  after_checks(
      info, {lwork, lrwork, liwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, failed_on_all_rows(jobz, n), lwork, lda * n, 0, call); });
}

// Selected eigenvalues, with their number returned in M. The refusal is therefore refuse_counted,
// which takes M by reference as well as INFO.
template <Real T>
void entry::syevr(char jobz, char range, char uplo, Index n, T* a, Index lda, T vl, T vu, Index il, Index iu,
                  T abstol, Index& m, T* w, T* z, Index ldz, Index* isuppz, T* work, Index lwork,
                  Index* iwork, Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(syevr, heevr)
    (&jobz, &range, &uplo, &n, data ? data : a, &lda, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, isuppz,
     work, &lwork, iwork, &liwork, &info, 1, 1, 1);
  };
  // The code is the position of A among the arguments: JOBZ, RANGE, UPLO, N, A makes 5. M has to
  // be handled too, because the run on zeros counts eigenvalues of its own: with RANGE = 'A' at
  // order 3 it finds 3, which must not be left as the answer to a refused call.
  after_checks(
      info, {lwork, liwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_counted<T>(info, m, -5, lwork, lda * n, 0, call); });
}

// Complex counterpart of syevr, with the length of RWORK added to the two lengths that can ask for
// a query.
template <Scalar T>
void entry::heevr(char jobz, char range, char uplo, Index n, T* a, Index lda, RealOf<T> vl, RealOf<T> vu,
                  Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz,
                  Index* isuppz, T* work, Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork,
                  Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(syevr, heevr)
    (&jobz, &range, &uplo, &n, data ? data : a, &lda, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, isuppz,
     work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1, 1, 1);
  };
  // The last argument widens the test to the imaginary parts of the diagonal. Without it a NaN
  // there would pass the test and still get into the driver's norm, and from that into the
  // scaling.
  after_checks(
      info, {lwork, lrwork, liwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda, true); },
      [&] { refuse_counted<T>(info, m, -5, lwork, lda * n, 0, call); });
}

// IWORK has a fixed size in xSYEVX and comes without a length, so LWORK is the only one listed,
// where syevr lists two.
template <Real T>
void entry::syevx(char jobz, char range, char uplo, Index n, T* a, Index lda, T vl, T vu, Index il, Index iu,
                  T abstol, Index& m, T* w, T* z, Index ldz, T* work, Index lwork, Index* iwork, Index* ifail,
                  Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(syevx, heevx)
    (&jobz, &range, &uplo, &n, data ? data : a, &lda, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, work,
     &lwork, iwork, ifail, &info, 1, 1, 1);
  };
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_counted<T>(info, m, -5, lwork, lda * n, 0, call); });
}

// Complex counterpart of syevx. The test is made without the extra flag of heevr, so a NaN in the
// imaginary part of a diagonal element does not refuse the call here.
template <Scalar T>
void entry::heevx(char jobz, char range, char uplo, Index n, T* a, Index lda, RealOf<T> vl, RealOf<T> vu,
                  Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work,
                  Index lwork, RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(syevx, heevx)
    (&jobz, &range, &uplo, &n, data ? data : a, &lda, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, work,
     &lwork, rwork, iwork, ifail, &info, 1, 1, 1);
  };
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite(uplo, n, n, a, lda); },
      [&] { refuse_counted<T>(info, m, -5, lwork, lda * n, 0, call); });
}

// xSPEV has no LWORK, so there is no query to tell apart and after_checks is not used: the data
// are tested first, and either the refusal or the driver follows. The other packed and band
// drivers without an LWORK, and xSTEV and xSTEVX, do the same.
template <Real T>
void entry::spev(char jobz, char uplo, Index n, T* ap, T* w, T* z, Index ldz, T* work, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    // The LWORK of the closure is only a signal here, as the driver has no such argument. If this
    // case went on, null data would mean the caller's AP, and a refused call would overwrite the
    // very data it must leave alone.
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(spev, hpev)(&jobz, &uplo, &n, data ? data : ap, w, z, &ldz, work, &info, 1, 1);
  };
  // A packed triangle has N(N + 1) / 2 elements, 10 at order 4, and no leading dimension, so the
  // zeros need no more than that. The 0 before the length takes the place of LWORK.
  if (packed_holds_non_finite(uplo, n, ap))
    return refuse_non_finite<T>(info, none_converged(n), 0, packed_length(n), 0, call);
  // The 0 only has to differ from work_query, or the guard in the closure would return without
  // running the driver. The two nulls choose the caller's AP.
  call(0, nullptr, nullptr);
}

// Complex counterpart of spev, with RWORK as a further array without a length.
template <Scalar T>
void entry::hpev(char jobz, char uplo, Index n, T* ap, RealOf<T>* w, T* z, Index ldz, T* work,
                 RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    // Needed as in spev: going on with null data would run the driver on the caller's AP.
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(spev, hpev)
    (&jobz, &uplo, &n, data ? data : ap, w, z, &ldz, work, rwork, &info, 1, 1);
  };
  if (packed_holds_non_finite(uplo, n, ap))
    return refuse_non_finite<T>(info, none_converged(n), 0, packed_length(n), 0, call);
  call(0, nullptr, nullptr);
}

// Unlike spev this driver has LWORK and LIWORK, so it goes through after_checks. Its closure needs
// no guard against work_query either, because here that value reaches the driver as a true query,
// which does not work on the matrix.
template <Real T>
void entry::spevd(char jobz, char uplo, Index n, T* ap, T* w, T* z, Index ldz, T* work, Index lwork,
                  Index* iwork, Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(spevd, hpevd)
    (&jobz, &uplo, &n, data ? data : ap, w, z, &ldz, work, &lwork, iwork, &liwork, &info, 1, 1);
  };
  // The code is chosen by JOBZ as in syevd, while the length of the zeros is that of the packed
  // triangle.
  after_checks(
      info, {lwork, liwork}, n, call, [&] { return packed_holds_non_finite(uplo, n, ap); },
      [&] { refuse_non_finite<T>(info, failed_on_all_rows(jobz, n), lwork, packed_length(n), 0, call); });
}

// Complex counterpart of spevd. All three workspace lengths are listed, since each of them can ask
// for a query.
template <Scalar T>
void entry::hpevd(char jobz, char uplo, Index n, T* ap, RealOf<T>* w, T* z, Index ldz, T* work, Index lwork,
                  RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(spevd, hpevd)
    (&jobz, &uplo, &n, data ? data : ap, w, z, &ldz, work, &lwork, rwork, &lrwork, iwork, &liwork, &info, 1,
     1);
  };
  after_checks(
      info, {lwork, lrwork, liwork}, n, call, [&] { return packed_holds_non_finite(uplo, n, ap); },
      [&] { refuse_non_finite<T>(info, failed_on_all_rows(jobz, n), lwork, packed_length(n), 0, call); });
}

// Packed form of syevx without an LWORK. It tests the data itself, as spev does, but its refusal
// also has to deal with M.
template <Real T>
void entry::spevx(char jobz, char range, char uplo, Index n, T* ap, T vl, T vu, Index il, Index iu, T abstol,
                  Index& m, T* w, T* z, Index ldz, T* work, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(spevx, hpevx)
    (&jobz, &range, &uplo, &n, data ? data : ap, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, work, iwork,
     ifail, &info, 1, 1, 1);
  };
  // AP is the fifth argument, after JOBZ, RANGE, UPLO and N. No argument has been checked at this
  // point, so the test gets N and UPLO just as the caller passed them.
  if (packed_holds_non_finite(uplo, n, ap))
    return refuse_counted<T>(info, m, -5, 0, packed_length(n), 0, call);
  call(0, nullptr, nullptr);
}

// Complex counterpart of spevx; RWORK stands before IWORK in the argument list.
template <Scalar T>
void entry::hpevx(char jobz, char range, char uplo, Index n, T* ap, RealOf<T> vl, RealOf<T> vu, Index il,
                  Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work,
                  RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    // Keeps a refusal that has no zeros from running the driver on the caller's AP.
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(spevx, hpevx)
    (&jobz, &range, &uplo, &n, data ? data : ap, &vl, &vu, &il, &iu, &abstol, &m, w, z, &ldz, work, rwork,
     iwork, ifail, &info, 1, 1, 1);
  };
  if (packed_holds_non_finite(uplo, n, ap))
    return refuse_counted<T>(info, m, -5, 0, packed_length(n), 0, call);
  call(0, nullptr, nullptr);
}

// Band storage: the triangle lies in KD + 1 rows of AB, one column for each column of the matrix.
// There is no LWORK, so the plan is that of spev.
template <Real T>
void entry::sbev(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, T* w, T* z, Index ldz, T* work,
                 Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(sbev, hbev)
    (&jobz, &uplo, &n, &kd, data ? data : ab, &ldab, w, z, &ldz, work, &info, 1, 1);
  };
  // The test needs KD to tell the elements of the band from the unused corner of AB and from rows
  // beyond the band. The zeros cover whole columns: at order 4 with KD = 1 and an LDAB of 3 they
  // are 12, though the band has 7 elements.
  if (band_holds_non_finite(uplo, n, kd, ab, ldab))
    return refuse_non_finite<T>(info, none_converged(n), 0, ldab * n, 0, call);
  call(0, nullptr, nullptr);
}

// Complex counterpart of sbev, with RWORK passed after WORK.
template <Scalar T>
void entry::hbev(char jobz, char uplo, Index n, Index kd, T* ab, Index ldab, RealOf<T>* w, T* z, Index ldz,
                 T* work, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(sbev, hbev)
    (&jobz, &uplo, &n, &kd, data ? data : ab, &ldab, w, z, &ldz, work, rwork, &info, 1, 1);
  };
  // Uses the code of the full and packed forms, N - 1 with or without vectors, as this is not a
  // divide and conquer driver.
  if (band_holds_non_finite(uplo, n, kd, ab, ldab))
    return refuse_non_finite<T>(info, none_converged(n), 0, ldab * n, 0, call);
  call(0, nullptr, nullptr);
}

// Band form of syevx. Q is only written, with the matrix that reduces the band to tridiagonal
// form, so it is not tested and gets no zeros in a refusal.
template <Real T>
void entry::sbevx(char jobz, char range, char uplo, Index n, Index kd, T* ab, Index ldab, T* q, Index ldq,
                  T vl, T vu, Index il, Index iu, T abstol, Index& m, T* w, T* z, Index ldz, T* work,
                  Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(sbevx, hbevx)
    (&jobz, &range, &uplo, &n, &kd, data ? data : ab, &ldab, q, &ldq, &vl, &vu, &il, &iu, &abstol, &m, w, z,
     &ldz, work, iwork, ifail, &info, 1, 1, 1);
  };
  // KD comes between N and AB, which moves the array to the sixth place, one further than in
  // spevx.
  if (band_holds_non_finite(uplo, n, kd, ab, ldab))
    return refuse_counted<T>(info, m, -6, 0, ldab * n, 0, call);
  call(0, nullptr, nullptr);
}

// Complex counterpart of sbevx. VL, VU and ABSTOL are real here as well, since the eigenvalues of
// a Hermitian matrix are.
template <Scalar T>
void entry::hbevx(char jobz, char range, char uplo, Index n, Index kd, T* ab, Index ldab, T* q, Index ldq,
                  RealOf<T> vl, RealOf<T> vu, Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w,
                  T* z, Index ldz, T* work, RealOf<T>* rwork, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    VORN_FINITE_REFERENCE(sbevx, hbevx)
    (&jobz, &range, &uplo, &n, &kd, data ? data : ab, &ldab, q, &ldq, &vl, &vu, &il, &iu, &abstol, &m, w, z,
     &ldz, work, rwork, iwork, ifail, &info, 1, 1, 1);
  };
  if (band_holds_non_finite(uplo, n, kd, ab, ldab))
    return refuse_counted<T>(info, m, -6, 0, ldab * n, 0, call);
  call(0, nullptr, nullptr);
}

// The matrix comes as two arrays, the diagonal D and the off-diagonal E. The driver overwrites
// both, so a refusal needs zeros for both, and the closure makes use of its second array.
template <Real T>
void entry::stev(char jobz, Index n, T* d, T* e, T* z, Index ldz, T* work, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    // in_precision wants a candidate for each of the four precisions. T is real here, so the real
    // drivers are repeated in the complex places, where they are never chosen.
    in_precision<T>(finite_reference_sstev, finite_reference_dstev, finite_reference_sstev,
                    finite_reference_dstev)(&jobz, &n, data ? data : d, second ? second : e, z, &ldz, work,
                                            &info, 1);
  };
  // E has one element fewer than D, so at order 4 the lengths are 4 and 3. D and E share one code,
  // so it does not matter which of them is at fault.
  if (holds_non_finite(n, d) || holds_non_finite(n - 1, e))
    return refuse_non_finite<T>(info, none_converged(n), 0, n, n - 1, call);
  call(0, nullptr, nullptr);
}

// Divide and conquer form of stev. It has workspace lengths and so goes through after_checks, with
// the test of both arrays in one closure. The code is N - 1 for either JOBZ, where syevd and spevd
// choose theirs by JOBZ.
template <Real T>
void entry::stevd(char jobz, Index n, T* d, T* e, T* z, Index ldz, T* work, Index lwork, Index* iwork,
                  Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    in_precision<T>(finite_reference_sstevd, finite_reference_dstevd, finite_reference_sstevd,
                    finite_reference_dstevd)(&jobz, &n, data ? data : d, second ? second : e, z, &ldz, work,
                                             &lwork, iwork, &liwork, &info, 1);
  };
  // Without vectors it takes a LWORK of 1 at any order.
  after_checks(
      info, {lwork, liwork}, lsame(jobz, 'V') ? n : 1, call,
      [&] { return holds_non_finite(n, d) || holds_non_finite(n - 1, e); },
      [&] { refuse_non_finite<T>(info, none_converged(n), lwork, n, n - 1, call); });
}

// Selected eigenvalues of a tridiagonal matrix, without an LWORK. Unlike stev it reports D and E
// by different codes, so the test has to say which array was at fault.
template <Real T>
void entry::stevx(char jobz, char range, Index n, T* d, T* e, T vl, T vu, Index il, Index iu, T abstol,
                  Index& m, T* w, T* z, Index ldz, T* work, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    if (lwork == work_query && !data) return;  // no query, and no memory for zeros
    in_precision<T>(finite_reference_sstevx, finite_reference_dstevx, finite_reference_sstevx,
                    finite_reference_dstevx)(&jobz, &range, &n, data ? data : d, second ? second : e, &vl,
                                             &vu, &il, &iu, &abstol, &m, w, z, &ldz, work, iwork, ifail,
                                             &info, 1, 1);
  };
  // D is looked at first and wins if both are bad: a NaN in each gives -4, and one in E alone
  // gives -5. 0 means that both are finite.
  const Index bad = holds_non_finite(n, d) ? -4 : holds_non_finite(n - 1, e) ? -5 : 0;
  if (bad != 0) return refuse_counted<T>(info, m, bad, 0, n, n - 1, call);
  call(0, nullptr, nullptr);
}

// As stevx, but with LWORK and LIWORK, so the choice between the two codes has to be made inside
// after_checks.
template <Real T>
void entry::stevr(char jobz, char range, Index n, T* d, T* e, T vl, T vu, Index il, Index iu, T abstol,
                  Index& m, T* w, T* z, Index ldz, Index* isuppz, T* work, Index lwork, Index* iwork,
                  Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    in_precision<T>(finite_reference_sstevr, finite_reference_dstevr, finite_reference_sstevr,
                    finite_reference_dstevr)(&jobz, &range, &n, data ? data : d, second ? second : e, &vl,
                                             &vu, &il, &iu, &abstol, &m, w, z, &ldz, isuppz, work, &lwork,
                                             iwork, &liwork, &info, 1, 1);
  };
  // The form of after_checks with a single closure: it tests and refuses in one step, because the
  // code is known only once the test has found the array. The forms with a fixed code keep the two
  // apart.
  after_checks(info, {lwork, liwork}, n, call, [&] {
    const Index bad = holds_non_finite(n, d) ? -4 : holds_non_finite(n - 1, e) ? -5 : 0;
    if (bad != 0) refuse_counted<T>(info, m, bad, lwork, n, n - 1, call);
    // True says that the data were bad and the call has been answered, so the driver must not then
    // be run on them.
    return bad != 0;
  });
}

// General matrix, so there is no UPLO. The eigenvalues come back in WR and WI as real and
// imaginary parts, where the complex driver has a single W.
template <Real T>
void entry::real_geev(char jobvl, char jobvr, Index n, T* a, Index lda, T* wr, T* wi, T* vl, Index ldvl,
                      T* vr, Index ldvr, T* work, Index lwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(geev, geev)
    (&jobvl, &jobvr, &n, data ? data : a, &lda, wr, wi, vl, &ldvl, vr, &ldvr, work, &lwork, &info, 1, 1);
  };
  // 'A' in the place of UPLO asks for the whole matrix. The code follows from JOBVL, JOBVR, N, A,
  // which makes 4.
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, 0, call); });
}

// Complex counterpart of real_geev. RWORK has no length, so the list is the same.
template <Scalar T>
void entry::complex_geev(char jobvl, char jobvr, Index n, T* a, Index lda, T* w, T* vl, Index ldvl, T* vr,
                         Index ldvr, T* work, Index lwork, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(geev, geev)
    (&jobvl, &jobvr, &n, data ? data : a, &lda, w, vl, &ldvl, vr, &ldvr, work, &lwork, rwork, &info, 1, 1);
  };
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, 0, call); });
}

// As real_geev with balancing and condition numbers. After a refusal ILO, IHI, SCALE, ABNRM and
// the condition numbers are not those of the caller's A, which the driver was never given.
template <Real T>
void entry::real_geevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* wr,
                       T* wi, T* vl, Index ldvl, T* vr, Index ldvr, Index& ilo, Index& ihi, T* scale,
                       T& abnrm, T* rconde, T* rcondv, T* work, Index lwork, Index* iwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    // Four character arguments, so four hidden lengths at the end.
    VORN_FINITE_REFERENCE(geevx, geevx)
    (&balanc, &jobvl, &jobvr, &sense, &n, data ? data : a, &lda, wr, wi, vl, &ldvl, vr, &ldvr, &ilo, &ihi,
     scale, &abnrm, rconde, rcondv, work, &lwork, iwork, &info, 1, 1, 1, 1);
  };
  // BALANC and SENSE come before A as well, so its code is -6 and not the -4 of xGEEV.
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -6, lwork, lda * n, 0, call); });
}

// Complex counterpart of real_geevx. It takes RWORK where the real driver takes IWORK, and neither
// has a length to list.
template <Scalar T>
void entry::complex_geevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* w,
                          T* vl, Index ldvl, T* vr, Index ldvr, Index& ilo, Index& ihi, RealOf<T>* scale,
                          RealOf<T>& abnrm, RealOf<T>* rconde, RealOf<T>* rcondv, T* work, Index lwork,
                          RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(geevx, geevx)
    (&balanc, &jobvl, &jobvr, &sense, &n, data ? data : a, &lda, w, vl, &ldvl, vr, &ldvr, &ilo, &ihi, scale,
     &abnrm, rconde, rcondv, work, &lwork, rwork, &info, 1, 1, 1, 1);
  };
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -6, lwork, lda * n, 0, call); });
}

// Schur form with optional sorting. SELECT is a function of the caller that gets the real and
// imaginary part of an eigenvalue; it goes to the reference as it is. With SORT = 'S' it can also
// be called during the run on zeros, so it may see eigenvalues that A does not have.
template <Real T>
void entry::real_gees(char jobvs, char sort, Index (*select)(const T*, const T*), Index n, T* a, Index lda,
                      Index& sdim, T* wr, T* wi, T* vs, Index ldvs, T* work, Index lwork, Index* bwork,
                      Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(gees, gees)
    (&jobvs, &sort, select, &n, data ? data : a, &lda, &sdim, wr, wi, vs, &ldvs, work, &lwork, bwork, &info,
     1, 1);
  };
  // SDIM is the count here, as M is in syevr. The run on zeros may set it to N, if SELECT accepts
  // the eigenvalue 0. SELECT itself takes a place in the argument list, which puts A fifth.
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_counted<T>(info, sdim, -5, lwork, lda * n, 0, call); });
}

// Complex counterpart of real_gees. SELECT gets one complex eigenvalue instead of two real parts.
template <Scalar T>
void entry::complex_gees(char jobvs, char sort, Index (*select)(const T*), Index n, T* a, Index lda,
                         Index& sdim, T* w, T* vs, Index ldvs, T* work, Index lwork, RealOf<T>* rwork,
                         Index* bwork, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(gees, gees)
    (&jobvs, &sort, select, &n, data ? data : a, &lda, &sdim, w, vs, &ldvs, work, &lwork, rwork, bwork, &info,
     1, 1);
  };
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_counted<T>(info, sdim, -5, lwork, lda * n, 0, call); });
}

// As real_gees with condition numbers. IWORK has a length in this driver, so LIWORK can ask for a
// query as well and is listed.
template <Real T>
void entry::real_geesx(char jobvs, char sort, Index (*select)(const T*, const T*), char sense, Index n, T* a,
                       Index lda, Index& sdim, T* wr, T* wi, T* vs, Index ldvs, T& rconde, T& rcondv, T* work,
                       Index lwork, Index* iwork, Index liwork, Index* bwork, Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(geesx, geesx)
    (&jobvs, &sort, select, &sense, &n, data ? data : a, &lda, &sdim, wr, wi, vs, &ldvs, &rconde, &rcondv,
     work, &lwork, iwork, &liwork, bwork, &info, 1, 1, 1);
  };
  // SENSE stands between SELECT and N, which moves A from the fifth place to the sixth.
  after_checks(
      info, {lwork, liwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_counted<T>(info, sdim, -6, lwork, lda * n, 0, call); });
}

// Complex counterpart of real_geesx. It has RWORK and no IWORK, and RWORK has no length, so LWORK
// is the only one listed.
template <Scalar T>
void entry::complex_geesx(char jobvs, char sort, Index (*select)(const T*), char sense, Index n, T* a,
                          Index lda, Index& sdim, T* w, T* vs, Index ldvs, RealOf<T>& rconde,
                          RealOf<T>& rcondv, T* work, Index lwork, RealOf<T>* rwork, Index* bwork,
                          Index& info) {
  auto call = [&](Index lwork, T* data, T*) {
    VORN_FINITE_REFERENCE(geesx, geesx)
    (&jobvs, &sort, select, &sense, &n, data ? data : a, &lda, &sdim, w, vs, &ldvs, &rconde, &rcondv, work,
     &lwork, rwork, bwork, &info, 1, 1, 1);
  };
  after_checks(
      info, {lwork}, n, call, [&] { return holds_non_finite('A', n, n, a, lda); },
      [&] { refuse_counted<T>(info, sdim, -6, lwork, lda * n, 0, call); });
}

// Rectangular matrix: the test takes M rows and N columns, and the third argument of after_checks
// is min(M, N), the number of singular values, in place of the order.
template <Real T>
void entry::real_gesvd(char jobu, char jobvt, Index m, Index n, T* a, Index lda, T* s, T* u, Index ldu, T* vt,
                       Index ldvt, T* work, Index lwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(gesvd, gesvd)
    (&jobu, &jobvt, &m, &n, data ? data : a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info, 1, 1);
  };
  // The zeros are still LDA * N and not M * N: a 5 by 3 matrix with an LDA of 8 needs 24. A comes
  // fifth, after JOBU, JOBVT, M and N.
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -5, lwork, lda * n, 0, call); });
}

// Complex counterpart of real_gesvd. The singular values in S are real, and so is the extra RWORK.
template <Scalar T>
void entry::complex_gesvd(char jobu, char jobvt, Index m, Index n, T* a, Index lda, RealOf<T>* s, T* u,
                          Index ldu, T* vt, Index ldvt, T* work, Index lwork, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(gesvd, gesvd)
    (&jobu, &jobvt, &m, &n, data ? data : a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info, 1, 1);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -5, lwork, lda * n, 0, call); });
}

// Divide and conquer form of real_gesvd. IWORK comes without a length, so LWORK alone is listed.
template <Real T>
void entry::real_gesdd(char jobz, Index m, Index n, T* a, Index lda, T* s, T* u, Index ldu, T* vt, Index ldvt,
                       T* work, Index lwork, Index* iwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(gesdd, gesdd)
    (&jobz, &m, &n, data ? data : a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, iwork, &info, 1);
  };
  // One JOBZ takes the place of JOBU and JOBVT, so A is the fourth argument here and the fifth in
  // xGESVD.
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, 0, call); });
}

// Complex counterpart of real_gesdd, with both RWORK and IWORK and a length for neither.
template <Scalar T>
void entry::complex_gesdd(char jobz, Index m, Index n, T* a, Index lda, RealOf<T>* s, T* u, Index ldu, T* vt,
                          Index ldvt, T* work, Index lwork, RealOf<T>* rwork, Index* iwork, Index& info) {
  auto call = [&](Index lwork, T* data, [[maybe_unused]] T* second) {
    VORN_FINITE_REFERENCE(gesdd, gesdd)
    (&jobz, &m, &n, data ? data : a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, iwork, &info, 1);
  };
  after_checks(
      info, {lwork}, min(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -4, lwork, lda * n, 0, call); });
}

// One-sided Jacobi method for the singular values. V can be an input as well: with JOBV = 'A' the
// rotations are applied to what it holds. A refusal therefore needs zeros for V too, though V is
// not tested.
template <Real T>
void entry::gesvj(char joba, char jobu, char jobv, Index m, Index n, T* a, Index lda, T* sva, Index mv, T* v,
                  Index ldv, T* work, Index lwork, Index& info) {
  // The parameter is called asked and not lwork, so that the method's LWORK stays visible and can
  // go to the driver unchanged.
  auto call = [&](Index asked, T* data, T* vectors) {
    // It has no query: what would be one checks nothing, and it is always given the caller's LWORK.
    if (asked == work_query && lwork != work_query) {
      // The driver is not run in this case, and INFO may hold anything on entry, so it has to be
      // set here for the helper to read it as no complaint. If the caller's own LWORK equals
      // work_query, this is passed over and the driver judges the value.
      info = 0;
      return;
    }
    in_precision<T>(finite_reference_sgesvj, finite_reference_dgesvj, finite_reference_sgesvj,
                    finite_reference_dgesvj)(&joba, &jobu, &jobv, &m, &n, data ? data : a, &lda, sva, &mv,
                                             vectors ? vectors : v, &ldv, work, &lwork, &info, 1, 1, 1);
  };
  // LDV * N is the length of the zeros for V, again with the caller's leading dimension. A is the
  // sixth argument, after three job letters, M and N. The third argument is the larger dimension,
  // 5 for a 5 by 3 matrix, where xGESVD passes the smaller.
  after_checks(
      info, {lwork}, max(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -6, lwork, lda * n, ldv * n, call); });
}

// Jacobi method with preconditioning. U and V are not inputs to this driver, so A is the only
// array that a refusal replaces by zeros, and the second length is 0.
template <Real T>
void entry::gejsv(char joba, char jobu, char jobv, char jobr, char jobt, char jobp, Index m, Index n, T* a,
                  Index lda, T* sva, T* u, Index ldu, T* v, Index ldv, T* work, Index lwork, Index* iwork,
                  Index& info) {
  auto call = [&](Index asked, T* data, [[maybe_unused]] T* second) {
    // Without this the driver would be run in full, with the caller's LWORK, where the helper only
    // wanted the arguments checked.
    if (asked == work_query && lwork != work_query) {  // as in gesvj
      info = 0;
      return;
    }
    in_precision<T>(finite_reference_sgejsv, finite_reference_dgejsv, finite_reference_sgejsv,
                    finite_reference_dgejsv)(&joba, &jobu, &jobv, &jobr, &jobt, &jobp, &m, &n,
                                             data ? data : a, &lda, sva, u, &ldu, v, &ldv, work, &lwork,
                                             iwork, &info, 1, 1, 1, 1, 1, 1);
  };
  // Six job letters, M and N come before A, hence -9.
  after_checks(
      info, {lwork}, max(m, n), call, [&] { return holds_non_finite('A', m, n, a, lda); },
      [&] { refuse_non_finite<T>(info, -9, lwork, lda * n, 0, call); });
}

// Generalised problem with two input matrices, A and B. Both are overwritten by the driver, so the
// closure takes zeros for each of them, and the code depends on which one is bad.
template <Scalar T>
void entry::complex_ggev(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alpha, T* beta,
                         T* vl, Index ldvl, T* vr, Index ldvr, T* work, Index lwork, RealOf<T>* rwork,
                         Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    // T is complex here, so the complex drivers fill the real places of in_precision as well,
    // where they are never chosen.
    in_precision<T>(finite_reference_cggev, finite_reference_zggev, finite_reference_cggev,
                    finite_reference_zggev)(&jobvl, &jobvr, &n, data ? data : a, &lda, second ? second : b,
                                            &ldb, alpha, beta, vl, &ldvl, vr, &ldvr, work, &lwork, rwork,
                                            &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    // Takes the code of A and gives 0 if both matrices are finite. LDA stands between A and B, so
    // the code of B is two lower: -4 for A and -6 for B. If both are bad, A is the one reported.
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -4);
    // Each matrix gets zeros by its own leading dimension: at order 3 with an LDA of 3 and an LDB
    // of 4 that is 9 and 12 elements.
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// As complex_ggev with balancing and condition numbers. RWORK, IWORK and BWORK come without
// lengths, so LWORK alone is listed.
template <Scalar T>
void entry::complex_ggevx(char balanc, char jobvl, char jobvr, char sense, Index n, T* a, Index lda, T* b,
                          Index ldb, T* alpha, T* beta, T* vl, Index ldvl, T* vr, Index ldvr, Index& ilo,
                          Index& ihi, RealOf<T>* lscale, RealOf<T>* rscale, RealOf<T>& abnrm,
                          RealOf<T>& bbnrm, RealOf<T>* rconde, RealOf<T>* rcondv, T* work, Index lwork,
                          RealOf<T>* rwork, Index* iwork, Index* bwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    in_precision<T>(finite_reference_cggevx, finite_reference_zggevx, finite_reference_cggevx,
                    finite_reference_zggevx)(&balanc, &jobvl, &jobvr, &sense, &n, data ? data : a, &lda,
                                             second ? second : b, &ldb, alpha, beta, vl, &ldvl, vr, &ldvr,
                                             &ilo, &ihi, lscale, rscale, &abnrm, &bbnrm, rconde, rcondv, work,
                                             &lwork, rwork, iwork, bwork, &info, 1, 1, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    // BALANC and SENSE come before the matrices too, so A is sixth and B eighth.
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -6);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// Generalised Schur form with sorting. SELCTG gets ALPHAR, ALPHAI and BETA, as an eigenvalue is
// kept as a quotient. During the run on zeros it can be called with BETA = 0, just as for a
// singular B, so it must not divide by BETA unchecked.
template <Real T>
void entry::real_gges(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*, const T*),
                      Index n, T* a, Index lda, T* b, Index ldb, Index& sdim, T* alphar, T* alphai, T* beta,
                      T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork, Index* bwork,
                      Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_FINITE_REFERENCE(gges, gges)
    (&jobvsl, &jobvsr, &sort, selctg, &n, data ? data : a, &lda, second ? second : b, &ldb, &sdim, alphar,
     alphai, beta, vsl, &ldvsl, vsr, &ldvsr, work, &lwork, bwork, &info, 1, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -6);
    // SDIM is the count to reset, as in real_gees, since the run on zeros may have selected
    // eigenvalues.
    if (bad != 0) refuse_counted<T>(info, sdim, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// Complex counterpart of real_gges. SELCTG gets two arguments, ALPHA and BETA, as ALPHA holds both
// parts.
template <Scalar T>
void entry::complex_gges(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*), Index n,
                         T* a, Index lda, T* b, Index ldb, Index& sdim, T* alpha, T* beta, T* vsl,
                         Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork, RealOf<T>* rwork,
                         Index* bwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_FINITE_REFERENCE(gges, gges)
    (&jobvsl, &jobvsr, &sort, selctg, &n, data ? data : a, &lda, second ? second : b, &ldb, &sdim, alpha,
     beta, vsl, &ldvsl, vsr, &ldvsr, work, &lwork, rwork, bwork, &info, 1, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    // JOBVSL, JOBVSR, SORT, SELCTG and N come first, so A is sixth here as in xGGEVX, though the
    // arguments before it are others.
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -6);
    if (bad != 0) refuse_counted<T>(info, sdim, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// As complex_gges with condition numbers, which come back as arrays and not as single values as in
// complex_geesx.
template <Scalar T>
void entry::complex_ggesx(char jobvsl, char jobvsr, char sort, Index (*selctg)(const T*, const T*),
                          char sense, Index n, T* a, Index lda, T* b, Index ldb, Index& sdim, T* alpha,
                          T* beta, T* vsl, Index ldvsl, T* vsr, Index ldvsr, RealOf<T>* rconde,
                          RealOf<T>* rcondv, T* work, Index lwork, RealOf<T>* rwork, Index* iwork,
                          Index liwork, Index* bwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    in_precision<T>(finite_reference_cggesx, finite_reference_zggesx, finite_reference_cggesx,
                    finite_reference_zggesx)(&jobvsl, &jobvsr, &sort, selctg, &sense, &n, data ? data : a,
                                             &lda, second ? second : b, &ldb, &sdim, alpha, beta, vsl, &ldvsl,
                                             vsr, &ldvsr, rconde, rcondv, work, &lwork, rwork, iwork, &liwork,
                                             bwork, &info, 1, 1, 1, 1);
  };
  // LIWORK is listed beside LWORK, since either can ask for a query. RWORK has no length.
  after_checks(info, {lwork, liwork}, n, call, [&] {
    // SENSE adds one place before A, so the codes are -7 and -9.
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -7);
    if (bad != 0) refuse_counted<T>(info, sdim, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// Older driver for the same problem as xGGEV, with the same places for A and B and so the same
// codes. The real form is wrapped here too.
template <Real T>
void entry::real_gegv(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alphar, T* alphai,
                      T* beta, T* vl, Index ldvl, T* vr, Index ldvr, T* work, Index lwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_FINITE_REFERENCE(gegv, gegv)
    (&jobvl, &jobvr, &n, data ? data : a, &lda, second ? second : b, &ldb, alphar, alphai, beta, vl, &ldvl,
     vr, &ldvr, work, &lwork, &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -4);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// Complex counterpart of real_gegv. ALPHA takes the place of ALPHAR and ALPHAI, and RWORK is added
// after LWORK.
template <Scalar T>
void entry::complex_gegv(char jobvl, char jobvr, Index n, T* a, Index lda, T* b, Index ldb, T* alpha, T* beta,
                         T* vl, Index ldvl, T* vr, Index ldvr, T* work, Index lwork, RealOf<T>* rwork,
                         Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_FINITE_REFERENCE(gegv, gegv)
    (&jobvl, &jobvr, &n, data ? data : a, &lda, second ? second : b, &ldb, alpha, beta, vl, &ldvl, vr, &ldvr,
     work, &lwork, rwork, &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -4);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// Older driver for the generalised Schur form, without sorting. It therefore has neither SELCTG
// nor SDIM, and its refusal is refuse_non_finite and not the refuse_counted of real_gges.
template <Real T>
void entry::real_gegs(char jobvsl, char jobvsr, Index n, T* a, Index lda, T* b, Index ldb, T* alphar,
                      T* alphai, T* beta, T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork,
                      Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_FINITE_REFERENCE(gegs, gegs)
    (&jobvsl, &jobvsr, &n, data ? data : a, &lda, second ? second : b, &ldb, alphar, alphai, beta, vsl,
     &ldvsl, vsr, &ldvsr, work, &lwork, &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    // With no SORT and no SELCTG before N, A is fourth and B sixth, two places earlier than in
    // xGGES.
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -4);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

// Complex counterpart of real_gegs, with RWORK after LWORK and no length for it.
template <Scalar T>
void entry::complex_gegs(char jobvsl, char jobvsr, Index n, T* a, Index lda, T* b, Index ldb, T* alpha,
                         T* beta, T* vsl, Index ldvsl, T* vsr, Index ldvsr, T* work, Index lwork,
                         RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_FINITE_REFERENCE(gegs, gegs)
    (&jobvsl, &jobvsr, &n, data ? data : a, &lda, second ? second : b, &ldb, alpha, beta, vsl, &ldvsl, vsr,
     &ldvsr, work, &lwork, rwork, &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    const Index bad = pencil_refusal(n, a, lda, b, ldb, -4);
    if (bad != 0) refuse_non_finite<T>(info, bad, lwork, lda * n, ldb * n, call);
    return bad != 0;
  });
}

#undef VORN_FINITE_REFERENCE

// The templates are defined in this source file alone, so other sources can link to them only if
// they are instantiated here, after the definitions. A new method needs its line as well: REAL for
// a template over Real T, COMPLEX for one over Scalar T.
VORN_INSTANTIATE_REAL(entry::syev);
VORN_INSTANTIATE_COMPLEX(entry::heev);
VORN_INSTANTIATE_REAL(entry::syevd);
VORN_INSTANTIATE_COMPLEX(entry::heevd);
VORN_INSTANTIATE_REAL(entry::syevr);
VORN_INSTANTIATE_COMPLEX(entry::heevr);
VORN_INSTANTIATE_REAL(entry::syevx);
VORN_INSTANTIATE_COMPLEX(entry::heevx);
VORN_INSTANTIATE_REAL(entry::spev);
VORN_INSTANTIATE_COMPLEX(entry::hpev);
VORN_INSTANTIATE_REAL(entry::spevd);
VORN_INSTANTIATE_COMPLEX(entry::hpevd);
VORN_INSTANTIATE_REAL(entry::spevx);
VORN_INSTANTIATE_COMPLEX(entry::hpevx);
VORN_INSTANTIATE_REAL(entry::sbev);
VORN_INSTANTIATE_COMPLEX(entry::hbev);
VORN_INSTANTIATE_REAL(entry::sbevx);
VORN_INSTANTIATE_COMPLEX(entry::hbevx);
VORN_INSTANTIATE_REAL(entry::stev);
VORN_INSTANTIATE_REAL(entry::stevd);
VORN_INSTANTIATE_REAL(entry::stevx);
VORN_INSTANTIATE_REAL(entry::stevr);
VORN_INSTANTIATE_REAL(entry::real_geev);
VORN_INSTANTIATE_COMPLEX(entry::complex_geev);
VORN_INSTANTIATE_REAL(entry::real_geevx);
VORN_INSTANTIATE_COMPLEX(entry::complex_geevx);
VORN_INSTANTIATE_REAL(entry::real_gees);
VORN_INSTANTIATE_COMPLEX(entry::complex_gees);
VORN_INSTANTIATE_REAL(entry::real_geesx);
VORN_INSTANTIATE_COMPLEX(entry::complex_geesx);
VORN_INSTANTIATE_REAL(entry::real_gesvd);
VORN_INSTANTIATE_COMPLEX(entry::complex_gesvd);
VORN_INSTANTIATE_REAL(entry::real_gesdd);
VORN_INSTANTIATE_REAL(entry::gesvj);
VORN_INSTANTIATE_REAL(entry::gejsv);
VORN_INSTANTIATE_COMPLEX(entry::complex_gesdd);
// The real counterparts of this and the next are not defined here, so they have no line in this
// list.
VORN_INSTANTIATE_COMPLEX(entry::complex_ggev);
VORN_INSTANTIATE_COMPLEX(entry::complex_ggevx);
VORN_INSTANTIATE_REAL(entry::real_gges);
VORN_INSTANTIATE_COMPLEX(entry::complex_gges);
VORN_INSTANTIATE_COMPLEX(entry::complex_ggesx);
VORN_INSTANTIATE_REAL(entry::real_gegv);
VORN_INSTANTIATE_COMPLEX(entry::complex_gegv);
VORN_INSTANTIATE_REAL(entry::real_gegs);
VORN_INSTANTIATE_COMPLEX(entry::complex_gegs);

}  // namespace vorn::lapack
