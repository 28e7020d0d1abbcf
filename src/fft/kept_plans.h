// The plans that a thread has read from the callers' COMMs, kept for the calls that read them again.
//
// A kept plan owns what it runs: its tables are copies, and nothing it runs is read from COMM after the plan
// was read. It serves the calls of its key while the words of COMM that any planning of that place rewrites,
// its header, lists and record, hold the bits that they had. Any other word that a writer changes cannot
// make it wrong. Direction and scale are arguments of each run, not part of the key.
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
/// plan or memory runs out. `unchanged` tells whether those words hold the same bits. After `drop` the object
/// serves nothing, but it may keep its memory, and what it made, for the plan that it reads next.
template <class Kept, class R>
concept KeepsPlans = std::is_default_constructible_v<Kept> &&
    requires(Kept kept, const Kept ckept, R* comm, const KeptKey& key) {
  { kept.read(comm, key) } -> std::same_as<bool>;
  { ckept.unchanged(comm) } -> std::same_as<bool>;
  kept.drop();
};

/// The plans of the last `Ways` keys that a thread read, the least recently used dropped first. `Kept`
/// keeps plans (`KeepsPlans`) of the COMMs that its calls pass. Each way takes the block of its `Kept` when
/// it first reads a plan, and reads every later plan into the same object.
template <class Kept, int Ways = 16>
class KeptPlans {
 public:
  static constexpr int ways = Ways;

  KeptPlans() = default;
  KeptPlans(const KeptPlans&) = delete;
  KeptPlans& operator=(const KeptPlans&) = delete;
  ~KeptPlans() {
    for (Way& way : ways_)
      if (way.kept) way.kept->~Kept(), detail::wsfree(way.kept);
  }

  /// The plan of `key`: the one kept, if its words stand, or else read anew in place of the least recently
  /// used. Null if COMM holds none, and nothing is then kept for the key. It serves until the next `find`.
  template <class R>
  VORN_INLINE Kept* find(const KeptKey& key, R* comm) {
    static_assert(KeepsPlans<Kept, R>);
    // The plan of the last call first, as most calls repeat it, from the copy of its way's key and plan,
    // which the call finds with no load before it. It is the most recently used already.
    // A way whose key matches holds a plan.
    if (last_key_ == key && last_kept_->unchanged(comm)) [[likely]]
      return last_kept_;
    // Then the one before it, as where a program runs a forward and a backward COMM in turn.
    Way& before = ways_[before_last_];
    if (before.key == key && before.kept->unchanged(comm)) return use(before);
    return find_other(comm, key.comm, key.form, key.lengths[0], key.lengths[1], key.lengths[2]);
  }

  /// The plan of `key` if one is kept and its words stand; else null, and nothing is read.
  template <class R>
  Kept* kept(const KeptKey& key, R* comm) {
    for (Way& way : ways_)
      if (way.key == key && way.kept->unchanged(comm)) return use(way);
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
    Kept* kept = nullptr;
  };

  Kept* use(Way& way) {
    way.used = ++clock_;
    int used = int(&way - ways_.data());
    if (used != last_) before_last_ = last_, last_ = used;
    last_key_ = way.key, last_kept_ = way.kept;
    return way.kept;
  }

  /// Not inlined: reading a plan takes registers that the repeated calls need. The key comes in its words,
  /// which the caller keeps in registers: a key by value would be stored in words and copied in pairs of
  /// them, which waits for the stores (about 5 ns a call on another COMM than the last).
  /// The ways are told apart by their COMM first: one load and compare a way that is not the call's.
  template <class R>
  [[gnu::noinline]] Kept* find_other(R* comm, std::uintptr_t place, Index form, Index first, Index second,
                                     Index third) {
    const KeptKey key{place, form, {first, second, third}};
    for (Way& way : ways_)
      if (way.key.comm == key.comm && way.key == key)
        return way.kept->unchanged(comm) ? use(way) : read(key, comm, way);
    return read(key, comm, least_recently_used());
  }

  Way& least_recently_used() {
    Way* oldest = &ways_[0];
    for (Way& way : ways_)
      if (way.used < oldest->used) oldest = &way;
    return *oldest;
  }

  void forget(Way& way) {
    way.key = {};
    way.used = 0;
    if (way.kept) way.kept->drop();
    if (&way == &ways_[last_]) last_key_ = {};
  }

  template <class R>
  Kept* read(const KeptKey& key, R* comm, Way& way) {
    forget(way);
    if (key.comm == 0) return nullptr;
    if (!way.kept) {
      void* block = detail::wsalloc(sizeof(Kept));
      if (block == nullptr) return nullptr;
      way.kept = new (block) Kept;
    }
    if (!way.kept->read(comm, key)) {
      way.kept->drop();
      return nullptr;
    }
    way.key = key;
    return use(way);
  }

  std::array<Way, Ways> ways_{};
  std::uint64_t clock_ = 0;
  int last_ = 0, before_last_ = 0;
  KeptKey last_key_;  ///< a copy of the key of way `last_`, which matches no call while the way holds none
  Kept* last_kept_ = nullptr;
};

/// What a thread keeps on the heap until it ends: an object of each kind that asks, destroyed by `destroy`.
/// Trivially destructible, so that finding it costs no check of whether its end is arranged: the first
/// object made arranges it (`end_thread_slots_with_thread`).
struct ThreadSlots {
  static constexpr int room = 8;
  void* objects[room]{};
  void (*destroy[room])(void*){};
};

/// This thread's slots. Not inlined: finding them may be a search of the dynamic linker (per_thread.h).
[[gnu::noinline]] ThreadSlots* thread_slots();
/// Arranges that the objects of this thread's slots are destroyed as it ends; false once they have been,
/// and the thread then keeps no more.
bool end_thread_slots_with_thread();
/// The slot of a new kind whose slot is not fixed, the same in every thread; -1 once all are taken.
int new_thread_slot();

/// Makes this thread's `Kind` in its slot, if memory can be had.
template <class Kind>
[[gnu::noinline]] Kind* make_in_slot(ThreadSlots* slots, int slot) {
  if (!end_thread_slots_with_thread()) return nullptr;
  if (void* block = detail::wsalloc(sizeof(Kind))) {
    slots->objects[slot] = new (block) Kind();
    slots->destroy[slot] = [](void* object) {
      static_cast<Kind*>(object)->~Kind();
      detail::wsfree(object);
    };
  }
  return static_cast<Kind*>(slots->objects[slot]);
}

/// The slot of a kind whose repeated calls are the shortest, fixed so that they read no number for it; -1 for
/// the others, which take theirs from `new_thread_slot` at their first use.
template <class Kind>
inline constexpr int fixed_thread_slot = -1;
/// The slots that kinds have fixed, the first of the room: those of the complex plans of two precisions, and
/// of the real plans of two precisions and two directions.
inline constexpr int fixed_thread_slots = 6;

/// The slot of `Kind` in every thread; -1 once all are taken.
template <class Kind>
VORN_INLINE int thread_slot_of() {
  if constexpr (fixed_thread_slot<Kind> >= 0) {
    static_assert(fixed_thread_slot<Kind> < fixed_thread_slots);
    return fixed_thread_slot<Kind>;
  } else {
    static const int slot = new_thread_slot();
    return slot;
  }
}

/// This thread's `Kind`, made on the heap at its first use and destroyed as the thread ends; null where the
/// memory could not be had, and a later call asks again, and in the calls that the thread makes after its
/// end destroyed it.
template <class Kind>
VORN_INLINE Kind* kept_by_thread() {
  static_assert(alignof(Kind) <= cache_line_bytes, "the heap aligns its blocks to a cache line");
  const int slot = thread_slot_of<Kind>();
  if (slot < 0) [[unlikely]]
    return nullptr;
  ThreadSlots* slots = thread_slots();
  if (slots->objects[slot] == nullptr) [[unlikely]]
    return make_in_slot<Kind>(slots, slot);
  return static_cast<Kind*>(slots->objects[slot]);
}

}  // namespace vorn::fft
