// The eigensolver of relatively robust representations, xSTEMR, is the reference's but for two counts that it
// reads where nothing was written:
// - For an empty matrix, xLARRC returns before it counts the eigenvalues in (VL, VU], and the driver then
//   compares NZC with a count that its stack happened to hold (INFO -14, or not). Its copy calls the function
//   below instead, which counts none.
// - Where it finds no eigenvalue in (VL, VU], the refinement that TRYRAC asks for runs over the blocks up to
//   that of the M-th eigenvalue, IBLOCK(M) = IWORK(IINDBL+M-1), and at M = 0 that is the last word of the
//   split points, which xLARRE wrote only if the matrix splits into 1-by-1 blocks: the loop then runs up to
//   whatever IWORK held, out of IWORK. After xLARRE has found none, that word holds 0 here, so that no block
//   is refined; where it held N, each block was passed over without work.
// - Of order 0 it refuses IL = 1, IU = 0, which the other drivers with RANGE 'I' take at that order. It is
//   asked for all eigenvalues instead, which are the same none.
// Every other bit is the reference's. xSTEGR calls xSTEMR, and so this one.
#include "f77/tridiagonal_eigen.h"
#include "frame/options.h"
#include "lapack/eigen/entries.h"
#include "lapack/precision.h"

extern "C" {
decltype(vorn::f77::sstemr_) stemr_reference_sstemr;
decltype(vorn::f77::dstemr_) stemr_reference_dstemr;
decltype(vorn::f77::cstemr_) stemr_reference_cstemr;
decltype(vorn::f77::zstemr_) stemr_reference_zstemr;
}

namespace vorn::lapack {
namespace {

template <Real T>
void count_eigenvalues(const char* jobt, const Index* n, const T* vl, const T* vu, const T* d, const T* e,
                       const T* pivmin, Index* eigcnt, Index* lcnt, Index* rcnt, Index* info) {
  f77::larrc(*jobt, *n, *vl, *vu, d, e, *pivmin, *eigcnt, *lcnt, *rcnt, *info);
  if (*n <= 0) *eigcnt = *lcnt = *rcnt = 0;
}

template <Real T>
void find_eigenvalues(const char* range, const Index* n, T* vl, T* vu, const Index* il, const Index* iu, T* d,
                      T* e, T* e2, const T* rtol1, const T* rtol2, const T* spltol, Index* nsplit,
                      Index* isplit, Index* m, T* w, T* werr, T* wgap, Index* iblock, Index* indexw, T* gers,
                      T* pivmin, T* work, Index* iwork, Index* info) {
  f77::larre(*range, *n, *vl, *vu, *il, *iu, d, e, e2, *rtol1, *rtol2, *spltol, *nsplit, isplit, *m, w, werr,
             wgap, iblock, indexw, gers, *pivmin, work, iwork, *info);
  // The driver lays IBLOCK out right after the N split points.
  if (*info == 0 && *m == 0 && *n > 0 && iblock == isplit + *n) iblock[-1] = 0;
}

}  // namespace

template <Scalar T>
void entry::stemr(char jobz, char range, Index n, RealOf<T>* d, RealOf<T>* e, RealOf<T> vl, RealOf<T> vu,
                  Index il, Index iu, Index& m, RealOf<T>* w, T* z, Index ldz, Index nzc, Index* isuppz,
                  Index& tryrac, RealOf<T>* work, Index lwork, Index* iwork, Index liwork, Index& info) {
  auto reference = in_precision<T>(stemr_reference_sstemr, stemr_reference_dstemr, stemr_reference_cstemr,
                                   stemr_reference_zstemr);
  if (n == 0 && lsame(range, 'I') && il == 1 && iu == 0) range = 'A';
  reference(&jobz, &range, &n, d, e, &vl, &vu, &il, &iu, &m, w, z, &ldz, &nzc, isuppz, &tryrac, work, &lwork,
            iwork, &liwork, &info, 1, 1);
}

VORN_INSTANTIATE(entry::stemr);

// What the copies call.
extern "C" {
void stemr_slarrc(const char* jobt, const Index* n, const float* vl, const float* vu, const float* d,
                  const float* e, const float* pivmin, Index* eigcnt, Index* lcnt, Index* rcnt, Index* info,
                  std::size_t) {
  count_eigenvalues(jobt, n, vl, vu, d, e, pivmin, eigcnt, lcnt, rcnt, info);
}
void stemr_dlarrc(const char* jobt, const Index* n, const double* vl, const double* vu, const double* d,
                  const double* e, const double* pivmin, Index* eigcnt, Index* lcnt, Index* rcnt, Index* info,
                  std::size_t) {
  count_eigenvalues(jobt, n, vl, vu, d, e, pivmin, eigcnt, lcnt, rcnt, info);
}
void stemr_slarre(const char* range, const Index* n, float* vl, float* vu, const Index* il, const Index* iu,
                  float* d, float* e, float* e2, const float* rtol1, const float* rtol2, const float* spltol,
                  Index* nsplit, Index* isplit, Index* m, float* w, float* werr, float* wgap, Index* iblock,
                  Index* indexw, float* gers, float* pivmin, float* work, Index* iwork, Index* info,
                  std::size_t) {
  find_eigenvalues(range, n, vl, vu, il, iu, d, e, e2, rtol1, rtol2, spltol, nsplit, isplit, m, w, werr, wgap,
                   iblock, indexw, gers, pivmin, work, iwork, info);
}
void stemr_dlarre(const char* range, const Index* n, double* vl, double* vu, const Index* il, const Index* iu,
                  double* d, double* e, double* e2, const double* rtol1, const double* rtol2,
                  const double* spltol, Index* nsplit, Index* isplit, Index* m, double* w, double* werr,
                  double* wgap, Index* iblock, Index* indexw, double* gers, double* pivmin, double* work,
                  Index* iwork, Index* info, std::size_t) {
  find_eigenvalues(range, n, vl, vu, il, iu, d, e, e2, rtol1, rtol2, spltol, nsplit, isplit, m, w, werr, wgap,
                   iblock, indexw, gers, pivmin, work, iwork, info);
}
}

}  // namespace vorn::lapack
