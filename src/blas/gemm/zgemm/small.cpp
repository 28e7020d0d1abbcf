// ZGEMM on the caller's arrays, without packing.

#include "blas/gemm/tuning.h"
#include "blas/gemm/zgemm/paths.h"
#include "blas/gemm/zgemm/small_kernel.h"
#include "frame/isa.h"

namespace vorn::blas::zgemm {
namespace {

/// Columns shorter than this add their multiples in place, where a kernel's call would cost more.
constexpr Index shortest_kernel_column = 4;

/// Below this many elements C is scaled one at a time: the kernel's call cost more than it saved.
constexpr Index least_scaled_in_registers = 24;

/// C = beta·C, as `scale` makes it, in registers. The size is asked first: below it `scale` asks for the
/// betas it makes apart.
void scale_in_registers(Complex64 beta, Matrix<Complex64> c) {
  if (c.rows() * c.cols() < least_scaled_in_registers || beta == 1.0 || beta == 0.0) return scale(beta, c);
  with_unfused_isa([&]<class Isa>(Isa) { scale_columns<Isa>(beta, c); });
}

using AddMultiple = void (*)(Complex64 factor, const Complex64* a, Complex64* c, Index m);
using ScaleColumn = void (*)(Complex64 beta, Complex64* c, Index m);

/// The kernels of one instruction set that `update_columns` calls for each column.
struct ColumnKernels {
  ScaleColumn scale;
  AddMultiple add_multiple;
};

/// For an A that is not transposed: each column of C gathers multiples of the columns of A, each element as
/// c += factor·a, by `add_multiple`.
/// Where `square` is given, B is that square, read from its triangle.
/// A column is scaled by the kernel whatever its length: the multiples then load its elements in the widths
/// in which they were stored, where narrower stores of a short column would stall each load.
void update_columns(const Product p, ColumnKernels kernels, const Triangle* square) {
  const Complex64 alpha = p.alpha, beta = p.beta;
  const Index m = p.m(), ldc = p.c.ld();
  auto update = [&](const auto& b) {
    for (Index j = 0; j < p.n(); ++j) {
      Complex64* c = p.c.data() + j * ldc;
      if (!(beta == 1.0)) kernels.scale(beta, c, m);
      for (Index k = 0; k < p.k(); ++k) {
        const Complex64 y = b(k, j);
        if (y == 0.0) continue;
        kernels.add_multiple(alpha * y, &p.a.stored(0, k), c, m);
      }
    }
  };
  if (square == nullptr) return update([&](Index k, Index j) { return p.b(k, j); });
  update([&](Index k, Index j) { return element_of(*square, k, j); });
}

/// Several columns at a time over a depth of at least this many steps share each load of A, and keep their
/// sums in registers; a shorter depth beside fewer columns than `least_short_columns_in_registers`, and one
/// column but as below, goes faster streamed by `update_columns`.
constexpr Index least_shared_depth = 8;

/// A single column of at most this many rows goes in registers too over a depth of the second or more, or
/// where its rows and depth make the third count of products: streamed, each multiple of A was a call, and
/// each element of C went through memory from one to the next (`ZGEMM('N','N', 4,1,83, ...)` 240 → 123 ns,
/// 16×1×100 1.3–1.7 times as fast, 5×1×15 1.09, 12×1×8 1.07). Below, the factors of the steps, formed
/// first, cost more than the calls (8×1×8 at 0.88 of the speed streamed, 11×1×8 at 0.89, 6×1×10 at 0.93),
/// and from 100 rows either runs as fast.
constexpr Index most_single_column_rows = 64, least_single_column_depth = 12,
                least_single_column_products = 96;

/// From this many columns, as many as the paths that pack take, a short depth goes in registers too, with
/// beta·C formed as the sums begin. ZGEMM itself sends no such shape here: only the shares of a symmetric
/// product made at once, from the left by an A of an order below `least_shared_depth` beside their columns.
/// Streamed, each column took a call of `add_multiple` for each step, its elements through memory from one
/// to the next: on eight threads `ZHEMM('L','L', 5,6, ...)` took 130 ns so and 101 in registers, `('L','U',
/// 4,9, ...)` 200 and 98, `('L','L', 7,20, ...)` 489 and 308. A pass of `scale` first took 3–11% longer.
constexpr Index least_short_columns_in_registers = least_packed;

/// Whether several columns, or a column, go in registers at once.
bool wide_in_registers(const Product& p) {
  if (p.k() < least_shared_depth) return false;
  if (p.n() > 1) return true;
  return p.m() <= most_single_column_rows &&
         (p.k() >= least_single_column_depth || p.m() * p.k() >= least_single_column_products);
}

/// The lines of a set of the first-level cache, as many as these cores' hold.
constexpr Index crowded_set_lines = 12;

/// The sets of the first-level cache that the elements of a row of C fall in, where its columns crowd one
/// or two of them, more than `times` as many columns as the lines that those sets hold; else 0. Each line
/// of C that a walk across four or eight columns at a time kept in flight in one such set waited on the
/// second-level cache; with fewer at a time, and more arithmetic between them, fewer wait. Beside fewer
/// columns the wide walks ran faster. Inlined: most calls end at the first test, which the call cost twice
/// over.
[[gnu::always_inline]] inline Index crowded_sets(const Product& p, Index times) {
  if (p.n() <= times * crowded_set_lines) return 0;
  const Index sets = real_gemm::thin_path.row_sets<Complex64>(p.c.ld());
  return sets > 0 && sets <= 2 && p.n() > times * crowded_set_lines * sets ? sets : 0;
}

/// Columns of fewer than four rows, more than twice as many as the lines of one set that they fall in,
/// go one at a time over a depth of up to the first of these, or beside more than twice as many again over
/// up to the second with at most the third of products down each column's element, and else a register of
/// them at a time up to the fourth where beta is not zero (`ZGEMM('N','T', 2,90,2, ..., C,512)` 1,058 ns →
/// 358 one at a time, 958 a register at a time; at a depth of 4 and 30 columns, 182 → 205 and 142).
/// Deeper, a column at a time ran at 0.6–0.8 of the wide walk, and a register at a time at 0.95–1.05 at a
/// depth of 8; at a depth of 3 beside 110 columns, a register at a time at 0.84 with a beta of one
/// (`('N','T', 3,110,3, ..., C,512)`), one at a time 1.75 times as fast as the wide walk, but beside 30
/// columns at 0.76–1.08, and three rows at a depth of 4 at 0.82 with beta zero (`('N','N', 3,77,4, ...,
/// C,256)`); with beta zero, which stores C without reading it, a register at a time at 0.87
/// (`('N','T', 3,74,3, ..., C,512)`). Sixteen columns ran at 0.67–0.98 of the wide walk, 24 at 0.99–1.43.
constexpr Index most_crowded_column_depth = 2, most_crowded_long_column_depth = 4,
                most_crowded_long_column_products = 9, most_crowded_register_depth = 6;

/// Beside two sets, more than twice as many columns as their lines, by rows, one to three: the depths up to
/// which they go one at a time, and then a register at a time, whatever beta. Timed turn about against the
/// wide walk over 400 calls drawn from 20 to 128 columns, depths of 1 to 8, each operation of B, alpha 1 and
/// (0.6,0.8), beta 0, 1 and 0.5, at C,128, geometric means by depth: a single row one at a time 1.87–2.60
/// at one step and 1.22–1.59 at two, a register at a time 1.28–1.49 at 3 and 4 steps (`ZGEMM('N','T',
/// 1,100,4, ..., C,128)` 330 → 204 ns) and 0.84–1.10 beyond; two rows a register at a time 1.20–1.89 up
/// to 3 steps and 0.89–0.98 beyond; three 1.0–1.42 up to 2 steps and 0.93–1.07 at 3. One at a time, two and
/// three rows ran at 0.5–0.8 of the wide walk from 2 steps.
constexpr Index crowded_two_set_column_depth[3] = {2, 0, 0}, crowded_two_set_register_depth[3] = {4, 3, 2};

/// Whether the walk of `short_columns_at_once` drains its stores every few columns: beside one set and more
/// than four times its lines, unless beta is zero over more than `most_crowded_column_depth` steps. Timed
/// turn about over 420 calls drawn as for the depths above, with C,128, C,256, C,512 and tight, geometric
/// means 1.12–1.15 by rows beside one set (`('N','N', 3,100,4, ..., C,512)` 862 → 472 ns, `('N','T',
/// 3,100,4, ..., C,512)` 935 → 513, `('N','N', 3,100,4, ..., C,256)` 584 → 434). Beside fewer columns the
/// fence cost as much as it saved (`('N','C', 1,32,2, ..., C,512)` with beta zero at 0.81), beside two sets
/// more (1×91×1 with C,128 at 0.71–0.89); and with beta zero, which stores C without reading it, a column
/// at a time over 3 and 4 steps at 0.90–0.97 (`('N','T', 2,110,3, ..., C,256)`), where over one or two the
/// stores alone outran the lines (1×71×1 1.4–1.8 times as fast drained).
bool drains_short_columns(const Product& p) {
  return crowded_sets(p, 4) == 1 && (!(p.beta == 0.0) || p.k() <= most_crowded_column_depth);
}

/// Past those depths, beside one set and more than four times its lines with a beta other than zero, the
/// walk of C once goes on, its stores drained every few columns: a register of columns at a time by a single
/// row up to the first of these and by a pair up to the second, or the third with a beta of one, and two
/// registers at a time by three rows up to the last. The wide walk undrained let the loads of C run ahead of
/// the stores there too (`ZGEMM('N','T', 2,121,7, ..., 1.0, C,512)` 1,569–1,748 → 727–790 ns,
/// `('N','C', 1,122,8, (0.6,0.8), ..., 1.0, C,256)` 1,047–1,101 → 627–679). Timed turn about against the
/// wide walk over 120 calls of one to three rows, 49 to 128 columns, 7 to 14 steps, each operation of B,
/// beta 1 and 0.5, C,256, C,512 and C,1024, medians by depth: a single row a register at a time 1.57 at 7
/// steps, 1.25 at 8, 1.15–1.20 at 9 and 10, 0.87–0.93 from 11; a pair 1.56–1.59 at 7 and 8, 1.00–1.15 at 9
/// (with beta 0.5 down to 0.93), 0.89–0.93 from 11; three rows a register at a time 1.14 at 7 but 0.86–0.90
/// at 8 and 9, two registers at a time 1.12–1.18 at 7 and 0.96–0.97 at 8 and 9.
constexpr Index most_drained_register_depth[3] = {10, 8, 0}, most_drained_pair_depth_of_one = 9,
                most_drained_three_row_depth = 7;

/// The columns at a time of that walk, two (a register) or four (two), or 0 where it is not taken.
Index drained_deep_columns(const Product& p) {
  const Index k = p.k();
  if (k <= most_crowded_register_depth || p.beta == 0.0 || crowded_sets(p, 4) != 1) return 0;
  if (k <= most_drained_register_depth[p.m() - 1] ||
      (p.m() == 2 && p.beta == 1.0 && k <= most_drained_pair_depth_of_one))
    return 2;
  return p.m() == 3 && k <= most_drained_three_row_depth ? 4 : 0;
}

Index short_columns_at_once(const Product& p) {
  const Index k = p.k();
  if (k > most_crowded_register_depth) return 0;
  if (crowded_sets(p, 2) == 2) {
    const Index row = p.m() - 1;
    return k <= crowded_two_set_column_depth[row] ? 1 : k <= crowded_two_set_register_depth[row] ? 2 : 0;
  }
  if (crowded_sets(p, 2) != 1) return 0;
  const bool long_columns = k <= most_crowded_long_column_depth &&
                            p.m() * k <= most_crowded_long_column_products && crowded_sets(p, 4) == 1;
  if (k <= most_crowded_column_depth || long_columns) return 1;
  return k <= most_crowded_register_depth && !(p.beta == 0.0) ? 2 : 0;
}

/// One to three rows of dot products walk C once, a few columns at a time with all their rows, where C
/// crowds one or two sets: the walk across all the columns kept four lines of a set in flight for the pairs
/// of rows and eight for the odd row, in a second pass, and `perf` put its samples on the loads of C. Over
/// no depth beyond the first of these, and three rows beside one set over none beyond the second: deeper,
/// the walk across hides the waits of its lines behind its arithmetic. Three rows walked two columns at a
/// time with their rows of A formed once ran 1.08–1.10 times as fast as the walk
/// across by depth over 9 and 10 steps, beside one set and more than 48 columns 1.12–1.24
/// (`ZGEMM('C','T', 3,103,9, ..., 1.0, C,512)` 936–970 → 722 ns); at 11 and 12 steps at 0.85–0.92 beside
/// fewer columns and 0.92–1.09 beside more, and from 13 at 0.84–0.96.
constexpr Index most_crowded_dot_depth = 8, most_crowded_three_dot_depth = 10;

/// By rows, one to three, the depths up to which C is walked beside one set a column at a time, then two
/// columns at a time, and beside two sets four at a time. Timed turn about against the walk across over
/// 1,200 calls drawn from 20 to 128 columns, depths of 1 to 10, each pair of operations, alpha 1 and
/// (0.6,0.8), beta 0, 1 and 0.5, C,128, C,256, C,512 and tight, geometric means by depth beside one set and
/// more than 48 columns: a pair a column at a time 1.42–1.59 at 3 steps and 1.14–1.40 at 4, but 0.73–1.0
/// from 5 steps, where another draw of the same shapes, the operands elsewhere, ran 1.4–1.47 times as fast
/// (`ZGEMM('T','T', 2,103,4, ..., C,256)` 797 → 392 ns); three rows a column at a time at one step
/// 1.76–1.83, two at a time 1.06–1.90 from 5 to 8 steps and 1.0 at 9 and 10, and beside two sets four at a
/// time 1.16 at 5 steps and 1.0 from 6; a single row a column at a time 1.28–1.86 from 1 to 4 steps, against
/// two at a time, and two at a time 1.11–1.52 from 5 to 8. Three rows over the depths that `three_rows_ready`
/// takes walk C as it says, ahead of these.
constexpr Index crowded_dot_single_depth[3] = {4, 4, 1}, crowded_dot_double_depth[3] = {8, 0, 10},
                crowded_dot_two_set_depth[3] = {6, 0, 5};

/// Three rows beside fewer columns than four times the set's lines walk C two columns at a time over no
/// more steps than the first of these, and with a beta other than zero over no more than the second: the
/// walk across kept the pair's four lines in flight and then the odd row's eight, and over 5 to 7 steps
/// two at a time ran 1.06–1.70 times as fast by depth (`ZGEMM('C','C', 3,42,6, ..., C,256)` 342 → 285 ns);
/// with beta zero, which stores C without reading it, at 0.86–0.87 over 6 and 7. With their rows of A
/// formed once for the walk they go so with a beta other than zero to 10 steps: from 8, 1.09–1.11 times as
/// fast as the walk across by depth (`('T','T', 3,46,8, ..., 1.0, C,512)` 363–384 → 312 ns), and with beta
/// zero at 0.94–0.99 at 9 and 10.
constexpr Index most_crowded_few_dot_depth = 4, most_crowded_few_dot_depth_read = 10;

/// A pair of rows over a single step beside fewer columns than twice the set's lines but at least this
/// many walks C a column at a time too: the walk across kept the lines of four columns in flight, and
/// `ZGEMM('T','C', 2,22,1, ..., 1.0, C,256)` took 80–93 ns so against 66–70 a column at a time and 70–75
/// for OpenBLAS, where the call runs 1,530 instructions, fewer than OpenBLAS's 1,860, and 36 ns beside a
/// tight C. A column at a time ran 1.06–1.16 times as fast as the walk across in two runs over 60 such
/// calls; over two steps at 0.92–0.96 (0.86 at the least), and beside 17 to 19 columns at 0.85–0.95.
constexpr Index least_crowded_few_pair_columns = 20;

/// A pair of rows beside one set and more than twice its lines, with a beta other than zero, walks C two
/// columns at a time from the depth past the one it takes a column at a time to this: by depth 1.30–1.61
/// times as fast as the walk across at 5 steps and 1.21–1.39 at 6; at 7 steps 0.92–0.94, and with beta zero
/// 0.95–1.0.
constexpr Index most_crowded_pair_dot_depth = 6;

/// A single row, by its own depths. Beside two sets and more than twice their lines: two columns at a time
/// up to the first, four at a time up to the second, then as `crowded_dot_two_set_depth` says beside more
/// than four times their lines. Beside one set and more than four times its lines with beta zero, a column
/// at a time up to the third, then two at a time beside more columns than the sixth's multiples of the
/// set's lines, by depth from there. Beside 25 to 48 columns of one set, with a beta other than zero, a
/// column at a time up to the fourth, and two at a time up to the fifth. With beta zero, which stores
/// C without reading it, the row had gone across eight columns at a time, and its stores to the set's lines
/// waited as loads do
/// (`ZGEMM('T','N', 1,89,6, ..., 0.0, C,256)` 480 ns, where the head before the walks of C once took 348
/// two columns at a time; 312–336 now). Timed turn about against those walks over 1,080 calls of a single row
/// drawn from 20 to 128 columns, depths of 1 to 8, each pair of operations, alpha 1 and (0.6,0.8), beta 0, 1
/// and 0.5, C,128, C,256 and C,512, geometric means by depth: beside two sets and 49 to 96 columns two at a
/// time 1.48–1.80 over 1 or 2 steps, four at a time 1.29–1.42 over 3 and 4; beside more, two at a
/// time 1.5–2.0 over 1 or 2 steps against four; beside one set with beta zero a column at a time 1.40–1.75 up
/// to 4 steps, two at a time 1.13–1.44 from 5 to 8, but at 0.82–0.93 beside fewer columns over 6 to 8 steps
/// (`('T','C', 1,61,6, ..., C,256)`, `('C','T', 1,51,8, ..., C,512)`); beside 25 to 48 columns a column at
/// a time 1.25–1.52 over 1 or 2 steps and two at a time 1.16–1.24 over 3 and 4 (with beta zero 0.94–1.04,
/// and at 5 steps `('T','T', 1,26,5, ..., C,512)` at 0.78).
constexpr Index crowded_single_two_set_pair_depth = 2, crowded_single_two_set_depth = 4,
                crowded_single_write_depth = 4, crowded_single_few_depth = 2,
                crowded_single_few_pair_depth = 4, crowded_single_write_pair_lines[4] = {4, 6, 8, 8};

/// The columns at a time of a single row where C is walked once, one, two or four, else 0.
Index single_row_columns_at_once(const Product& p) {
  const Index k = p.k(), n = p.n();
  const bool reads_c = !(p.beta == 0.0);
  if (n <= (reads_c ? 2 : 4) * crowded_set_lines) return 0;
  const Index sets = real_gemm::thin_path.row_sets<Complex64>(p.c.ld());
  if (sets == 2) {
    if (n <= 4 * crowded_set_lines) return 0;
    if (k <= crowded_single_two_set_pair_depth) return 2;
    if (k <= crowded_single_two_set_depth) return 4;
    return n > 8 * crowded_set_lines && k <= crowded_dot_two_set_depth[0] ? 4 : 0;
  }
  if (sets != 1) return 0;
  if (n <= 4 * crowded_set_lines)
    return k <= crowded_single_few_depth ? 1 : k <= crowded_single_few_pair_depth ? 2 : 0;
  if (reads_c) return k <= crowded_dot_single_depth[0] ? 1 : 2;
  if (k <= crowded_single_write_depth) return 1;
  return n > crowded_single_write_pair_lines[k - crowded_single_write_depth - 1] * crowded_set_lines ? 2 : 0;
}

/// The columns at a time where C is walked once, one, two or four, else 0. Beside no more columns than the
/// lines of the sets, twice and four times as many, for three rows, two and one, the walk across ran faster
/// (`('T','T', 2,16,2, ..., C,512)` at 0.8 of its speed column by column). A pair at its last depth a
/// column at a time, and three rows at one step or deeper than `most_crowded_few_dot_depth`, take no more
/// than four times the set's lines either: beside 25 to 48 columns they ran at 0.78–1.0 of the speed of the
/// other walks (`('C','T', 3,33,7, ..., C,256)` at 0.89), but for those of `most_crowded_few_dot_depth_read`,
/// and a pair over one step goes a column at a time from `least_crowded_few_pair_columns`.
Index dot_columns_at_once(const Product& p) {
  const Index m = p.m(), k = p.k();
  if (m >= 4 || k > (m == 3 ? most_crowded_three_dot_depth : most_crowded_dot_depth)) return 0;
  if (m == 1) return single_row_columns_at_once(p);
  const Index sets = crowded_sets(p, Index{1} << (3 - m)), row = m - 1;
  if (m == 2 && sets == 0)
    return k == 1 && p.n() >= least_crowded_few_pair_columns &&
                   real_gemm::thin_path.row_sets<Complex64>(p.c.ld()) == 1
               ? 1
               : 0;
  const bool reads_c = !(p.beta == 0.0);
  if (sets == 2) return k <= crowded_dot_two_set_depth[row] ? 4 : 0;
  if (sets != 1) return 0;
  const Index single = crowded_dot_single_depth[row];
  const bool many = crowded_sets(p, 4) == 1;
  if (k < single || (k == single && many)) return 1;
  if (m == 2) return k > single && k <= most_crowded_pair_dot_depth && reads_c ? 2 : 0;
  return k <= crowded_dot_double_depth[row] && (k <= most_crowded_few_dot_depth || many ||
                                                (k <= most_crowded_few_dot_depth_read && reads_c))
             ? 2
             : 0;
}

/// Whether the walk of `dot_columns_at_once`, one or two columns at a time, drains its stores every few
/// columns, as `drains_short_columns` says of the short columns: beside one set and more than four times its
/// lines, by a single row at one step, or at 5 and 6 with a beta other than zero; by a pair at one step and
/// from 5; by three rows at 2 and 3 steps. Timed turn about against the same walks undrained, geometric
/// means by depth: a single row 1.11–1.38 at one step and 1.10–1.22 at 5 and 6 (0.97–1.03 from 2 to 4 and
/// at 8, 0.89–1.08 at 7, and with beta zero 0.95–1.09 from 5), a pair 1.41–1.48 at one step and 1.0–1.22 at
/// 5 and 6 (1.03–1.07 at 2, 0.97–0.99 over 3 and 4), three rows 1.28–1.36 at 2 steps and 1.02–1.14 at 3
/// (0.96–0.98 deeper).
bool drains_dot_columns(const Product& p) {
  if (crowded_sets(p, 4) != 1) return false;
  const Index m = p.m(), k = p.k();
  if (m == 1) return k == 1 || (k >= 5 && k <= 6 && !(p.beta == 0.0));
  return m == 2 ? k == 1 || k >= 5 : k >= 2 && k <= 3;
}

/// Three rows beside C's columns crowding one set, over the first two of these depths, and over the third
/// beside more than four times the set's lines, or two sets, over the fourth to the fifth, and to the last
/// beside more than four times their lines, walk C once four columns at a time (or two, as
/// `three_rows_ready_columns` says) with their rows of A formed once for the walk, ahead of the walks that
/// `dot_columns_at_once` chooses. The walks that took the pair's rows of a group of columns over all the
/// steps, stored them, and then the odd row's over the same lines, ran more instructions a group of four
/// columns than the core holds in flight (`ZGEMM('C','C', 3,104,5, ..., C,128)` 14,728 a call, 566 a
/// group), so a group's loads of C issued only as its sums ended and waited on the second-level cache: 590
/// ns beside C,128, 376 beside C,130. One sweep of the steps for all three rows, each line of C then read
/// and written with all its rows at once, ran 1.03–1.38 times as fast by depth beside one set over 4 to 10
/// steps and 1.05–1.29 beside two over 4 to 7, against the walks before it (maps of 440 calls, 20 to 128
/// columns, TN to CC, beta 0, 1 and 0.5, C,128 to C,1024, turn about); beside one set at 11 steps 1.15–1.25
/// (beside at most 48 columns 0.83–1.04), at 12 0.94–1.05 and deeper 0.84–1.03; beside two sets over 2 and 3
/// steps 1.15–1.30, over 6 and 7 with nothing conjugated beside at most 74 columns 0.86–0.95, where the walk
/// across forms the pair's steps once too, at 8 0.80–0.98 beside fewer than 60 columns, at 9 and 10
/// 0.86–0.91; beside one set over 2 steps 0.73–0.76.
constexpr Index least_one_set_ready_depth = 4, most_one_set_ready_depth = 10,
                most_one_set_many_ready_depth = 11, least_two_set_ready_depth = 2,
                most_two_set_few_ready_depth = 5, most_two_set_ready_depth = 7;

bool three_rows_ready(const Product& p) {
  if (p.m() != 3) return false;
  const Index k = p.k(), sets = crowded_sets(p, 1);
  if (sets == 1)
    return k >= least_one_set_ready_depth &&
           (k <= most_one_set_ready_depth || (k <= most_one_set_many_ready_depth && crowded_sets(p, 4) == 1));
  return sets == 2 && k >= least_two_set_ready_depth &&
         (k <= most_two_set_few_ready_depth || (k <= most_two_set_ready_depth && crowded_sets(p, 4) == 2));
}

/// The columns at a time of that walk: two beside one set and more than four times its lines over 4 steps,
/// else four. There four at a time ran at 0.99–1.00 of the speed of the walks before it, which went two
/// columns at a time, in the geometric mean (0.67 at the least), and two at a time in one sweep 1.06–1.12
/// times as fast; over 5 steps four at a time 1.24–1.26 times as fast, two 1.14–1.20, and over 6 four
/// 1.16–1.26, two 1.05–1.13.
constexpr Index most_ready_pair_depth = 4;

Index three_rows_ready_columns(const Product& p) {
  return p.k() <= most_ready_pair_depth && crowded_sets(p, 4) == 1 ? 2 : 4;
}

/// Two rows of a B as it lies go as longer columns do over a depth from the first of these, where a register
/// holds both rows: the factors of a block of steps formed first down each column of B, then the rows side
/// by side. The short columns took four pieces of B for each register of four columns a step, and two
/// shuffles to put them together on the ports of the multiplications (`ZGEMM('N','N', 2,65,60, ...)`
/// 1.09–1.11 times as fast, 2×103×128 1.09). Shallower, forming the factors cost nearly what it saved
/// (2×122×18 at 0.92 of the speed of the short columns), and beside two or four columns, which fill the
/// short columns' registers, at any depth (2×4×51 at 0.92); a single column goes so from the second.
/// Since the short columns form the factors of their groups of four columns first too, only the columns
/// that a multiple of four leaves, beside fewer than the third of these, still go faster so (2×19×90 at
/// 0.96 of their speed on the short columns, 2×15×90 at 0.93; 2×24×90 1.07 times as fast there, 2×37×24
/// 1.03, 2×122×40 1.07).
constexpr Index least_paired_depth = 24, least_single_paired_depth = 32, most_paired_columns = 32;

template <class Isa>
bool pair_beside_lying_b(const Product& p, const Triangle* square_b) {
  const Index n = p.n();
  if (Isa::vector_bytes != 2 * sizeof(Complex64) || p.m() != 2 || square_b != nullptr || p.b.op != Op::none ||
      n % 4 == 0 || n == 2 || n > most_paired_columns)
    return false;
  return p.k() >= (n == 1 ? least_single_paired_depth : least_paired_depth);
}

/// The same with sums in registers, C = beta·C first, by one call for all the columns: for columns shorter
/// than `shortest_kernel_column`, several over a depth from `least_shared_depth`, or from
/// `least_short_columns_in_registers` over any depth.
void update_in_registers(const Product& p, const Triangle* square_b) {
  const bool transposed = p.b.is_transposed();
  const Index ldb = p.b.stored.ld();
  with_unfused_isa([&]<class Isa>(Isa) {
    // Short columns, the pair of rows beside a B as it lies, and columns over a short depth start their sums
    // from beta·C in registers: a pass of `scale` over C first took a fifth of a call of a few elements.
    const bool paired = pair_beside_lying_b<Isa>(p, square_b),
               short_columns = p.m() < shortest_kernel_column && !paired,
               from_beta = short_columns || paired || p.k() < least_shared_depth;
    if (!from_beta) scale_in_registers(p.beta, p.c);
    const ShortColumns s{.a = p.a.stored.data(),
                         .lda = p.a.stored.ld(),
                         .b = p.b.stored.data(),
                         .down = transposed ? ldb : 1,
                         .across = transposed ? 1 : ldb,
                         .conjugate_b = p.b.op == Op::adjoint,
                         .alpha = p.alpha,
                         .c = p.c.data(),
                         .ldc = p.c.ld(),
                         .m = p.m(),
                         .n = p.n(),
                         .k = p.k(),
                         .square = square_b,
                         .beta = from_beta ? p.beta : Complex64{1}};
    if (!short_columns) return add_column_multiples<Isa>(s);
    const Index at_once = square_b == nullptr ? short_columns_at_once(p) : 0;
    if (const Index deep = at_once == 0 && square_b == nullptr ? drained_deep_columns(p) : 0; deep > 0)
      return add_short_multiples_by_columns<Isa>(s, deep, true);
    at_once > 0 ? add_short_multiples_by_columns<Isa>(s, at_once, drains_short_columns(p))
                : add_short_multiples<Isa>(s);
  });
}

/// The most elements of an A of fewer than four rows that its copy takes: 6 KB on the stack.
constexpr Index most_copied_a_elements = 384;

/// Beside more columns than this such an A is copied where its steps crowd one set.
constexpr Index most_short_a_columns_in_place = 24;

/// Whether such an A, whose steps lie a multiple of 4 KB apart and so crowd one set of the first-level cache,
/// is copied first: each walk across a few registers of columns read every step again from the second-level
/// cache (`ZGEMM('N','N', 2,47,105, ..., A,256, ...)` 1.27 times as fast copied, 1×32×100 1.07, 3×32×100
/// 1.04). Beside fewer columns the copy cost more than those walks (3×12×100 at 0.92, 1×12×100 at 0.91), and
/// where the steps fill two sets their walks ran as fast as on a copy (2×47×40 with A,128 at 0.97).
bool copies_short_a(const Product& p) {
  return p.m() < shortest_kernel_column && p.n() > most_short_a_columns_in_place &&
         p.m() * p.k() <= most_copied_a_elements &&
         real_gemm::thin_path.row_sets<Complex64>(p.a.stored.ld()) == 1 &&
         real_gemm::thin_path.crowds_sets<Complex64>(p.k(), p.a.stored.ld());
}

/// `update_in_registers` on a copy of A whose steps lie side by side: each element keeps its operations.
/// Apart, so that the calls that read A where it lies set up no copy.
[[gnu::noinline]] void update_on_copied_a(const Product& p, const Triangle* square_b) {
  alignas(cache_line_bytes) Complex64 copied[most_copied_a_elements];
  const Matrix<const Complex64> a = p.a.stored;
  for (Index k = 0; k < p.k(); ++k)
    for (Index i = 0; i < p.m(); ++i) copied[i + k * p.m()] = a(i, k);
  Product on_copy = p;
  on_copy.a = Matrix<const Complex64>{copied, p.m(), p.k(), p.m()};
  update_in_registers(on_copy, square_b);
}

/// For a transposed A: each element of C is a dot product.
void dot_products(const Product& p) {
  const bool conjugate_a = p.a.op == Op::adjoint, conjugate_b = p.b.op == Op::adjoint;
  const bool transposed = p.b.is_transposed();
  const Index ldb = p.b.stored.ld();
  const DotProducts s{.a = p.a.stored.data(),
                      .lda = p.a.stored.ld(),
                      .b = p.b.stored.data(),
                      .down = transposed ? ldb : 1,
                      .across = transposed ? 1 : ldb,
                      .alpha = p.alpha,
                      .beta = p.beta,
                      .c = p.c.data(),
                      .ldc = p.c.ld(),
                      .m = p.m(),
                      .n = p.n(),
                      .k = p.k()};
  const bool ready = three_rows_ready(p);
  const Index ready_columns = ready ? three_rows_ready_columns(p) : 0;
  const Index columns = ready ? 0 : dot_columns_at_once(p);
  const bool drains = columns > 0 && drains_dot_columns(p);
  with_unfused_isa([&]<class Isa>(Isa) {
    auto make = [&]<bool ConjugateA, bool ConjugateB>(std::bool_constant<ConjugateA>,
                                                      std::bool_constant<ConjugateB>) {
      if (ready) return dot_products_of_three_ready<Isa, ConjugateA, ConjugateB>(s, ready_columns);
      if (drains) return dot_products_by_drained_columns<Isa, ConjugateA, ConjugateB>(s, columns);
      columns > 0 ? dot_products_by_columns<Isa, ConjugateA, ConjugateB>(s, columns)
                  : zgemm::dot_products<Isa, ConjugateA, ConjugateB>(s);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (conjugate_a) return conjugate_b ? make(Yes{}, Yes{}) : make(Yes{}, No{});
    conjugate_b ? make(No{}, Yes{}) : make(No{}, No{});
  });
}

/// A square of an order below four is formed once for all the columns, down each column of its triangle,
/// each element formed once for both of its places, as `element_of` forms it: a loop over the whole square
/// that asked `element_of` for each element took 3–7% longer (`ZSYMM('L','U', 3,1, ...)`).
void small_by_formed(const Product& p, const Triangle& square_a) {
  const Index order = p.k();
  const Matrix<const Complex64> a = square_a.a;
  const bool upper = square_a.uplo == Uplo::upper, hermitian = square_a.hermitian;
  const Complex64 scale = square_a.scale;
  Complex64 formed[3 * 3];
  for (Index j = 0; j < order; ++j) {
    const Index first = upper ? 0 : j + 1, end = upper ? j : order;
    if (hermitian) {
      for (Index i = first; i < end; ++i) {
        const Complex64 x = a(i, j);
        formed[i + j * order] = x;
        formed[j + i * order] = conj(x);
      }
    } else {
      for (Index i = first; i < end; ++i) {
        const Complex64 x = scale * a(i, j);
        formed[i + j * order] = x;
        formed[j + i * order] = x;
      }
    }
    formed[j + j * order] = element_of(square_a, j, j);
  }
  Product by_formed = p;
  by_formed.a = {Matrix<const Complex64>{formed, order, order, order}, p.a.op};
  small(by_formed);
}

}  // namespace

bool small_reads_triangle(const Product& p, bool square_is_a) {
  if (square_is_a) return p.k() < shortest_kernel_column;
  return !p.a.is_transposed() && p.b.op == Op::none &&
         !(p.m() >= shortest_kernel_column && wide_in_registers(p));
}

void small(const Product& p, const Triangle* square_b, const Triangle* square_a) {
  if (p.c.empty()) return;
  if (p.alpha == 0.0 || (p.k() == 0 && p.beta == 1.0)) return scale(p.beta, p.c);
  if (square_a != nullptr) return small_by_formed(p, *square_a);
  if (!p.a.is_transposed()) {
    if (copies_short_a(p)) return update_on_copied_a(p, square_b);
    if (p.m() < shortest_kernel_column || wide_in_registers(p) || p.n() >= least_short_columns_in_registers)
      return update_in_registers(p, square_b);
    const auto kernels = with_unfused_isa([]<class Isa>(Isa) {
      return ColumnKernels{&scale_column<Isa>, &add_multiple<Isa>};
    });
    return update_columns(p, kernels, square_b);
  }
  dot_products(p);
}

}  // namespace vorn::blas::zgemm
