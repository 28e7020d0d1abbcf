// Room in each thread for what its last call made, for the calls that repeat it.
#pragma once

#include <type_traits>
#include <variant>

#include "fft/modes.h"

namespace vorn::fft {

/// Room in each thread for one of `Kinds`: the last that the thread took. It comes out of the stack of every
/// thread of the program, so the kinds share it and each should be small; taking one ends what another left.
template <class... Kinds>
class PerThread {
 public:
  template <class Kind>
  [[gnu::always_inline]] static Kind& take() {
    std::variant<Kinds...>* room = find();
    if (!std::holds_alternative<Kind>(*room)) [[unlikely]]
      room->template emplace<Kind>();
    return *std::get_if<Kind>(room);
  }

 private:
  static_assert((std::is_trivially_destructible_v<Kinds> && ...), "a thread's end destroys nothing");

  /// The files that take the room are compiled with thread-local descriptors (`-mtls-dialect=gnu2`). In a
  /// library that the program loads as it starts, the room is then found in a few instructions, without a
  /// call of the dynamic linker. In one that it opens later, a search may allocate the room (the first of
  /// each thread, or the first after another library is opened), and there the C library of Debian 12 does
  /// not keep the vector registers, which the compiler takes to be kept: so the search is a call of its own,
  /// across which no caller keeps them.
  [[gnu::noinline]] static std::variant<Kinds...>* find() { return &room_; }

  static constinit thread_local std::variant<Kinds...> room_;
};

template <class... Kinds>
constinit thread_local std::variant<Kinds...> PerThread<Kinds...>::room_;

template <Scalar T>
class LastSequence;
namespace hermitian {
template <Real T, Direction D>
class LastPlan;
}

/// The one room of each thread: the last planned transform that it ran, complex or real. Only per_thread.cpp
/// takes it.
using LastTransforms =
    PerThread<LastSequence<Complex32>, LastSequence<Complex64>,
              hermitian::LastPlan<float, Direction::forward>, hermitian::LastPlan<float, Direction::backward>,
              hermitian::LastPlan<double, Direction::forward>,
              hermitian::LastPlan<double, Direction::backward>>;

/// The `Kind` of `LastTransforms` that this thread keeps; taking it ends what another kind left.
template <class Kind>
Kind& last_transform();

}  // namespace vorn::fft
