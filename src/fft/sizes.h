// Whether the arrays that a call's integers describe can be addressed at all: their elements, and their reach
// with strides, in bytes that 64-bit offsets hold. A call whose arrays cannot be is refused before anything
// is read or written.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "frame/checked.h"

namespace vorn::fft {

/// Whether `count` elements of `T` take bytes that a 64-bit offset holds.
template <class T>
constexpr bool addressable(Size count) {
  return (count * Index(sizeof(T))).fits();
}

/// Whether each of these values lies in [0, 2^18): then no sum of products of two or three of them, times the
/// bytes of an element, leaves what offsets hold, so that a call of such lengths and strides may skip the
/// checks that follow, which would cost a short call more than its first comparisons.
template <class... Values>
constexpr bool all_small(Values... values) {
  return ((std::uint64_t(values) | ...) >> 18) == 0;
}

/// A dimension of an array as a call's arguments give it, with their positions. A stride position of 0
/// stands for a stride that follows from the dimensions before, as in a contiguous array.
struct Dimension {
  Index length, length_position;
  Index stride = 0, stride_position = 0;
};

/// The position of the first argument, from the first dimension on, at which the elements of an array of
/// `T`, or its reach from its first element with its strides, stop being addressable; 0 where none does.
template <class T>
constexpr Index first_unaddressable(std::initializer_list<Dimension> dimensions) {
  Size elements = 1, reach = 1;
  for (const Dimension& each : dimensions) {
    elements *= each.length;
    if (!addressable<T>(elements)) return each.length_position;
    if (each.stride_position == 0) continue;
    reach += Size(each.length - 1) * each.stride;
    if (!addressable<T>(reach)) return each.stride_position;
  }
  return 0;
}

}  // namespace vorn::fft
