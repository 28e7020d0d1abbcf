// The split Cholesky factorisation xPBSTF and the reduction xSBGST and xHBGST that uses it are the
// reference's but for a band wider than the matrix. Both split the columns at (N + KB)/2, which passes N when
// KB > N + 1, a bandwidth that they accept: they then work on columns that are not there. An order-N band
// has no diagonals past the (N-1)th, so such a band is handed to them as one of width N, over the same
// diagonals, whose split is N.
//
// The real divide-and-conquer driver xSBGVD of order 1 with eigenvectors lays out its workspace past
// what its query asks for, and writes there; it also leaves the tridiagonal solver so little of it that
// it answers a query in place of finding its eigenvector, and Z comes out 0. At that order, given at least
// what the query asks for, it works in arrays of its own, and hands back what the first element of
// each holds. The complex xHBGVD of order 1 asks for two elements of WORK and RWORK, where one is the
// least that it states, and refuses one; given less than it asks for, it too works in arrays of its own.
//
// A pencil that holds an Inf or a NaN is refused as the other definite pencils' drivers refuse theirs
// (definite_pencils.cpp): INFO = N + k for B, and for A N - 1 (1 at order 1), or 2N + 1 with vectors.
//
// Every other bit is the reference's; the generalised band drivers reach the first two through their calls.
#include <array>

#include "f77/definite.h"
#include "f77/symmetric_eigen.h"
#include "frame/options.h"
#include "frame/workspace.h"
#include "lapack/eigen/entries.h"
#include "lapack/finite.h"
#include "lapack/precision.h"

extern "C" {
decltype(vorn::f77::spbstf_) split_reference_spbstf;
decltype(vorn::f77::dpbstf_) split_reference_dpbstf;
decltype(vorn::f77::cpbstf_) split_reference_cpbstf;
decltype(vorn::f77::zpbstf_) split_reference_zpbstf;
decltype(vorn::f77::ssbgst_) split_reference_ssbgst;
decltype(vorn::f77::dsbgst_) split_reference_dsbgst;
decltype(vorn::f77::chbgst_) split_reference_chbgst;
decltype(vorn::f77::zhbgst_) split_reference_zhbgst;
decltype(vorn::f77::ssbgvd_) split_reference_ssbgvd;
decltype(vorn::f77::dsbgvd_) split_reference_dsbgvd;
decltype(vorn::f77::chbgvd_) split_reference_chbgvd;
decltype(vorn::f77::zhbgvd_) split_reference_zhbgvd;
}

namespace vorn::lapack {
namespace {

/// A band of order n and width `width`, narrowed to width n if its split point would pass n, unless an
/// argument that involves the width is illegal. The upper triangle's diagonal lies in the last row.
template <class T>
struct Band {
  T* band;
  Index width;

  Band(char uplo, Index n, Index width, T* band, Index ld, bool width_legal = true)
      : band(band), width(width) {
    if (!width_legal || n < 0 || ld <= width || (n + width) / 2 <= n) return;
    if (lsame(uplo, 'U')) this->band += width - n;
    this->width = n;
  }
};

/// Workspace of a driver's own, ample at order 1.
template <class T>
struct Scratch {
  static constexpr Index length = 16;
  std::array<T, length> elements{};
  T* data() { return elements.data(); }
};

/// Whether a call of xSBGVD lays its workspace out past what the query asks for: order 1 with
/// eigenvectors, and no query.
bool lays_out_past(char jobz, Index n, Index lwork, Index liwork) {
  return n == 1 && lsame(jobz, 'V') && lwork != work_query && liwork != work_query;
}

/// Refuses a band pencil of order n that holds an Inf or a NaN, once the driver's checks have passed
/// (lapack/finite.h); `call(lwork, x, y)` runs the driver again on x and y in place of AB and BB, or its
/// query on the caller's where they are null.
template <Scalar T>
bool refuse_band_pencil(Index& info, char jobz, char uplo, Index n, Index ka, Index kb, const T* ab,
                        Index ldab, const T* bb, Index ldbb, std::initializer_list<Index> lengths,
                        auto call) {
  const bool look = may_look(info, lengths, n, [&] { call(work_query, nullptr, nullptr); });
  if (info != 0) return true;
  if (!look) return false;
  const bool readable = n > 0 && kb >= 0 && ldbb > kb;
  return refuse_definite<T>(info, n, band_non_finite_minor(uplo, n, kb, bb, ldbb),
                            band_non_finite_minor(uplo, n, ka, ab, ldab) > 0, failed_on_all_rows(jobz, n), 0,
                            ldab * n, bb, readable ? ldbb * n : 0, ldbb * n, call);
}

}  // namespace

template <Scalar T>
void entry::pbstf(char uplo, Index n, Index kd, T* ab, Index ldab, Index& info) {
  const Band<T> band(uplo, n, kd, ab, ldab);
  in_precision<T>(split_reference_spbstf, split_reference_dpbstf, split_reference_cpbstf,
                  split_reference_zpbstf)(&uplo, &n, &band.width, band.band, &ldab, &info, 1);
}

template <Real T>
void entry::sbgst(char vect, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, const T* bb,
                  Index ldbb, T* x, Index ldx, T* work, Index& info) {
  const Band<const T> b(uplo, n, kb, bb, ldbb, kb <= ka);
  in_precision<T>(split_reference_ssbgst, split_reference_dsbgst, split_reference_ssbgst,
                  split_reference_dsbgst)(&vect, &uplo, &n, &ka, &b.width, ab, &ldab, b.band, &ldbb, x, &ldx,
                                          work, &info, 1, 1);
}

template <Scalar T>
void entry::hbgst(char vect, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, const T* bb,
                  Index ldbb, T* x, Index ldx, T* work, RealOf<T>* rwork, Index& info) {
  const Band<const T> b(uplo, n, kb, bb, ldbb, kb <= ka);
  in_precision<T>(split_reference_chbgst, split_reference_zhbgst, split_reference_chbgst,
                  split_reference_zhbgst)(&vect, &uplo, &n, &ka, &b.width, ab, &ldab, b.band, &ldbb, x, &ldx,
                                          work, rwork, &info, 1, 1);
}

template <Real T>
void entry::sbgvd(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb,
                  T* w, T* z, Index ldz, T* work, Index lwork, Index* iwork, Index liwork, Index& info) {
  auto again = [&](Index, T* data, T* second) {
    sbgvd(jobz, uplo, n, ka, kb, data ? data : ab, ldab, second ? second : bb, ldbb, w, z, ldz, work,
          data ? lwork : work_query, iwork, liwork, info);
  };
  if (refuse_band_pencil(info, jobz, uplo, n, ka, kb, ab, ldab, bb, ldbb, {lwork, liwork}, again)) return;
  auto sbgvd = [&](T* work, const Index* lwork, Index* iwork, const Index* liwork, Index& info) {
    in_precision<T>(split_reference_ssbgvd, split_reference_dsbgvd, split_reference_ssbgvd,
                    split_reference_dsbgvd)(&jobz, &uplo, &n, &ka, &kb, ab, &ldab, bb, &ldbb, w, z, &ldz,
                                            work, lwork, iwork, liwork, &info, 1, 1);
  };
  if (lays_out_past(jobz, n, lwork, liwork)) {
    Scratch<T> own_work;
    Scratch<Index> own_iwork;
    sbgvd(own_work.data(), &work_query, own_iwork.data(), &work_query, info);
    if (info != 0) return;
    if (lwork >= Index(own_work.elements[0]) && liwork >= own_iwork.elements[0]) {
      sbgvd(own_work.data(), &Scratch<T>::length, own_iwork.data(), &Scratch<Index>::length, info);
      work[0] = own_work.elements[0];
      iwork[0] = own_iwork.elements[0];
      return;
    }
  }
  sbgvd(work, &lwork, iwork, &liwork, info);
}

VORN_INSTANTIATE(entry::pbstf);
VORN_INSTANTIATE_REAL(entry::sbgst);
VORN_INSTANTIATE_COMPLEX(entry::hbgst);
template <Scalar T>
void entry::hbgvd(char jobz, char uplo, Index n, Index ka, Index kb, T* ab, Index ldab, T* bb, Index ldbb,
                  RealOf<T>* w, T* z, Index ldz, T* work, Index lwork, RealOf<T>* rwork, Index lrwork,
                  Index* iwork, Index liwork, Index& info) {
  auto again = [&](Index, T* data, T* second) {
    hbgvd(jobz, uplo, n, ka, kb, data ? data : ab, ldab, second ? second : bb, ldbb, w, z, ldz, work,
          data ? lwork : work_query, rwork, lrwork, iwork, liwork, info);
  };
  if (refuse_band_pencil(info, jobz, uplo, n, ka, kb, ab, ldab, bb, ldbb, {lwork, lrwork, liwork}, again))
    return;
  auto hbgvd = [&](T* work, const Index* lwork, RealOf<T>* rwork, const Index* lrwork, Index* iwork,
                   const Index* liwork) {
    in_precision<T>(split_reference_chbgvd, split_reference_zhbgvd, split_reference_chbgvd,
                    split_reference_zhbgvd)(&jobz, &uplo, &n, &ka, &kb, ab, &ldab, bb, &ldbb, w, z, &ldz,
                                            work, lwork, rwork, lrwork, iwork, liwork, &info, 1, 1);
  };
  // At order 1 the query asks for two elements of WORK and RWORK.
  if (n == 1 && lwork >= 1 && lrwork >= 1 && liwork >= 1 && min(lwork, lrwork) < 2) {
    Scratch<T> own_work;
    Scratch<RealOf<T>> own_rwork;
    Scratch<Index> own_iwork;
    hbgvd(own_work.data(), &Scratch<T>::length, own_rwork.data(), &Scratch<RealOf<T>>::length,
          own_iwork.data(), &Scratch<Index>::length);
    if (info < 0) return;
    work[0] = own_work.elements[0];
    rwork[0] = own_rwork.elements[0];
    iwork[0] = own_iwork.elements[0];
    return;
  }
  hbgvd(work, &lwork, rwork, &lrwork, iwork, &liwork);
}

VORN_INSTANTIATE_REAL(entry::sbgvd);
VORN_INSTANTIATE_COMPLEX(entry::hbgvd);

}  // namespace vorn::lapack
