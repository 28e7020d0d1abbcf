// The levels of the double-complex multiply: three paths, the choice among them, and the threads above that.
#pragma once

#include <cstring>
#include <numeric>

#include "blas/gemm/cuts.h"
#include "blas/gemm/plan.h"
#include "blas/gemm/zgemm/pack.h"
#include "frame/alignment.h"
#include "frame/checked.h"
#include "frame/workspace.h"

namespace vorn::blas::zgemm {

/// The caller's WORK, which may be empty and is aligned only as a real is.
using Work = std::span<Complex64>;

/// Buffers of `count` elements in all, on a cache line: in `work` if they fit, else on the stack up to
/// `zgemm_stack_bytes`, which leaves room on a thread of 128 KB for the routines that call it. Test it before
/// use.
class Scratch {
 public:
  static constexpr Index stack_bytes = zgemm_stack_bytes;

  Scratch(Work work, Index count);
  explicit operator bool() const { return data_ != nullptr; }
  Complex64* data() const { return data_; }

  /// The block on the stack, whether or not the buffers lie there. A path that finds no memory for its
  /// buffers works in it, in smaller pieces.
  std::span<Complex64> stack() {
    return {reinterpret_cast<Complex64*>(stack_), stack_bytes / sizeof(Complex64)};
  }

 private:
  alignas(cache_line_bytes) std::byte stack_[stack_bytes];
  Workspace<Complex64, 0> heap_;
  Complex64* data_;
};

/// C = 0, a column at a time: the element loop of `fill` runs at the mercy of where its code lies.
inline void clear(Matrix<Complex64> c) {
  for (Index j = 0; j < c.cols(); ++j)
    std::memset(static_cast<void*>(c.col(j).data()), 0, c.rows() * sizeof(Complex64));
}

/// C = beta·C, as `scale` does it.
inline void scale_c(Complex64 beta, Matrix<Complex64> c) { beta == 0.0 ? clear(c) : scale(beta, c); }

// The small path works on the caller's arrays, and serves any shape. The others, where they get no memory for
// their buffers, work in the stack block of their scratch, with the bits that they have with memory.

/// Where `square_b` is given, B is that square, read from its triangle, and so A with `square_a`
/// (`small_reads_triangle`).
void small(const Product& p, const Triangle* square_b = nullptr, const Triangle* square_a = nullptr);

/// Whether `small` reads a square that A, or else B, of `p` stands for from its triangle: an A of an order
/// below four, which it forms in full first; a B as it lies beside an A as it lies, but for several columns
/// of four rows or more over a long depth.
bool small_reads_triangle(const Product& p, bool square_is_a);

// The medium path packs A, and B where `Sources::packs_b` says. The narrow path, `large_front`, gathers
// panels of a large A as it goes, and reads B where it lies if it can. Neither takes a small shape or an
// empty depth. Each follows the plan of its share, which also gives the size of WORK that its path asks for
// (`work_of`).

/// Where the medium path packs B from: where it lies, or, if `square` is given, from the square that it
/// stands for (`pack_b_medium`).
struct Sources {
  const Triangle* square = nullptr;

  /// Whether the medium path copies B for slices of `steps`: from the square, to conjugate it, or where the
  /// steps of a transposed B crowd the sets of the cache. Otherwise its kernel reads B where it lies, which
  /// holds what each step needs as it is.
  bool packs_b(const Product& p, Index steps) const {
    if (square != nullptr || p.b.op == Op::adjoint) return true;
    if (p.b.op != Op::transpose) return false;
    Index apart = std::gcd(p.b.stored.ld() * Index{sizeof(Complex64)}, l1_set_span);
    return steps * apart > b_lines_a_set * l1_set_span;
  }

  void pack_b(const Operand<Complex64>& b, Complex64* to) const {
    square != nullptr ? pack_b_medium(b.stored, *square, to) : pack_b_medium(b, to);
  }
};

void medium_front(const Plan& plan, const Product& p, Work work, const Sources& from = {});

/// Whether the medium path would read an operand of `from` where it lies, in some block of `p`, rather than
/// pack it: the small path's blocks read both, a short depth B.
bool medium_reads_in_place(const Plan& plan, const Product& p, const Sources& from);
void large_front(const Plan& plan, const Product& p, Work work);

/// A share of the narrow path that it makes on C where it lies, with B as it lies or, where alpha is not one,
/// alpha·B packed on the stack, and so without a plan or buffers: false, and nothing done, if it does not.
bool large_in_place(const Engine& engine, const Product& p);

/// The same of a product whose A, as it lies or transposed, stands for `square` and is not read, where it
/// would be made so in panels that hold their sums in C: the panels of A packed once from the triangle, with
/// the bits of the square written out. False, and nothing done, where it would not. Only a product that
/// `may_pack_from_triangle` takes, on the narrow path, may be made so.
bool panels_from_triangle(const Engine& engine, const Product& p, const Triangle& square);

/// The most multiply-adds for which a block goes on C where it lies, with A as it lies and transposed, by the
/// rows beyond a multiple of four: the copies and the gathered panels of the panel kernel cost more than its
/// loads of A as it lies and its exchanges of parts save. A transposed A, which the kernel packs, stays on
/// the panels sooner; and so do three rows over, which fill three quarters of a register of split rows on the
/// panels, but a register and a half on C where they lie; from `least_rows_three_over_as_others` they are
/// a small part of the block, which goes on C where it lies up to the others' bound.
struct DirectMost {
  Index as_it_lies, transposed;
};
inline constexpr DirectMost direct_most[4] = {{16 * 16 * 16, 12 * 12 * 12},
                                              {16 * 16 * 16, 12 * 12 * 12},
                                              {16 * 16 * 16, 12 * 12 * 12},
                                              {12 * 12 * 12, 6 * 6 * 6}};

/// With an A as it lies, beside 4 to 16 columns over a depth of 6 to 16, `ZGEMM('N','N', 35..99,n,k, ...)`
/// took 0.80–1.05 of the time on the panels, 0.93 in the median, whose last one packs its few rows for as
/// few columns (67×6×6 405 ns against 484 with beta one, 79×6×6 472 against 523 with beta zero); below it,
/// beside 12 columns over 12 steps, 1.06–1.14 times as long (19×12×12 455 ns against 414).
inline constexpr Index least_rows_three_over_as_others = 32;

/// From this many rows to a panel's, a block is one panel, which beats C where it lies at any size: its split
/// rows take the broadcasts of B once for all of them, and no exchange of parts. But for `nine_rows`.
inline constexpr Index one_panel_least = 7;

/// Nine rows of an A as it lies fill three quarters of the panel's three registers of split rows, and four
/// and a half of C where it lies: beside 4 to 12 columns over a depth of 6 to 16 they took 0.86–0.96 of the
/// time there (`ZGEMM('N','N', 9,10,6, ..., C,128)` 104 ns against 119, 9×4×12 98 against 113). Transposed
/// or conjugated, which C where it lies packs, they took 1.0–1.27 times as long, and stay on the panel.
inline constexpr Index nine_rows = 9;

/// Nine such rows go on C where it lies beside any count of columns of the narrow path over at most this
/// depth, past the bound of multiply-adds of the others: in the panel's three registers of split rows a
/// quarter of every lane is idle. With beta one, `ZGEMM('N','N', 9,64,9, ..., C,9)` took 920 ns there
/// against 1,040 on the panel, at LDC 256 939 against 1,120, 9×56×16 1,367 against 1,486, and `('N','C',
/// 9,60,10, ...)` 999 against 1,041.
inline constexpr Index most_direct_nine_depth = 16;

/// Over a depth this short, beside this few columns, a block of an A as it lies goes on C where it lies at
/// any height from `least_rows_three_over_as_others`: a panel's steps there are few against its gathering of
/// C into split rows and back, which C where it lies never does. Beyond the bound of its multiply-adds, at 32
/// to 448 rows by 4 to 16 columns over 5 to 8 steps, it took 0.91 of the time on the panels in the median and
/// 1.03 at the most, with beta one 0.89 (`ZGEMM('N','N', 127,6,6, ..., C,127)` 896 ns against 759); over 10
/// steps 0.89–1.05 of it (0.99 in the median), over 12 0.95–1.07, from 16 up to 1.14; beside 24 and 32
/// columns over 5 to 8 steps 0.84–1.06, and at 13 to 31 rows, three over, 0.91–1.06. A conjugated B stays on
/// the panels: beside 12 and 16 columns over 8 steps it took 1.01–1.12 times as long there (`ZGEMM('N','C',
/// 67,16,8, ...)` 1,247 ns against 1,334).
inline constexpr Index most_direct_short_depth = 8, most_direct_short_columns = 16;

inline bool takes_direct(Extent size, bool transposed, bool conjugated_b = false) {
  if (size.m >= one_panel_least && size.m <= panel_rows && (transposed || size.m != nine_rows)) return false;
  if (!transposed && size.m == nine_rows && size.k <= most_direct_nine_depth && size.n <= widest_narrow)
    return true;
  if (!transposed && !conjugated_b && size.k <= most_direct_short_depth &&
      size.n <= most_direct_short_columns && size.m >= least_rows_three_over_as_others)
    return true;
  const DirectMost& most = direct_most[size.m % 4];
  const bool as_others = size.m % 4 == 3 && size.m >= least_rows_three_over_as_others;
  return product(size.m, size.n, size.k) <= (transposed  ? most.transposed
                                             : as_others ? direct_most[0].as_it_lies
                                                         : most.as_it_lies);
}

/// Beyond the bound of its multiply-adds, a block of an A as it lies of one or two rows over a multiple of
/// four, taller than a panel, goes on C where it lies up to this size where C is read. The panels gather C
/// into split rows and back, and their last one, of 5, 6, 9 or 10 rows, leaves lanes idle or takes the rows
/// past its split ones in a pass of its own; C where it lies reads C as it is. At 17 to 64 rows beside 8 to
/// 16 columns over 8 to 16 steps, with beta one or another, it took 0.96 of the time on the panels in the
/// median (`ZGEMM('N','N', 25,13,13, ..., 1.0, C,25)` 674 ns against 829, with 17,327 instructions against
/// 15,989); with beta zero, where the panels gather no C, 0.99, up to 1.06 times as long, and a conjugated B
/// up to 1.07: those stay on the panels.
inline constexpr Extent most_direct_reading_c{64, 16, 16};

inline bool takes_direct_reading_c(Extent size, bool transposed, bool conjugated_b) {
  return !transposed && !conjugated_b && size.m > panel_rows && (size.m % 4 == 1 || size.m % 4 == 2) &&
         size.within(most_direct_reading_c);
}

/// The most rows and steps of a product whose A is packed from the triangle of a square that it stands for,
/// all its panels at once on the stack: three panels.
inline constexpr Index most_from_triangle = 31;

/// The most rows and steps of such a product whose panels are packed one at a time, each beside all the
/// columns of C in one chunk, a pass through the depth at a time as `panel_in_c` takes them: the highest
/// order of a square that the symmetric products write out in one block.
inline constexpr Index most_from_triangle_in_turn = 128;

/// Whether a product of `size`, its A so, may go in such panels, told from its shape: it takes neither the
/// small path nor more columns than the narrow one, holds at most `most_from_triangle_in_turn` rows and
/// steps, and more steps than the thin chunks, and does not take C where it lies. Each size is so bounded
/// before the count of multiply-adds is formed.
inline bool may_pack_from_triangle(Extent size, bool transposed) {
  return size.m <= most_from_triangle_in_turn && size.k <= most_from_triangle_in_turn &&
         size.m >= least_packed && size.k > thin_depth && size.n >= least_packed && size.n <= widest_narrow &&
         !takes_direct(size, transposed);
}

/// Computes one share on the path of its plan.
void driver(const Engine& engine, const Product& p, Work work);
inline void driver(const Product& p, Work work) { driver(engine(), p, work); }

/// The size of WORK that `driver` asks for.
Index driver_work(const Engine& engine, const Product& p);

/// Gives each thread its block of C, whatever the size. Only the first uses `work`.
void zgemmomp(const Product& p, Work work);

/// The same as the sharing of the plan says: on a team, or the blocks in turn on the calling thread, or the
/// whole product there.
void zgemmp(const Product& p, Work work);

}  // namespace vorn::blas::zgemm
