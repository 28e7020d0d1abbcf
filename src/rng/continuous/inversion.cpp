// The distributions whose inverse is a closed form: exponential, Weibull, logistic and triangular. Each draws
// all its uniforms into the output and transforms them there.

#include "rng/generators/source.h"
#include "rng/rng.h"
#include "rng/vecmath/vecmath.h"

namespace vorn::rng::body {

template <Real T>
void randexponential(Index n, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, negative(scale)}}, info)) return;
  if (spreads_nothing(scale)) {
    fill_elements(x, n, 0);
  } else if (Source<T>(state).draw_positive(std::span(x, n))) {
    vlogscaled(n, x, x, -scale);
  } else {
    info = -3;
  }
}
VORN_INSTANTIATE_REAL(randexponential);

namespace {

/// -scale·ln u for each u in `values`, in place.
template <Real T>
void scaled_logarithms(std::span<T> values, T scale) {
  vlogscaled(std::ssize(values), values.data(), values.data(), -scale);
}

/// x^(1/shape) for each x in `values`, in place.
template <Real T>
void roots(std::span<T> values, T shape) {
  Index n = std::ssize(values);
  vlogscaled(n, values.data(), values.data(), 1 / shape);
  vexp(n, values.data(), values.data());
}

/// -ln u is at most 88 in single precision and 709 in double, so below this scale -scale·ln u is finite.
template <Real T>
constexpr T overflowing_scale = std::numeric_limits<T>::max() / 1024;

}  // namespace

template <Real T>
void randweibull(Index n, T shape, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, shape <= 0}, {3, scale <= 0}}, info)) return;
  std::span values(x, n);
  if (std::isinf(shape) && std::isfinite(scale)) {
    // Every variate below 1 is exceeded, and none above.
    fill_elements(x, n, 1);
  } else if (!Source<T>(state).draw_positive(values)) {
    info = -4;
  } else if (!(scale > overflowing_scale<T>)) {
    scaled_logarithms(values, scale);
    roots(values, shape);
  } else {
    // Where -scale·ln u overflows, the root is taken from the uniform in a wider format, and through the
    // logarithms of the factors, so that no step needs the wider exponent range.
    using Wide = long double;
    for (auto [head, rest] : blocks(n, block_size)) {
      T u[block_size];
      std::span<T> block = values.subspan(head.first, head.size());
      std::ranges::copy(block, u);
      scaled_logarithms(block, scale);
      bool overflows[block_size];
      for (Index i = 0; i < head.size(); ++i) overflows[i] = std::isinf(block[i]);
      roots(block, shape);
      for (Index i = 0; i < head.size(); ++i)
        if (overflows[i])
          block[i] = T(std::exp((std::log(Wide(scale)) + std::log(-std::log(Wide(u[i])))) / shape));
    }
  }
}
VORN_INSTANTIATE_REAL(randweibull);

template <Real T>
void randlogistic(Index n, T location, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{3, negative(scale)}}, info)) return;
  std::span values(x, n);
  if (spreads_nothing(scale)) {
    fill_elements(x, n, location);
  } else if (Source<T>(state).draw_positive(values)) {
    for (T& u : values) {
      T t = u * (1 - unit_roundoff<T>);  // below 1, even where u is not
      u = std::log(t / (1 - t)) * scale + location;
    }
  } else {
    info = -4;
  }
}
VORN_INSTANTIATE_REAL(randlogistic);

namespace {

/// `finish` of the triangular inverse of each uniform in `values`, in place.
template <Real T>
void invert_triangular(std::span<T> values, T lower, T peak, T upper, auto finish) {
  T width = upper - lower;
  if (peak == lower) {
    for (T& u : values) u = finish(upper - std::sqrt(1 - u) * width);
  } else if (peak == upper) {
    for (T& u : values) u = finish(lower + std::sqrt(u) * width);
  } else {
    T below_peak = (peak - lower) / width, rise = (peak - lower) * width, fall = width * (upper - peak);
    for (T& u : values)
      u = finish(u <= below_peak ? lower + std::sqrt(u * rise) : upper - std::sqrt((1 - u) * fall));
  }
}

/// Whether the squares of the widths that the inverse takes, or the width itself, overflow or underflow.
template <Real T>
bool outranges(T lower, T peak, T upper) {
  T width = upper - lower, rise = (peak - lower) * width, fall = width * (upper - peak);
  bool sound = std::isnormal(width) &&
               (peak == lower || peak == upper || (std::isnormal(rise) && std::isnormal(fall)));
  return !sound && std::isfinite(lower) && std::isfinite(upper) && std::isfinite(peak);
}

}  // namespace

template <Real T>
void randtriangular(Index n, T lower, T peak, T upper, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{3, lower > peak}, {4, peak > upper}}, info)) return;
  std::span values(x, n);
  if (upper == lower) {
    fill_elements(x, n, peak);
    return;
  }
  if (!Source<T>(state).draw(values)) {
    info = -5;
    return;
  }
  // Where the square root nearly cancels an end, the rounding can take a variate past it.
  auto bounded = [=](T variate) { return std::clamp(variate, lower, upper); };
  if (outranges(lower, peak, upper)) {
    // Scaled by a power of 2 the ends lie near 1, where the same steps neither overflow nor underflow.
    using limits = std::numeric_limits<T>;
    int exponent = std::clamp(std::ilogb(std::max(std::abs(lower), std::abs(upper))), limits::min_exponent,
                              limits::max_exponent - 1);
    T down = std::ldexp(T{1}, -exponent), up = std::ldexp(T{1}, exponent);
    invert_triangular(values, lower * down, peak * down, upper * down,
                      [=](T variate) { return bounded(variate * up); });
  } else {
    invert_triangular(values, lower, peak, upper, bounded);
  }
}
VORN_INSTANTIATE_REAL(randtriangular);

}  // namespace vorn::rng::body
