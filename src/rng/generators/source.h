// The one road from a STATE to numbers, and the opening that every distribution shares.
#pragma once

#include "frame/errors.h"
#include "frame/views.h"
#include "rng/generators/every_element.h"
#include "rng/generators/generators.h"
#include "rng/generators/state.h"
#include "rng/generators/twister.h"

namespace vorn::rng {

/// How many uniforms a distribution draws at a time when it cannot work in its output. The sizes of the draws
/// are part of the results: the stream of generator 5 depends on them.
inline constexpr Index block_size = 128;

/// Clamps a user's numbers into [0, 1]; false if one is a NaN. Out of line, so that it takes no room in the
/// draws of the built-in generators, which never call it.
template <Real T>
[[gnu::noinline]] bool into_unit_interval(std::span<T> u) {
  bool numbers = true;
  for (T& value : u) {
    numbers &= value == value;
    value = std::clamp(value, T{0}, T{1});
  }
  return numbers;
}

/// Uniform numbers in [0, 1]. Whatever draws from a source returns false as soon as a draw fails, because the
/// STATE is not ready or its generator reports an error.
template <Real T>
class Source {
 public:
  explicit Source(Index* state) : state_(state) {}

  /// Whether the STATE names a routine that may be called. It is looked up at the first question only, since
  /// a generate routine changes no more than the generator's own words. Only the built-in generators' numbers
  /// are taken as they come.
  [[nodiscard]] bool ready() const {
    if (generate_ == 0) {
      auto [routine, built_in] = recorded_routine<T>(state_);
      generate_ = reinterpret_cast<std::uintptr_t>(routine) |
                  (built_in || routine == nullptr ? 0 : screened) |
                  (built_in && state_[word::length] == twister::layout.length ? the_twister : 0);
    }
    return generate_ != 0;
  }

  /// Whether the STATE is ready and names a built-in generator, which calls nothing of the caller's.
  [[nodiscard]] bool built_in() const { return ready() && generate_ < screened; }

  /// Numbers from the generate routine. A user's numbers are taken into [0, 1]: one below 0 as 0, one above
  /// 1 as 1, and a NaN as a failure, as the routine's own error would be. A few of the Twister's that lie in
  /// its block at hand are made here, without a call.
  [[nodiscard, gnu::always_inline]] bool draw(std::span<T> u) const {
    constexpr Index few = 4;
    Index n = std::ssize(u);
    if (n <= few && ready() && (generate_ & the_twister) != 0 && twister::layout.frames(state_) &&
        twister::at_hand(state_, n)) {
      twister::deliver_words(state_ + state_[twister::position_word], n, u.data());
      state_[twister::position_word] += n;
      return true;
    }
    return draw_by_call(u);
  }

  /// Whether the STATE is the Twister's, with its frame whole, and its block at hand holds the next n
  /// numbers, which `pair` then takes.
  [[nodiscard]] bool twister_at_hand(Index n) const {
    return ready() && (generate_ & the_twister) != 0 && twister::layout.frames(state_) &&
           twister::at_hand(state_, n);
  }

  /// The next two numbers of a STATE that `twister_at_hand` has found to hold them, as `draw_positive` makes
  /// them. They stay in registers, off the memory that a block would pass them through.
  [[gnu::always_inline]] void pair(T& u, T& v) const {
    Index position = state_[twister::position_word];
    u = std::max(T(twister::number(state_[position])), safe_minimum<T>);
    v = std::max(T(twister::number(state_[position + 1])), safe_minimum<T>);
    state_[twister::position_word] = position + 2;
  }

  /// Whether the numbers come from the Twister, whose pieces `draw_pieces` takes from its words.
  [[nodiscard]] bool twister() const { return ready() && (generate_ & the_twister) != 0; }

  /// The pieces of the next numbers of a STATE that `twister` has found: ⌊u·2^16⌋ of each number u, 1
  /// giving 2^16 - 1.
  [[nodiscard]] bool draw_pieces(std::span<std::uint32_t> x) const {
    if (!twister::layout.frames(state_)) return false;
    if (!x.empty()) twister::generate_pieces<T>(std::ssize(x), state_, x.data());
    return true;
  }

  /// One call of the generate routine.
  [[nodiscard]] bool draw_by_call(std::span<T> u) const {
    if (!ready()) return false;
    Index n = std::ssize(u), info = 0;
    if ((generate_ & the_twister) != 0) {
      // The Twister's own routine, without the call through its exported name and its checks of n.
      if (!twister::layout.frames(state_)) return false;
      twister::take(n, state_, u.data());
      return true;
    }
    auto* routine = reinterpret_cast<Generate<T>*>(
        generate_ & ~(screened | the_twister));  // NOLINT(performance-no-int-to-ptr)
    if (n > 0) routine(&n, state_, u.data(), &info);
    return info == 0 && (generate_ < screened || into_unit_interval(u));
  }

  /// The same, with the smallest normal number in place of 0, for those that take a logarithm or divide.
  [[nodiscard, gnu::always_inline]] bool draw_positive(std::span<T> u) const {
    if (!draw(u)) return false;
    for (T& value : u) value = std::max(value, safe_minimum<T>);
    return true;
  }

  /// Draws one number and drops it, as several distributions do before they begin.
  [[nodiscard, gnu::always_inline]] bool discard() const {
    T unused;
    return draw({&unused, 1});
  }

  /// Draws a uniform for each element of `x`, a block at a time, and calls `map(uniforms, part of x)`.
  [[nodiscard]] bool map_blocks(std::span<Index> x, auto map) const {
    T block[block_size];
    for (auto [head, rest] : blocks(std::ssize(x), block_size)) {
      std::span<T> u(block, head.size());
      if (!draw_by_call(u)) return false;
      map(u, x.subspan(head.first, head.size()));
    }
    return true;
  }

 private:
  /// Above every address, they mark a routine whose numbers are screened, and the Twister's own.
  static constexpr std::uintptr_t screened = std::uintptr_t{1} << 63, the_twister = std::uintptr_t{1} << 62;

  Index* state_;
  mutable std::uintptr_t generate_ = 0;
};

/// How many candidates in a row a sampler may reject, and how many more uniforms of 1 than variates a table
/// may pass over. The lowest share that a healthy stream has had accepted, about 1/1000, is that of Jöhnk's
/// beta method in single precision at shapes just above 10^-5, where most powers underflow; so many
/// rejections in a row come about once in 10^61 there, and far more rarely elsewhere. Only a stream that has
/// stopped changing gives them: a generator seeded at a fixed point of its recurrence, such as MRG32k3a at
/// its moduli, or a damaged STATE. The draw then fails, as one whose generator fails.
inline constexpr Index most_rejections = Index{1} << 17;

/// Sets INFO from the count `n`, which is argument 1, and the `checks`; true if there are variates to make.
/// With n = 0 nothing else is examined.
inline bool variates_wanted(Index n, std::initializer_list<Check> checks, Index& info) {
  info = n < 0 ? -1 : n == 0 ? 0 : -first_illegal(checks);
  return n > 0 && info == 0;
}

/// Whether a parameter counts as 0, so that its distribution collapses to one value and nothing is drawn.
template <Real T>
bool negligible(T parameter) {
  return std::abs(parameter) <= unit_roundoff<T>;
}

/// Whether a scale or variance, legal since it is not `negative`, leaves its distribution a single value. One
/// above 0 spreads it, however small.
template <Real T>
bool spreads_nothing(T scale) {
  return scale <= 0;
}

/// Whether a parameter lies below 0 by more than is negligible.
template <Real T>
bool negative(T parameter) {
  return parameter < -unit_roundoff<T>;
}

}  // namespace vorn::rng
