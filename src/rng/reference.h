// What the discrete and the multivariate REF vectors share: five elements of header, and the length query.
#pragma once

#include <array>

#include "frame/scalar.h"

namespace vorn::rng {

enum class Marker : Index {
  geometric = 1234,
  negative_binomial = 2468,
  binomial = 3692,
  poisson = 4826,
  hypergeometric = 5050,
  multinormal = 6284,
  multistudent = 7418,
};

/// An integer as REF keeps it: half a unit further from zero, so that truncation gives it back.
constexpr double encoded(Index n) { return double(n) + (n < 0 ? -0.5 : 0.5); }

/// The marker, the length of REF, and three parameters.
struct Header {
  static constexpr Index length = 5, first_parameter = 2;

  Marker marker;
  std::array<double, 3> parameters;

  template <Real T>
  void write(T* ref, Index lref) const {
    ref[0] = T(encoded(Index(marker)));
    ref[1] = T(encoded(lref));
    std::ranges::copy(parameters, ref + first_parameter);
  }
};

template <Real T>
bool has_marker(const T* ref, Marker marker) {
  return std::trunc(ref[0]) == T(marker);
}

/// A set-up's argument LREF, with its position in the argument list.
struct LengthArgument {
  Index& lref;
  Index position;

  /// Sets INFO, and says whether REF can be written. LREF = -1 is answered with the `advised` length.
  bool admits(Index needed, Index advised, Index& info) const {
    info = lref == -1 ? 1 : lref < needed ? -position : 0;
    if (info == 1) lref = advised;
    return info == 0;
  }
};

}  // namespace vorn::rng
