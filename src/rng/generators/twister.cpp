// Generator 3: the Mersenne Twister.

#include "rng/generators/twister.h"

#include "frame/errors.h"
#include "frame/isa.h"
#include "rng/generators/generators.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace twister {
namespace {

void start_block(Index* state) {
  with_unfused_isa([&]<class Isa>(Isa) { twist<Isa>(state + first_word); });
  state[position_word] = first_word;
}

/// Hands the next n > 0 words to `deliver(words, count, done)` a run at a time, renewing them a block at a
/// time; `done` counts the words of the runs before.
template <class Deliver>
void walk_words(Index n, Index* state, Deliver deliver) {
  Index& position = state[position_word];
  for (Index done = 0; done < n;) {
    if (position < first_word || position >= end_word) start_block(state);
    Index count = min(n - done, end_word - position);
    deliver(state + position, count, done);
    position += count;
    done += count;
  }
}

}  // namespace

/// A few numbers take the instance for the narrowest vectors, whose steps for single words are those of
/// every other instance; so no instruction set need be chosen.
template <Real T>
void generate(Index n, Index* state, T* x) {
  constexpr Index few = 4;
  walk_words(n, state, [&](const Index* words, Index count, Index done) {
    if (count < few) {
      deliver<T, Sse2>(words, count, x + done);
    } else {
      with_unfused_isa([&]<class Isa>(Isa) { deliver<T, Isa>(words, count, x + done); });
    }
  });
}
VORN_INSTANTIATE_REAL(generate);

template <Real T>
void generate_pieces(Index n, Index* state, std::uint32_t* x) {
  walk_words(n, state, [&](const Index* words, Index count, Index done) {
    with_unfused_isa([&]<class Isa>(Isa) { deliver_pieces<T, Isa>(words, count, x + done); });
  });
}
VORN_INSTANTIATE_REAL(generate_pieces);

template <Real T>
void take(Index n, Index* state, T* x) {
  constexpr Index few = 8;
  Index& position = state[position_word];
  if (n <= few && at_hand(state, n)) {
    deliver_words(state + position, n, x);
    position += n;
  } else if (n > 0) {
    generate(n, state, x);
  }
}
VORN_INSTANTIATE_REAL(take);

}  // namespace twister

namespace entry {
using namespace twister;

void rngmt0ini(Index genid, Index /*subid*/, const Index* seed, Index& lseed, Index* state, Index& lstate,
               Index& info) {
  info = genid != layout.genid ? -1 : layout.answers_query(lseed, lstate);
  if (info == 0 && lstate < layout.length) info = -6;
  if (info == 0 &&
      !congruential::complete_seeds(std::span(seed, lseed), 0x1p30, {state + first_word, degree}))
    info = -3;
  if (info != 0) return;
  layout.write_frame(state);
  start_block(state);
}

template <Real T>
void rngmt0gnd(Index n, Index* state, T* x, Index& info) {
  info = -first_illegal({{2, !layout.frames(state)}, {1, n < 0}});
  if (info == 0 && n > 0) generate(n, state, x);
}
VORN_INSTANTIATE_REAL(rngmt0gnd);

}  // namespace entry
}  // namespace vorn::rng
