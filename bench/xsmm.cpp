#include "xsmm.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace vorn::bench {

XsmmGemm* xsmm_dgemm() {
  static XsmmGemm* entry = []() -> XsmmGemm* {
    // Read when the library initialises: its code generator then writes AVX2 kernels, not the widest it can.
    setenv("LIBXSMM_TARGET", "hsw", 1);
    // Its own symbols come first, so that its fallback for products it does not generate stays its own.
    void* library = dlopen(VORN_BENCH_XSMM, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!library) {
      std::printf("LIBXSMM is not at %s: the cases against it are left out\n", VORN_BENCH_XSMM);
      return nullptr;
    }
    if (auto init = reinterpret_cast<void (*)()>(dlsym(library, "libxsmm_init"))) init();
    return reinterpret_cast<XsmmGemm*>(dlsym(library, "libxsmm_dgemm"));
  }();
  return entry;
}

}  // namespace vorn::bench
