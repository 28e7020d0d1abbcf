// The library's real products, as a Fortran program calls them: the microbenchmarks call them through the
// entries, not through the internal functions that they time beside them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" void sgemm_(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const std::int64_t*, const float*, const float*, const std::int64_t*, const float*,
                       const std::int64_t*, const float*, float*, const std::int64_t*, std::size_t,
                       std::size_t);
extern "C" void dgemm_(const char*, const char*, const std::int64_t*, const std::int64_t*,
                       const std::int64_t*, const double*, const double*, const std::int64_t*, const double*,
                       const std::int64_t*, const double*, double*, const std::int64_t*, std::size_t,
                       std::size_t);
