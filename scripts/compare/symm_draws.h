// What the timers of the complex symmetric and Hermitian products share with the sweep of small calls: its
// scalars and its data, drawn as it draws them, and the classes into which they sort the calls.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "draws.h"
#include "two_builds.h"

/// The sweep's scalars for a complex T: alpha 1, -1, 2 or 0.5 and beta 0, 1, 0.5 or -1, or one time in six
/// a complex one of each.
template <class T>
T alpha_of(Draw& draw) {
  const T among[] = {T(1), T(1), T(-1), T(2), T(0.5)};
  return draw.next() % 6 == 0 ? T(0.6, 0.8) : draw.pick(among);
}
template <class T>
T beta_of(Draw& draw) {
  const T among[] = {T(0), T(0), T(1), T(0.5), T(-1)};
  return draw.next() % 6 == 0 ? T(0.6, -0.8) : draw.pick(among);
}

/// The sweep's data for a call: `count` elements from `seed`, random in [-1, 1] with some -0 among them.
template <class T>
std::vector<T> sweep_values(Int count, unsigned seed) {
  const auto reals = input_of<Real<T>>(Input::random, std::size_t(std::max<Int>(count, 1)) * 2, seed);
  std::vector<T> v(reals.size() / 2);
  std::memcpy(static_cast<void*>(v.data()), reals.data(), reals.size() * sizeof(Real<T>));
  return v;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

/// A class of calls: the side, the order of A below a tile of 32, up to 64 or above, and the count of
/// right-hand sides below 4, below 32 or more.
inline std::string symm_class(char side, Int order, Int count) {
  return std::string(1, side) +
         (order < 32    ? " order<32 "
          : order <= 64 ? " order<=64"
                        : " order>64 ") +
         (count < 4    ? " rhs<4 "
          : count < 32 ? " rhs<32"
                       : " rhs>31");
}
