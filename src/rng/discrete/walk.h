// Inversion of a law without a table. A block of uniforms is put in order, and then one walk over the window
// places them all. A uniform that the walk does not reach gets the nearest end of the window.
#pragma once

#include <optional>
#include <tuple>
#include <type_traits>

#include "rng/discrete/law.h"
#include "rng/generators/source.h"

namespace vorn::rng {

/// A uniform, and where in its block its variate belongs.
struct Draw {
  double u;
  Index position;
};

/// Ranks a block: `sorted` receives its draws in ascending order.
template <Real T>
void sort_uniforms(std::span<const T> u, Draw* sorted);

template <Law L>
class Walk {
 public:
  explicit Walk(const L& law)
      : law_(law),
        mass_(law.window.origin == Origin::middle ? mass_up_to_start(law) : law.window.probability) {}

  void place(std::span<const Draw> sorted, Index* x) const {
    switch (law_.window.origin) {
      case Origin::bottom: return climb(sorted, x);
      case Origin::top: return descend<Origin::top>(sorted, x);
      case Origin::middle:
        auto split = std::ranges::partition_point(sorted, [&](Draw draw) { return draw.u < mass_; });
        descend<Origin::middle>({sorted.begin(), split}, x);
        climb({split, sorted.end()}, x);
    }
  }

 private:
  void climb(std::span<const Draw> sorted, Index* x) const {
    const Window window = law_.window;
    auto draw = sorted.begin(), end = sorted.end();
    double p = window.probability, sum = mass_;
    for (Index k = window.start; k < window.high && draw != end; ++k) {
      for (; draw != end && draw->u < sum; ++draw) x[draw->position] = k;
      p = law_.above(p, k);
      sum += p;
    }
    for (; draw != end; ++draw) x[draw->position] = window.high;
  }

  /// From the top `sum` is the mass from k upwards; from the middle, the mass below k.
  template <Origin From>
  void descend(std::span<const Draw> sorted, Index* x) const {
    constexpr bool from_top = From == Origin::top;
    const Window window = law_.window;
    auto draw = sorted.rbegin(), end = sorted.rend();
    double p = window.probability, sum = from_top ? 0 : mass_;
    for (Index k = window.start; k > window.low && draw != end; --k) {
      sum = from_top ? sum + p : sum - p;
      for (; draw != end && (from_top ? draw->u >= 1 - sum : draw->u > sum); ++draw) x[draw->position] = k;
      p = law_.below(p, k);
    }
    for (; draw != end; ++draw) x[draw->position] = window.low;
  }

  L law_;
  double mass_;  ///< from the bottom of the window to the start, unless that is the top
};

/// The walk of the law that `make()` gives for these parameters. The last one of each law and precision is
/// kept for the thread's next call, since programs often draw a few variates at a time of one law. A NaN
/// never matches, and so builds its walk at every call.
template <Real T, class Make, class... Parameters>
const auto& kept_walk(Make make, Parameters... parameters) {
  using L = std::invoke_result_t<Make>;
  struct Kept {
    std::tuple<Parameters...> key;
    std::optional<Walk<L>> walk;
  };
  static_assert(std::is_trivially_destructible_v<Kept>, "a thread's end has nothing to free");
  thread_local Kept kept;
  std::tuple<Parameters...> key{parameters...};
  if (!kept.walk || kept.key != key) {
    kept.walk.reset();
    kept.walk.emplace(make());
    kept.key = key;
  }
  return *kept.walk;
}

/// Variate i comes from uniform i, by the walk of the law that `make()` gives for these parameters.
template <Real T, class... Parameters>
[[nodiscard]] bool sample_by_walking(Source<T> source, std::span<Index> x, auto make,
                                     Parameters... parameters) {
  const auto& walk = kept_walk<T>(make, parameters...);
  return source.map_blocks(x, [&](std::span<const T> u, std::span<Index> variates) {
    Draw sorted[block_size];
    sort_uniforms(u, sorted);
    walk.place({sorted, u.size()}, variates.data());
  });
}

}  // namespace vorn::rng
