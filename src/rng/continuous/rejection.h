// The loop of the rejection methods. A method takes the `Arity` uniforms of a candidate, and returns a
// variate or nothing.
#pragma once

#include <optional>

#include "rng/generators/source.h"

namespace vorn::rng {

template <int Arity>
inline constexpr Index most_candidates = Arity == 2 ? block_size / 2 : 50;

/// The usual tests of the gamma and beta methods multiply the logarithm of a quotient near 1 by the shape.
/// From here on the rounding of that quotient would decide them.
template <Real T>
inline constexpr T huge_shape = 1 / (4 * unit_roundoff<T>);

/// Stores the variates of the candidates in `u` at `x`, which may be where `u` begins, and counts them.
template <int Arity, Real T>
Index keep_accepted(std::span<T> u, T* x, auto method) {
  Index kept = 0;
  for (Index i = 0; i < std::ssize(u); i += Arity) {
    std::optional<T> variate;
    if constexpr (Arity == 2) {
      variate = method(u[i], u[i + 1]);
    } else {
      variate = method(u[i], u[i + 1], u[i + 2]);
    }
    if (variate) x[kept++] = *variate;
  }
  return kept;
}

/// What the cheap tests of a squeeze say of a candidate: one that is `doubtful` needs the full test.
struct Verdict {
  bool accepted, doubtful;
};

/// A method in three steps: `propose(u, v)` gives a candidate with a member `variate`, `squeeze(candidate)` a
/// Verdict, and `test(candidate)` settles a doubt.
template <class Propose, class Squeeze, class Test>
struct Squeezed {
  Propose propose;
  Squeeze squeeze;
  Test test;
};

/// Each step is taken for the whole block in turn, so that no branch hangs on a random outcome; a lone
/// candidate, as a draw of one variate makes, goes through them at once.
template <int Arity, Real T, class... Steps>
Index keep_accepted(std::span<T> u, T* x, Squeezed<Steps...> method) {
  static_assert(Arity == 2, "a squeezed method proposes from pairs");
  if (std::ssize(u) == Arity) {
    auto candidate = method.propose(u[0], u[1]);
    Verdict verdict = method.squeeze(candidate);
    x[0] = candidate.variate;
    return verdict.accepted || (verdict.doubtful && method.test(candidate));
  }
  decltype(method.propose(T{}, T{})) candidates[most_candidates<Arity>];
  bool accepted[most_candidates<Arity>];
  Index doubtful[most_candidates<Arity>], count = std::ssize(u) / Arity, doubts = 0, kept = 0;
  for (Index i = 0; i < count; ++i) candidates[i] = method.propose(u[2 * i], u[2 * i + 1]);
  for (Index i = 0; i < count; ++i) {
    Verdict verdict = method.squeeze(candidates[i]);
    accepted[i] = verdict.accepted;
    doubtful[doubts] = i;
    doubts += verdict.doubtful;
  }
  for (Index i : std::span(doubtful, doubts)) accepted[i] = method.test(candidates[i]);
  for (Index i = 0; i < count; ++i) {
    x[kept] = candidates[i].variate;
    kept += accepted[i];
  }
  return kept;
}

/// Whether the candidate of the pair (u, v) is accepted, its variate stored at `x` either way.
template <Real T, class... Steps>
[[gnu::always_inline]] inline bool accepts(Squeezed<Steps...> method, T u, T v, T* x) {
  auto candidate = method.propose(u, v);
  Verdict verdict = method.squeeze(candidate);
  *x = candidate.variate;
  return verdict.accepted || (verdict.doubtful && method.test(candidate));
}

template <Real T>
[[gnu::always_inline]] inline bool accepts(auto method, T u, T v, T* x) {
  std::optional<T> variate = method(u, v);
  if (variate) *x = *variate;
  return variate.has_value();
}

/// Counts the candidates that a sampler has rejected since it last accepted one.
class Rejections {
 public:
  /// After a round of `candidates`, of which `accepted` were: whether the sampler may go on.
  [[nodiscard]] bool bearable(Index candidates, Index accepted) {
    in_a_row_ = accepted > 0 ? 0 : in_a_row_ + candidates;
    return in_a_row_ < most_rejections;
  }

 private:
  Index in_a_row_ = 0;
};

/// Draws one variate of a method of pairs from the Twister while its pairs lie in the block at hand, each
/// pair in registers: 1 once one is accepted, 0 where the block runs out first, -1 if rejections end the
/// draw.
template <Real T>
[[nodiscard, gnu::always_inline]] inline int one_at_hand(Source<T> source, T* x, const auto& method,
                                                         Rejections& rejections) {
  while (source.twister_at_hand(2)) {
    T u, v;
    source.pair(u, v);
    bool kept = accepts(method, u, v, x);
    if (!rejections.bearable(1, kept)) return -1;
    if (kept) return 1;
  }
  return 0;
}

/// The same, out of line, for the last variate of a longer call, so that it leaves the loop of blocks as it
/// was.
template <Real T>
[[nodiscard, gnu::noinline]] int last_at_hand(Source<T> source, T* x, const auto& method,
                                              Rejections& rejections) {
  return one_at_hand(source, x, method, rejections);
}

/// Draws one variate of a method of pairs from a generator other than the Twister, each pair as the blocks
/// would draw it, without their loop. Out of line, so that the Twister's path stays as short. The pair is
/// raised to the smallest normal number a number at a time: the routine has just stored the two one by one,
/// and a load of both at once cannot be served from those stores, but waits for them to reach the cache
/// (`SRANDBETA` of one variate from the congruential generator took 88 ns in place of 76).
template <Real T>
[[nodiscard, gnu::noinline]] bool one_by_one(Source<T> source, T* x, const auto& method,
                                             Rejections rejections) {
  for (;;) {
    T u[2];
    if (!source.draw(u)) return false;
    bool kept = accepts(method, std::max(u[0], safe_minimum<T>), std::max(u[1], safe_minimum<T>), x);
    if (!rejections.bearable(1, kept)) return false;
    if (kept) return true;
  }
}

/// Fills `x`, its count of rejections begun at `rejections`. No draw holds more candidates than there are
/// variates missing, so no uniform is left over.
template <int Arity, Real T>
[[nodiscard, gnu::noinline]] bool sample_in_blocks(Source<T> source, std::span<T> x, auto method,
                                                   Rejections rejections) {
  T block[Arity * most_candidates<Arity>];
  while (!x.empty()) {
    Index candidates = min(std::ssize(x), most_candidates<Arity>);
    if constexpr (Arity == 2) {
      if (candidates == 1 && source.twister()) {
        int done = last_at_hand(source, x.data(), method, rejections);
        if (done != 0) return done > 0;
      }
    }
    std::span<T> u(block, Arity * candidates);
    // A lone candidate's draw, of a size known here, is made in place.
    if (!(candidates == 1 ? source.draw_positive(u.first(Arity)) : source.draw_positive(u))) return false;
    Index kept = keep_accepted<Arity>(u, x.data(), method);
    if (!rejections.bearable(candidates, kept)) return false;
    x = x.subspan(kept);
  }
  return true;
}

/// Fills `x`. A variate of a method of pairs from the Twister, drawn alone, takes each pair from the block at
/// hand, where it stays in registers; the draws in blocks take over where the block runs out, with the count
/// of rejections so far. The last variate of a longer call takes the same path out of line: inline, it made
/// the loop of blocks slower.
template <int Arity, Real T>
[[nodiscard]] bool sample_by_rejection(Source<T> source, std::span<T> x, auto method) {
  Rejections rejections;
  if constexpr (Arity == 2) {
    if (std::ssize(x) == 1) {
      int done = one_at_hand(source, x.data(), method, rejections);
      if (done != 0) return done > 0;
      if (!source.twister()) return one_by_one(source, x.data(), method, rejections);
    }
  }
  return sample_in_blocks<Arity>(source, x, method, rejections);
}

template <Real T>
std::optional<T> accept_if(bool accepted, T variate) {
  return accepted ? std::optional(variate) : std::nullopt;
}

}  // namespace vorn::rng
