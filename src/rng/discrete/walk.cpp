#include "rng/discrete/walk.h"

#include <array>
#include <numeric>

namespace vorn::rng {

namespace {
constinit thread_local KeptWalks rooms;
}  // namespace

KeptWalks& kept_walk_rooms() { return rooms; }

/// Being uniform, the numbers are nearly in order once they are dealt into buckets; insertion does the rest.
/// Both steps keep equal numbers in their order, so a few, inserted at once, come out the same.
template <Real T>
void sort_uniforms(std::span<const T> u, Draw* sorted) {
  constexpr Index few = 16;
  if (std::ssize(u) <= few) {
    for (Index i = 0; i < std::ssize(u); ++i) {
      Index j = i;
      for (; j > 0 && u[i] < sorted[j - 1].u; --j) sorted[j] = sorted[j - 1];
      sorted[j] = {u[i], i};
    }
    return;
  }
  constexpr int buckets = 2 * block_size;
  auto bucket = [](T value) {
    return value > 0 && value < 1 ? int(value * buckets) : (value > 0) * (buckets - 1);
  };
  std::array<int, buckets> next{};
  for (T value : u) ++next[bucket(value)];
  std::exclusive_scan(next.begin(), next.end(), next.begin(), 0);
  for (Index i = 0; i < std::ssize(u); ++i) sorted[next[bucket(u[i])]++] = {u[i], i};

  for (Index i = 1; i < std::ssize(u); ++i)
    for (Index j = i; j > 0 && sorted[j].u < sorted[j - 1].u; --j) std::swap(sorted[j], sorted[j - 1]);
}
VORN_INSTANTIATE_REAL(sort_uniforms);

}  // namespace vorn::rng
