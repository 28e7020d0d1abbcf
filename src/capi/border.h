// What the generated faces do at the library's border. Callers write -1 for true and are read by bit 0;
// gfortran's code knows only 1 and 0, and goes wrong on anything else.
#pragma once

#include <string_view>
#include <utility>

#include "capi/size.h"
#include "frame/errors.h"
#include "frame/workspace.h"

namespace vorn::capi {

constexpr bool is_true(Index logical) { return (logical & 1) != 0; }
constexpr Index to_logical(bool truth) { return truth ? -1 : 0; }

/// Reports the array at `position` for which there is no memory, and gives the routine's result: a NaN. The
/// name, which begins with its precision letter, is padded to six as in every other report.
template <class Result>
[[gnu::cold]] Result no_memory(std::string_view name, Index position, Index* info) {
  if (info != nullptr) *info = -position;
  report(name.front(), name.substr(1), position);
  if constexpr (!std::is_void_v<Result>) return std::numeric_limits<Result>::quiet_NaN();
}

/// gfortran's copy of a caller's logical, which is written back unless `Word` is const.
template <class Word>
class Logical {
 public:
  explicit Logical(Word* original) : original_(original), copy_(is_true(*original)) {}
  Logical(const Logical&) = delete;
  Logical& operator=(const Logical&) = delete;
  ~Logical() {
    if constexpr (!std::is_const_v<Word>) *original_ = to_logical(copy_ != 0);
  }

  Index* get() { return &copy_; }

 private:
  Word* original_;
  Index copy_;
};

/// The same for an array, of which only the elements that the routine changes are written back.
template <class Word>
class Logicals {
 public:
  Logicals(Word* original, Size size)
      : original_(original), copy_(size.value()), size_(copy_ ? size.value() : 0) {
    std::transform(original, original + size_, copy_.data(), is_true);
  }
  Logicals(const Logicals&) = delete;
  Logicals& operator=(const Logicals&) = delete;
  ~Logicals() {
    if constexpr (!std::is_const_v<Word>)
      for (Index i = 0; i < size_; ++i)
        if (is_true(original_[i]) != (copy_[i] != 0)) original_[i] = to_logical(copy_[i] != 0);
  }

  explicit operator bool() const { return static_cast<bool>(copy_); }
  Index* get() { return copy_.data(); }

 private:
  Word* original_;
  Workspace<Index> copy_;
  Index size_;
};

/// Stands in for a caller's selection function, and turns its answers into 1 or 0. Fortran passes the
/// stand-in no context, so the function is kept for each thread, and restored in case calls nest.
template <class... Eigenvalue>
class Selector {
 public:
  using Function = Index (*)(Eigenvalue...);

  explicit Selector(Index (*function)(Eigenvalue...)) : outer_(std::exchange(current_, function)) {}
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;
  ~Selector() { current_ = outer_; }

  Function get() const { return select; }

 private:
  static Index select(Eigenvalue... parts) { return is_true(current_(parts...)); }

  static inline thread_local Function current_ = nullptr;
  Function outer_;
};

}  // namespace vorn::capi
