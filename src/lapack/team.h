// When the factorisations and their solves take threads.
#pragma once

#include "blas/gemm/team_thresholds.h"
#include "frame/threads.h"

namespace vorn::lapack {

/// The threads for a job: all of them, or one if it would end before a team had started (team_thresholds.h
/// says why the multiply answers otherwise).
template <Scalar T>
Index team_for(double multiply_adds) {
  return multiply_adds < blas::factor_team_multiply_adds<T> ? 1 : ompaaz();
}

}  // namespace vorn::lapack
