// What makes each butterfly, as the passes and the codelets take them. For kernel files only.
#pragma once

#include <tuple>
#include <utility>

#include "fft/complex/butterflies.h"
#include "fft/complex/sweep.h"

namespace vorn::fft {
namespace detail {

/// What makes one butterfly from the arithmetic of its sweep, with the `Butterfly` that it stands for.
template <Butterfly B, class Make>
struct Labelled : Make {
  static constexpr Butterfly butterfly = B;
};

template <Butterfly B>
constexpr auto labelled(auto make) {
  return Labelled<B, decltype(make)>{make};
}

}  // namespace detail

/// A maker of each butterfly but `direct`, in the order of `Butterfly`, which makes it from its sweep's
/// arithmetic: `std::get<Index(b)>(butterfly_makers<T>)(arithmetic)` makes butterfly b.
template <Scalar T>
constexpr auto butterfly_makers = [] {
  using namespace butterfly;
  using enum Butterfly;
  using detail::labelled;
  using How = const Arithmetic<T>&;
  return std::tuple{
      labelled<two>([](How) { return Two{}; }),
      labelled<three>([](How) { return Paired<3>{}; }),
      labelled<three_chained>([](How) { return ChainedThree{}; }),
      labelled<three_by_matrix>([](How) { return ByMatrix<3>{}; }),
      labelled<three_scaled>([](How how) { return ScaledThree<RealOf<T>>{how.scale}; }),
      labelled<four>([](How) { return Four{}; }),
      labelled<five>([](How) { return Paired<5>{}; }),
      labelled<five_products_first>([](How) { return Five<Grouping::products_first>{}; }),
      labelled<five_chained>([](How) { return Five<Grouping::chained>{}; }),
      labelled<five_alternating>([](How) { return Five<Grouping::alternating>{}; }),
      labelled<five_by_matrix>([](How) { return ByMatrix<5>{}; }),
      labelled<seven>([](How) { return Paired<7>{}; }),
      labelled<eight>([](How) { return Eight{}; }),
      labelled<eight_rotations_first>([](How) { return EightRotationsFirst{}; }),
      labelled<eleven>([](How) { return Paired<11>{}; }),
      labelled<thirteen>([](How) { return Thirteen{}; }),
      labelled<thirteen_lopsided>([](How) { return Thirteen{.lopsided = true}; }),
      labelled<sixteen>([](How) { return Sixteen{}; }),
      labelled<sixteen_chained>([](How) { return Sixteen{.chained = true}; }),
  };
}();

namespace detail {

template <Scalar T, std::size_t... I>
constexpr bool labelled_in_order(std::index_sequence<I...>) {
  return ((std::tuple_element_t<I, std::remove_const_t<decltype(butterfly_makers<T>)>>::butterfly ==
           Butterfly(I)) &&
          ...);
}

/// Whether the usual butterfly of each radix that has one is of that radix.
template <Scalar T, std::size_t... I>
constexpr bool of_their_radices(std::index_sequence<I...>) {
  return ((std::remove_cvref_t<decltype(std::get<Index(butterflied[I].butterfly)>(butterfly_makers<T>)(
               std::declval<const Arithmetic<T>&>()))>::radix == butterflied[I].radix) &&
          ...);
}

}  // namespace detail

static_assert(detail::of_their_radices<Complex64>(std::make_index_sequence<std::size(butterflied)>{}));
static_assert(std::tuple_size_v<decltype(butterfly_makers<Complex64>)> == Index(Butterfly::direct));
static_assert(detail::labelled_in_order<Complex64>(std::make_index_sequence<Index(Butterfly::direct)>{}));

}  // namespace vorn::fft
