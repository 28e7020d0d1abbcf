// OpenBLAS, the yardstick of the small calls: Debian's build with 64-bit integers and OpenMP threads, which
// `make bench` unpacks into the build folder without installing it. The bench program alone opens it, by
// dlopen, and calls it as a black box; neither the library nor its tests link it.
#pragma once

namespace vorn::bench {

/// OpenBLAS's entry of this name in gfortran's spelling, such as "dgemm_", or null where the library was not
/// unpacked. Opening it sets it to one thread; a case that times it on a team sets its count itself.
void* openblas(const char* name);

/// The same entry as a function of type F.
template <class F>
F* openblas_entry(const char* name) {
  return reinterpret_cast<F*>(openblas(name));
}

}  // namespace vorn::bench
