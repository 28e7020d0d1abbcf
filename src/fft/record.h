// The record of a plan in COMM: a digest of the words that make the plan, kept in words that the layouts
// leave unused. A plan is the caller's only while its record stands beside words with that digest; any other
// plan written over it, by this build or another, leaves words with another digest, unless it lies wholly in
// the middle of a long table, where the digest takes a sample.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fft/words_read.h"
#include "frame/scalar.h"

namespace vorn::fft {

/// A digest of the bits of words. Sums of the 32-bit halves, and sums of those sums, in four lanes: any
/// change of one word, or exchange of two, changes it. The lanes add in vectors of SSE2, so that the
/// digest of a table costs little beside a transform that reads it.
class Digest {
 public:
  explicit Digest(std::uint64_t seed) { add(seed); }

  void add(std::uint64_t word) {
    sums_[0] += std::uint32_t(word), sums_[1] += std::uint32_t(word >> 32);
    sums_of_sums_ += sums_;
  }

  template <Real R>
  void add(const R* words, Index count) {
    // In locals, which the loads cannot alias, and two pairs of them, which the adds of one another need not
    // wait for; any pair of sums would do as well.
    std::size_t bytes = std::size_t(count) * sizeof(R), i = 0;
    const auto* from = reinterpret_cast<const unsigned char*>(words);
    Lanes sums[2] = {sums_, Lanes{}}, sums_of_sums[2] = {sums_of_sums_, Lanes{}};
    for (; i + 2 * sizeof(Lanes) <= bytes; i += 2 * sizeof(Lanes))
      for (int k = 0; k < 2; ++k) {
        Lanes lanes;
        std::memcpy(&lanes, from + i + k * sizeof(Lanes), sizeof(Lanes));
        sums[k] += lanes;
        sums_of_sums[k] += sums[k];
      }
    sums_ = sums[0] + (sums[1] << 1 | sums[1] >> 31);
    sums_of_sums_ = sums_of_sums[0] + (sums_of_sums[1] << 1 | sums_of_sums[1] >> 31);
    for (; i < bytes; i += sizeof(R)) add(std::uint64_t(bits_of(words[i / sizeof(R)])));
  }

  /// Of a table: whole up to `whole_table` reals; beyond, its first and last halves of that and every
  /// `table_stride`-th real between, which any table or list that another plan writes there changes, save in
  /// the middle of one so long.
  template <Real R>
  void add_table(const R* table, Index count) {
    if (count <= whole_table) return add(table, count);
    add(table, whole_table / 2);
    for (Index i = whole_table / 2; i < count - whole_table / 2; i += table_stride) add(table + i, 1);
    add(table + count - whole_table / 2, whole_table / 2);
  }
  static constexpr Index whole_table = 16384, table_stride = 4096;

  /// The lanes mixed into one word, whose bits all depend on all of theirs.
  std::uint64_t value() const {
    std::uint64_t value = 0;
    for (int lane = 0; lane < 4; ++lane) value = mix(value ^ sums_[lane]) + mix(sums_of_sums_[lane]);
    return mix(value);
  }

 private:
  typedef std::uint32_t Lanes __attribute__((vector_size(16)));

  template <Real R>
  static auto bits_of(R x) {
    return std::bit_cast<std::conditional_t<is_single<R>, std::uint32_t, std::uint64_t>>(x);
  }
  static std::uint64_t mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
    x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
    return x ^ (x >> 31);
  }

  Lanes sums_{}, sums_of_sums_{};
};

/// Whether two reals have the same bits, as the words of a record must.
template <Real R>
bool same_word(R x, R y) {
  using Bits = std::conditional_t<is_single<R>, std::uint32_t, std::uint64_t>;
  return std::bit_cast<Bits>(x) == std::bit_cast<Bits>(y);
}

/// The words of a record of `count` words: 23 bits of the digest in each in single precision, 52 in double,
/// each word as -(2 + those bits). No list or header holds such a word, and none of them is 0.
template <Real R>
void record_words(std::uint64_t digest, Index count, R* words) {
  constexpr int digit_bits = is_single<R> ? 23 : 52;  // so that 2 + digit is exact
  for (Index i = 0; i < count; ++i) {
    words[i] = 0 - (R(2) + R(digest & ((std::uint64_t{1} << digit_bits) - 1)));
    digest = digest >> digit_bits | digest << (64 - digit_bits);
  }
}

/// What the words of a record say of the plan beside them.
enum class Proof {
  recorded,    ///< they hold its record: the plan is the one that was written with it
  unrecorded,  ///< there are none, or all are +0, as the builds before records leave them
  refuted,     ///< they hold something else: other words were written over the plan, or over the record
};

/// Whether the `count` words of COMM from `first` on hold the record of `digest`, noting them in `seen`.
template <Real R, int Room>
Proof proof_of(std::uint64_t digest, const R* comm, Index first, Index count, WordsRead<R, Room>* seen) {
  constexpr Index most_words = 3;
  R expected[most_words];
  const R zero = 0;
  count = count < most_words ? count : most_words;
  record_words(digest, count, expected);
  bool blank = true, holds = true;
  for (Index i = 0; i < count; ++i) {
    if (seen) seen->note(comm, first + i);
    blank &= same_word(comm[first + i], zero);
    holds &= same_word(comm[first + i], expected[i]);
  }
  return blank ? Proof::unrecorded : holds ? Proof::recorded : Proof::refuted;
}

}  // namespace vorn::fft
