#include "xsmm.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace vorn::bench {
namespace {

void* opened() {
  static void* handle = [] {
    // Read when the library initialises: its code generator then writes AVX2 kernels, not the widest it can.
    setenv("LIBXSMM_TARGET", "hsw", 1);
    // Its own symbols come first, so that its fallback for products it does not generate stays its own.
    void* library = dlopen(VORN_BENCH_XSMM, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!library) {
      std::printf("LIBXSMM is not at %s: the cases against it are left out\n", VORN_BENCH_XSMM);
      return library;
    }
    if (auto init = reinterpret_cast<void (*)()>(dlsym(library, "libxsmm_init"))) init();
    return library;
  }();
  return handle;
}

template <class F>
F* entry(const char* name) {
  void* library = opened();
  return library ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
}

}  // namespace

XsmmGemm* xsmm_dgemm() { return entry<XsmmGemm>("libxsmm_dgemm"); }

XsmmKernel* xsmm_kernel(int n, double beta) {
  using Dispatch = XsmmKernel*(int, int, int, const int*, const int*, const int*, const double*,
                               const double*, const int*, const int*);
  auto* dispatch = entry<Dispatch>("libxsmm_dmmdispatch");
  const double alpha = 1;
  const int no_prefetch = 0;
  return dispatch ? dispatch(n, n, n, &n, &n, &n, &alpha, &beta, nullptr, &no_prefetch) : nullptr;
}

}  // namespace vorn::bench
