// CSYMM and CHEMM: alpha·A is written out in full as CGEMM's tiles. With A on the right, the product is
// formed transposed, so that A is always the kernels' left factor; an A shorter than a tile, which would
// leave most lanes idle so, goes across the lines of C with the operations of those tiles.
#include "blas/level3/symm.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>

#include "blas/gemm/cgemm/bands.h"
#include "blas/gemm/cgemm/kernels.h"
#include "blas/level3/tiled/right_tile_kernel.h"
#include "blas/level3/write_out.h"
#include "frame/isa.h"

namespace vorn::blas::level3 {
namespace {

using namespace cgemm;

/// The largest order that is expanded; a larger A joins its diagonal blocks by general products.
constexpr Index largest_expanded = 4096;

/// The tile of a diagonal block of alpha·A, or with A on the left of its transpose: `columns(k, i)` at step k
/// of row i. A few rows at a time, the steps of the stored triangle and those of the mirrored one are each
/// packed by the copy's products, the first in the tile and the second in a strip of its own, and each place
/// takes the one that holds its element; a Hermitian diagonal is alpha times a real, formed apart.
template <Symmetry S>
void expand_diagonal(const TileKernels& kernels, const SymmetricProduct<Complex32, S>& p, Complex32* tile) {
  // Even, so that each piece's depth has the parity of the order, or ends at the order: the step that
  // completes an odd depth is then the tile's, and the copy's own zeros fall on it.
  constexpr Index strip_rows = 8;
  const Index order = p.order(), u = tile_size();
  const bool right = p.side == Side::right;
  // The stored triangle lies below the diagonal of each column of the tile where it is upper from the left
  // or lower from the right, and above it otherwise.
  const bool stored_below = (p.uplo == Uplo::upper) != right;
  const Matrix<Complex32> columns{tile, order, order, u};
  const Source stored{p.a, right, false}, mirror{p.a, !right, S == Symmetry::hermitian};
  alignas(cache_line_bytes) Complex32 strip[largest_tile_size * strip_rows];
  for (auto [rows, rest] : blocks(order, strip_rows)) {
    const Range kept = stored_below ? Range{rows.first, order} : Range{0, rows.end},
                mirrored = stored_below ? Range{0, rows.end - 1} : Range{rows.first + 1, order};
    kernels.pack_a(stored(rows, kept), multiplied_by(p.alpha), &columns(kept.first, rows.first));
    if (mirrored.empty()) continue;
    kernels.pack_a(mirror(rows, mirrored), multiplied_by(p.alpha), strip);
    for (Index i = rows.first; i < rows.end; ++i) {
      auto [first, end] = stored_below ? Range{0, i} : Range{i + 1, order};
      for (Index k = first; k < end; ++k) columns(k, i) = strip[(k - mirrored.first) + (i - rows.first) * u];
    }
  }
  // Where the stored triangle lies above the diagonal its copies end at each strip's last row, not at the
  // order, so an odd order's completing step takes its zeros here: left as the memory held it, a NaN there
  // had reached C.
  if (order % 2 == 1 && !stored_below)
    for (Index i = 0; i < order; ++i) tile[order + i * u] = Complex32(0);
  if constexpr (S == Symmetry::hermitian)
    for (Index i = 0; i < order; ++i) columns(i, i) = p.alpha * p.a(i, i).re;
}

/// Makes a tile of alpha·A or, with A on the right, of its transpose.
template <Symmetry S>
void expand(const TileKernels& kernels, const SymmetricProduct<Complex32, S>& p, Range rows, Range steps,
            Complex32* tile) {
  if (rows == steps) return expand_diagonal(kernels, p.diagonal(rows), tile);
  bool right = p.side == Side::right;
  Operand<Complex32> block = right ? p.off_diagonal(steps, rows) : p.off_diagonal(rows, steps);
  kernels.pack_a(Source::of(block).transposed_if(right), multiplied_by(p.alpha), tile);
}

/// The first-level cache: the bytes of one of its ways, and how many ways it has. Columns of B d bytes apart
/// put the lines of a block of rows in way_bytes / gcd(d, way_bytes) of its sets; where more columns than it
/// has ways then share a set, B is copied first by `copied_rows` rows at a time, into columns `copied_ld`
/// apart.
constexpr Index way_bytes = 4096, ways = 8, copied_rows = 64, copied_ld = copied_rows + 4;

/// Whether the columns of `b` that `depth` steps of a product read crowd a set of lines of that cache.
inline bool crowded(Matrix<const Complex32> b, Index depth) {
  return depth > ways && depth > ways * (way_bytes / std::gcd(b.ld() * Index{sizeof(Complex32)}, way_bytes));
}

/// to = the transpose of `from`, out of line, so that the short calls' code stays as it was: in squares of
/// registers where the processor fuses, else by the copy of the tiles, whose runs and pairs took 1.6 times as
/// many instructions (C in and out of `CHEMM('R','L', 30,44, ...)` 7.2 thousand, 4.5 in squares). Where the
/// columns of either crowd a set of the first-level cache, the copy, whose runs visit each column once: the
/// squares' last rows and columns, an element at a time, visit every column again (`CHEMM('R','U', 6,76,
/// ...)` with C's columns 2 KB apart 4.8 µs in squares, 4.15 by the copy).
[[gnu::noinline]] void turn_in_blocks(Matrix<const Complex32> from, Matrix<Complex32> to) {
  if (processor().fma != 0 && !crowded(from, from.cols()) && !crowded(to, to.cols()))
    return with_fused_isa([&]<class Isa>(Isa) { turn_in_squares<Isa>(from, to); });
  with_unfused_isa([&]<class Isa>(Isa) { copy_by_columns(&copy_kernel<Isa>, {from, true, false}, {}, to); });
}

/// The same, but where `from` has fewer than four rows or columns an element at a time, which costs less
/// there than the copy's runs and pairs.
inline void turn(Matrix<const Complex32> from, Matrix<Complex32> to) {
  if (min(from.rows(), from.cols()) >= 4) return turn_in_blocks(from, to);
  for (Index j = 0; j < from.cols(); ++j)
    for (Index i = 0; i < from.rows(); ++i) to(j, i) = from(i, j);
}

/// The square at `to`, its columns `ld` apart, = A written out in full, or with `turned` its transpose, each
/// element as it lies but for the mirrors' conjugates and the real diagonal of a Hermitian A, in blocks
/// turned in registers, out of line. The square goes by its address in a register: a view of it passed whole,
/// copied from the caller's, which had just stored it in halves, waited for those stores (a fifth of the
/// caller's own time at `CHEMM('L','L', 12,5, ...)`).
/// Where `times_alpha`, each element times alpha as `write_out_whole` forms it.
template <Symmetry S>
[[gnu::noinline]] void write_out_in_blocks(const SymmetricProduct<Complex32, S>& p, bool turned,
                                           Complex32* to, Index ld, bool times_alpha = false) {
  const Index order = p.order();
  with_unfused_isa([&]<class Isa>(Isa) {
    write_out_whole<Isa>(
        {p.a, p.uplo, S == Symmetry::hermitian, turned, {to, order, order, ld}, times_alpha, p.alpha});
  });
}

/// The same an element at a time. A mirror's conjugate is its element with the sign bit of the imaginary
/// part flipped, as a negation flips it, in an integer register: the compiler's negation of that part alone
/// took six instructions an element and a store of halves read back whole (`CHEMM('L','U', 29,1, ...)` 600
/// ns so, 472 this way).
template <Symmetry S>
[[gnu::always_inline]] inline void write_elements(const SymmetricProduct<Complex32, S>& p, bool turned,
                                                  Matrix<Complex32> to) {
  auto mirror = [](Complex32 x) {
    if constexpr (S == Symmetry::symmetric) return x;
    return std::bit_cast<Complex32>(std::bit_cast<std::uint64_t>(x) ^ (std::uint64_t{1} << 63));
  };
  // Each way a loop of its own: asked at each element, the choice kept the compiler from writing a
  // Hermitian A's elements in pairs (`CHEMM('R','U', 1,6, ...)` 51.2 ns so, 48.7 apart).
  if (turned) return p.for_each_element([to](Index i, Index j, Complex32 x) { to(j, i) = x; }, mirror);
  p.for_each_element([to](Index i, Index j, Complex32 x) { to(i, j) = x; }, mirror);
}

/// alpha·A so, each element's product with alpha formed as it is written: the same for both places of a
/// symmetric one, of the conjugate in a Hermitian mirror's, and a Hermitian diagonal alpha times a real.
template <Symmetry S>
[[gnu::always_inline]] inline void write_scaled_elements(const SymmetricProduct<Complex32, S>& p, bool turned,
                                                         Matrix<Complex32> to) {
  const Complex32 alpha = p.alpha;
  if (turned) return p.for_each_element([to, alpha](Index i, Index j, auto x) { to(j, i) = alpha * x; });
  p.for_each_element([to, alpha](Index i, Index j, auto x) { to(i, j) = alpha * x; });
}

/// Whether A goes in blocks, not an element at a time, which costs less than the blocks' frame around a
/// few of them: a symmetric A from the left from order 12, and any other from 8. `CSYMM('L','U', 16,1, ...)`
/// took 1.47 times as long element by element; in blocks, `CHEMM` of orders 12 to 15 took 0.89–0.98 of the
/// time from the left beside 4 to 23 columns and 0.85–0.95 from the right, at orders 8 to 11 0.93–1.02,
/// and `CSYMM` from the right at 8 to 11 beside 5 to 20 rows 0.86–0.97; but from the left at 9 to 11 up to
/// 1.25 times as long (`('L','U', 10,4, ...)`).
template <Symmetry S>
bool in_blocks(const SymmetricProduct<Complex32, S>& p) {
  constexpr Index least_left_symmetric = 12, least = 8;
  return p.order() >= (S == Symmetry::symmetric && p.side == Side::left ? least_left_symmetric : least);
}

template <Symmetry S>
void write_out(const SymmetricProduct<Complex32, S>& p, bool turned, Matrix<Complex32> to) {
  if (in_blocks(p)) return write_out_in_blocks(p, turned, to.data(), to.ld());
  write_elements(p, turned, to);
}

/// Whether a product of this size goes to a team: on one thread none can form. Short of what a team of
/// spinning threads takes, the policy is not asked: its question cost a short call a tenth of its
/// instructions (`CHEMM('R','U', 1,1, ...)` 56 of 647).
inline bool team_takes(Extent size) {
  static_assert(team.spinning <= team.sleeping);
  const double work = size.multiply_adds();
  return team(work, false) && team(work, teams_sleep()) && ompaaz() > 1;
}

/// Returns false, with nothing done, if there is no memory.
template <Symmetry S>
bool multiply_expanded(const SymmetricProduct<Complex32, S>& p) {
  bool right = p.side == Side::right;
  const Update update{{p.b, right}, p.beta, p.c, right};
  Index u = tile_size(), order = p.order();
  const Plan plan = whole_depth_plan_of({order, update.n(), order}, ompaaz());
  return run_region(
      plan.region, product(plan.height / u, quotient_up(order, u)).value(), [&](const Worker& worker) {
        multiply_in_bands(
            worker, update, plan.height, {0, update.n()}, true,
            [&](Range rows, Range steps, Complex32* tile) { expand(worker.kernels, p, rows, steps, tile); });
      });
}

/// The same without the memory for a band: each thread makes every tile of alpha·A, and every B block, when a
/// product needs it, in a second C tile and a B block of its own. Each element of C sees the operations of
/// the bands in their order. That much room the stack or the reserve of the region always has.
template <Symmetry S>
void multiply_tile_by_tile(const SymmetricProduct<Complex32, S>& p) {
  static_assert(4 * largest_tile_size * largest_tile_size <= Reserve::elements);
  bool right = p.side == Side::right;
  const Update update{{p.b, right}, p.beta, p.c, right};
  Index u = tile_size(), order = p.order();
  run_region(tile_by_tile_region({order, update.n(), order}, ompaaz()), 0, [&](const Worker& worker) {
    Complex32* a_tile = worker.c_tile + u * u;
    worker.for_each_strip(update.n(), {0, update.n()}, [&](Range cols) {
      for (auto [rows, below] : blocks(order, u)) {
        Matrix<Complex32> sums{worker.c_tile, rows.size(), cols.size(), u};
        worker.kernels.scale_tile(update.beta, {update.block(rows, cols), update.turned}, sums);
        for (auto [steps, rest] : blocks(order, u)) {
          expand(worker.kernels, p, rows, steps, a_tile);
          worker.kernels.pack_b(update.b(steps, cols), worker.strip.data);
          worker.kernels.add_product(
              {{rows.size(), cols.size(), steps.size()}, a_tile, worker.strip.data, sums.data(), a_tile});
        }
        worker.kernels.scale_tile(1, {sums, update.turned}, update.block(rows, cols));
      }
    });
  });
}

/// Whether two reals are the same number, any NaN the same as any other.
inline bool same_number(float x, float y) {
  return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y) || (x != x && y != y);
}

/// Where alpha·r is finite and its real part not zero, r beside the zero whose product by ar has the sign of
/// ai·r gives it: ar·r plus a zero, and that zero plus ai·r. Whether it is so goes to `clear`, decided on the
/// bits without a branch, so that a whole diagonal costs a few operations an element.
inline Complex32 beside_signed_zero(Complex32 alpha, float r, bool& clear) {
  constexpr std::uint32_t sign = std::uint32_t{1} << 31, infinity = 0x7f800000;
  const auto want_re = std::bit_cast<std::uint32_t>(alpha.re * r),
             want_im = std::bit_cast<std::uint32_t>(alpha.im * r);
  clear = ((want_re & ~sign) - 1 < infinity - 1) & ((want_im & ~sign) < infinity);
  return {r, std::bit_cast<float>((want_im ^ std::bit_cast<std::uint32_t>(alpha.re)) & sign)};
}

/// The element of a Hermitian diagonal written out for the kernel in place, whose full product by alpha then
/// gives alpha times the real r as its tiles hold it, (ar·r, ai·r): r, or the other zero where r is one, with
/// a zero of the sign that keeps the sign of each zero of the result. None where there is none: where an
/// infinite or NaN part of alpha makes a NaN of a product by zero, or both parts of alpha·r are -0, as for a
/// real alpha and an r of -0.
inline std::optional<Complex32> taken_as_real(Complex32 alpha, float r) {
  const float zero = 0.0F, minus_ai = alpha.im * -1.0F, want_re = alpha.re * r, want_im = alpha.im * r;
  bool clear = false;
  if (const Complex32 x = beside_signed_zero(alpha, r, clear); clear) return x;
  // Each part the kernel forms is a sum of two products, which comes to -0 only where both are -0; for both
  // parts the signs of x, y and alpha that this asks contradict each other. Known so, the search below, whose
  // branches a diagonal of -0 and +0 mispredicts, is not made: `CHEMM('L','L', 6,11, ...)` lost a tenth of
  // its time there.
  constexpr std::uint32_t minus_zero = std::uint32_t{1} << 31;
  if (std::bit_cast<std::uint32_t>(want_re) == minus_zero &&
      std::bit_cast<std::uint32_t>(want_im) == minus_zero)
    return std::nullopt;
  for (float x : {r, r == 0 ? -r : r})
    for (float y : {zero, -zero}) {
      // As the kernel forms alpha·(x + iy): ar·x - ai·y and ar·y + ai·x.
      if (same_number(x * alpha.re + y * minus_ai, want_re) &&
          same_number(y * alpha.re + x * (alpha.im * 1.0F), want_im))
        return Complex32{x, y};
    }
  return std::nullopt;
}

/// Row `line` of `from` into that of `to`.
inline void copy_line(Matrix<const Complex32> from, Index line, Matrix<Complex32> to) {
  for (Index j = 0; j < to.cols(); ++j) to(line, j) = from(line, j);
}

/// How a term x1·y1 + x2·y2 of a sum stands, whatever the rounding of its products and their sum, once
/// multiplied by `factor`: a zero, where each product has a zero factor; clear of zero, where it is far from
/// a cancellation and at least 2^-98 times `factor`, so that the exact sum of it and any real is zero or at
/// least the least subnormal number; or neither.
enum class Term { zero, clear, neither };
inline Term term_of(float x1, float y1, float x2, float y2, float factor = 1) {
  if (factor == 0 || ((x1 == 0 || y1 == 0) && (x2 == 0 || y2 == 0))) return Term::zero;
  const double p = double(x1) * y1, q = double(x2) * y2, v = std::abs(p + q);
  return v >= 0x1p-16 * (std::abs(p) + std::abs(q)) && v * std::abs(double(factor)) >= 0x1p-98
             ? Term::clear
             : Term::neither;
}

/// The lines of a product in place whose diagonal element is not written out as the tiles hold it; the order
/// is at most a tile, or as deep as the kernel goes.
struct Inexact {
  Index lines[in_place_steps], count = 0;
};

/// `taken_as_real` of r where alpha·r is not clear, out of the loop over the diagonal.
[[gnu::noinline]] inline std::optional<Complex32> taken_as_real_apart(Complex32 alpha, float r) {
  return taken_as_real(alpha, r);
}

/// The Hermitian diagonal of `order` reals `real(j)` as the kernel in place writes it out: `put(j, x)` with
/// x as `taken_as_real` gives it, or with r itself where there is none, whose line `inexact` then lists.
inline void take_as_real(Complex32 alpha, Index order, const auto& real, const auto& put, Inexact& inexact) {
  for (Index j = 0; j < order; ++j) {
    const float r = real(j);
    bool clear = false;
    if (const Complex32 x = beside_signed_zero(alpha, r, clear); clear) [[likely]] {
      put(j, x);
      continue;
    }
    const auto x = taken_as_real_apart(alpha, r);
    put(j, x ? *x : Complex32(r));
    if (!x) inexact.lines[inexact.count++] = j;
  }
}

/// Whether the element of line r beside a right-hand side, `old` before and `now` after the product in place
/// by alpha·`a`, may differ from the tiles': where a part of it is zero whose terms, of beta·C and of each
/// step k of the product with `y(k)`, are not each a zero or clear of zero with one of them clear.
inline bool may_differ(Complex32 alpha, const auto& a, Index r, Complex32 beta, Complex32 now, Complex32 old,
                       const auto& y) {
  const float ar = alpha.re, ai = alpha.im;
  for (bool real : {true, false}) {
    if ((real ? now.re : now.im) != 0) continue;
    bool clear = false;
    auto unknown = [&clear](Term t) {
      clear = clear || t == Term::clear;
      return t == Term::neither;
    };
    if (beta != Complex32(0) && unknown(real ? term_of(old.re, beta.re, old.im, -beta.im)
                                             : term_of(old.im, beta.re, old.re, beta.im)))
      return true;
    for (Index k = 0; k < a.cols(); ++k) {
      // alpha·A(r, k) as the tiles form it, and on the diagonal alpha times a real.
      const Complex32 x = a(r, k), step = y(k);
      const bool diagonal = k == r;
      const float to_re = real ? step.re : step.im, to_im = real ? step.im : step.re;
      if (unknown(diagonal ? term_of(ar, x.re, 0, 0, to_re) : term_of(ar, x.re, -ai, x.im, to_re)) ||
          unknown(diagonal ? term_of(ai, x.re, 0, 0, to_im) : term_of(ar, x.im, ai, x.re, to_im)))
        return true;
    }
    if (!clear) return true;
  }
  return false;
}

/// The same for every element of the lines `inexact` of `c`, the product in place of `p` by alpha·`a`: from
/// the left, with those lines of C as they were in `kept`; from the right, with `c` turned and `p.c` as it
/// was.
template <Symmetry S>
[[gnu::noinline, gnu::cold]] bool any_may_differ(const SymmetricProduct<Complex32, S>& p, const auto& a,
                                                 const Inexact& inexact, Matrix<const Complex32> c,
                                                 Matrix<const Complex32> kept) {
  const bool turned = p.side == Side::right;
  for (Index l = 0; l < inexact.count; ++l) {
    const Index r = inexact.lines[l];
    for (Index i = 0; i < c.cols(); ++i) {
      const Complex32 now = c(r, i);
      if (now.re != 0 && now.im != 0) continue;
      if (turned ? may_differ(p.alpha, a, r, p.beta, now, p.c(i, r), [&](Index k) { return p.b(i, k); })
                 : may_differ(p.alpha, a, r, p.beta, now, kept(r, i), [&](Index k) { return p.b(k, i); }))
        return true;
    }
  }
  return false;
}

/// Whether a part of an element of the lines `inexact` of `c` is zero, which only then may differ: without a
/// branch an element, in the common case that none is. The checks themselves are cold, and compiled for size:
/// they took `CHEMM('L','L', 9,82, ...)` a twentieth of its time in a scan of a line that held no zero.
inline bool any_zero_part(const Inexact& inexact, Matrix<const Complex32> c) {
  // With the sign bits clear, a part that is zero, and only such a part, sets its sign bit when one is taken
  // from it; what it borrows from the next part sets that part's too, which tells no more than is known.
  constexpr std::uint64_t signs = 0x8000000080000000, ones = 0x100000001;
  std::uint64_t any = 0;
  for (Index l = 0; l < inexact.count; ++l)
    for (Index i = 0, r = inexact.lines[l]; i < c.cols(); ++i)
      any |= ((std::bit_cast<std::uint64_t>(c(r, i)) & ~signs) - ones) & signs;
  return any != 0;
}

template <Symmetry S>
void multiply_by_tiles(const SymmetricProduct<Complex32, S>& p, bool across);

/// From the left, the lines `inexact` of C made again by the tiles on `kept`, which holds them as they were.
/// Each element of the tiles' product comes from its own inputs alone: the other lines of `kept` may be
/// anything, and are zeros.
template <Symmetry S>
[[gnu::noinline, gnu::cold]] void remake_lines(const SymmetricProduct<Complex32, S>& p,
                                               const Inexact& inexact, Matrix<Complex32> kept) {
  for (Index i = 0, l = 0; i < kept.rows(); ++i)
    if (l < inexact.count && inexact.lines[l] == i)
      ++l;
    else
      fill(kept(Range{i, i + 1}, all), 0);
  SymmetricProduct<Complex32, S> lines = p;
  lines.c = kept;
  multiply_by_tiles(lines, true);
  for (Index l = 0; l < inexact.count; ++l) copy_line(kept, inexact.lines[l], p.c);
}

/// The product by `run` on A as `a` gives it, whose elements are `elements(i, k)`, and its checks of the
/// lines of a Hermitian diagonal that `inexact` lists: from the left on C where it lies, from the right on a
/// copy of C turned, its columns `turned_ld` apart. False, with nothing done, without memory.
template <Symmetry S>
bool multiply_on_spare(const SymmetricProduct<Complex32, S>& p, Matrix<const Complex32> a,
                       const auto& elements, const Inexact& inexact, Index turned_ld, const auto& run) {
  const Index order = p.order(), count = count_right_hand_sides(p.side, p.c);
  const bool right = p.side == Side::right, exact = inexact.count == 0;
  Workspace<Complex32, stack_scratch_bytes> room;
  if ((right || !exact) && !room.reserve(product(turned_ld, count))) return false;
  const Matrix<Complex32> spare{room.data(), order, count, turned_ld};
  if (!right) {
    for (Index l = 0; l < inexact.count; ++l) copy_line(p.c, inexact.lines[l], spare);
    run({p.alpha, a, p.b, p.beta, p.c});
    if (!exact && any_zero_part(inexact, p.c) && any_may_differ(p, elements, inexact, p.c, spare))
      remake_lines(p, inexact, spare);
    return true;
  }
  // So too the columns of C turned, `turned_ld` apart: CSYMM from the right of 120 rows by an A of order 64
  // took 102 µs with them 512 bytes apart, against 85 through the tiles. With a zero beta the kernel reads no
  // C, and C is not turned.
  if (p.beta != Complex32(0)) turn(p.c, spare);
  run({p.alpha, a, {p.b, Op::transpose}, p.beta, spare});
  if (!exact && any_zero_part(inexact, spare) && any_may_differ(p, elements, inexact, spare, spare)) {
    multiply_by_tiles(p, true);
    return true;
  }
  turn(spare, p.c);
  return true;
}

/// The ways of the kernel in place on A read from its triangle: by its blocks of rows, by one tile's way, or
/// from the left by the orders that `small_from_triangle` takes.
enum class Way { blocks, one_tile, small };

/// Whether the kernel in place would take a product from the left by A of `order` beside `count` columns by
/// one tile's way at 256 bits, at an order of four to seven, where it then reads A from its triangle: from
/// three columns at orders four and five and four at six and seven, where `few_columns_takes` no longer
/// does, to a tile, and at order four to 12, beside which `crowded_pairs` never takes one. A written out took
/// a third of `CSYMM('L','L', 5,6, ...)`.
inline bool small_from_triangle(bool right, Index order, Index count) {
  constexpr Index most_beside_four = 12;
  return !right && order >= 4 && order <= 7 && count >= (order <= 5 ? 3 : 4) &&
         count < (order == 4 ? most_beside_four + 1 : tile_size());
}

/// `multiply_in_place` by the kernel that reads A from its triangle, by the way `How`, from the right on a
/// copy of C turned, its columns `turned_ld` apart, with its checks of the lines of a Hermitian diagonal that
/// is not written out as the tiles hold it. False, with nothing done, without memory.
template <Symmetry S, Way How = Way::blocks>
[[gnu::noinline]] bool multiply_from_triangle(const SymmetricProduct<Complex32, S>& p, Index shares,
                                              Index turned_ld) {
  constexpr bool hermitian = S == Symmetry::hermitian;
  const Index order = p.order();
  const bool right = p.side == Side::right;
  // The product from the left, made before the diagonal: made at the call, its fields were stored just
  // before the kernel read them back, which waited for those stores.
  const Product<Complex32> left{p.alpha, p.a, p.b, p.beta, p.c};
  // The diagonal as `multiply_in_place` writes it out, and the lines where it cannot be so.
  Complex32 diagonal[hermitian ? in_place_steps : 1];
  Inexact inexact;
  if constexpr (hermitian)
    take_as_real(
        p.alpha, order, [&](Index j) { return p.a(j, j).re; }, [&](Index j, Complex32 x) { diagonal[j] = x; },
        inexact);
  const Mirrored triangle{p.a, p.uplo == Uplo::lower, hermitian && right, hermitian && !right,
                          hermitian ? diagonal : nullptr};
  // S element by element, for the checks of the lines that are not exact.
  struct {
    const Mirrored& s;
    Index order;
    Complex32 operator()(Index i, Index k) const {
      if (i == k && s.diagonal != nullptr) return s.diagonal[i];
      return (i >= k) == s.lower ? conj_if(s.conjugate_stored, s.a(i, k))
                                 : conj_if(s.conjugate_mirror, s.a(k, i));
    }
    Index cols() const { return order; }
  } const written{triangle, order};
  // One tile's way is taken only with the fused tiles.
  auto run = [&](const Product<Complex32>& product) {
    if constexpr (How == Way::small)
      return with_best_isa([&]<class Isa>(Isa) { small_mirrored_kernel<Isa>(product, triangle, shares); });
    if constexpr (How == Way::one_tile)
      if (with_fused_isa([&]<class Isa>(Isa) { return mirrored_tile_kernel<Isa>(product, triangle); }))
        return;
    with_best_isa([&]<class Isa>(Isa) { mirrored_kernel<Isa>(product, triangle, shares); });
  };
  // From the left, where every line is exact, without the frame of the copies and checks: `CSYMM('L','L',
  // 5,6, ...)` took 60.9 ns through it and 55.5 so, `CHEMM('L','U', 4,6, ...)` 42.2 and 38.8.
  if (How == Way::small && inexact.count == 0) return run(left), true;
  return multiply_on_spare(p, p.a, written, inexact, turned_ld, run);
}

/// `multiply_in_place` on A written out, its columns `ld` apart, and from the right on a copy of C turned,
/// its columns `turned_ld` apart. Apart from its caller, so that the square on the stack is in no frame
/// beside the kernel's when A is taken from its triangle: the two together ran past a thread's stack of 128
/// KB.
template <Symmetry S>
[[gnu::noinline]] bool multiply_written_out(const SymmetricProduct<Complex32, S>& p, Index shares, Index ld,
                                            Index turned_ld) {
  constexpr Index stack_bytes = largest_tile_size * largest_tile_size * Index{sizeof(Complex32)};
  const Index order = p.order();
  const bool right = p.side == Side::right;
  Workspace<Complex32, stack_bytes> written(product(ld, order));
  if (!written) return false;
  Matrix<Complex32> a{written.data(), order, order, ld};
  write_out(p, right, a);
  Inexact inexact;
  if constexpr (S == Symmetry::hermitian)
    take_as_real(
        p.alpha, order, [a](Index j) { return a(j, j).re; }, [a](Index j, Complex32 x) { a(j, j) = x; },
        inexact);
  auto run = [&](const Product<Complex32>& product) {
    with_best_isa([&]<class Isa>(Isa) { in_place_kernel<Isa>(product, shares); });
  };
  // The checks take a view of their own: given `a` itself, whose address they need, the compiler built it in
  // memory and read it back whole for the write-out's arguments before its stores had landed, a stall that
  // cost `CHEMM('L','U', 6,3, ...)` a twentieth of its time.
  return multiply_on_spare(p, a, Matrix<const Complex32>(a), inexact, turned_ld, run);
}

/// Whether the kernel in place reads A written out in full from the left beside `count` right-hand sides,
/// whatever the cells below choose: beside three, where it keeps its sums in registers and reads A where it
/// lies, at orders 8 to 90 (`CHEMM('L','U', 37,3, ...)` took 0.71 of the time from the triangle,
/// `CSYMM('L','L', 21,3, ...)` 0.84, `('L','U', 16,3, ...)` 0.88, `('L','U', 77,3, ...)` 0.94, but from 96
/// 1.0–1.09 times as long); beside up to five at an order of 16 or 24, whose blocks of eight the triangle
/// would otherwise win (0.93–0.96); below order 32 beside a tile of columns or more, where both pack A
/// (0.93–0.99 of the time from the triangle at orders 16 to 31 beside 32 to 64, though 1.05–1.24 times as
/// long beside 24 to 31); and at orders 32 to 39, or for a Hermitian A to 47, where the triangle's second
/// tile of rows gathers most of its few rows' steps: `CSYMM('L', 37,4..24)` took 0.91–0.97 of the time
/// written out, `CHEMM('L', 45,4..24)` 0.96–0.99, but `CSYMM('L', 43,4..12)` 1.03–1.05 and both at 48 to 64
/// 1.0–1.09.
inline bool left_written_out(bool hermitian, Index order, Index count) {
  constexpr Index block_rows = 8, most_beside_blocks = 5, most_symmetric_past_a_tile = 40,
                  most_hermitian_past_a_tile = 48, most_beside_three = 90;
  if (count == 3) return order <= most_beside_three;
  if (order < fused_tile_size)
    return count >= fused_tile_size ||
           (order % block_rows == 0 && order >= 2 * block_rows && count <= most_beside_blocks);
  return order < (hermitian ? most_hermitian_past_a_tile : most_symmetric_past_a_tile);
}

/// Whether the kernel in place takes A from its triangle beside `count` right-hand sides, by blocks of eight
/// rows of A, and not from a copy written out in full, which cost it a fifth of its time at `CHEMM('L','L',
/// 56,4, ...)`. It turns a whole block on the diagonal in registers but gathers a last one short of eight an
/// element at a time, so the triangle wins where the order is a multiple of eight, from the left where the
/// copy's write-out outweighs the short block, and beside enough right-hand sides to share its packing:
/// `CHEMM('L','U', 28,20, ...)` took 1.83 µs from the copy and 1.47 so, but `('L','L', 13,3, ...)` and
/// `('L','U', 21,6, ...)` 0.70 and 0.95 times as long from the copy.
/// From the right, where the copy is written out in blocks of registers, the triangle wins from a tile's
/// order for a Hermitian A and from 48 for a symmetric one: below them the copy was 1.01–1.09 times as fast
/// beside three to nine rows (`CSYMM('R','U', 4,33, ...)` 1.09, `('R','L', 8,35, ...)` 1.04, `CHEMM('R','L',
/// 3,26, ...)` 1.23) and as fast beside 20, and from 48 0.93–0.97 times; but a Hermitian A of order 33 to
/// 45 beside 4 to 27 rows 0.97–0.99 times.
inline bool takes_triangle(bool hermitian, bool right, Index order, Index count) {
  constexpr Index block_rows = 8, least_left = 24, least_symmetric_right = 48;
  if (count < 3) return false;
  if (right) return order >= (hermitian ? fused_tile_size : least_symmetric_right);
  if (left_written_out(hermitian, order, count)) return false;
  return order >= least_left || order % block_rows == 0 || (order > 2 * block_rows && count >= block_rows);
}

/// Whether the kernel in place takes A from its triangle by one tile's way, with the fused tiles, where A is
/// not `left_written_out`: from the left from order 16 beside four or five right-hand sides, and from 17 to
/// 23 beside up to eight (beside five at orders 25 to 31 1.05–1.15 times as fast as the blocks). Each
/// block of rows of alpha·A then reads its steps down the columns of the triangle or gathers them along its
/// rows, and no square is written. Over a grid of orders 8 to 31 beside 3 to 31 lines those are the cells
/// where it ran 1.02–1.2 times as fast as the square or the blocks (`CHEMM('L','U', 29,3, ...)` 1.13,
/// `('L','L', 23,8, ...)` 1.11, `CSYMM('L','L', 21,8, ...)` 1.12); below order 16 it ran 0.93–1.07 times as
/// fast as the square, and beside 12 lines or more, or 5 to 8 from 24, 0.76–1.0 times as fast as the blocks.
inline bool one_tile_from_triangle(bool hermitian, bool right, Index order, Index count) {
  constexpr Index block_rows = 8, most_columns = 5, most_beside_few = 8;
  if (right || count < 3 || order >= fused_tile_size || left_written_out(hermitian, order, count))
    return false;
  const bool cell = count <= most_columns
                        ? order >= 2 * block_rows
                        : order > 2 * block_rows && order < 3 * block_rows && count <= most_beside_few;
  return cell && tile_size() == fused_tile_size;
}

/// A symmetric product that the kernel in place takes, and no team: each tile of alpha·A is the A tile of a
/// product by alpha of A written out, and that kernel gives each element of C the operations of those tiles,
/// strip by strip of the same shares, with C read and written where it lies. With A on the right it makes the
/// product transposed in a copy of C turned. False, with C as it was, for any other product, or without
/// memory. A Hermitian diagonal, whose tiles take alpha times a real, is written out as `taken_as_real`
/// gives it. By a finite alpha, an element that it cannot give is written out as r beside +0, whose product
/// by alpha then differs from the tiles' only in the sign of a zero part. Every operation of the product is
/// an addition or a multiplication, where a zero's sign changes no other number, so only a zero part of its
/// line of C can differ, and only where every term of its sum is a zero: a sum of zeros and of terms clear of
/// zero that comes to a zero is +0, each of its partial sums either +0 or not zero. Where a zero part comes
/// out of another sum, the tiles make the product again, and from the left, where C has been written, on a
/// copy that holds those lines as they were. A NaN or infinite part of alpha, which makes NaN of a product by
/// zero, leaves such a product to the tiles.
template <Symmetry S>
bool multiply_in_place(const SymmetricProduct<Complex32, S>& p) {
  const Index order = p.order(), count = count_right_hand_sides(p.side, p.c), u = tile_size();
  const Extent size{order, count, order};
  // As in the general product, one short of a tile every way, too small for a team even of spinning threads,
  // rounds alike on any count of shares, and needs no plan.
  const bool least = order < u && count < u && !team(size.multiply_adds(), false);
  const Index shares = least ? 1 : ompaaz();
  // A region of one share runs on the calling thread, as the kernel does.
  if (!least &&
      (!in_place_takes(order, count, order) || (shares > 1 && whole_depth_plan_of(size, shares).region.team)))
    return false;
  // Columns of an A written out beyond the stack block a multiple of 512 bytes apart would fall in a few sets
  // of the first-level cache and evict each other: CSYMM from the right of 2 rows by an A of order 128 took
  // 27 µs so, against 15 through the tiles. A line more apart they do not.
  constexpr Index stack_bytes = largest_tile_size * largest_tile_size * Index{sizeof(Complex32)};
  constexpr Index crowding_stride = 512, line = cache_line<Complex32>;
  const Index bytes = order * Index{sizeof(Complex32)};
  // Beside one right-hand side the product takes about as long as writing A out, which for a Hermitian A
  // beyond the stack block is slower than the expansion into tiles.
  if (S == Symmetry::hermitian && count == 1 && bytes * order > stack_bytes) return false;
  const Index ld = bytes % crowding_stride == 0 && bytes * order > stack_bytes ? order + line : order;
  if constexpr (S == Symmetry::hermitian)
    if (!is_finite(p.alpha))
      for (Index j = 0; j < order; ++j)
        if (!taken_as_real(p.alpha, p.a(j, j).re)) return false;
  // From the right a copy of C turned; from the left, where a line is not exact, a copy of those lines.
  const Index turned_ld = bytes % crowding_stride == 0 ? order + line : order;
  if (small_from_triangle(p.side == Side::right, order, count))
    return multiply_from_triangle<S, Way::small>(p, shares, turned_ld) ||
           multiply_written_out(p, shares, ld, turned_ld);
  if (one_tile_from_triangle(S == Symmetry::hermitian, p.side == Side::right, order, count))
    return multiply_from_triangle<S, Way::one_tile>(p, shares, turned_ld) ||
           multiply_written_out(p, shares, ld, turned_ld);
  if (takes_triangle(S == Symmetry::hermitian, p.side == Side::right, order, count) &&
      multiply_from_triangle(p, shares, turned_ld))
    return true;
  return multiply_written_out(p, shares, ld, turned_ld);
}

/// A product of one tile of A, too small for a team, whose tiles the stack holds: the calls that the band's
/// strips make, made here without a plan or a region. False, with nothing done, for any other.
template <Symmetry S>
bool multiply_one_tile(const SymmetricProduct<Complex32, S>& p) {
  constexpr Index room = cgemm_stack_bytes / sizeof(Complex32);
  const Index order = p.order(), u = tile_size();
  const bool right = p.side == Side::right;
  const Update update{{p.b, right}, p.beta, p.c, right};
  const Index count = update.n();
  if (order > u || 4 * u * u > room || team_takes({order, count, order})) return false;
  // Short of a tile in its rows and its depth, no tile is fused, whatever the shares make of its columns.
  const Index shares = order < u ? 1 : ompaaz();
  alignas(cache_line_bytes) Complex32 tiles[room];
  Complex32 *a_tile = tiles, *sums = a_tile + u * u;
  const Strip strip{sums + u * u};
  const TileKernels kernels;
  expand(kernels, p, {0, order}, {0, order}, a_tile);
  for (auto [places, rest] : blocks(count, u))
    for (Index share = 0; share < min(shares, count); ++share) {
      auto [first, end] = thread_partition(shares, share, {0, count});
      const Range cols{first + places.first, min(first + places.end, end)};
      if (cols.empty()) continue;
      const Matrix<Complex32> c = update.block({0, order}, cols), tile{sums, order, cols.size(), u};
      kernels.pack_b(update.b({0, order}, cols), strip.data);
      kernels.scale_tile(update.beta, {c, right}, tile);
      kernels.add_product({{order, cols.size(), order}, a_tile, strip.data, sums, a_tile});
      kernels.scale_tile(1, {tile, right}, c);
    }
  return true;
}

/// The largest order of A that `multiply_across` takes on the stack, the largest from the left, and how many
/// lines of C it turns at a time there. From the left, where it turns B and C, a larger order fills the
/// tiles' registers.
constexpr Index most_across = largest_tile_size, most_turned = 15, turned_at_once = 16;
/// C = beta·C + B·X, from the right, where the columns of B crowd a set of lines of the first-level cache:
/// through copies of blocks of rows of B.
template <class Isa>
[[gnu::noinline]] void multiply_copied(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                       Complex32 beta, Matrix<Complex32> c) {
  const Index order = x.rows();
  alignas(cache_line_bytes) Complex32 copied[copied_ld * most_across];
  for (auto [rows, rest] : blocks(c.rows(), copied_rows)) {
    const Matrix<Complex32> to{copied, rows.size(), order, copied_ld};
    for (Index k = 0; k < order; ++k)
      for (Index i = 0; i < rows.size(); ++i) to(i, k) = b(rows.first + i, k);
    multiply_by_right_tile_in_threes<Isa>(x, grouped, to, beta, c(rows, all));
  }
}

/// C = beta·C + B·X, from the left through turned copies of strips of B and C.
template <class Isa>
[[gnu::noinline]] void multiply_turned(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                                       Complex32 beta, Matrix<Complex32> c) {
  const Index order = x.rows();
  Complex32 turned[2][turned_at_once * most_turned];
  for (auto [cols, rest] : blocks(c.cols(), turned_at_once)) {
    const Matrix<Complex32> tb{turned[0], cols.size(), order, cols.size()},
        tc{turned[1], cols.size(), order, cols.size()};
    for (Index i = 0; i < order; ++i)
      for (Index j = 0; j < cols.size(); ++j)
        tb(j, i) = b(i, cols.first + j), tc(j, i) = c(i, cols.first + j);
    multiply_by_right_tile<Isa>(x, grouped, tb, beta, tc);
    for (Index i = 0; i < order; ++i)
      for (Index j = 0; j < cols.size(); ++j) c(i, cols.first + j) = tc(j, i);
  }
}

/// The room for a copy of the rows of B that one tile of lines of C reads, whose columns, `tile_copy_ld`
/// apart, fall in sets of the first-level cache of their own.
constexpr Index tile_copy_ld = fused_tile_size + 4;

/// C = beta·C + B·X from the right by X of a tile's order or more, as the fused tiles make the product
/// turned, in the strips of `shares` shares: in pieces where the tiles' rows, the columns of C, and the
/// strips of each share, of its rows, fall short of a tile, or not. Given `copies`, room for `tile_copy_ld`
/// times the order, each tile of lines of C, and the lines past the last, reads a copy of its rows of B
/// there: each element of C comes from its own row of B alone, whatever the lines beside it.
template <class Isa>
void multiply_by_tiles_across(Matrix<const Complex32> x, Index grouped, Matrix<const Complex32> b,
                              Complex32 beta, Matrix<Complex32> c, Index shares, Complex32* copies) {
  const Index u = tile_size(), order = x.rows(), count = c.rows(), whole_cols = round_down(order, u);
  for (Index share = 0; share < min(shares, count); ++share) {
    const auto [first, end] = thread_partition(shares, share, {0, count});
    const Index whole_lines = first + round_down(end - first, u);
    for (Index from = first; from < end;) {
      const Range lines{from, from >= whole_lines ? end : copies ? from + u : whole_lines};
      Matrix<const Complex32> by = b(lines, all);
      if (copies) {
        const Matrix<Complex32> copy{copies, lines.size(), order, tile_copy_ld};
        for (Index k = 0; k < order; ++k)
          for (Index i = 0; i < lines.size(); ++i) copy(i, k) = by(i, k);
        by = copy;
      }
      for (const Range cols : {Range{0, whole_cols}, Range{whole_cols, order}}) {
        if (cols.empty()) continue;
        const int short_sides = int(lines.first == whole_lines) + int(cols.first == whole_cols);
        multiply_by_right_tiles<Isa>(x(all, cols), min(max(grouped - cols.first, Index{0}), cols.size()), by,
                                     beta, c(lines, cols), short_sides);
      }
      from = lines.end;
    }
  }
}

/// The largest order of A that `multiply_across` takes from a tile's order on, with the fused tiles.
constexpr Index most_tiled_across = 4 * fused_tile_size;

/// Whether the fused tiles across the lines of C take `count` of them beside an A of `order`: a tile's lines
/// or more; and up to two tiles of order, from four lines on, where the lines fill their registers of four or
/// all but one lane pair of the last, which three take masked. There, over 240 calls drawn as the sweep draws
/// them (orders 32 to 64 beside 4 to 31 lines), the kernel in place took 1.13–1.17 times as long as the
/// tiles (median) beside a multiple of four lines (1.01–1.46), and 1.05–1.06 beside one less (0.93–1.22;
/// beside 15, which fills the kernel's blocks of three columns, 1.01); beside one or two past a multiple
/// of four, whose last register costs as much as a full one, the tiles took 1.01–1.04 times as long.
/// Beside fewer lines of C the lanes of the lines idle more, and the kernel in place ran faster
/// (`CSYMM('R','U', 5,108, ...)` 0.74 of its time across, `CHEMM('R','L', 10,64, ...)` 0.93).
inline bool lines_across(Index order, Index count) {
  constexpr Index least = 4, per_register = 4;
  if (count >= fused_tile_size) return true;
  const Index past = count % per_register;
  return order <= 2 * fused_tile_size && count >= least && (past == 0 || past == per_register - 1);
}

/// Whether `multiply_across` takes a product by A of a tile's order or more, as the fused tiles make it on
/// `shares` shares: on one, or up to two tiles on several where the kernel in place would make it without a
/// team, beside the lines of C that `lines_across` takes. A B whose columns crowd the first-level cache is
/// read through copies: `CSYMM('R','L', 48,115, ...)` with B's columns 512 bytes apart took 46.6 µs so,
/// 53.5 in place.
inline bool tiles_across(Extent size, Index shares) {
  if (tile_size() != fused_tile_size || size.m > most_tiled_across || !lines_across(size.m, size.n))
    return false;
  return shares == 1 || (size.m <= most_across && in_place_takes(size.m, size.n, size.k) &&
                         !whole_depth_plan_of(size, shares).region.team);
}

/// The least order of A above which `multiply_tiles_across` takes a product from the left: through two
/// tiles the turned copies took what the kernel gained over the tiles, or more (beside 32 or more columns,
/// orders 33 to 64 0.98–1.01 of their time); at orders 65 to 96, beside 34 to 126 columns, 0.89–1.01 of the
/// time of the tiles or the kernel in place (`CHEMM('L','U', 83,40, ...)` 22.1 µs against 25.1, `('L','L',
/// 92,126, ...)` 82.5 against 81.8).
constexpr Index most_tiled_left = 2 * fused_tile_size;

/// A product by A of a tile's order or more that `tiles_across` takes, with the lines of C in the lanes, as
/// the fused tiles of its strips make it. The kernel's factor of a step, loaded into each pair of lanes, is
/// the tiles' own, alpha·A, whose real part comes first in each of its products; from the left, where the
/// tiles lay alpha·A down the lines of C, the product is made turned, C' = B'·X with X = (alpha·A)', on
/// turned copies of B and C. False, with nothing done, for any other, or without memory.
template <Symmetry S>
[[gnu::noinline]] bool multiply_tiles_across(const SymmetricProduct<Complex32, S>& p) {
  const bool right = p.side == Side::right;
  const Index order = p.order(), count = count_right_hand_sides(p.side, p.c), shares = ompaaz();
  if (!right && order <= most_tiled_left) return false;
  if (!tiles_across({order, count, order}, shares)) return false;
  // The turned copies' columns, a line further apart where a multiple of 512 bytes would crowd them into a
  // few sets of the first-level cache; from the right, where the columns of B crowd them, copies of its rows
  // by tiles of lines of C.
  const Index turned_ld = count + (count * Index{sizeof(Complex32)} % 512 == 0 ? cache_line<Complex32> : 0);
  const bool copied = right && crowded(p.b, order);
  Workspace<Complex32, (most_across + tile_copy_ld) * most_across * Index{sizeof(Complex32)}> written(
      order * order + (right ? copied ? tile_copy_ld * order : 0 : 2 * turned_ld * order));
  if (!written) return false;
  const Matrix<Complex32> x{written.data(), order, order, order};
  // alpha·A as `multiply_across` writes it from the right, each column of X a column of A, and turned from
  // the left: each element times alpha as it is written.
  with_unfused_isa([&]<class Isa>(Isa) {
    write_out_whole<Isa>({p.a, p.uplo, S == Symmetry::hermitian, !right, x, true, p.alpha});
  });
  if constexpr (S == Symmetry::hermitian)
    for (Index i = 0; i < order; ++i) x(i, i) = p.alpha * p.a(i, i).re;
  // The tiles choose the path of their rows, which are the lines of C.
  const Index grouped = round_down(order, 4);
  auto multiply = [&](Matrix<const Complex32> by, Matrix<Complex32> c) {
    with_fused_isa([&]<class Isa>(Isa) {
      multiply_by_tiles_across<Isa>(x, grouped, by, p.beta, c, shares,
                                    copied ? x.data() + order * order : nullptr);
    });
  };
  if (right) return multiply(p.b, p.c), true;
  const Matrix<Complex32> tb{x.data() + order * order, count, order, turned_ld},
      tc{tb.data() + turned_ld * order, count, order, turned_ld};
  auto turn_whole = [](Matrix<const Complex32> from, Matrix<Complex32> to) {
    with_fused_isa([&]<class Isa>(Isa) { turn_in_squares<Isa>(from, to); });
  };
  turn_whole(p.b, tb);
  // A beta of zero reads nothing of C.
  if (p.beta != Complex32(0)) turn_whole(p.c, tc);
  multiply(tb, tc);
  turn_whole(tc, p.c);
  return true;
}

/// A product by A of an order below the tile's, too small for a team, with the rows of C, or from the left
/// its columns, in the lanes, where the tiles would leave all but a few lanes idle: from the right on C as it
/// lies; from the left, where the kernel in place cannot take it, on turned copies of strips of B and C.
/// Short of a tile in its rows and its depth, no tile is fused, whatever the shares. With the fused tiles,
/// so too a product by A of up to four tiles from the right, and of more than three from the left
/// (`multiply_tiles_across`). False, with nothing done, for any other.
template <Symmetry S>
bool multiply_across(const SymmetricProduct<Complex32, S>& p) {
  const Index order = p.order(), u = tile_size(), count = count_right_hand_sides(p.side, p.c);
  const bool right = p.side == Side::right;
  if (order >= u) return multiply_tiles_across(p);
  if ((!right && (S != Symmetry::hermitian || order > most_turned)) || order >= u ||
      team_takes({order, count, order}))
    return false;
  Complex32 written[(largest_tile_size - 1) * (largest_tile_size - 1)];
  const Matrix<Complex32> x{written, order, order, order};
  // The view that the product reads, made before the square is written: a view converted at the call is
  // stored in halves just before the call reads it back whole, which waits for those stores (from the right
  // by orders 2 to 7 beside 1 to 3 rows, 1.07–1.19 times as fast made here).
  const Matrix<const Complex32> factors = x;
  // alpha·A as `expand_diagonal` makes it, each element of both triangles by the complex product with
  // alpha, and a Hermitian diagonal alpha times a real. An element at a time, and a symmetric A in blocks,
  // each is multiplied as it is written: a pass of products over the square written first waited on its
  // stores, whose halves its loads of whole registers read back (`CSYMM('R','U', 3,6, ...)` 79 ns so, 76
  // written scaled), and in blocks a symmetric A's mirrors are its own products turned (`CSYMM('R','L',
  // 6,12, ...)` 710 instructions to write and scale, 661). A Hermitian A in blocks is scaled in a pass of its
  // own: scaled as written, each block's mirrors are multiplied again, after their conjugates
  // (`CHEMM('R','L', 2,14, ...)` 1,290 instructions against 1,160, 156 ns against 143). The elements go one
  // by one inline where `write_out` would so take them: through its call, `CHEMM('R','L', 7,2, ...)` took
  // 52 ns against 47.
  const bool blocks = in_blocks(p);
  if (!blocks) {
    write_scaled_elements(p, !right, x);
  } else if constexpr (S == Symmetry::symmetric) {
    write_out_in_blocks(p, !right, x.data(), x.ld(), true);
  } else {
    write_out_in_blocks(p, !right, x.data(), x.ld());
  }
  // The tiles choose the path of their rows, which are the lines of C.
  const Index grouped = order > 4 ? round_down(order, 4) : 0;
  with_unfused_isa([&]<class Isa>(Isa) {
    if constexpr (S == Symmetry::hermitian)
      if (blocks) {
        scale_factors<Isa>(p.alpha, x);
        for (Index i = 0; i < order; ++i) x(i, i) = p.alpha * p.a(i, i).re;
      }
    if (!right) return multiply_turned<Isa>(factors, grouped, p.b, p.beta, p.c);
    crowded(p.b, order) ? multiply_copied<Isa>(factors, grouped, p.b, p.beta, p.c)
                        : multiply_by_right_tile_in_threes<Isa>(factors, grouped, p.b, p.beta, p.c);
  });
  return true;
}

/// The product by the paths of the tiles, and first across the lines of C if `across`.
template <Symmetry S>
void multiply_by_tiles(const SymmetricProduct<Complex32, S>& p, bool across) {
  if ((across && multiply_across(p)) || multiply_one_tile(p)) return;
  p.in_blocks(largest_expanded, [](const auto& block) {
    if (!multiply_expanded(block)) multiply_tile_by_tile(block);
  });
}

}  // namespace

template <Symmetry S>
void multiply_in_tiles(const SymmetricProduct<Complex32, S>& p) {
  // From the left the kernel in place is faster than turned copies, where it can take a Hermitian diagonal:
  // beside a tile's columns or more too, since it takes fewer rows than a register as one tile
  // (`CHEMM('L','U', 3,32, ...)` 151 ns turned, 113 in place). From the right one to three rows of C fill few
  // lanes across the lines of C, and the kernel in place, with the order in its lanes, is faster: from an
  // order of 8 where it needs no check of the diagonal (`CSYMM('R','L', 1,27, ...)` 926 ns across, 625 in
  // place), and from 16 where it does (`CHEMM('R','L', 1,20, ...)` 289 ns across, 248 in place; `('R','U',
  // 2,9, ...)` 102 and 118).
  const Index order = p.order(), count = count_right_hand_sides(p.side, p.c);
  const bool few_rows = count < 4 && order >= (S == Symmetry::symmetric ? 8 : 16);
  const bool across_first = p.side == Side::right && !few_rows;
  if ((across_first && multiply_across(p)) || multiply_in_place(p)) return;
  multiply_by_tiles(p, !across_first);
}

template void multiply_in_tiles(const SymmetricProduct<Complex32, Symmetry::symmetric>&);
template void multiply_in_tiles(const SymmetricProduct<Complex32, Symmetry::hermitian>&);

}  // namespace vorn::blas::level3
