// Inversion of a law without a table. A block of uniforms is put in order, and then one walk over the window
// places them all. A uniform that the walk does not reach gets the nearest end of the window.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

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

/// The thresholds that a walk has passed, in the order of its steps from the start, and where it stood after
/// the last of them: a walk of the same law retraces them, comparing alone, and walks on from there. A
/// uniform goes to the first step whose threshold it passes, as it would on the walk itself.
struct Trail {
  static constexpr Index most = 128;
  double threshold[most];
  Index known = 0;
  double p, sum;  ///< of the step after the last known one

  /// After the step whose threshold is the next one, which then stood at p and sum.
  void passed(double next_p, double next_sum) {
    ++known;
    p = next_p;
    sum = next_sum;
  }
};

template <Law L>
class Walk {
 public:
  explicit Walk(const L& law)
      : law_(law), mass_(law.window.origin == Origin::middle ? unknown : law.window.probability) {}

  void place(std::span<const Draw> sorted, Index* x) const {
    switch (law_.window.origin) {
      case Origin::bottom: return climb(sorted, x);
      case Origin::top:
        if constexpr (requires { L::roundings_below; }) {
          if (!apart_ && down_.known == 0 && descend_from_the_top_at_a_distance(sorted, x)) {
            apart_ = true;
            return;
          }
        }
        return descend<Origin::top>(sorted, x);
      case Origin::middle:
        if constexpr (requires { L::roundings_below; }) {
          if (!apart_ && up_.known == 0 && down_.known == 0 &&
              place_from_the_middle_at_a_distance(sorted, x)) {
            apart_ = true;
            return;
          }
        }
        double below_start = mass();
        auto split = std::ranges::partition_point(sorted, [&](Draw draw) { return draw.u < below_start; });
        descend<Origin::middle>({sorted.begin(), split}, x);
        climb({split, sorted.end()}, x);
    }
  }

 private:
  /// From the start `sum` is the mass below k + 1, and a uniform below it goes to k.
  [[gnu::always_inline]] void climb(std::span<const Draw> sorted, Index* x) const {
    if constexpr (requires { L::roundings_above; }) {
      // A law's first block leaves no trail, since a program that takes a new law at each call would never
      // retrace it; the next block of the same law walks and keeps the trail.
      if (!apart_) {
        apart_ = true;
        if (up_.known == 0 &&
            climb_at_a_distance(sorted, x, law_.window.start, law_.window.probability, mass()))
          return;
      }
    }
    const Window window = law_.window;
    auto draw = sorted.begin(), end = sorted.end();
    const double *known = up_.threshold, *last = known + up_.known;
    for (const double* passed = known; draw != end; ++draw) {
      while (passed != last && !(draw->u < *passed)) ++passed;
      if (passed == last) break;
      x[draw->position] = window.start + (passed - known);
    }
    bool fresh = up_.known == 0;
    double p = fresh ? window.probability : up_.p, sum = fresh ? mass() : up_.sum;
    if constexpr (requires { L::roundings_above; }) {
      // Beyond a full trail the walk keeps nothing, and so may go as the first block did.
      if (up_.known == Trail::most && draw != end &&
          climb_at_a_distance({draw, end}, x, window.start + up_.known, p, sum))
        return;
    }
    for (Index k = window.start + up_.known; k < window.high && draw != end; ++k) {
      bool kept = up_.known < Trail::most;
      if (kept) up_.threshold[up_.known] = sum;
      for (; draw != end && draw->u < sum; ++draw) x[draw->position] = k;
      p = law_.above(p, k);
      sum += p;
      if (kept) up_.passed(p, sum);
    }
    for (; draw != end; ++draw) x[draw->position] = window.high;
  }

  /// The climb from k, where the walk stands at p and sum, by probabilities that take the divisions off the
  /// chain of steps: p·above(1, k) in place of above(p, k), or, where the window ends below the table of
  /// reciprocals, p·rise(k, 1/(k + 1)), which divides nowhere. After j steps each of the walk's probabilities
  /// and sums is the ideal value from there times at most (roundings_above + 1)·j factors within
  /// 1 ± eps/(1 - eps), and each here at most (roundings + 1)·j, with the roundings of the factor used; so a
  /// uniform that lies farther from the sum here than 2·eps for each of those factors lies on the same side
  /// of the walk's. False, with x not yet written in full, if a uniform lies nearer, or a probability falls
  /// to where the bound would not hold.
  [[gnu::noinline]] bool climb_at_a_distance(std::span<const Draw> sorted, Index* x, Index k, double p,
                                             double sum, double slack = per_rounding) const {
    const L law = law_;  // of its own, so that the stores to x cannot change it
    if constexpr (requires { law.rise(k, 1.0); }) {
      if (law.window.high < std::ssize(reciprocals))
        return climb_by<L::roundings_of_rise>(sorted, x, law.window.high, k, p, sum, slack,
                                              [&](Index at) { return law.rise(at, reciprocals[at + 1]); });
    }
    return climb_by<L::roundings_above>(sorted, x, law.window.high, k, p, sum, slack,
                                        [&](Index at) { return law.above(1, at); });
  }

  /// A bound on one rounding's share of the distance between two sums, with room to spare.
  static constexpr double per_rounding = 4 * unit_roundoff<double>, least = 0x1p-960;

  /// The first block of a walk from the middle, placed without the walk's mass below the start: from one
  /// summed by probabilities that take the divisions off the chain, p·below(1, k) in place of below(p, k).
  /// Over the J steps down each mass is the ideal times at most (roundings_below + 1)·J factors, so the two
  /// lie within `slack` of each other, which the climb above the start adds to its own. Below it a threshold
  /// is the mass less probabilities, each subtraction a rounding of at most the mass, and with the
  /// probabilities' roundings the two walks' thresholds lie within twice that of the mass. False, with x not
  /// yet written in full, if a uniform lies nearer, or a probability falls to where the bound would not
  /// hold.
  [[gnu::noinline]] bool place_from_the_middle_at_a_distance(std::span<const Draw> sorted, Index* x) const {
    const L law = law_;
    const Window window = law.window;
    double p = window.probability, mass = p;
    for (Index k = window.start; k > window.low; --k) {
      p *= law.below(1, k);
      mass += p;
    }
    if (!(p >= least)) return false;  // the least of the probabilities below the start lies at the bottom
    double slack =
        per_rounding + double(window.start - window.low) * (2 * L::roundings_below + 2) * (per_rounding / 2);
    double margin = mass * slack;
    auto below = std::ranges::partition_point(sorted, [&](Draw draw) { return draw.u < mass - margin; });
    auto above = std::ranges::partition_point(sorted, [&](Draw draw) { return !(draw.u >= mass + margin); });
    if (below != above ||
        !climb_at_a_distance({above, sorted.end()}, x, window.start, window.probability, mass, slack))
      return false;
    auto draw = std::make_reverse_iterator(below), end = sorted.rend();
    margin *= 2;
    p = window.probability;
    for (Index k = window.start; k > window.low && draw != end; --k) {
      mass -= p;
      for (; draw != end && draw->u > mass + margin; ++draw) x[draw->position] = k;
      if (draw != end && !(draw->u <= mass - margin)) return false;
      p *= law.below(1, k);
    }
    for (; draw != end; ++draw) x[draw->position] = window.low;
    return true;
  }

  /// 1/i, rounded, for the climbs whose windows end below 256.
  static constexpr auto reciprocals = [] {
    std::array<double, 256> table{};
    for (std::size_t i = 1; i < table.size(); ++i) table[i] = 1.0 / double(i);
    return table;
  }();

  /// The first block of a walk from the top, by probabilities that take the divisions off the chain, as the
  /// climb from the bottom goes, with a margin for the two roundings of each threshold 1 - sum besides.
  [[gnu::noinline]] bool descend_from_the_top_at_a_distance(std::span<const Draw> sorted, Index* x) const {
    constexpr double per_step = (2 * L::roundings_below + 2) * (per_rounding / 2);
    const L law = law_;
    const Window window = law.window;
    auto draw = sorted.rbegin(), end = sorted.rend();
    double p = window.probability, sum = 0, slack = per_rounding;
    for (Index k = window.start; k > window.low && draw != end; --k) {
      sum += p;
      double threshold = 1 - sum, margin = sum * slack + per_rounding;
      for (; draw != end && draw->u >= threshold + margin; ++draw) x[draw->position] = k;
      if (draw != end && !(draw->u < threshold - margin)) return false;
      p *= law.below(1, k);
      slack += per_step;
      if (!(p >= least)) return false;
    }
    for (; draw != end; ++draw) x[draw->position] = window.low;
    return true;
  }

  /// The climb itself, by `factor(k)`, the probability of k + 1 over that of k.
  template <int Roundings>
  static bool climb_by(std::span<const Draw> sorted, Index* x, Index high, Index k, double p, double sum,
                       double slack, auto factor) {
    constexpr double per_step = (L::roundings_above + Roundings + 2) * (per_rounding / 2);
    auto draw = sorted.begin(), end = sorted.end();
    if (draw == end) return true;
    double u = draw->u;
    for (; k < high; ++k) {
      double margin = sum * slack;
      if (!(u >= sum + margin)) {
        while (u < sum - margin) {
          x[draw->position] = k;
          if (++draw == end) return true;
          u = draw->u;
        }
        if (!(u >= sum + margin)) return false;
      }
      p *= factor(k);
      sum += p;
      slack += per_step;
      if (!(p >= least)) return false;
    }
    for (; draw != end; ++draw) x[draw->position] = high;
    return true;
  }

  /// From the top `sum` is the mass from k upwards, and a uniform at 1 - sum or above goes to k; from the
  /// middle it is the mass below k, and one above it goes to k.
  template <Origin From>
  void descend(std::span<const Draw> sorted, Index* x) const {
    constexpr bool from_top = From == Origin::top;
    auto passes = [](double u, double threshold) { return from_top ? u >= threshold : u > threshold; };
    const Window window = law_.window;
    auto draw = sorted.rbegin(), end = sorted.rend();
    const double *known = down_.threshold, *last = known + down_.known;
    for (const double* passed = known; draw != end; ++draw) {
      while (passed != last && !passes(draw->u, *passed)) ++passed;
      if (passed == last) break;
      x[draw->position] = window.start - (passed - known);
    }
    bool fresh = down_.known == 0;
    double p = fresh ? window.probability : down_.p, sum = fresh ? (from_top ? 0 : mass()) : down_.sum;
    for (Index k = window.start - down_.known; k > window.low && draw != end; --k) {
      sum = from_top ? sum + p : sum - p;
      double threshold = from_top ? 1 - sum : sum;
      bool kept = down_.known < Trail::most;
      if (kept) down_.threshold[down_.known] = threshold;
      for (; draw != end && passes(draw->u, threshold); ++draw) x[draw->position] = k;
      p = law_.below(p, k);
      if (kept) down_.passed(p, sum);
    }
    for (; draw != end; ++draw) x[draw->position] = window.low;
  }

  L law_;
  /// The mass from the bottom of the window to the start, unless that is the top, once a walk needs it.
  double mass() const {
    if (mass_ == unknown) mass_ = mass_up_to_start(law_);
    return mass_;
  }
  static constexpr double unknown = -1;

  mutable double mass_;  ///< from the bottom of the window to the start, unless that is the top
  mutable Trail up_, down_;
  mutable bool apart_ = false;  ///< whether the first block was placed, apart from the walk's chain or on it
};

/// A room in which a thread keeps the walk of a law that it drew from, with what names the law: its kind and
/// precision, by the address of a variable of their own, and the bytes of its parameters.
struct KeptWalk {
  static constexpr std::size_t room = 2 * sizeof(Trail) + 256, parameter_room = 32;
  const void* law = nullptr;
  std::array<std::byte, parameter_room> parameters{};
  alignas(std::max_align_t) std::array<std::byte, room> walk{};
};

/// A thread keeps the walks of the last few laws that it drew from, since programs often take a few sets of
/// parameters in turn; the least recently used room is the one that a new law takes.
struct KeptWalks {
  static constexpr int count = 4;
  std::array<KeptWalk, count> rooms{};
  std::uint32_t by_use = 0x03020100;  ///< the rooms' numbers, a byte each, the last used in the lowest

  /// The room that holds the law, or the one that it should take, brought to the front; whether it held it.
  std::pair<KeptWalk&, bool> find(const void* law,
                                  const std::array<std::byte, KeptWalk::parameter_room>& bytes) {
    int at = 0;
    while (at < count && !holds(rooms[room_at(at)], law, bytes)) ++at;
    if (at == 0) return {rooms[room_at(0)], true};
    bool held = at < count;
    if (!held) at = count - 1;
    std::uint32_t room = room_at(at), before = by_use & ((1u << 8 * at) - 1);
    std::uint32_t after = std::uint32_t(std::uint64_t(by_use) >> 8 * (at + 1) << 8 * (at + 1));
    by_use = after | before << 8 | room;
    return {rooms[room], held};
  }

 private:
  std::uint32_t room_at(int at) const { return by_use >> 8 * at & 0xFF; }

  static bool holds(const KeptWalk& kept, const void* law,
                    const std::array<std::byte, KeptWalk::parameter_room>& bytes) {
    return kept.law == law && std::memcmp(kept.parameters.data(), bytes.data(), bytes.size()) == 0;
  }
};
/// The thread's rooms, found once a call: an access of its own to a thread's variable costs a call into the
/// dynamic linker.
[[gnu::const]] KeptWalks& kept_walk_rooms();

/// The walk of the law that `make()` gives for these parameters, built again only when the thread has not
/// kept it.
template <Real T, class Make, class... Parameters>
const auto& kept_walk(Make make, Parameters... parameters) {
  using W = Walk<std::invoke_result_t<Make>>;
  static_assert(sizeof(W) <= KeptWalk::room && alignof(W) <= alignof(std::max_align_t));
  static_assert(std::is_trivially_copyable_v<W>, "a walk is left behind where it lies");
  static_assert((sizeof(Parameters) + ...) <= KeptWalk::parameter_room);
  static constexpr char law = 0;
  std::array<std::byte, KeptWalk::parameter_room> bytes{};
  std::size_t at = 0;
  ((std::memcpy(&bytes[at], &parameters, sizeof parameters), at += sizeof parameters), ...);
  auto [kept, held] = kept_walk_rooms().find(&law, bytes);
  if (!held) {
    new (kept.walk.data()) W(make());
    kept.law = &law;
    kept.parameters = bytes;
  }
  return *std::launder(reinterpret_cast<const W*>(kept.walk.data()));
}

/// Variate i comes from uniform i, by the walk of the law that `make()` gives for these parameters. A user's
/// generator may itself draw from such a law between two blocks, and so gets a walk of this call's own.
template <Real T, class... Parameters>
[[nodiscard]] bool sample_by_walking(Source<T> source, std::span<Index> x, auto make,
                                     Parameters... parameters) {
  auto walk_with = [&](const auto& walk) {
    return source.map_blocks(x, [&](std::span<const T> u, std::span<Index> variates) {
      Draw sorted[block_size];
      sort_uniforms(u, sorted);
      walk.place({sorted, u.size()}, variates.data());
    });
  };
  if (source.built_in()) return walk_with(kept_walk<T>(make, parameters...));
  return walk_with(Walk(make()));
}

}  // namespace vorn::rng
