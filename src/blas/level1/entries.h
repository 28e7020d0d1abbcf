// The public routines of BLAS level 1. None checks an argument; a length below 1 leaves nothing to do.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas::entry {

template <Scalar T>
void axpy(Index n, T alpha, const T* x, Index incx, T* y, Index incy);

template <Scalar T>
void scal(Index n, T alpha, T* x, Index incx);

template <Scalar T>
void copy(Index n, const T* x, Index incx, T* y, Index incy);

template <Scalar T>
T dotu(Index n, const T* x, Index incx, const T* y, Index incy);

template <Scalar T>
T dotc(Index n, const T* x, Index incx, const T* y, Index incy);

/// ‖x‖₂, in the scaled sums of norm.cpp. An increment of 0 takes the first element n times.
template <Scalar T>
RealOf<T> nrm2(Index n, const T* x, Index incx);

/// The rotation with c·a + s·b = r and c·b - conj(s)·a = 0; r replaces a. For complex elements.
template <Scalar T>
void rotg(T& a, const T& b, RealOf<T>& c, T& s);

// A sparse vector is `nz` values x and their positions `indx`, counted from 1, in the full vector y.

template <Scalar T>
void axpyi(Index nz, T a, const T* x, const Index* indx, T* y);

template <Scalar T>
T dotui(Index nz, const T* x, const Index* indx, const T* y);

template <Scalar T>
T dotci(Index nz, const T* x, const Index* indx, const T* y);

template <Scalar T>
void gthr(Index nz, const T* y, T* x, const Index* indx);

template <Scalar T>
void gthrz(Index nz, T* y, T* x, const Index* indx);

template <Scalar T>
void sctr(Index nz, const T* x, const Index* indx, T* y);

template <Real R>
void roti(Index nz, R* x, const Index* indx, R* y, R c, R s);

// The complex dot products as subroutines.

template <Scalar T>
void dotusub(T& result, Index n, const T* x, Index incx, const T* y, Index incy) {
  result = dotu(n, x, incx, y, incy);
}

template <Scalar T>
void dotcsub(T& result, Index n, const T* x, Index incx, const T* y, Index incy) {
  result = dotc(n, x, incx, y, incy);
}

template <Scalar T>
void dotuisub(T& result, Index nz, const T* x, const Index* indx, const T* y) {
  result = dotui(nz, x, indx, y);
}

template <Scalar T>
void dotcisub(T& result, Index nz, const T* x, const Index* indx, const T* y) {
  result = dotci(nz, x, indx, y);
}

}  // namespace vorn::blas::entry
