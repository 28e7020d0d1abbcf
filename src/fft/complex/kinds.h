// The butterflies as the passes and the codelets make them. For kernel files only.
#pragma once

#include <tuple>

#include "fft/complex/butterflies.h"
#include "fft/complex/sweep.h"

namespace vorn::fft {

/// The butterflies but `direct`, in the order of `Butterfly`, each as its sweep's arithmetic makes it.
template <Scalar T>
constexpr auto kinds = [] {
  using namespace butterfly;
  using How = const Arithmetic<T>&;
  return std::tuple{
      [](How) { return Two{}; },
      [](How) { return Paired<3>{}; },
      [](How) { return ChainedThree{}; },
      [](How) { return ByMatrix<3>{}; },
      [](How how) { return ScaledThree<RealOf<T>>{how.scale}; },
      [](How) { return Four{}; },
      [](How) { return Paired<5>{}; },
      [](How) { return Five<Grouping::products_first>{}; },
      [](How) { return Five<Grouping::chained>{}; },
      [](How) { return Five<Grouping::alternating>{}; },
      [](How) { return ByMatrix<5>{}; },
      [](How) { return Paired<7>{}; },
      [](How) { return Eight{}; },
      [](How) { return EightRotationsFirst{}; },
      [](How) { return Paired<11>{}; },
      [](How) { return Thirteen{}; },
      [](How) { return Thirteen{.lopsided = true}; },
      [](How) { return Sixteen{}; },
      [](How) { return Sixteen{.chained = true}; },
  };
}();
static_assert(std::tuple_size_v<decltype(kinds<Complex64>)> == Index(Butterfly::direct));

}  // namespace vorn::fft
