// The seeded draws of sizes, options and leading dimensions with which the sweep of small calls, and the
// timers that draw as it does, pick their calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "level3_faces.h"

/// The draws of the sweep, from one seed.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t next() { return engine_(); }
  /// A real of [low, high).
  double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
  /// An integer of [low, high].
  Int between(Int low, Int high) { return low + Int(engine_() % std::uint64_t(high - low + 1)); }
  /// An integer of [1, most], half the time evenly and half the time evenly over its logarithm.
  Int order(Int most) {
    if (engine_() % 2) return between(1, most);
    return std::clamp<Int>(Int(std::exp(real(0, std::log(double(most) + 1)))), 1, most);
  }
  /// A length of [1, most], half the time a product of 2, 3 and 5.
  Int length(Int most) {
    for (;;) {
      Int n = order(most);
      if (engine_() % 2 || smooth(n)) return n;
    }
  }
  template <class T, std::size_t N>
  T pick(const T (&among)[N]) {
    return among[engine_() % N];
  }
  /// A leading dimension for `rows` rows: as many, 1 to 3 more, or 64, 128 or 256 where that is enough.
  Int leading(Int rows) {
    rows = std::max<Int>(rows, 1);
    switch (engine_() % 4) {
      case 0: return rows + between(1, 3);
      case 1:
        for (Int ld : {64, 128, 256})
          if (ld >= rows && engine_() % 2) return ld;
        return rows;
      default: return rows;
    }
  }

 private:
  static bool smooth(Int n) {
    for (Int p : {2, 3, 5})
      while (n % p == 0) n /= p;
    return n == 1;
  }
  std::mt19937_64 engine_;
};
