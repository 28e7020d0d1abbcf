// Plausible arguments for any LAPACK routine, chosen by the names that the manual gives them.
#pragma once

#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "frame/scalar.h"

namespace vorn::test {

inline bool among(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::ranges::count(names, name) != 0;
}

/// The arguments of one call. Options are drawn at random, so the routine may reject some.
class Arguments {
 public:
  /// The leading dimension of every array, and a bound on `m` and `n`.
  static constexpr Index ld = 32;

  /// `leading` is the leading dimension that the arguments claim, which may exceed the arrays' own.
  Arguments(std::string_view routine, Index m, Index n, std::minstd_rand& engine, Index leading = ld);

  template <class T>
  T& scalar(std::string_view name);
  template <class T>
  T* array(std::string_view name);
  /// An array that must be as it was when the arguments die.
  template <Scalar T>
  const T* restored(std::string_view name);
  /// An array in memory that cannot be written.
  template <Scalar T>
  const T* read_only(std::string_view name) const;

 private:
  Index draw(Index least, Index most);
  Index integer(std::string_view name);
  char option(std::string_view name);
  bool is_triangular(std::string_view name) const;

  template <class T>
  T* keep(std::vector<T> values);

  std::string_view stem_;
  std::minstd_rand& engine_;
  Index m_, n_, leading_;
  Index k_;  ///< At most m and n.
  std::vector<std::shared_ptr<void>> storage_;
  std::vector<std::shared_ptr<void>> checks_;  ///< Their deleters run while the storage is still there.
};

}  // namespace vorn::test
