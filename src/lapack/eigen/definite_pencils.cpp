// The drivers of the symmetric- and Hermitian-definite pencils, dense (xSYGV, xHEGV and their D and X forms)
// and band (xSBGV, xHBGV and their X forms; the D forms in band_split.cpp), are the reference's, but look at
// A and at B before they factor B, and report a pencil that holds an infinity or a NaN instead of working on
// it (lapack/finite.h). B is looked at first, as the drivers factor it first: its least leading minor that
// holds one, of order k, gives N + k, the code of a B whose leading minor of order k is not positive
// definite, so an infinite diagonal element, which the Cholesky factor takes, gives it too. A then gives
// the code of the standard driver that the driver calls: N - 1 (1 at order 1) from xSYGV, xHEGV, xSBGV and
// xHBGV; that, or with vectors 2N + 1, from xSYGVD and xHEGVD; and from the X forms the array as an illegal
// argument without a message, with M = 0: -6 for the A of xSYGVX and xHEGVX, -7 for the AB of xSBGVX and
// xHBGVX. Every bit of a call whose data are finite is the reference's.
#include "f77/symmetric_eigen.h"
#include "lapack/eigen/entries.h"
#include "lapack/finite.h"
#include "lapack/precision.h"

#define VORN_DEFINITE_COPIES(real, complex)                         \
  decltype(vorn::f77::s##real##_) definite_reference_s##real;       \
  decltype(vorn::f77::d##real##_) definite_reference_d##real;       \
  decltype(vorn::f77::c##complex##_) definite_reference_c##complex; \
  decltype(vorn::f77::z##complex##_) definite_reference_z##complex

extern "C" {
VORN_DEFINITE_COPIES(sygv, hegv);
VORN_DEFINITE_COPIES(sygvd, hegvd);
VORN_DEFINITE_COPIES(sygvx, hegvx);
VORN_DEFINITE_COPIES(sbgv, hbgv);
VORN_DEFINITE_COPIES(sbgvx, hbgvx);
}

#undef VORN_DEFINITE_COPIES

#define VORN_DEFINITE_REFERENCE(real, complex)                                                           \
  in_precision<T>(definite_reference_s##real, definite_reference_d##real, definite_reference_c##complex, \
                  definite_reference_z##complex)

namespace vorn::lapack {
namespace {

/// The elements of a dense B of order n that a driver may read: none if LDB is illegal.
constexpr Index readable(Index n, Index ldb) { return n > 0 && ldb >= n ? ldb * (n - 1) + n : 0; }

/// The elements of a band B of order n, and none if LDBB is illegal.
constexpr Index band_readable(Index n, Index kb, Index ldbb) {
  return n > 0 && kb >= 0 && ldbb > kb ? ldbb * n : 0;
}

/// Runs a dense driver's door: `call` as lapack/finite.h has it, A and B as the caller gave them.
template <Scalar T>
bool refuse_dense(Index& info, char uplo, Index n, const T* a, Index lda, const T* b, Index ldb,
                  Index a_failure, Index lwork, auto call) {
  return refuse_definite<T>(info, n, non_finite_minor(uplo, n, b, ldb), non_finite_minor(uplo, n, a, lda) > 0,
                            a_failure, lwork, lda * n, b, readable(n, ldb), ldb * n, call);
}

/// The same of a band driver, which has no query: without memory for the zeros, it checks nothing.
template <Scalar T>
bool refuse_band(Index& info, char uplo, Index n, Index ka, Index kb, const T* ab, Index ldab, const T* bb,
                 Index ldbb, Index a_failure, auto call) {
  auto run = [&](Index lwork, T* data, T* second) {
    if (!data) {
      info = 0;
      return;
    }
    call(lwork, data, second);
  };
  return refuse_definite<T>(info, n, band_non_finite_minor(uplo, n, kb, bb, ldbb),
                            band_non_finite_minor(uplo, n, ka, ab, ldab) > 0, a_failure, 0, ldab * n, bb,
                            band_readable(n, kb, ldbb), ldbb * n, run);
}

}  // namespace

template <Real T>
void entry::sygv(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, T* w, T* work,
                 Index lwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sygv, hegv)
    (&itype, &jobz, &uplo, &n, data ? data : a, &lda, second ? second : b, &ldb, w, work, &lwork, &info, 1,
     1);
  };
  after_checks(info, {lwork}, n, call,
               [&] { return refuse_dense(info, uplo, n, a, lda, b, ldb, none_converged(n), lwork, call); });
}

template <Scalar T>
void entry::hegv(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, RealOf<T>* w,
                 T* work, Index lwork, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sygv, hegv)
    (&itype, &jobz, &uplo, &n, data ? data : a, &lda, second ? second : b, &ldb, w, work, &lwork, rwork,
     &info, 1, 1);
  };
  after_checks(info, {lwork}, n, call,
               [&] { return refuse_dense(info, uplo, n, a, lda, b, ldb, none_converged(n), lwork, call); });
}

template <Real T>
void entry::sygvd(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, T* w, T* work,
                  Index lwork, Index* iwork, Index liwork, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sygvd, hegvd)
    (&itype, &jobz, &uplo, &n, data ? data : a, &lda, second ? second : b, &ldb, w, work, &lwork, iwork,
     &liwork, &info, 1, 1);
  };
  after_checks(info, {lwork, liwork}, n, call, [&] {
    return refuse_dense(info, uplo, n, a, lda, b, ldb, failed_on_all_rows(jobz, n), lwork, call);
  });
}

template <Scalar T>
void entry::hegvd(Index itype, char jobz, char uplo, Index n, T* a, Index lda, T* b, Index ldb, RealOf<T>* w,
                  T* work, Index lwork, RealOf<T>* rwork, Index lrwork, Index* iwork, Index liwork,
                  Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sygvd, hegvd)
    (&itype, &jobz, &uplo, &n, data ? data : a, &lda, second ? second : b, &ldb, w, work, &lwork, rwork,
     &lrwork, iwork, &liwork, &info, 1, 1);
  };
  after_checks(info, {lwork, lrwork, liwork}, n, call, [&] {
    return refuse_dense(info, uplo, n, a, lda, b, ldb, failed_on_all_rows(jobz, n), lwork, call);
  });
}

template <Real T>
void entry::sygvx(Index itype, char jobz, char range, char uplo, Index n, T* a, Index lda, T* b, Index ldb,
                  T vl, T vu, Index il, Index iu, T abstol, Index& m, T* w, T* z, Index ldz, T* work,
                  Index lwork, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sygvx, hegvx)
    (&itype, &jobz, &range, &uplo, &n, data ? data : a, &lda, second ? second : b, &ldb, &vl, &vu, &il, &iu,
     &abstol, &m, w, z, &ldz, work, &lwork, iwork, ifail, &info, 1, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    if (!refuse_dense(info, uplo, n, a, lda, b, ldb, -6, lwork, call)) return false;
    m = 0;
    return true;
  });
}

template <Scalar T>
void entry::hegvx(Index itype, char jobz, char range, char uplo, Index n, T* a, Index lda, T* b, Index ldb,
                  RealOf<T> vl, RealOf<T> vu, Index il, Index iu, RealOf<T> abstol, Index& m, RealOf<T>* w,
                  T* z, Index ldz, T* work, Index lwork, RealOf<T>* rwork, Index* iwork, Index* ifail,
                  Index& info) {
  auto call = [&](Index lwork, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sygvx, hegvx)
    (&itype, &jobz, &range, &uplo, &n, data ? data : a, &lda, second ? second : b, &ldb, &vl, &vu, &il, &iu,
     &abstol, &m, w, z, &ldz, work, &lwork, rwork, iwork, ifail, &info, 1, 1, 1);
  };
  after_checks(info, {lwork}, n, call, [&] {
    if (!refuse_dense(info, uplo, n, a, lda, b, ldb, -6, lwork, call)) return false;
    m = 0;
    return true;
  });
}

template <Real T>
void entry::sbgv(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb,
                 T* w, T* z, Index ldz, T* work, Index& info) {
  auto call = [&](Index, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sbgv, hbgv)
    (&jobz, &uplo, &n, &ka, &kb, data ? data : ab, &ldab, second ? second : bb, &ldbb, w, z, &ldz, work,
     &info, 1, 1);
  };
  if (refuse_band(info, uplo, n, ka, kb, ab, ldab, bb, ldbb, none_converged(n), call)) return;
  call(0, nullptr, nullptr);
}

template <Scalar T>
void entry::hbgv(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb,
                 RealOf<T>* w, T* z, Index ldz, T* work, RealOf<T>* rwork, Index& info) {
  auto call = [&](Index, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sbgv, hbgv)
    (&jobz, &uplo, &n, &ka, &kb, data ? data : ab, &ldab, second ? second : bb, &ldbb, w, z, &ldz, work,
     rwork, &info, 1, 1);
  };
  if (refuse_band(info, uplo, n, ka, kb, ab, ldab, bb, ldbb, none_converged(n), call)) return;
  call(0, nullptr, nullptr);
}

template <Real T>
void entry::sbgvx(char jobz, char range, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb,
                  Index ldbb, T* q, Index ldq, T vl, T vu, Index il, Index iu, T abstol, Index& m, T* w, T* z,
                  Index ldz, T* work, Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sbgvx, hbgvx)
    (&jobz, &range, &uplo, &n, &ka, &kb, data ? data : ab, &ldab, second ? second : bb, &ldbb, q, &ldq, &vl,
     &vu, &il, &iu, &abstol, &m, w, z, &ldz, work, iwork, ifail, &info, 1, 1, 1);
  };
  if (refuse_band(info, uplo, n, ka, kb, ab, ldab, bb, ldbb, -7, call)) {
    m = 0;
    return;
  }
  call(0, nullptr, nullptr);
}

template <Scalar T>
void entry::hbgvx(char jobz, char range, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb,
                  Index ldbb, T* q, Index ldq, RealOf<T> vl, RealOf<T> vu, Index il, Index iu,
                  RealOf<T> abstol, Index& m, RealOf<T>* w, T* z, Index ldz, T* work, RealOf<T>* rwork,
                  Index* iwork, Index* ifail, Index& info) {
  auto call = [&](Index, T* data, T* second) {
    VORN_DEFINITE_REFERENCE(sbgvx, hbgvx)
    (&jobz, &range, &uplo, &n, &ka, &kb, data ? data : ab, &ldab, second ? second : bb, &ldbb, q, &ldq, &vl,
     &vu, &il, &iu, &abstol, &m, w, z, &ldz, work, rwork, iwork, ifail, &info, 1, 1, 1);
  };
  if (refuse_band(info, uplo, n, ka, kb, ab, ldab, bb, ldbb, -7, call)) {
    m = 0;
    return;
  }
  call(0, nullptr, nullptr);
}

#undef VORN_DEFINITE_REFERENCE

VORN_INSTANTIATE_REAL(entry::sygv);
VORN_INSTANTIATE_COMPLEX(entry::hegv);
VORN_INSTANTIATE_REAL(entry::sygvd);
VORN_INSTANTIATE_COMPLEX(entry::hegvd);
VORN_INSTANTIATE_REAL(entry::sygvx);
VORN_INSTANTIATE_COMPLEX(entry::hegvx);
VORN_INSTANTIATE_REAL(entry::sbgv);
VORN_INSTANTIATE_COMPLEX(entry::hbgv);
VORN_INSTANTIATE_REAL(entry::sbgvx);
VORN_INSTANTIATE_COMPLEX(entry::hbgvx);

}  // namespace vorn::lapack
