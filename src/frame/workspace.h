// Scratch memory that belongs to one call.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "frame/alignment.h"
#include "frame/checked.h"

namespace vorn {

/// Requests for more bytes than this fail, wherever they would be served. Tests lower it.
extern std::atomic<Index> workspace_limit;
/// How many blocks, and how many bytes, have come from the heap, for tests of calls that must take none, or
/// no more than they use.
extern std::atomic<Index> heap_blocks_taken;
extern std::atomic<Index> heap_bytes_taken;

namespace detail {
void* wsalloc(Index bytes);
void wsfree(void* block);
}  // namespace detail

/// An uninitialised array, aligned to a cache line: inside the object if it fits in `StackBytes`, else on the
/// heap. Test it before use: it is false when the memory could not be had, or the count is negative.
template <class T, Index StackBytes = 2048>
class Workspace {
 public:
  Workspace() {}  // not defaulted, so that no form of initialisation clears the stack block
  explicit Workspace(Size count) { reserve(count); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() { release(); }

  /// Gives up the present array and asks for one of `count` elements. A count that a caller's integers
  /// give comes from `Size` arithmetic, so that one which overflowed is refused here, not wrapped.
  bool reserve(Size count) {
    release();
    constexpr Index element = sizeof(T);
    Size bytes = count * element;
    if (count < 0 || !bytes.fits() || bytes > workspace_limit.load(std::memory_order_relaxed)) return false;
    data_ = static_cast<T*>(bytes <= StackBytes ? stack_ : detail::wsalloc(bytes.value()));
    return data_ != nullptr;
  }

  explicit operator bool() const { return data_ != nullptr; }
  T* data() const { return data_; }
  T& operator[](Index i) const { return data_[i]; }

 private:
  void release() {
    if (data_ != nullptr && static_cast<void*>(data_) != stack_) detail::wsfree(data_);
    data_ = nullptr;
  }

  T* data_ = nullptr;
  alignas(cache_line_bytes) std::byte stack_[max(StackBytes, 1)];
};

/// The LWORK of a workspace query.
inline constexpr Index work_query = -1;

/// A length as a workspace query answers it in WORK(1): rounded up where T cannot hold it exactly.
template <Scalar T>
T length_answer(Index length) {
  using R = RealOf<T>;
  R answer = static_cast<R>(length);
  if (static_cast<long double>(answer) < length)
    answer = std::nextafter(answer, std::numeric_limits<R>::infinity());
  return answer;
}

/// Makes room in a standard container for `count` elements, which then come without allocating. False,
/// and nothing thrown, if the memory cannot be had.
template <class List>
bool reserve(List& list, Index count) noexcept {
  try {
    list.reserve(static_cast<std::size_t>(count));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {  // more than the container can count
    return false;
  }
}

}  // namespace vorn
