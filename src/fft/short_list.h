// A list without allocation, for factors, stages and passes.
#pragma once

#include <new>
#include <type_traits>

#include "frame/scalar.h"

namespace vorn::fft {

/// Up to `Capacity` items inside the object. Only those in use are initialised, which a short transform would
/// otherwise spend more time on than on its arithmetic.
template <class Item, Index Capacity>
class ShortList {
  static_assert(std::is_trivially_destructible_v<Item>);

 public:
  ShortList() {}  // not defaulted, so that no form of initialisation clears the items

  Index size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Item* begin() { return items_; }
  Item* end() { return items_ + size_; }
  const Item* begin() const { return items_; }
  const Item* end() const { return items_ + size_; }
  const Item& operator[](Index i) const { return items_[i]; }
  const Item& back() const { return items_[size_ - 1]; }

  /// Adds the result of `make()`, which is built where it stays.
  void add(const auto& make) { new (items_ + size_++) Item(make()); }
  Item pop() { return items_[--size_]; }
  void clear() { size_ = 0; }

 private:
  Index size_ = 0;
  union {
    Item items_[Capacity];
  };
};

}  // namespace vorn::fft
