// The distributions from which others are built.
#pragma once

#include "rng/generators/source.h"

namespace vorn::rng {

template <Real T>
[[nodiscard]] bool sample_gaussian(Source<T> source, std::span<T> x, Exactly<T> mean = 0,
                                   Exactly<T> sigma = 1);

template <Real T>
[[nodiscard]] bool sample_chi_squared(Source<T> source, std::span<T> x, Index df);

}  // namespace vorn::rng
