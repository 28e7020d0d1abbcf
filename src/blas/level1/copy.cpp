// xCOPY.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "blas/level1/entries.h"
#include "frame/alignment.h"
#include "frame/processor.h"
#include "frame/views.h"

namespace vorn::blas {
namespace {

constexpr Index shortest_streamed_bytes = 256;

/// A block of half the caches or more is stored past them, so that it does not evict the caller's data.
void copy_kernel(const std::byte* x, std::byte* y, Index bytes) {
  const Processor& p = processor();
  Index upper_threshold = (p.l1_bytes + p.l2_bytes + p.l3_bytes) / 2;
  if (bytes < max(shortest_streamed_bytes, upper_threshold)) {
    std::memmove(y, x, bytes);
    return;
  }
  constexpr Index step = sizeof(__m128i);
  Index i = before_boundary(y, step);
  std::memmove(y, x, i);
  for (; i + step <= bytes; i += step)
    _mm_stream_si128(reinterpret_cast<__m128i*>(y + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(x + i)));
  _mm_sfence();  // or another thread could see a later store of the caller's before these
  std::memmove(y + i, x + i, bytes - i);
}

}  // namespace

template <Scalar T>
void entry::copy(Index n, const T* x, Index incx, T* y, Index incy) {
  if (n <= 0) return;
  if (incx == 1 && incy == 1)
    return copy_kernel(reinterpret_cast<const std::byte*>(x), reinterpret_cast<std::byte*>(y),
                       n * Index{sizeof(T)});
  Vector<const T> from = strided(x, n, incx);
  Vector<T> to = strided(y, n, incy);
  for (Index i = 0; i < n; ++i) to[i] = from[i];
}

VORN_INSTANTIATE(entry::copy);

}  // namespace vorn::blas
