// The packed symmetric and Hermitian indefinite factorisations xSPTRF and xHPTRF are the reference's but for
// their last step. Each step looks for the largest element beside the diagonal, in row IMAX; the last step
// has none to look at, and where its diagonal element is a NaN, which fails every test of the pivot's size,
// it takes the row of the step before for IMAX, and may take a 2-by-2 pivot with a row past the matrix: it
// then reads and writes an element and a pivot index past AP and IPIV (before them with the upper triangle,
// after them with the lower), leaves an IPIV that xSPTRS reads past too, and reports success.
//
// Here the last step takes a 1-by-1 pivot, as it does wherever that element is not a NaN, and the rest is
// the reference's. The copy works on room of its own, an element and an index longer than AP and IPIV at
// either end, and calls the function below in place of xSWAP. A swap that ends at the last diagonal element
// (the lower triangle) or starts at the first (the upper one) belongs to the last step, where no other step
// swaps: the function keeps AP as it stood then in the caller's AP, which the room's overwrites in the end,
// so that the factorisation needs memory for one copy of AP. Where IPIV then ends on a 2-by-2 block that
// holds a row past the matrix, AP is put back as kept, and the last pivot is the diagonal element itself. A
// last step that swaps nothing leaves AP as it stood. A matrix of order 1 has only that step, and no row to
// take.
#include <algorithm>

#include "f77/blas1.h"
#include "f77/indefinite.h"
#include "frame/errors.h"
#include "frame/options.h"
#include "frame/scoped.h"
#include "frame/workspace.h"
#include "lapack/factor/entries.h"
#include "lapack/precision.h"

extern "C" {
decltype(vorn::f77::ssptrf_) sptrf_reference_ssptrf;
decltype(vorn::f77::dsptrf_) sptrf_reference_dsptrf;
decltype(vorn::f77::csptrf_) sptrf_reference_csptrf;
decltype(vorn::f77::zsptrf_) sptrf_reference_zsptrf;
decltype(vorn::f77::chptrf_) sptrf_reference_chptrf;
decltype(vorn::f77::zhptrf_) sptrf_reference_zhptrf;
}

namespace vorn::lapack {
namespace {

/// The packed matrix that a copy factors on this thread, and where AP is kept as the last step found it.
template <Scalar T>
struct Factoring {
  T* ap = nullptr;
  Index elements = 0;
  bool upper = true;
  T* kept = nullptr;
  bool was_kept = false;

  bool starts_last_step(const T* x, Index count) const {
    return upper ? x == ap : count > 0 && x + count == ap + elements;
  }
};

template <Scalar T>
thread_local Factoring<T> factoring;

template <Scalar T>
void swap(const Index* n, T* x, const Index* incx, T* y, const Index* incy) {
  Factoring<T>& f = factoring<T>;
  if (f.ap != nullptr && !f.was_kept && f.starts_last_step(x, *n)) {
    std::copy_n(f.ap, f.elements, f.kept);
    f.was_kept = true;
  }
  f77::swap(*n, x, *incx, y, *incy);
}

/// Whether IPIV, read as xSPTRS reads it, ends on a 2-by-2 block with a row past the matrix.
bool ends_past_the_matrix(bool upper, Index n, const Index* ipiv) {
  if (upper) {
    for (Index k = n; k >= 1; k -= ipiv[k - 1] > 0 ? 1 : 2)
      if (k == 1 && ipiv[0] <= 0) return true;
  } else {
    for (Index k = 1; k <= n; k += ipiv[k - 1] > 0 ? 1 : 2)
      if (k == n && ipiv[n - 1] <= 0) return true;
  }
  return false;
}

/// The size that the factorisations give a diagonal element, in which only a NaN is a NaN.
template <Scalar T, bool hermitian>
auto pivot_size(T x) {
  if constexpr (hermitian)
    return std::abs(real(x));
  else
    return std::abs(real(x)) + std::abs(imag(x));
}

template <Scalar T, bool hermitian>
void factor(auto reference, char uplo, Index n, T* ap, Index* ipiv, Index& info) {
  const bool upper = lsame(uplo, 'U');
  const bool legal = upper || lsame(uplo, 'L');
  // The last diagonal element as a 1-by-1 pivot: the Hermitian one holds no imaginary part.
  auto one_by_one = [](T& diagonal, Index& pivot, Index row) {
    if constexpr (hermitian) diagonal = T(real(diagonal));
    pivot = row;
  };
  if (!legal || n < 1) return reference(&uplo, &n, ap, ipiv, &info, 1);
  if (n == 1) {
    if (!std::isnan(pivot_size<T, hermitian>(ap[0]))) return reference(&uplo, &n, ap, ipiv, &info, 1);
    one_by_one(ap[0], ipiv[0], 1);
    info = 0;
    return;
  }
  const Index elements = n * (n + 1) / 2;
  Workspace<T> room(elements + 2);
  Workspace<Index> pivots(n + 2);
  if (!room || !pivots) return report<T>(hermitian ? "HPTRF" : "SPTRF", 3, info);
  T* work_ap = room.data() + 1;
  Index* work_ipiv = pivots.data() + 1;
  std::copy_n(ap, elements, work_ap);
  Factoring<T> watched{work_ap, elements, upper, ap};
  {
    const Scoped<Factoring<T>> watch(factoring<T>, watched);
    reference(&uplo, &n, work_ap, work_ipiv, &info, 1);
    watched = factoring<T>;
  }
  if (ends_past_the_matrix(upper, n, work_ipiv)) {
    if (watched.was_kept) std::copy_n(watched.kept, elements, work_ap);
    one_by_one(work_ap[upper ? 0 : elements - 1], work_ipiv[upper ? 0 : n - 1], upper ? 1 : n);
  }
  std::copy_n(work_ap, elements, ap);
  std::copy_n(work_ipiv, n, ipiv);
}

}  // namespace

template <Scalar T>
void entry::sptrf(char uplo, Index n, T* ap, Index* ipiv, Index& info) {
  factor<T, false>(in_precision<T>(sptrf_reference_ssptrf, sptrf_reference_dsptrf, sptrf_reference_csptrf,
                                   sptrf_reference_zsptrf),
                   uplo, n, ap, ipiv, info);
}

template <Scalar T>
void entry::hptrf(char uplo, Index n, T* ap, Index* ipiv, Index& info) {
  factor<T, true>(in_precision<T>(sptrf_reference_chptrf, sptrf_reference_zhptrf, sptrf_reference_chptrf,
                                  sptrf_reference_zhptrf),
                  uplo, n, ap, ipiv, info);
}

VORN_INSTANTIATE(entry::sptrf);
VORN_INSTANTIATE_COMPLEX(entry::hptrf);

// What the copies call.
extern "C" {
void sptrf_sswap(const Index* n, float* x, const Index* incx, float* y, const Index* incy) {
  swap(n, x, incx, y, incy);
}
void sptrf_dswap(const Index* n, double* x, const Index* incx, double* y, const Index* incy) {
  swap(n, x, incx, y, incy);
}
void sptrf_cswap(const Index* n, Complex32* x, const Index* incx, Complex32* y, const Index* incy) {
  swap(n, x, incx, y, incy);
}
void sptrf_zswap(const Index* n, Complex64* x, const Index* incx, Complex64* y, const Index* incy) {
  swap(n, x, incx, y, incy);
}
}

}  // namespace vorn::lapack
