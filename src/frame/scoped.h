// A variable that holds a value for as long as an object lives.
#pragma once

#include <utility>

namespace vorn {

/// Gives `place` the value `value` until it dies, then what it held before.
template <class T>
class Scoped {
 public:
  Scoped(T& place, T value) : place_(place), outer_(std::exchange(place, std::move(value))) {}
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  ~Scoped() { place_ = std::move(outer_); }

 private:
  T& place_;
  T outer_;
};

}  // namespace vorn
