// The distributions whose inverse is a closed form: exponential, Weibull, logistic and triangular. Each draws
// all its uniforms into the output and transforms them there.

#include "rng/generators/source.h"
#include "rng/rng.h"
#include "rng/vecmath/vecmath.h"

namespace vorn::rng::body {

template <Real T>
void randexponential(Index n, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, negative(scale)}}, info)) return;
  if (negligible(scale)) {
    std::fill_n(x, n, 0);
  } else if (Source<T>(state).draw_positive(std::span(x, n))) {
    vlogscaled(n, x, x, -scale);
  } else {
    info = -3;
  }
}
VORN_INSTANTIATE_REAL(randexponential);

template <Real T>
void randweibull(Index n, T shape, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{2, shape <= unit_roundoff<T>}, {3, scale <= unit_roundoff<T>}}, info)) return;
  if (Source<T>(state).draw_positive(std::span(x, n))) {
    vlogscaled(n, x, x, -scale);
    vlogscaled(n, x, x, 1 / shape);
    vexp(n, x, x);
  } else {
    info = -4;
  }
}
VORN_INSTANTIATE_REAL(randweibull);

template <Real T>
void randlogistic(Index n, T location, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{3, negative(scale)}}, info)) return;
  std::span values(x, n);
  if (negligible(scale)) {
    std::ranges::fill(values, location);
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

template <Real T>
void randtriangular(Index n, T lower, T peak, T upper, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{3, lower > peak}, {4, peak > upper}}, info)) return;
  std::span values(x, n);
  T width = upper - lower;
  if (upper == lower) {
    std::ranges::fill(values, peak);
  } else if (!Source<T>(state).draw(values)) {
    info = -5;
  } else if (peak == lower) {
    for (T& u : values) u = upper - std::sqrt(1 - u) * width;
  } else if (peak == upper) {
    for (T& u : values) u = lower + std::sqrt(u) * width;
  } else {
    T below_peak = (peak - lower) / width, rise = (peak - lower) * width, fall = width * (upper - peak);
    for (T& u : values) u = u <= below_peak ? lower + std::sqrt(u * rise) : upper - std::sqrt((1 - u) * fall);
  }
}
VORN_INSTANTIATE_REAL(randtriangular);

}  // namespace vorn::rng::body
