// When the factorisations and their solves take threads.
#pragma once

#include "frame/threads.h"

namespace vorn::lapack {

/// The threads for a job: all of them, or one if it would end before a team had started.
template <Scalar T>
Index team_for(double multiply_adds) {
  constexpr double least_multiply_adds = is_complex<T> ? 100'000 : 400'000;
  return multiply_adds < least_multiply_adds ? 1 : ompaaz();
}

}  // namespace vorn::lapack
