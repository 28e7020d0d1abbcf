// The public entries of the real transforms. Forward is real to Hermitian: SCFFT and DZFFT. Backward is
// Hermitian to real: CSFFT and ZDFFT.
#pragma once

#include "fft/modes.h"

namespace vorn::fft::entry {

// In place, with the spectrum packed into n reals.

template <Real T, Direction D>
void rfft(Index mode, Index n, T* x, T* comm, Index& info);
template <Real T, Direction D>
void rfftm(Index nseq, Index n, T* x, T* comm, Index& info);

// From x to y, with the spectrum as complex numbers, n/2 + 1 of them along the first dimension.

template <Real T, Direction D>
using Source = const std::conditional_t<D == Direction::forward, T, Complex<T>>;
template <Real T, Direction D>
using Result = std::conditional_t<D == Direction::forward, Complex<T>, T>;

template <Real T, Direction D>
void rfft1d(Index mode, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info);
template <Real T, Direction D>
void rfft1m(Index mode, Index nseq, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info);
template <Real T, Direction D>
void rfft2d(Index mode, Index m, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info);
template <Real T, Direction D>
void rfft3d(Index mode, Index l, Index m, Index n, Source<T, D>* x, Result<T, D>* y, T* comm, Index& info);

/// The timer of the plan search.
template <Real T, Direction D>
void rffttime(Index iverb, Index flag, Index n, Index nq, const Index* q, Index ialg, double& time);

}  // namespace vorn::fft::entry

/// Explicit instantiations for the four families; further template arguments follow the direction.
#define VORN_INSTANTIATE_FAMILIES(name, ...)                                               \
  VORN_INSTANTIATE_REAL(name, ::vorn::fft::Direction::forward __VA_OPT__(, ) __VA_ARGS__); \
  VORN_INSTANTIATE_REAL(name, ::vorn::fft::Direction::backward __VA_OPT__(, ) __VA_ARGS__)
