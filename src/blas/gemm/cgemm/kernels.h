// What stands behind the functions of tiles.h, for each instruction set.
#pragma once

#include "blas/gemm/cgemm/tiles.h"
#include "blas/gemm/product.h"

namespace vorn::blas::cgemm {

/// C += A·B
///
/// Rows in groups of four take the *vector path*, which keeps eight sums for an element: of re·re, im·im,
/// re·im and im·re, each over the even and over the odd steps. The other rows, and all rows when the depth is
/// at most four, take the *scalar path*, which does not part even from odd. On either path the first products
/// are rounded and C is added to the first re·re and re·im; later products are fused if `Isa` is.
template <class Isa>
void kernel(const TileProduct& p);

template <class Isa>
void copy_kernel(const Source& from, Change change, Matrix<Complex32> to);

/// Writes one B block, whose columns are `stride` elements apart.
template <class Isa>
void pack_b_kernel(const Source& b, Complex32* block, Index stride);

/// Whether `in_place_kernel` takes a product of m by n by k: one of a depth below u, or of a few tiles of the
/// depth whose rows of A fit in its room, and some of whose tiles of C are short; deeper than two tiles, only
/// a C of fewer rows or columns than a tile. A product of whole tiles of C runs faster through them, and so
/// does a deeper product of a wider C, whose rows of A and columns of B the first-level cache then holds ill.
inline bool in_place_takes(Index m, Index n, Index k) {
  const Index u = tile_size();
  constexpr Index room = largest_tile_size * largest_tile_size;
  return k < u || (k <= room / u && round_up(k, 2) * u <= room && (m % u != 0 || n % u != 0) &&
                   (k <= 2 * u || min(m, n) < u));
}

/// The most steps of the depth that `in_place_takes` takes, at the smallest tile size.
inline constexpr Index in_place_steps = largest_tile_size * largest_tile_size / fused_tile_size;

/// The most columns of B beside which `along_depth_kernel` takes four rows or more, and the most steps of the
/// depth that it takes.
inline constexpr Index along_depth_columns = 3, along_depth_steps = 2 * largest_tile_size;

/// Whether `along_depth_kernel` takes the rows of a product that `in_place_takes`, where its registers are of
/// 256 bits: those of a transposed or conjugated A, where turning its rows into the lanes of registers would
/// cost more than the product. Of four rows or more, those deeper than four steps beside a few columns (but
/// one or two, which `few_columns_takes` first): three columns deeper than a tile run faster by threes of
/// columns with the rows in the lanes, and beside at most 16 rows, as one tile whose rows are in the lanes,
/// three columns shorter than a tile (along the depth `CGEMM('T','C', 4,3,9, ...)` took 1.25 times as long,
/// 8 by 3 by 5 1.2 and 16 by 3 by 16 1.1). Of one to three rows, which fill few lanes, any columns, but where
/// a short depth of many columns runs faster with the rows in the lanes, which share each step of B among
/// them and have fewer sums to join: one row beside fewer than 16 columns, beside 32 or more from a depth of
/// four, and beside 16 to 31, where the columns after a pass of 16 take passes of their own, from a depth of
/// 12; two rows from a depth of eight, and three deeper than 16. A single row of an A as stored goes along
/// the depth too from eight steps, its steps gathered a column apart as alpha multiplies them (NN 1×6×87 172
/// ns against 318 with the row in the lanes), and from 32 beside a conjugated B, whose conjugate along the
/// depth costs more (NC 1×15×20 0.88 of the lanes, 1×15×40 1.38); shorter, or of two or three rows, the lanes
/// ran faster. `u` is the tile size, as the caller has read it: a second read of the processor table would
/// keep the caller's arguments in saved registers on every product that the kernel does not take.
inline bool along_depth_takes(const Product<Complex32>& p, Index u) {
  const Index m = p.m(), n = p.n(), k = p.k();
  if (k > along_depth_steps || (!p.a.is_transposed() && (m > 1 || k < (p.b.op == Op::adjoint ? 32 : 8))))
    return false;
  if (m == 1) return n < 16 || k >= (n < 32 ? 12 : 4);
  if (m < 4) return k >= (m == 2 ? 8 : 17);
  return k > 4 && (n < along_depth_columns || (n == along_depth_columns && k <= u && (m > 16 || k == u)));
}

/// A product that `in_place_takes` and `along_depth_takes`, where the registers of `Isa` are of 256 bits, as
/// `in_place_kernel` makes it: every element as the tiles of the strips of `shares` shares would give it.
template <class Isa>
void along_depth_kernel(const Product<Complex32>& p, Index shares);

/// Whether `few_columns_kernel` takes a product that `in_place_takes`, where its registers are of 256 bits:
/// one of one or two columns, where a copy of A times alpha tile by tile would cost as much as the product,
/// or of three, four rows or more, to a depth of a tile from five steps on, of a transposed or conjugated A
/// from four, or two beside fewer rows than a tile, and deeper beside at most four tiles of rows: one
/// tile's way, its turns, the blocks and the way along the depth took 1.05 to 1.8 times as long to make
/// those (`CGEMM('C','T', 50,3,7, ...)`, `('T','N', 83,3,10, ...)`, `('C','T', 4,3,115, ...)`, `('N','C',
/// 86,3,8, ...)`, `('N','C', 7,3,55, ...)`; the blocks 1.07 to 1.1 times at `('T','N', 27,3,111, ...)`,
/// `('N','N', 64,3,118, ...)` and 128 by 3 by 128). Beside more rows the blocks ran as fast or faster
/// deeper than a tile (`('N','N', 400,3,120, ...)` 0.95 of their speed in the lanes), and down each column
/// fewer steps (`('T','N', 85,3,2, ...)` 0.70, `('N','C', 127,3,4, ...)` 0.76). Five steps of an A as
/// stored went one tile's way, or the blocks beside more rows than its room, in 1.03 to 1.5 times the time
/// (`('N','T', 123,3,5, ...)` 410 ns against 309, `('N','N', 7,3,5, ...)` 52 against 35); four or fewer
/// ran at 0.55 to 0.8 of their speed here.
/// Of an A as stored, any, before the others, but a depth of at most four down each column of whole registers
/// of eight rows, which runs faster, and one step: one tile's copy of A took 1.1 to 1.9 times as long
/// (`CGEMM('N','T', 37,2,3, ...)` 1.4, 7 by 1 by 30 1.9). Of a transposed or conjugated A, before the
/// others, four rows or more of two steps or more, whose rows it turns into the lanes two steps
/// at a time, a tile of the depth before its sums: that costs less than going along the depth, where each
/// element's sums are joined at the end, and than one tile's turns of four steps; but a single column of a
/// tile of rows or more deeper than a tile, which runs as fast along the depth. `u` is the tile size.
inline bool few_columns_takes(const Product<Complex32>& p, Index u) {
  const Index m = p.m(), n = p.n(), k = p.k();
  if (n > 3) return false;
  if (n == 3) {
    const Index least_steps = p.a.is_transposed() ? (m < u ? 2 : 4) : 5;
    return m >= 4 && (k <= u ? k >= least_steps : m <= 4 * u);
  }
  if (p.a.is_transposed()) return m >= 4 && k > 1 && (n == 2 || m < u || k <= u);
  return k > (m % 8 == 0 ? 4 : 1);
}

/// A product that `few_columns_takes`, where the registers of `Isa` are of 256 bits, as `in_place_kernel`
/// makes it: every element as the tiles would give it on any count of shares. `u` is the tile size.
template <class Isa>
void few_columns_kernel(const Product<Complex32>& p, Index u);

/// A product of one step that `in_place_kernel` takes, where the registers of `Isa` are of 256 bits, as that
/// kernel makes it on any count of shares, which do not change its bits; each column's rows at once if C's
/// columns are `crowded` in the first-level cache. Aligned on a line of code, so that its loops lie as they
/// do whatever the code before it: put 32 bytes past a line by the code of another way, the calls of one step
/// ran at 0.78–0.90 of their time with the same instructions (`CGEMM('N','N', 5,112,1, ...)` 172 → 220 ns).
template <class Isa>
[[gnu::aligned(64)]] void one_step_kernel(const Product<Complex32>& p, bool crowded);
/// `one_step_kernel` with its stores held beside a C whose columns crowd one or two sets of the first-level
/// cache (held_stores.h); apart, so that the other compiles as it would alone.
template <class Isa>
[[gnu::aligned(64)]] void held_one_step_kernel(const Product<Complex32>& p, bool crowded);

/// A product of an A as stored beside one or two columns that `in_place_kernel` takes on one tile's way,
/// where the registers of `Isa` are of 256 bits, as that way makes it, alpha·A formed in registers in place
/// of a copy that would be read once or twice.
template <class Isa>
void formed_tile_kernel(const Product<Complex32>& p);

/// A product that `in_place_kernel` takes on one tile's way beside crowded columns, where the registers of
/// `Isa` are of 256 bits, as that way makes it, its two blocks of rows in turn beside each pair of columns.
template <class Isa>
void tile_in_turn_kernel(const Product<Complex32>& p);

/// A product that `in_place_kernel` takes on one tile's way, beside columns that `crowded_tile_pairs` takes
/// if `crowded`, but not in turn, where the registers of `Isa` are of 256 bits, as that way makes it, with
/// its stores of C held (held_stores.h).
template <class Isa>
void held_tile_kernel(const Product<Complex32>& p, bool crowded);

/// The whole of a product that `in_place_takes`, with C read and written where it lies, and every element of
/// C as the tiles of the strips of `shares` shares would give it.
template <class Isa>
void in_place_kernel(const Product<Complex32>& p, Index shares);

/// A symmetric or Hermitian S of the order of `a`, read from the triangle of `a` where it lies: S(i, k) is
/// a(i, k) where `a` holds that place (its lower triangle if `lower`), conjugated if `conjugate_stored`, and
/// a(k, i) elsewhere, conjugated if `conjugate_mirror`; S(i, i) is `diagonal[i]`, or a(i, i) without it, as
/// it is.
struct Mirrored {
  Matrix<const Complex32> a;
  bool lower, conjugate_stored, conjugate_mirror;
  const Complex32* diagonal;
};

/// `in_place_kernel` of p with S in place of `p.a`, which gives only its shape, and the bits of S written out
/// as `p.a`: for a product that it takes through its blocks of rows of A, as stored, of a depth of a tile or
/// more beside three columns or more.
template <class Isa>
void mirrored_kernel(const Product<Complex32>& p, const Mirrored& s, Index shares);

/// The same by one tile's way, for a product that `in_place_kernel` would take so, beside three columns or
/// more: true, or false with nothing done for any other product.
template <class Isa>
bool mirrored_tile_kernel(const Product<Complex32>& p, const Mirrored& s);

/// The same from the left by S of order four to seven, where `in_place_kernel` would take the product by one
/// tile's way at 256 bits, its blocks of rows packed from the triangle at addresses that the order fixes; at
/// 128 bits by the blocks of `mirrored_kernel`, which give the same bits.
template <class Isa>
void small_mirrored_kernel(const Product<Complex32>& p, const Mirrored& s, Index shares);

}  // namespace vorn::blas::cgemm
