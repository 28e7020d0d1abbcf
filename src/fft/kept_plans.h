// The plans that a thread has read from the callers' COMMs, kept for the calls that read them again.
//
// A kept plan owns what it runs: its tables are copies, and nothing it runs is read from COMM after the plan
// was read. It serves the calls of its key while the words of COMM that any planning of that place rewrites
// (its header, lists and record, and the cells of its tables that a writer without records changes) hold
// the bits that they had. Direction and scale are arguments of each run, not part of the key.
#pragma once

#include <array>
#include <cstdint>
#include <new>
#include <type_traits>

#include "frame/scalar.h"
#include "frame/simd.h"
#include "frame/workspace.h"

namespace vorn::fft {

/// What a kept plan was read as: the place of its COMM, the form that read it, and its lengths.
struct KeptKey {
  std::uintptr_t comm = 0;  ///< 0 matches no call
  Index form = 0;           ///< the reader's own number for the way it reads COMM
  std::array<Index, 3> lengths{};

  /// With few branches, as every repeated call asks.
  VORN_INLINE bool operator==(const KeptKey& other) const {
    return ((comm ^ other.comm) | std::uintptr_t(form ^ other.form) |
            std::uintptr_t((lengths[0] ^ other.lengths[0]) | (lengths[1] ^ other.lengths[1]) |
                           (lengths[2] ^ other.lengths[2]))) == 0;
  }
};

/// A plan as a thread keeps it. `read` reads the plan of a key from COMM into the object, copying whatever
/// it runs, and notes the words of COMM that it checks; it is false, holding nothing, if COMM holds no such
/// plan or memory runs out. `unchanged` tells whether those words hold the same bits. `drop` lets go of what
/// the object holds, which then serves nothing.
template <class Kept, class R>
concept KeepsPlans = std::is_default_constructible_v<Kept> &&
    requires(Kept kept, const Kept ckept, R* comm, const KeptKey& key) {
  { kept.read(comm, key) } -> std::same_as<bool>;
  { ckept.unchanged(comm) } -> std::same_as<bool>;
  kept.drop();
};

/// The plans of the last `Ways` keys that a thread read, the least recently used dropped first.
template <class Kept, int Ways = 8>
class KeptPlans {
 public:
  static constexpr int ways = Ways;

  /// The plan of `key`: the one kept, if its words stand, or else read anew in place of the least recently
  /// used. Null if COMM holds none, and nothing is then kept for the key. It serves until the next `find`.
  template <class R>
  requires KeepsPlans<Kept, R> VORN_INLINE Kept* find(const KeptKey& key, R* comm) {
    for (Way& way : ways_)
      if (way.key == key) {
        if (!way.kept.unchanged(comm)) [[unlikely]]
          return read(key, comm, way);
        way.used = ++clock_;
        return &way.kept;
      }
    return read(key, comm, least_recently_used());
  }

  /// The plan of `key` if one is kept and its words stand; else null, and nothing is read.
  template <class R>
  requires KeepsPlans<Kept, R> Kept* kept(const KeptKey& key, R* comm) {
    for (Way& way : ways_)
      if (way.key == key && way.kept.unchanged(comm)) {
        way.used = ++clock_;
        return &way.kept;
      }
    return nullptr;
  }

  /// Drops every plan.
  void clear() {
    for (Way& way : ways_) forget(way);
  }

 private:
  struct Way {
    KeptKey key;
    std::uint64_t used = 0;
    Kept kept;
  };

  Way& least_recently_used() {
    Way* oldest = &ways_[0];
    for (Way& way : ways_)
      if (way.used < oldest->used) oldest = &way;
    return *oldest;
  }

  static void forget(Way& way) {
    way.key = {};
    way.used = 0;
    way.kept.drop();
  }

  /// Not inlined: reading a plan takes registers that the repeated calls need.
  template <class R>
  [[gnu::noinline]] Kept* read(const KeptKey& key, R* comm, Way& way) {
    forget(way);
    if (key.comm == 0 || !way.kept.read(comm, key)) {
      way.kept.drop();
      return nullptr;
    }
    way.key = key;
    way.used = ++clock_;
    return &way.kept;
  }

  std::array<Way, Ways> ways_{};
  std::uint64_t clock_ = 0;
};

/// A slot of this thread for one kind of object that lives on the heap until the thread ends, when `destroy`
/// is called on it; null where the thread has no room for another kind. Not inlined, as `thread_room`.
[[gnu::noinline]] void** thread_slot(const void* kind, void (*destroy)(void*));

/// This thread's `Kind`, made on the heap at its first use and destroyed as the thread ends; null where the
/// memory could not be had, and a later call asks again.
template <class Kind>
[[gnu::noinline]] Kind* kept_by_thread() {
  static_assert(alignof(Kind) <= cache_line_bytes, "the heap aligns its blocks to a cache line");
  static constexpr char kind = 0;
  void** slot = thread_slot(&kind, [](void* object) {
    static_cast<Kind*>(object)->~Kind();
    detail::wsfree(object);
  });
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr)
    if (void* block = detail::wsalloc(sizeof(Kind))) *slot = new (block) Kind();
  return static_cast<Kind*>(*slot);
}

}  // namespace vorn::fft
