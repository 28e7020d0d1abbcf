#include "frame/simd.h"

namespace vorn {

// Holds the compiler's flags for each set of objects to what its kernels assume.
#ifdef __FMA__
static_assert(Target::fusion == Fusion::fma3);
#elif defined(__FMA4__)
static_assert(Target::fusion == Fusion::fma4);
#else
static_assert(!Target::fused);
#endif

#ifdef __AVX2__
#error "The processor table knows nothing of AVX2: build without -march."
#endif

}  // namespace vorn
