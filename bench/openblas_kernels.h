// Which kernels OpenBLAS runs when the bench or a program of scripts/ times it. OpenBLAS picks them when it
// is loaded, from OPENBLAS_CORETYPE or else from the processor: on cores with 512-bit vectors it takes
// kernels for those, which this library has none of. So unless the variable is set, it is held to its AVX2
// kernels
// (`Haswell`), the widest vectors that this library's kernels use; OPENBLAS_CORETYPE=own lets it choose by
// itself. bench/timing.h includes this header, so every program that times OpenBLAS sets the variable before
// it loads anything, and `openblas_kernels` says which kernels it runs, for the program to print.
//
// It needs nothing but the standard library and POSIX, as bench/timing.h.
#pragma once

#include <cstdlib>
#include <string>

/// Sets OPENBLAS_CORETYPE for an OpenBLAS not yet loaded, as above, and says which kernels it will run.
inline std::string hold_openblas_kernels() {
  const char* given = std::getenv("OPENBLAS_CORETYPE");
  if (given == nullptr) {
    setenv("OPENBLAS_CORETYPE", "Haswell", 1);
    return "OpenBLAS held to its AVX2 kernels (OPENBLAS_CORETYPE=Haswell)";
  }
  if (std::string(given) == "own") {
    unsetenv("OPENBLAS_CORETYPE");
    return "OpenBLAS on the kernels that it chooses for this processor (OPENBLAS_CORETYPE=own)";
  }
  return std::string("OpenBLAS on the kernels of OPENBLAS_CORETYPE=") + given;
}

/// What `hold_openblas_kernels()` said, before the program's first line ran.
inline const std::string openblas_kernels = hold_openblas_kernels();
