// The uniform distribution on a range of integers.
#include "rng/generators/source.h"
#include "rng/rng.h"

namespace vorn::rng::body {

template <Real T>
void randdiscreteuniform(Index n, Index a, Index b, Index* state, Index* x, Index& info) {
  if (!variates_wanted(n, {{2, a > b}}, info)) return;
  if (a == b) {
    std::fill_n(x, n, a);
    return;
  }
  // A long double counts any range exactly. The width is shrunk so that a uniform of 1 stays inside.
  T width = (1 - unit_roundoff<T>)*T(static_cast<long double>(b) - a + 1);
  auto scale = [=](std::span<const T> u, std::span<Index> variates) {
    for (Index i = 0; i < std::ssize(u); ++i)
      variates[i] = Index(std::uint64_t(a) + std::uint64_t(u[i] * width));
  };
  if (!Source<T>(state).map_blocks(std::span(x, n), scale)) info = -4;
}
VORN_INSTANTIATE_REAL(randdiscreteuniform);

}  // namespace vorn::rng::body
