#include "openblas.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "openblas_kernels.h"

namespace vorn::bench {
namespace {

/// Its own symbols come first (RTLD_DEEPBIND), so that its inner calls never reach the library's entries of
/// the same names.
void* opened() {
  static void* handle = [] {
    void* library = dlopen(VORN_BENCH_OPENBLAS, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!library) {
      std::printf("OpenBLAS is not at %s: the cases against it are left out\n", VORN_BENCH_OPENBLAS);
      return library;
    }
    std::printf("%s\n", openblas_kernels.c_str());
    if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads")))
      set_threads(1);
    return library;
  }();
  return handle;
}

}  // namespace

void* openblas(const char* name) {
  void* library = opened();
  return library ? dlsym(library, name) : nullptr;
}

}  // namespace vorn::bench
