// What reading a plan from COMM looked at, so that a thread may keep what it made of the plan.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "frame/scalar.h"

namespace vorn::fft {

/// The words of COMM that reading a plan looked at, with their bits then: while they hold the same bits, the
/// same plan is read, and its checks pass or fail alike.
template <Real T, int Room = 12>
class WordsRead {
 public:
  static constexpr int room = Room;

  void note(const T* comm, Index cell) {
    bool fits = count_ < room && cell <= INT32_MAX;
    if (fits) words_[count_] = {std::int32_t(cell), bits(comm[cell])};
    count_ = fits ? count_ + 1 : room + 1;
  }
  /// Whether every word is noted.
  bool complete() const { return count_ <= room; }
  /// Calls `each(cell, bits)` for each word noted, in the order noted.
  template <class Each>
  void for_each(Each each) const {
    for (int i = 0; i < count_ && i < room; ++i) each(Index(words_[i].cell), words_[i].bits);
  }
  /// With an early exit, which keeps the loop scalar: a vector loop costs more for the few words of a plan,
  /// and so does one that checks a group of them with one branch (about 5% of a repeated call of 12 points
  /// for groups of 8), or neighbouring words by one load (3%).
  bool unchanged(const T* comm) const {
    for (int i = 0; i < count_; ++i)
      if (bits(comm[words_[i].cell]) != words_[i].bits) return false;
    return true;
  }

  using Bits = std::conditional_t<is_single<T>, std::uint32_t, std::uint64_t>;
  static Bits bits(T x) { return std::bit_cast<Bits>(x); }

 private:
  /// A word's place and its bits side by side, so that the few words of a plan lie in a line or two.
  struct Word {
    std::int32_t cell = 0;
    Bits bits = 0;
  };

  int count_ = 0;
  Word words_[room]{};
};

}  // namespace vorn::fft
