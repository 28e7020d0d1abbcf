#include "rng/vecmath/vecmath.h"

#include "frame/isa.h"

namespace vorn::rng {
namespace {

/// A count within one block of 32 bytes, which every instance works alike, takes the narrowest vectors
/// without asking the processor table.
template <Real T>
decltype(auto) with_isa_for(Index n, auto&& body) {
  constexpr Index block = 32 / sizeof(T);
  return n <= block ? body(Sse2{}) : with_unfused_isa(body);
}

}  // namespace

template <Real T>
void vexp(Index n, const T* x, T* y) {
  with_isa_for<T>(n, [&]<class Isa>(Isa) { kernel::vexp<T, Isa>(n, x, y); });
}
VORN_INSTANTIATE_REAL(vexp);

template <Real T>
void vlog(Index n, const T* x, T* y) {
  with_isa_for<T>(n, [&]<class Isa>(Isa) { kernel::vlog<T, Isa>(n, x, y); });
}
VORN_INSTANTIATE_REAL(vlog);

template <Real T>
void vlogscaled(Index n, const T* x, T* y, T c) {
  with_isa_for<T>(n, [&]<class Isa>(Isa) { kernel::vlogscaled<T, Isa>(n, x, y, c); });
}
VORN_INSTANTIATE_REAL(vlogscaled);

template <Real T>
void vsincos(Index n, const T* x, T* sine, T* cosine) {
  with_isa_for<T>(n, [&]<class Isa>(Isa) { kernel::vsincos<T, Isa>(n, x, sine, cosine); });
}
VORN_INSTANTIATE_REAL(vsincos);

}  // namespace vorn::rng
