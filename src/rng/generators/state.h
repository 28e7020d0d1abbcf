// The frame of a STATE array, which every generator shares.
//
//     0: length L   1: check   2: GENID   3: SUBID   4 ... L-2: the generator's own   L-1: check
//     L, L+1: the halves of the generate routine's address   L+2: check
//
// A registration for single precision of a routine that is not the library's own adds `single_mark` to the
// high half, so that a STATE tells which of two registrations of one routine made it.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <type_traits>

#include "frame/scalar.h"

namespace vorn::rng {

/// The two routines of a generator, built in or the user's, as Fortran calls them.
using Initializer = void(const Index* genid, const Index* subid, const Index* seed, Index* lseed,
                         Index* state, Index* lstate, Index* info);
template <Real T>
using Generate = void(const Index* n, Index* state, T* x, Index* info);

namespace word {
inline constexpr Index length = 0, check = 1, genid = 2, subid = 3;
}

/// The words that follow a generator's own.
inline constexpr Index trailer_length = 3;

/// What tells one built-in generator from another.
struct Layout {
  Index genid;
  Index check;
  Index length;
  Index seeds;

  void write_frame(Index* state, Index subid = 0) const {
    state[word::length] = length;
    state[word::check] = state[length - 1] = check;
    state[word::genid] = genid;
    state[word::subid] = subid;
  }

  bool begins(const Index* state) const { return state[word::check] == check; }
  bool frames(const Index* state) const {
    return begins(state) && state[word::length] == length && state[length - 1] == check;
  }

  /// Fills in whichever of the two sizes is below 1, and says whether either was.
  bool answers_query(Index& lseed, Index& lstate) const {
    bool asked = lseed < 1 || lstate < 1;
    if (lseed < 1) lseed = seeds;
    if (lstate < 1) lstate = length;
    return asked;
  }
};

/// The two words in which a STATE keeps a routine's address, the high half first.
inline std::array<Index, 2> halves(std::uintptr_t address) {
  return {Index(address >> 32), Index(address & 0xFFFFFFFF)};
}

/// Above every high half of an address.
inline constexpr Index single_mark = Index{1} << 32;

/// Appends the trailer to the words that an initialiser has written: `name` is the routine's two words.
inline void record_routine(Index* state, std::array<Index, 2> name) {
  Index* trailer = state + state[word::length];
  std::ranges::copy(name, trailer);
  trailer[2] = state[word::check];
}

/// A built-in generator as `recorded_routine` finds it: by its length, which it alone has.
struct BuiltInRoutines {
  Index length = 0;
  Generate<float>* single = nullptr;
  Generate<double>* twice = nullptr;

  template <Real T>
  Generate<T>* routine() const {
    if constexpr (std::is_same_v<T, double>)
      return twice;
    else
      return single;
  }
};

/// The lengths of the built-in generators differ in their last four bits, which index this.
inline constexpr Index built_in_slots = 16;
extern const std::array<BuiltInRoutines, built_in_slots> built_in_by_length;

/// Whether `trailer` names `routine` as `record_routine` would, and repeats the check value `check`.
inline bool names(const Index* trailer, Index check, std::uintptr_t routine) {
  auto [high, low] = halves(routine);
  return trailer[0] == high && trailer[1] == low && trailer[2] == check;
}

/// `recorded_routine` for a STATE that does not name a built-in generate routine at its length.
template <Real T>
Generate<T>* registered_routine(const Index* state);

/// A routine that a STATE names, and whether it is a built-in generator's own, whose numbers lie in [0, 1].
template <Real T>
struct Recorded {
  Generate<T>* routine;
  bool built_in;
};

/// The routine that `state` names, or null if `state` is not ready. It must be a generate routine of
/// precision T of a built-in generator, at that generator's length, or one that a registration of precision T
/// of this process recorded with this length; the trailer is read only at a length that one recorded.
template <Real T>
[[gnu::always_inline]] inline Recorded<T> recorded_routine(const Index* state) {
  const Index length = state[word::length];
  const BuiltInRoutines& built_in = built_in_by_length[length & (built_in_slots - 1)];
  Generate<T>* routine = built_in.routine<T>();
  if (length == built_in.length &&
      names(state + length, state[word::check], reinterpret_cast<std::uintptr_t>(routine)))
    return {routine, true};
  return {registered_routine<T>(state), false};
}

/// Whether `routine` is one of the library's own generate routines of precision T, under any name by which
/// a caller can pass it.
template <Real T>
bool is_library_routine(std::uintptr_t routine);

/// The two words by which a STATE of precision T names `routine`, the library's own or a registered one.
template <Real T>
std::array<Index, 2> registered_name(std::uintptr_t routine) {
  std::array<Index, 2> name = halves(routine);
  if (std::is_same_v<T, float> && !is_library_routine<float>(routine)) name[0] += single_mark;
  return name;
}

/// Lets `recorded_routine<T>` accept `routine` in a STATE whose length word is `length` and whose trailer
/// holds `registered_name<T>(routine)`; it is refused to the other precision, whose numbers it does not
/// write. False if there was no memory to note it.
template <Real T>
[[nodiscard]] bool note_registration(std::uintptr_t routine, Index length);

}  // namespace vorn::rng
