// Contiguous copies of strided vectors.
#pragma once

#include "frame/views.h"
#include "frame/workspace.h"

namespace vorn::blas {

/// A vector as a kernel should see it: a contiguous copy if it is strided and there is memory, else itself.
template <class T>
class Staged {
 public:
  explicit Staged(Vector<T> x) : original_(x) {
    if (x.contiguous() || !buffer_.reserve(x.size())) return;
    for (Index i = 0; i < x.size(); ++i) buffer_[i] = x[i];
  }

  Vector<T> view() const { return buffer_ ? Vector<T>{buffer_.data(), original_.size()} : original_; }

  void write_back() const {
    if (!buffer_) return;
    for (Index i = 0; i < original_.size(); ++i) original_[i] = buffer_[i];
  }

 private:
  static constexpr Index stack_elements = 2048;

  Vector<T> original_;
  Workspace<std::remove_const_t<T>, stack_elements * sizeof(T)> buffer_;
};

/// `body(view)` on a strided copy of x, written back afterwards. A frame of its own keeps the copy's room off
/// the stack of the calls on contiguous vectors.
template <class T, class Body>
[[gnu::noinline]] void on_staged_copy(Vector<T> x, const Body& body) {
  Staged staged(x);
  body(staged.view());
  if constexpr (!std::is_const_v<T>) staged.write_back();
}

/// Calls `body(view)` with x as a kernel should see it.
template <class T, class Body>
inline void with_staged(Vector<T> x, const Body& body) {
  if (x.contiguous()) return body(x);
  on_staged_copy(x, body);
}

}  // namespace vorn::blas
