// Which generate routines a STATE may name. Its trailer is the caller's data: a STATE read back from a file,
// made in another process or never initialised would otherwise choose where the process jumps, and its length
// word where the trailer is read.

#include <vorn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "f77/random.h"
#include "frame/platform/platform.h"
#include "rng/generators/generators.h"

namespace vorn::rng {
namespace {

/// A built-in generator's number, and how a STATE of it names its routines.
struct BuiltIn {
  Index genid;
  BuiltInRoutines routines;
};

template <const Layout& layout>
constexpr BuiltIn built_in_with(Generate<float>* single, Generate<double>* twice) {
  return {layout.genid, {layout.length, single, twice}};
}

/// The exported routines are recorded as callers see them, so a STATE is the same however it was registered.
constexpr BuiltIn built_in[] = {
    built_in_with<congruential::layout>(VORNSRNGYB0GND, VORNDRNGYB0GND),
    built_in_with<wichmann_hill::layout>(VORNSRNGWH0GND, VORNDRNGWH0GND),
    built_in_with<twister::layout>(VORNSRNGMT0GND, VORNDRNGMT0GND),
    built_in_with<mrg32k3a::layout>(mrg32k3a::generate<float>, mrg32k3a::generate<double>),
    built_in_with<blum_blum_shub::layout>(blum_blum_shub::generate<float>, blum_blum_shub::generate<double>),
};

/// The names by which a gfortran program passes the exported ones.
constexpr BuiltInRoutines fortran_spellings[] = {{0, f77::vornsrngyb0gnd_, f77::vorndrngyb0gnd_},
                                                 {0, f77::vornsrngwh0gnd_, f77::vorndrngwh0gnd_},
                                                 {0, f77::vornsrngmt0gnd_, f77::vorndrngmt0gnd_}};

/// All the names under which the library exports those of precision T.
template <Real T>
constexpr const char* exported_names[] = {"VORNSRNGYB0GND",  "VORNSRNGWH0GND",  "VORNSRNGMT0GND",
                                          "vornsrngyb0gnd_", "vornsrngwh0gnd_", "vornsrngmt0gnd_"};
template <>
constexpr const char* exported_names<double>[] = {"VORNDRNGYB0GND",  "VORNDRNGWH0GND",  "VORNDRNGMT0GND",
                                                  "vorndrngyb0gnd_", "vorndrngwh0gnd_", "vorndrngmt0gnd_"};

constexpr std::array<BuiltInRoutines, built_in_slots> by_length() {
  std::array<BuiltInRoutines, built_in_slots> slots{};
  for (const BuiltIn& generator : built_in) {
    BuiltInRoutines& slot = slots[generator.routines.length % built_in_slots];
    if (slot.length != 0) throw "two built-in generators share a slot";
    slot = generator.routines;
  }
  return slots;
}

/// The routines that registrations have recorded, each with its length and its precision. The list only
/// grows, and it has no destructor, so that it serves every draw until the process ends, those of exit
/// handlers too. Entries are claimed and linked without a lock, so that a fork at any moment leaves the child
/// a list that it can read and extend: an entry is complete before a chain links it. A chain holds the
/// entries whose lengths share its slot, so that a look-up reads no others.
class Registry {
 public:
  /// The routine that a registration of precision T recorded under the name that `name()` reads, with
  /// `length`, or 0. `name` is called only if one recorded this length, in either precision.
  template <Real T>
  std::uintptr_t find(Index length, auto name) const {
    std::array<Index, 2> words{};
    bool read = false;
    for (const Entry* entry = chains_[slot(length)].load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next) {
      if (entry->length != length) continue;
      if (!std::exchange(read, true)) words = name();
      if (entry->name == words && entry->is_double == std::is_same_v<T, double>) return entry->routine;
    }
    return 0;
  }

  /// False if there was no memory for the entry.
  template <Real T>
  bool add(std::uintptr_t routine, Index length) {
    const std::array<Index, 2> name = registered_name<T>(routine);
    if (find<T>(length, [=] { return name; }) == routine) return true;
    Entry* entry = claim();
    if (entry == nullptr) return false;
    entry->routine = routine;
    entry->name = name;
    entry->length = length;
    entry->is_double = std::is_same_v<T, double>;
    std::atomic<const Entry*>& head = chains_[slot(length)];
    entry->next = head.load(std::memory_order_relaxed);
    while (!head.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
    return true;
  }

 private:
  static constexpr Index pool_size = 256, chain_count = 1024;

  struct Entry {
    std::uintptr_t routine = 0;
    std::array<Index, 2> name = {};
    Index length = 0;
    bool is_double = false;
    const Entry* next = nullptr;
  };

  /// The first entries come from the pool; the rest, which are never freed, from the heap.
  Entry* claim() {
    Index claimed = claimed_.fetch_add(1, std::memory_order_relaxed);
    return claimed < pool_size ? &pool_[claimed] : new (std::nothrow) Entry;
  }

  static Index slot(Index length) { return Index(std::uint64_t(length) % chain_count); }

  Entry pool_[pool_size];
  std::atomic<const Entry*> chains_[chain_count] = {};
  std::atomic<Index> claimed_{0};
};

static_assert(std::is_trivially_destructible_v<Registry>);
constinit Registry registry;

}  // namespace

constexpr std::array<BuiltInRoutines, built_in_slots> built_in_by_length = by_length();

template <Real T>
Generate<T>* built_in_routine(Index genid) {
  for (const BuiltIn& generator : built_in)
    if (generator.genid == genid) return generator.routines.routine<T>();
  return nullptr;
}
VORN_INSTANTIATE_REAL(built_in_routine);

template <Real T>
bool is_library_routine(std::uintptr_t routine) {
  auto is_this = [=](const BuiltInRoutines& routines) {
    return reinterpret_cast<std::uintptr_t>(routines.routine<T>()) == routine;
  };
  // A program may know them by addresses of its own, and pass those.
  auto is_seen_as = [=](const char* name) { return platform::address_in_program(name) == routine; };
  return std::ranges::any_of(built_in, is_this, &BuiltIn::routines) ||
         std::ranges::any_of(fortran_spellings, is_this) ||
         std::ranges::any_of(exported_names<T>, is_seen_as);
}
VORN_INSTANTIATE_REAL(is_library_routine);

template <Real T>
bool note_registration(std::uintptr_t routine, Index length) {
  return registry.add<T>(routine, length);
}
VORN_INSTANTIATE_REAL(note_registration);

template <Real T>
Generate<T>* registered_routine(const Index* state) {
  const Index length = state[word::length];
  const Index* trailer = state + length;
  if (length <= 0) return nullptr;
  std::uintptr_t routine = registry.find<T>(length, [=] { return std::array{trailer[0], trailer[1]}; });
  if (routine == 0 || trailer[2] != state[word::check]) return nullptr;
  // The address is one that a registration recorded from a routine's own pointer.
  return reinterpret_cast<Generate<T>*>(routine);  // NOLINT(performance-no-int-to-ptr)
}
VORN_INSTANTIATE_REAL(registered_routine);

}  // namespace vorn::rng
