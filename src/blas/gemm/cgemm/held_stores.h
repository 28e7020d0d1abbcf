// Stores of C held back beside a C whose columns crowd one or two sets of the first-level cache.
//
// Columns 4 KB apart put every line of C in one set of the first-level cache, 2 KB apart in two, and those
// hold twelve lines each. A walk down such a C that stores faster than the lines come from the second-level
// cache runs further and further ahead of the store that waits: the lines that it fetches for the stores
// behind evict each other's before they are written, and every store waits on the second-level cache again.
// Once there, the walk stays there: on a first-level cache of 48 KB in twelve ways, a 32-byte store to each
// of 127 columns 4 KB apart took 8.4 ns a column, 0.35 ns 4,160 bytes apart, and with a fence (a locked
// instruction, which waits for every store before it) after every 6 to 24 columns 1.8–2.1 ns (every 4, 2.5;
// every 32, 3.5). The fences change no result; they cost the calls that do not fall behind, so they are kept
// to the walks of a short depth past enough columns.
#pragma once

#include "blas/gemm/product.h"
#include "blas/gemm/tuning.h"
#include "frame/elements.h"
#include "frame/opaque.h"
#include "frame/simd.h"

namespace vorn::blas::cgemm {

/// The columns that a walk stores between two fences beside one set, and beside two, whose columns alternate
/// between them. Over 600 random shapes of one to eight rows by 20 to 128 columns and one to three steps,
/// every pair of operations and scalars, a fence every 16 columns beside one set ran one step 1.06–1.07 times
/// as fast as every 24, and every 48 0.85–0.87 times; beside two, every 24 1.02 times as fast as every 16;
/// every 8 took `CGEMM('N','N', 4,127,1, ..., 0.0, C,512)` 494 ns against 310 every 16. But one step of
/// 20 to 31 columns beside one set, which a fence every 16 leaves nearly as it was (1.04 times as fast), runs
/// 1.43 times as fast with one every 8 columns (`('N','N', 4,28,1, ..., 0.0, C,1024)` 125 → 70
/// ns), but for one to three rows with a beta not zero, whose way reads C a pair of columns at a time
/// (`('N','C', 1,24,1, ..., 0.5, C,512)` 86 → 113); the map began at 20 columns, and fewer are not held.
inline constexpr Index held_columns_one_set = 16, held_columns_two_sets = 24, held_few_columns = 8,
                       fewest_held_columns = 20;

/// How many columns of C a walk of `p` stores between two fences, or 0 for none: of at most eight rows,
/// whose stores come close enough together to fall behind, beside one set at one step and up to three steps
/// beside at most four rows, and beside two up to three steps beside one, two or four rows, and three rows of
/// two or three steps. Over those shapes, against no fences, geometric means by steps and rows beside one
/// set: 1.35–1.85 at one step, 1.24–1.47 and 1.13–1.26 at two and three steps beside one to four rows, and
/// 0.97 beside five to seven, which take two blocks in turn (212 such calls); beside two sets at one
/// step 1.08, 1.09–1.58 and 1.15–1.44 beside one, two and four rows, but 0.92 beside three, 0.93 beside five,
/// 0.97 beside seven, 0.91–0.94 beside six and 0.86–0.97 beside eight (148 such calls, turn about with both);
/// 1.05–1.33 beside one or two rows of two or three steps and 0.97–1.01 beside three or four. Deeper products
/// keep their walks as they were.
VORN_INLINE Index held_columns(const Product<Complex32>& p) {
  const Index m = p.m(), k = p.k();
  if (m > 8 || k > 3 || (k > 1 && m > 4)) return 0;
  const Index sets = real_gemm::thin_path.row_sets<Complex32>(p.c.ld());
  if (sets == 1 && k == 1 && p.n() < 2 * held_columns_one_set)
    return m >= 4 || p.beta == 0.0F ? held_few_columns : 0;
  if (sets == 1) return held_columns_one_set;
  return sets == 2 && m <= 4 && !(k == 1 && m == 3) ? held_columns_two_sets : 0;
}

/// Whether a walk of `p` takes a fence: one that falls before the last stretch of columns. A fence that only
/// leaves a few columns after it waits for stores that would otherwise drain beside the caller's next work
/// (`CGEMM('N','C', 8,31,3, ..., C,512)` 129 ns → 176).
VORN_INLINE bool stores_held(const Product<Complex32>& p) {
  const Index every = held_columns(p);
  return every > 0 && p.n() >= max(2 * every, fewest_held_columns);
}

/// Counts the columns of C that a walk of `p` stores, and if `On`, fences after each stretch of
/// `held_columns` that leaves as many or more after it.
template <bool On>
class HeldStores {
 public:
  VORN_INLINE explicit HeldStores(const Product<Complex32>& p) {
    if constexpr (On) {
      every_ = held_columns(p);
      left_ = every_ > 0 ? every_ : p.n() + 1;
      rest_ = p.n();
    }
  }
  /// After `columns` more columns of C are stored.
  VORN_INLINE void after(Index columns) {
    if constexpr (On) {
      left_ -= columns, rest_ -= columns;
      if (left_ <= 0) [[unlikely]] {
        if (rest_ >= every_) drain_stores();
        left_ += every_;
      }
    }
  }

 private:
  Index every_ = 0, left_ = 0, rest_ = 0;
};

}  // namespace vorn::blas::cgemm
