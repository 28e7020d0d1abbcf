// What the complex transforms offer: a request that plans and runs, and the public entries.
#pragma once

#include "fft/complex/axes.h"
#include "fft/complex/comm.h"

namespace vorn::fft {

/// The arguments of an entry, once they are checked.
template <Scalar T>
struct Request {
  Index mode;  ///< negative to transform forward, and 1 or 2 backward
  RealOf<T> scale;
  Index rank;  ///< the first axes are transformed; one more may count sequences
  Arrays<T> arrays;
  RealOf<T>* comm;
  Index capacity = Comm<T>::unbounded;  ///< of COMM, in reals
  bool tables_only = false;             ///< COMM is scratch, with no room for a record of the plan
  bool scale_first = false;             ///< along the first axis, not the last
};

/// Plans, transforms or does both, as the mode says. False, with no data written, if memory runs out.
template <Scalar T>
[[nodiscard]] bool serve(Request<T>&& request);

namespace entry {

template <Scalar T>
void fft1d(Index mode, Index n, T* x, T* comm, Index& info);
template <Scalar T>
void fft1dx(Index mode, RealOf<T> scale, bool inpl, Index n, T* x, Index incx, T* y, Index incy, T* comm,
            Index& info);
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

}  // namespace entry
}  // namespace vorn::fft
