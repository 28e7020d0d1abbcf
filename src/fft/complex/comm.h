// The plans of one, two or three lengths in the caller's array COMM. docs/transforms.md draws the layouts.
//
// The words between the header and the first table, which the layouts leave unused, hold the record of the
// plan: a digest of its lengths and of the words that make it, its header, lists and every word of its tables
// (record.h). Where those words hold less than the whole digest, the record goes on in the last words of the
// rooms of the lists, which no list reaches. A plan whose record stands is the one that was written with it,
// whoever wrote there since. A plan whose record words are none, or all +0, or hold a record that the
// earlier builds wrote for these lengths, is taken only if its table is what its factors give; and it lends
// no spare stretch, where the tables of another plan may lie.
#pragma once

#include <array>
#include <initializer_list>

#include "fft/complex/plan.h"
#include "fft/record.h"
#include "frame/alignment.h"

namespace vorn::fft {

/// The words of COMM that reading the plans of a call looks at, which a thread checks before it runs the
/// copies that it keeps: room for those of three lengths of many factors.
template <Real R>
using WatchedWords = WordsRead<R, 64>;

/// The complex elements of COMM that docs/transforms.md gives as enough for a plan of these lengths, with
/// those of 1 not counted as dimensions; `too_large` where they do not fit.
template <Scalar T>
constexpr Size comm_elements(std::initializer_list<Index> lengths) {
  Size sum = 0, product = 1;
  Index rank = 0;
  for (Index n : lengths)
    if (n > 1) sum += n, product *= n, ++rank;
  Index per_length = rank < 2 ? (is_single<T> ? 5 : 3) : (is_single<T> ? 4 : 2);
  Size by_sum = Size(per_length) * sum;
  if (rank < 2) return by_sum + 36;
  if (rank == 2) return by_sum + 67;
  return (is_single<T> ? Size(0) : product) + by_sum + 103;
}

template <Scalar T>
class Comm {
 public:
  using R = RealOf<T>;
  static constexpr Index unbounded = std::numeric_limits<Index>::max();

  /// A plan for `lengths` that stays within `capacity` reals, if those hold its header, tables and lists.
  Comm(R* reals, std::span<const Index> lengths, Index capacity = unbounded);

  /// Writes the recipe of a dimension and its table; after the last dimension, the record of the plan. A
  /// short length has neither, and alone it writes nothing. The dimensions are written in order.
  void write(Index dimension, Plan<T>& plan) const;

  /// What the record says of the plan for these lengths, noting in `seen` the words of the record.
  [[nodiscard]] Proof proof(WatchedWords<R>* seen = nullptr) const;

  /// Reads the plan of a dimension whose length is set; false if COMM holds none for that length: if the
  /// proof is refuted, or, unrecorded, the table is not that of the factors. Notes in `seen` the words of
  /// its header and list.
  [[nodiscard]] bool read(Index dimension, Plan<T>& plan, Proof proof, WatchedWords<R>* seen = nullptr) const;
  [[nodiscard]] bool read(Index dimension, Plan<T>& plan) const { return read(dimension, plan, proof()); }

  /// The room for the data that a double plan of three lengths leaves before its lists; else null.
  T* spare() const;

 private:
  /// Reads a plan whose algorithm number, list and table are at these places, noting in `seen` the words
  /// from `reals` on that it looks at.
  [[nodiscard]] static bool read_at(const R* reals, const R* number, const R* list, Index list_size, R* table,
                                    Plan<T>& plan, WatchedWords<R>* seen);

  /// Of the header, lists and tables, for a plan whose first table is at `start`; `sampled` as the builds
  /// before whole tables took it.
  std::uint64_t digest(Index start, bool sampled = false) const;
  /// Whether the `count` words of a record hold what the builds before the digest wrote there.
  bool holds_place_of_lists(const R* words, Index count) const;
  /// The first word of the record; its first part ends where the first table starts.
  Index record_first() const { return rank_ == 1 ? 1 : rank_ + 1; }
  /// The cells of the record of a plan whose first table is at `start`: those before the table, then, where
  /// those hold less than the whole digest, the rest. Returns their count.
  Index record_cells(Index start, Index (&cells)[most_record_words]) const;

  /// Where the first table starts: at the first multiple of 16 bytes after the header.
  Index aligned_start() const;
  /// The same of a plan that is there already; 0 if its header is unsound.
  Index stored_start() const;

  R* reals_;
  Index rank_;
  std::array<Index, 3> lengths_{};
  Index header_;
  // These are counted from the first table.
  std::array<Index, 3> tables_;
  Index tables_end_ = 0;
  Index lists_;
  Index list_size_;
  bool addressable_;  ///< whether the header, tables and lists lie within what offsets reach
};

}  // namespace vorn::fft
