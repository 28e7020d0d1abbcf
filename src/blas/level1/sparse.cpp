// The sparse routines of level 1. Each takes its elements in order, so a position may occur more than once.
#include <array>
#include <utility>

#include "blas/level1/entries.h"

namespace vorn::blas::entry {
namespace {

/// The elements of a full vector at a list of positions.
template <class T>
struct Indexed {
  T* full;
  const Index* positions;

  T& operator[](Index k) const { return full[positions[k] - 1]; }
};

/// Eight partial sums, combined from left to right; then the terms left over, from the last to the first.
template <Real R>
R real_dot(Index nz, const R* x, Indexed<const R> y) {
  constexpr int ways = 8;
  std::array<R, ways> partial{};
  Index dealt = 0;
  for (; dealt + ways <= nz; dealt += ways) {
#pragma GCC unroll ways
    for (int k = 0; k < ways; ++k) partial[k] += x[dealt + k] * y[dealt + k];
  }
  R sum = 0;
  for (R part : partial) sum += part;
  for (Index k = nz; k > dealt; --k) sum += x[k - 1] * y[k - 1];
  return sum;
}

template <bool Conjugate, Scalar T>
T complex_dot(Index nz, const T* x, Indexed<const T> y) {
  T sum = 0;
  for (Index k = 0; k < nz; ++k) sum += conj_if(Conjugate, x[k]) * y[k];
  return sum;
}

}  // namespace

template <Scalar T>
void axpyi(Index nz, T a, const T* x, const Index* indx, T* y) {
  if (a == T(0)) return;
  Indexed<T> chosen{y, indx};
  for (Index k = 0; k < nz; ++k) chosen[k] += a * x[k];
}

template <Scalar T>
T dotui(Index nz, const T* x, const Index* indx, const T* y) {
  if constexpr (is_complex<T>) {
    return complex_dot<false>(nz, x, {y, indx});
  } else {
    return real_dot(nz, x, {y, indx});
  }
}

template <Scalar T>
T dotci(Index nz, const T* x, const Index* indx, const T* y) {
  return complex_dot<true>(nz, x, {y, indx});
}

template <Scalar T>
void gthr(Index nz, const T* y, T* x, const Index* indx) {
  Indexed<const T> chosen{y, indx};
  for (Index k = 0; k < nz; ++k) x[k] = chosen[k];
}

template <Scalar T>
void gthrz(Index nz, T* y, T* x, const Index* indx) {
  Indexed<T> chosen{y, indx};
  for (Index k = 0; k < nz; ++k) x[k] = std::exchange(chosen[k], T(0));
}

template <Scalar T>
void sctr(Index nz, const T* x, const Index* indx, T* y) {
  Indexed<T> chosen{y, indx};
  for (Index k = 0; k < nz; ++k) chosen[k] = x[k];
}

template <Real R>
void roti(Index nz, R* x, const Index* indx, R* y, R c, R s) {
  if (c == 1 && s == 0) return;
  Indexed<R> chosen{y, indx};
  for (Index k = 0; k < nz; ++k) {
    R t = x[k], u = chosen[k];
    x[k] = s * u + c * t;
    chosen[k] = c * u - s * t;
  }
}

VORN_INSTANTIATE(axpyi);
VORN_INSTANTIATE(dotui);
VORN_INSTANTIATE_COMPLEX(dotci);
VORN_INSTANTIATE(gthr);
VORN_INSTANTIATE(gthrz);
VORN_INSTANTIATE(sctr);
VORN_INSTANTIATE_REAL(roti);

}  // namespace vorn::blas::entry
