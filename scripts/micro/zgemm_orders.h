// What the ZGEMM microbenchmarks take from their command line: orders, and another library to time beside
// this one, on one thread.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/scalar.h"

using Int = std::int64_t;
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const vorn::Complex64*,
                  const vorn::Complex64*, const Int*, const vorn::Complex64*, const Int*,
                  const vorn::Complex64*, vorn::Complex64*, const Int*, std::int64_t, std::int64_t);
extern "C" Gemm zgemm_;

struct OrdersAndYard {
  std::vector<Int> orders;
  Gemm* yard = nullptr;  ///< the other library's ZGEMM, if one was named
};

/// Each argument that names a shared library (".so") opens it, the others are orders; `orders` if none is.
inline OrdersAndYard orders_and_yard(int argc, char** argv, std::vector<Int> orders) {
  OrdersAndYard given;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).find(".so") == std::string::npos) {
      given.orders.push_back(std::atol(argv[i]));
    } else if (void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL)) {
      given.yard = reinterpret_cast<Gemm*>(dlsym(library, "zgemm_"));
      if (auto threads = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads")))
        threads(1);
    }
  }
  if (given.orders.empty()) given.orders = std::move(orders);
  return given;
}
