// The plans of one, two or three lengths in the caller's array COMM. docs/transforms.md draws the layouts.
//
// The words between the header and the first table, which the layouts leave unused, hold a record of where
// the lists lie, which the lengths fix. Every plan of a rank writes the same words, so a plan whose record
// stands is the last that was written there, and its lists and tables are its own. A plan without one, as
// the earlier builds wrote them, or where the words are too few, is taken only if its table is what its
// factors give.
#pragma once

#include <array>

#include "fft/complex/plan.h"
#include "fft/words_read.h"
#include "frame/alignment.h"

namespace vorn::fft {

template <Scalar T>
class Comm {
 public:
  using R = RealOf<T>;
  static constexpr Index unbounded = std::numeric_limits<Index>::max();

  /// A plan for `lengths` that stays within `capacity` reals, if those hold its header, tables and lists.
  Comm(R* reals, std::span<const Index> lengths, Index capacity = unbounded);

  /// Writes the recipe of a dimension and its table. A short length has neither, and alone it writes nothing.
  void write(Index dimension, Plan<T>& plan) const;

  /// Reads the plan of a dimension whose length is set; false if COMM holds none for that length, or if its
  /// record does not stand and its table is not that of its factors.
  [[nodiscard]] bool read(Index dimension, Plan<T>& plan) const;

  /// Where the list of factors and the table of one length lie; the algorithm number is `reals[0]`.
  struct Places {
    R* list;
    R* table;
  };
  static Places sequence_places(R* reals, Index n) {
    constexpr Index header = is_single<T> ? 1 : 3;
    R* table = reals + header + before_boundary(reals + header);
    return {table + table_size<T>(n) + 2 * n, table};
  }

  /// The same as `Comm(reals, {&plan.length, 1}).read(0, plan)`, in fewer steps, but only for a plan whose
  /// record stands: the words that it looks at, which it notes in `seen`, then vouch for the table too.
  [[nodiscard]] static bool read_sequence(R* reals, Plan<T>& plan, WordsRead<R>* seen = nullptr);

  /// The room for the data that a double plan of three lengths leaves before its lists; else null.
  T* spare() const;

 private:
  /// Reads a plan whose algorithm number, list and table are at these places, noting in `seen` the words
  /// from `reals` on that it looks at.
  [[nodiscard]] static bool read_at(const R* reals, const R* number, const R* list, Index list_size, R* table,
                                    Plan<T>& plan, WordsRead<R>* seen);

  /// Writes the record of lists that lie `lists` reals after the first table into the words from `first` to
  /// `end`, or clears them where they are too few.
  static void write_record(R* reals, Index first, Index end, Index lists);
  /// Whether those words hold that record, noting in `seen` those of its digits.
  [[nodiscard]] static bool holds_record(const R* reals, Index first, Index end, Index lists,
                                         WordsRead<R>* seen);

  /// Where the first table starts: at the first multiple of 16 bytes after the header.
  Index aligned_start() const;
  /// The same of a plan that is there already; 0 if its header is unsound.
  Index stored_start() const;

  R* reals_;
  Index rank_;
  Index header_;
  // These are counted from the first table.
  std::array<Index, 3> tables_;
  Index tables_end_ = 0;
  Index lists_;
  Index list_size_;
};

}  // namespace vorn::fft
