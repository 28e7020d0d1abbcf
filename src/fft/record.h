// The record of a plan in COMM: a digest of the words that make the plan, kept in words that the layouts
// leave unused. A plan is the caller's only while its record stands beside words with that digest; any other
// plan written over it, by this build or another, leaves words with another digest.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "fft/words_read.h"
#include "frame/scalar.h"

namespace vorn::fft {

/// A digest of the bits of words. Sums of the 32-bit halves, and sums of those sums, in four lanes: any
/// change of one word, or exchange of two, changes it. The lanes add in vectors of SSE2, two pairs of sums
/// that take alternate vectors, so that a table is digested about as fast as it can be loaded.
class Digest {
 public:
  explicit Digest(std::uint64_t seed) { add(seed); }

  /// Into lanes 0 and 1, by way of a vector register: a word stored in halves and loaded whole would wait for
  /// the stores.
  void add(std::uint64_t word) {
    sums_ += Lanes(_mm_cvtsi64_si128(std::int64_t(word)));
    sums_of_sums_ += sums_;
  }

  /// Every word of a table, however long: another plan's list or header may land anywhere in it.
  template <Real R>
  void add(const R* words, Index count) {
    // Each pair takes every other vector of 16 bytes. In steps of four vectors, each pair's vectors go in
    // turn to two chains of their own, whose adds need not wait for each other's; the pair's sums are then
    // their sums, and its sums of sums twice those of the chains, less the sums of the second chain, which
    // each second vector of the pair adds once less. The chains are named locals, which stay in registers
    // and which the loads cannot alias.
    std::size_t bytes = std::size_t(count) * sizeof(R), i = 0;
    const auto* from = reinterpret_cast<const unsigned char*>(words);
    auto load = [from](std::size_t at) {
      Lanes lanes;
      std::memcpy(&lanes, from + at, sizeof(Lanes));
      return lanes;
    };
    Lanes first_0 = sums_, second_0{}, first_1{}, second_1{};
    Lanes first_sums_0{}, second_sums_0{}, first_sums_1{}, second_sums_1{};
    for (; i + 4 * sizeof(Lanes) <= bytes; i += 4 * sizeof(Lanes)) {
      first_0 += load(i), first_sums_0 += first_0;
      first_1 += load(i + sizeof(Lanes)), first_sums_1 += first_1;
      second_0 += load(i + 2 * sizeof(Lanes)), second_sums_0 += second_0;
      second_1 += load(i + 3 * sizeof(Lanes)), second_sums_1 += second_1;
    }
    Lanes sums_0 = first_0 + second_0, sums_1 = first_1 + second_1;
    Lanes sums_of_sums_0 = sums_of_sums_ + ((first_sums_0 + second_sums_0) << 1) - second_0;
    Lanes sums_of_sums_1 = ((first_sums_1 + second_sums_1) << 1) - second_1;
    if (i + 2 * sizeof(Lanes) <= bytes) {
      sums_0 += load(i), sums_of_sums_0 += sums_0;
      sums_1 += load(i + sizeof(Lanes)), sums_of_sums_1 += sums_1;
      i += 2 * sizeof(Lanes);
    }
    sums_ = sums_0 + (sums_1 << 1 | sums_1 >> 31);
    sums_of_sums_ = sums_of_sums_0 + (sums_of_sums_1 << 1 | sums_of_sums_1 >> 31);
    for (; i < bytes; i += sizeof(R)) add(std::uint64_t(bits_of(words[i / sizeof(R)])));
  }

  /// The digest that the builds before whole tables took of a table: whole up to `whole_table` reals; beyond,
  /// its first and last halves of that and every `table_stride`-th real between. Only to tell their plans,
  /// whose records hold it.
  template <Real R>
  void add_sample(const R* table, Index count) {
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

/// The most words that a record takes.
inline constexpr Index most_record_words = 3;

/// Whether the first `count` words of `words` hold the record of `digest`, or the first words of one.
template <Real R>
bool holds_record(std::uint64_t digest, const R* words, Index count) {
  R expected[most_record_words];
  count = count < most_record_words ? count : most_record_words;
  record_words(digest, count, expected);
  bool holds = true;
  for (Index i = 0; i < count; ++i) holds &= same_word(words[i], expected[i]);
  return holds;
}

/// Whether the `count` words of COMM from `first` on hold the record of `digest`, noting them in `seen`.
template <Real R, int Room>
Proof proof_of(std::uint64_t digest, const R* comm, Index first, Index count, WordsRead<R, Room>* seen) {
  const R zero = 0;
  count = count < most_record_words ? count : most_record_words;
  bool blank = true;
  for (Index i = 0; i < count; ++i) {
    if (seen) seen->note(comm, first + i);
    blank &= same_word(comm[first + i], zero);
  }
  return blank                                       ? Proof::unrecorded
         : holds_record(digest, comm + first, count) ? Proof::recorded
                                                     : Proof::refuted;
}

}  // namespace vorn::fft
