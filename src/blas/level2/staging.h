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

}  // namespace vorn::blas
