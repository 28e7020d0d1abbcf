// Which generate routines a STATE may name. Its trailer is the caller's data: a STATE read back from a file,
// made in another process or never initialised would otherwise choose where the process jumps, and its length
// word where the trailer is read.

#include <vorn.h>

#include <array>
#include <atomic>
#include <new>
#include <utility>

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

constexpr std::array<BuiltInRoutines, built_in_slots> by_length() {
  std::array<BuiltInRoutines, built_in_slots> slots{};
  for (const BuiltIn& generator : built_in) {
    BuiltInRoutines& slot = slots[generator.routines.length % built_in_slots];
    if (slot.length != 0) throw "two built-in generators share a slot";
    slot = generator.routines;
  }
  return slots;
}

/// The pairs of routine and length that registrations have recorded, which only grow. They are claimed and
/// written without a lock, so that a fork at any moment leaves the child a list that it can read and extend:
/// an entry whose length is no longer 0 is complete.
class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  ~Registry() {
    for (Chunk* chunk = first_.next.load(); chunk != nullptr;)
      delete std::exchange(chunk, chunk->next.load());
  }

  /// Whether a registration recorded the routine that `routine()` reads with `length`; `routine` is called
  /// only if one recorded this length.
  bool holds(Index length, auto routine) const {
    std::uintptr_t address = 0;
    bool read = false;
    return any([&](std::uintptr_t recorded, Index recorded_length) {
      if (recorded_length != length) return false;
      if (!std::exchange(read, true)) address = routine();
      return recorded == address;
    });
  }

  /// False if there was no memory for the entry.
  bool add(std::uintptr_t routine, Index length) {
    if (routine == 0 || holds(length, [=] { return routine; })) return true;
    Index claimed = claimed_.fetch_add(1, std::memory_order_relaxed);
    Chunk* chunk = &first_;
    for (Index hops = claimed / chunk_size; hops > 0 && chunk != nullptr; --hops) chunk = next_of(*chunk);
    if (chunk == nullptr) return false;
    Entry& entry = chunk->entries[claimed % chunk_size];
    entry.routine.store(routine, std::memory_order_relaxed);
    entry.length.store(length, std::memory_order_release);
    return true;
  }

 private:
  static constexpr Index chunk_size = 256;

  struct Entry {
    std::atomic<std::uintptr_t> routine{0};
    std::atomic<Index> length{0};
  };
  struct Chunk {
    Entry entries[chunk_size];
    std::atomic<Chunk*> next{nullptr};
  };

  /// Null if there is no next chunk and no memory for one.
  static Chunk* next_of(Chunk& chunk) {
    Chunk* next = chunk.next.load(std::memory_order_acquire);
    if (next != nullptr) return next;
    auto* fresh = new (std::nothrow) Chunk;
    if (fresh == nullptr) return nullptr;
    if (chunk.next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return next;
  }

  bool any(auto visit) const {
    Index claimed = claimed_.load(std::memory_order_acquire);
    const Chunk* chunk = &first_;
    for (Index i = 0; i < claimed && chunk != nullptr; ++i) {
      if (i > 0 && i % chunk_size == 0) chunk = chunk->next.load(std::memory_order_acquire);
      if (chunk == nullptr) break;
      const Entry& entry = chunk->entries[i % chunk_size];
      Index length = entry.length.load(std::memory_order_acquire);
      if (length != 0 && visit(entry.routine.load(std::memory_order_relaxed), length)) return true;
    }
    return false;
  }

  Chunk first_;
  std::atomic<Index> claimed_{0};
};

Registry registry;

/// The address whose halves are these, or 0 if one of them is not a half that this process writes.
std::uintptr_t joined(const Index* halves) {
  constexpr std::uint64_t half = std::uint64_t{1} << 32;
  if (std::uint64_t(halves[0]) >= half || std::uint64_t(halves[1]) >= half) return 0;
  return std::uintptr_t(halves[0]) << 32 | std::uintptr_t(halves[1]);
}

}  // namespace

constexpr std::array<BuiltInRoutines, built_in_slots> built_in_by_length = by_length();

template <Real T>
Generate<T>* built_in_routine(Index genid) {
  for (const BuiltIn& generator : built_in)
    if (generator.genid == genid) return generator.routines.routine<T>();
  return nullptr;
}
VORN_INSTANTIATE_REAL(built_in_routine);

bool note_registration(std::uintptr_t routine, Index length) { return registry.add(routine, length); }

template <Real T>
Generate<T>* registered_routine(const Index* state) {
  const Index length = state[word::length];
  const Index* trailer = state + length;
  if (length <= 0 || !registry.holds(length, [=] { return joined(trailer); })) return nullptr;
  if (trailer[2] != state[word::check]) return nullptr;
  // The address is one that a registration recorded from a routine's own pointer.
  return reinterpret_cast<Generate<T>*>(joined(trailer));  // NOLINT(performance-no-int-to-ptr)
}
VORN_INSTANTIATE_REAL(registered_routine);

}  // namespace vorn::rng
