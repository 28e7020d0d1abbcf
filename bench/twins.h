// Our routines beside copies of the reference's, which run on the rest of this library.
// CMakeLists.txt lists the copies that are linked.
#pragma once

#include <tuple>

#include "harness.h"

/// Defines `twins::stem<T>(reference)`: our Fortran symbol of that precision, or the copy of the reference's.
#define VORN_TWINS_NAMED(stem, s, d, c, z)                                                              \
  namespace twins {                                                                                     \
  extern "C" decltype(f77::s##_) reference_##s##_;                                                      \
  extern "C" decltype(f77::d##_) reference_##d##_;                                                      \
  extern "C" decltype(f77::c##_) reference_##c##_;                                                      \
  extern "C" decltype(f77::z##_) reference_##z##_;                                                      \
  template <Scalar T>                                                                                   \
  auto stem(bool reference) {                                                                           \
    constexpr int which = by_precision<T>(0, 1, 2, 3);                                                  \
    constexpr auto ours = std::get<which>(std::make_tuple(f77::s##_, f77::d##_, f77::c##_, f77::z##_)); \
    constexpr auto copy = std::get<which>(                                                              \
        std::make_tuple(reference_##s##_, reference_##d##_, reference_##c##_, reference_##z##_));       \
    return reference ? copy : ours;                                                                     \
  }                                                                                                     \
  }

#define VORN_TWINS(stem) VORN_TWINS_NAMED(stem, s##stem, d##stem, c##stem, z##stem)

namespace vorn::bench {

/// Adds the case of `job(false)`, which calls our routine, against `job(true)`, which calls the copy.
inline void against_reference(const std::string& name, int threads, const std::function<Job(bool)>& job,
                              std::optional<double> target) {
  compare({name, threads, [=] { return job(false); }},
          {"reference_" + name, threads, [=] { return job(true); }}, target);
}

}  // namespace vorn::bench
