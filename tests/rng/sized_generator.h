// A user's generator whose length is its seed, so that a test can register as many as it likes. It needs
// nothing of the library, so that a program that opens the library by dlopen can register it too.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vorn::test::sized {

/// Writes a STATE of L words, L being the seed.
inline void length_from_seed(const std::int64_t*, const std::int64_t*, const std::int64_t* seed,
                             std::int64_t*, std::int64_t* state, std::int64_t*, std::int64_t* info) {
  std::fill_n(state, seed[0], 0);
  state[0] = seed[0];
  state[1] = 4242;
  *info = 0;
}

/// Delivers 0.25 from such a STATE, in the precision T.
template <class T>
void quarters(const std::int64_t* n, std::int64_t* state, T* x, std::int64_t* info) {
  std::fill_n(x, *n, T(0.25));
  *info = state[1] == 4242 ? 0 : 2;
}

}  // namespace vorn::test::sized
