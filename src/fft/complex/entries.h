// The public complex transforms; docs/transforms.md describes them.
#pragma once

#include "frame/scalar.h"

namespace vorn::fft::entry {

template <Scalar T>
void fft1d(Index mode, Index n, T* x, T* comm, Index& info);
// A short call runs some 60 instructions of xFFT1DX's own: where they fell within their cache lines, as other
// code moved, its time moved by a tenth.
template <Scalar T>
[[gnu::aligned(64)]] void fft1dx(Index mode, RealOf<T> scale, bool inpl, Index n, T* x, Index incx, T* y,
                                 Index incy, T* comm, Index& info);
template <Scalar T>
void fft1m(Index mode, Index nseq, Index n, T* x, T* comm, Index& info);
template <Scalar T>
void fft1mx(Index mode, RealOf<T> scale, bool inpl, Index nseq, Index n, T* x, Index incx1, Index incx2, T* y,
            Index incy1, Index incy2, T* comm, Index& info);
template <Scalar T>
void fft2d(Index mode, Index m, Index n, T* x, T* comm, Index& info);
template <Scalar T>
void fft2dx(Index mode, RealOf<T> scale, bool ltrans, bool inpl, Index m, Index n, T* x, Index incx1,
            Index incx2, T* y, Index incy1, Index incy2, T* comm, Index& info);
template <Scalar T>
void fft3d(Index mode, Index l, Index m, Index n, T* x, T* comm, Index& info);
template <Scalar T>
void fft3dx(Index mode, RealOf<T> scale, bool ltrans, bool inpl, Index l, Index m, Index n, T* x, T* y,
            T* comm, Index& info);
template <Scalar T>
void fft3dy(Index mode, RealOf<T> scale, bool inpl, Index l, Index m, Index n, T* x, Index incx1, Index incx2,
            Index incx3, T* y, Index incy1, Index incy2, Index incy3, T* comm, Index lcomm, Index& info);

/// The timer of the plan search: tries each algorithm that admits the factors.
template <Scalar T>
void ffttime(Index iverb, Index& flag, Index n, Index nq, const Index* q, Index& ialg, double& time);

}  // namespace vorn::fft::entry
