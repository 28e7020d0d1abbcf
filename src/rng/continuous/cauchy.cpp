// The Cauchy distribution: the ratio of the coordinates of a point in the upper half of the unit disc.

#include "rng/continuous/rejection.h"
#include "rng/rng.h"

namespace vorn::rng {
namespace {

template <Real T>
bool sample_cauchy(Source<T> source, std::span<T> x, T location, T scale) {
  auto method = [=](T u, T height) {
    constexpr T largest = std::numeric_limits<T>::max();
    T across = 2 * u - 1;
    return accept_if(across * across + height * height <= 1,
                     location + std::clamp(across * scale / height, -largest, largest));
  };
  // While many variates are missing, their own places hold the candidates. A round that accepts none of so
  // many leaves the rest to the loop that counts rejections.
  for (Index even; (even = round_down(std::ssize(x), 2)) > block_size;) {
    if (!source.draw_positive(x.first(even))) return false;
    Index kept = keep_accepted<2>(x.first(even), x.data(), method);
    if (kept == 0) break;
    x = x.subspan(kept);
  }
  return sample_by_rejection<2>(source, x, method);
}

}  // namespace

namespace body {

template <Real T>
void randcauchy(Index n, T location, T scale, Index* state, T* x, Index& info) {
  if (!variates_wanted(n, {{3, negative(scale)}}, info)) return;
  if (spreads_nothing(scale)) {
    fill_elements(x, n, location);
  } else if (!sample_cauchy(Source<T>(state), std::span(x, n), location, scale)) {
    info = -4;
  }
}
VORN_INSTANTIATE_REAL(randcauchy);

}  // namespace body
}  // namespace vorn::rng
