// The choice of block in the rank-2k updates.
#pragma once

#include "frame/scalar.h"

namespace vorn::blas::level3 {

/// The order of the diagonal blocks of an update of order n and depth k. Large blocks suit a deep update, and
/// the threads of its products.
template <Scalar T>
constexpr Index rank_2k_width(Index n, Index k, Index threads) {
  if constexpr (std::same_as<T, float>) {
    if (threads <= 2) return n > 1700 || k > 112 || (k > 56 && n > 1200) ? 1120 : 112;
    return n <= 3000 && k <= 56 ? 112 : std::clamp<Index>(n, 1120, 2240);
  } else if constexpr (std::same_as<T, double>) {
    if (k <= 224 || (n <= 500 && threads == 1)) return 128;
    return threads <= 2 ? 1024 : std::clamp<Index>(n, 1024, 2048);
  } else if constexpr (std::same_as<T, Complex32>) {
    return n <= 1200 && k <= 56 && threads == 1 ? 128 : 1024;
  } else {
    return (n <= 2500 && k <= 64) || (n <= 1700 && k <= 128) || (n <= 1200 && k <= 256) ? 256 : 1024;
  }
}

}  // namespace vorn::blas::level3
