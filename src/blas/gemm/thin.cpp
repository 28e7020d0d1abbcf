// The thin path cuts C into bands across its longer side. The longer a band, the longer the stretches in
// which the broad operand is read.
#include "blas/gemm/thin.h"

#include <array>
#include <utility>

#include "blas/gemm/cuts.h"
#include "blas/gemm/paths.h"
#include "blas/gemm/tuning.h"
#include "frame/alignment.h"
#include "frame/checked.h"
#include "frame/isa.h"
#include "frame/opaque.h"

namespace vorn::blas::real_gemm {
namespace {

/// The narrow lines whose sums the order kernel holds in registers at once on a broad operand of adjacent
/// lines, and the depth below which the steps that its groups of lines leave over cost more than a copy.
constexpr Index narrow_lines_held = 4, short_depth = 16;

/// C wider than it is tall is summed in place from this many rows on, B as it is stored or transposed. In
/// scratch B would be the broad operand, and the sums would go back into C an element at a time along its
/// rows: in place `SGEMM` NN 9 by 10 by 1 took half the time, 10 by 11 by 16 as little, and NT 8 by 11 by 1,
/// whose B has its lines side by side in scratch, 27 ns against 77 (8 by 11 by 16 107 against 155, 8 by 11
/// by 2000 0.88 of the time); below, the pass that scales C's short columns costs more (NN 4 by 10 by 8 with
/// beta 0 ran at 0.75 of its time in scratch).
constexpr Index least_wide_rows_in_place = 8;

/// Whether C is one band. Its size is counted in floating point, which cannot wrap and is exact at the
/// bound: half a band.
template <Real T>
bool in_one_band(const Product<T>& p, Index band_bytes) {
  return min(p.m(), p.n()) <= most_narrow_lines &&
         2 * double(p.m()) * double(p.n()) * double(sizeof(T)) <= double(band_bytes);
}

template <Real T>
void for_each_band(const Product<T>& p, Index band_bytes, auto body) {
  if (in_one_band(p, band_bytes)) return body(p);
  for (Range narrow : chunks(min(p.m(), p.n()), most_narrow_lines)) {
    Index length = round_down(band_bytes / Index{sizeof(T)} / narrow.size(), thin_path.length_granule);
    for (Range broad : chunks(max(p.m(), p.n()), length))
      body(p.m() < p.n() ? p.block(narrow, broad) : p.block(broad, narrow));
  }
}

template <Real T>
bool sums_in_place(ThinKernels<T> kernels, const Product<T>& p) {
  if (p.a.is_transposed()) return false;
  return (p.m() >= p.n() || p.m() >= least_wide_rows_in_place) &&
         (p.m() >= thin_path.long_column || p.k() <= thin_path.short_depth || p.m() <= kernels.lines_held);
}

/// Whether a product with A transposed forms its sums in lanes.
template <Real T>
bool sums_in_lanes(ThinKernels<T> kernels, const Product<T>& p) {
  return kernels.in_lanes != nullptr && p.k() >= terms_in_a_block && !(is_single<T> && p.b.is_transposed());
}

template <Real T>
void multiply_in_place(ThinKernels<T> kernels, const Product<T>& p) {
  // A short depth begins each column at beta·C as it takes its terms, rather than in a pass of its own.
  if (short_in_place(kernels.lines_held, p.m(), p.n(), p.k()))
    return kernels.in_order({.broad = p.a,
                             .narrow = transpose_of(p.b),
                             .sums = p.c,
                             .scaled_b = ScaledB::narrow,
                             .alpha = p.alpha,
                             .beta = p.beta,
                             .scales_c = true});
  // Any beta but 0 and 1 is taken in the vectors of the processor, of the instruction set of the kernels.
  if (p.beta == T{0} || p.beta == T{1}) {
    scale(p.beta, p.c);
  } else {
    auto in_vectors = [&]<class Isa>(Isa) { thin_scale<T, Isa>(p.beta, p.c); };
    if constexpr (is_single<T>) {
      with_unfused_isa(in_vectors);
    } else {
      with_best_isa(in_vectors);
    }
  }
  kernels.in_order({p.a, transpose_of(p.b), p.c, ScaledB::narrow, p.alpha});
}

/// The steps of `Lines` lines of `x` from `first` on, whose steps are adjacent, into those rows of `to`: a
/// step of every line at a time, each line read from a register of its own.
template <int Lines, Real T>
void copy_steps(const Operand<T>& x, Index first, Matrix<T> to) {
  std::array<const T*, Lines> from;
#pragma GCC unroll 8
  for (int i = 0; i < Lines; ++i) from[i] = &x.stored(0, first + i);
  // A copy of one group alone has its steps `Lines` apart, which the loop then knows when compiling.
  auto copy = [&](auto ld) {
    T* out = &to(first, 0);
    for (Index step = 0; step < x.cols(); ++step, out += ld)
#pragma GCC unroll 8
      for (int i = 0; i < Lines; ++i) out[i] = from[i][step];
  };
  if (to.ld() == Lines)
    copy(std::integral_constant<Index, Lines>{});
  else
    copy(to.ld());
}

/// `x` with its lines adjacent: as it is, or, where its steps are adjacent and it has at most `most_lines`
/// lines and fits `buffer`, copied there. Either way each sum takes the same terms in the same order.
template <Real T>
Operand<T> with_adjacent_lines(const Operand<T>& x, Index most_lines, std::span<T> buffer) {
  // One step whose lines lie side by side is a column as it is.
  if (x.is_transposed() && x.cols() == 1 && x.stored.ld() == 1)
    return {Matrix<const T>{x.stored.data(), x.rows(), 1, x.rows()}};
  if (!x.is_transposed() || x.rows() > most_lines || product(x.rows(), x.cols()) > std::ssize(buffer))
    return x;
  Matrix<T> copy{buffer.data(), x.rows(), x.cols()};
  if (x.cols() == 1) {
    // One step: a gather down the stored row, four at a time in single precision. In double precision
    // that grew the loops of the product in scratch around it, and `DGEMM` TT 3 by 90 by 12, which never
    // reaches it, took 1.15 times as long; out of line, so did `SGEMM` TT 3 by 26 by 23, 1.2 times.
    const T* from = x.stored.data();
    if constexpr (is_single<T>) {
      gather(from, x.stored.ld(), x.rows(), buffer.data());
    } else {
      for (Index i = 0, ld = x.stored.ld(); i < x.rows(); ++i) copy(i, 0) = from[i * ld];
    }
    return {copy};
  }
  Index first = 0;
  for (; first + lines_read_together <= x.rows(); first += lines_read_together)
    copy_steps<lines_read_together>(x, first, copy);
  [&]<int... Lines>(std::integer_sequence<int, Lines...>) {
    ((x.rows() - first == Lines + 1 ? copy_steps<Lines + 1>(x, first, copy) : void()), ...);
  }
  (std::make_integer_sequence<int, lines_read_together - 1>{});
  return {copy};
}

/// The rows of C that a broad B's sums in scratch take down C's columns, each column's few elements at once,
/// where those columns spread over the sets of the first-level cache. Beside columns that share a few sets
/// the walks along the rows in stretches stay: down the columns `SGEMM` NT 3×121×6 with LDC 512 took 1.1 to
/// 1.3 times as long.
constexpr int most_rows_down_columns = 3;

/// `body(sum, c)` on each element of the `Rows` rows of `c` and its sum, the sums' rows being C's columns, a
/// column of C at a time: each is read or written once, where a walk along C's rows came back to each
/// column once a row, an element at a time.
template <Real T>
[[gnu::noinline]] void along_one_line(T* sum, T* line, Index length, auto body) {
  for (Index i = 0; i < length; ++i) body(sum[i], line[i]);
}

template <int Rows, Real T>
void down_columns(Matrix<T> sums, Matrix<T> c, auto body) {
  // A single row whose elements lie side by side is one line, as its sums are: the compiler takes both in
  // vectors, where an element at a time cost eleven instructions. Out of line, it leaves the loop below as
  // it lay.
  if (Rows == 1 && c.ld() == 1) return along_one_line(&sums(0, 0), c.data(), sums.rows(), body);
  for (Index i = 0; i < sums.rows(); ++i) {
    T* column = &c(0, i);
#pragma GCC unroll 4
    for (int j = 0; j < Rows; ++j) body(sums(i, j), column[j]);
  }
}

/// The lanes kernel finishes C itself, wherever its sums lie in C: it needs none of the walks in scratch.
template <Real T>
void multiply_in_lanes(ThinKernels<T> kernels, const Product<T>& p, bool broad_b) {
  Operand<T> broad = broad_b ? transpose_of(p.b) : p.a, narrow = broad_b ? p.a : transpose_of(p.b);
  kernels.in_lanes({broad, narrow, p.c, ScaledB::none, p.alpha, true, p.beta, broad_b});
}

template <Real T>
void multiply_in_scratch(ThinKernels<T> kernels, const Product<T>& p, bool broad_b, T* scratch) {
  if (p.a.is_transposed() && sums_in_lanes(kernels, p)) return multiply_in_lanes(kernels, p, broad_b);
  Operand<T> broad = broad_b ? transpose_of(p.b) : p.a, narrow = broad_b ? p.a : transpose_of(p.b);
  T alpha = p.alpha, beta = p.beta;
  Matrix<T> sums{scratch, broad.rows(), narrow.rows()};
  // The columns of C are the sums' where B is the narrow operand: then the loops run down both. Where it is
  // the broad one, the rows of the sums are C's, which are walked along, a stretch of all of them at a time:
  // where C's columns crowd the sets of the first-level cache, the elements of a whole row evicted each
  // other before the next row came to them.
  Index kept = broad_b ? thin_path.row_stretch<T>(sums.rows(), p.c.ld()) : sums.rows();
  Index stretch = sums.cols() > 1 ? kept : sums.rows();
  // Where a row of C outgrows the few sets that it falls in, each stretch takes C's columns whole.
  bool by_columns = broad_b && sums.cols() > 1 && thin_path.crowds_sets<T>(sums.rows(), p.c.ld());
  bool four_sets = thin_path.row_sets<T>(p.c.ld()) == thin_path.most_crowded_sets;
  // A walk along the rows `backwards` takes the stretches from the last to the first: after a walk forwards,
  // the lines of the latest stretches are still in the first-level cache where the whole rows' are not.
  // Forwards again, each stretch's lines were evicted by the stretches after it, and were read from the
  // second-level cache twice (`SGEMM` NT 3×61×7 with LDC 256 and beta 1 315 ns → 240). Down the columns,
  // where a row outgrows its sets, the stretches backwards gained as much as they lost.
  auto for_each_element = [&](auto body, bool backwards = false) {
    auto start = [&, stretches = ceil_div(sums.rows(), stretch)](Index s) {
      return (backwards ? stretches - 1 - s : s) * stretch;
    };
    if (broad_b) {
      auto along = [&](Index first, Index end) {
        for (Index j = 0; j < sums.cols(); ++j) {
          T* sum = &sums(0, j);
          Vector<T> line = p.c.row(j);
          for (Index i = first; i < end; ++i) body(sum[i], line[i]);
        }
      };
      // The stretches are the rare case. Weighed as common, their nest of loops made the compiler judge the
      // loops of whole rows too cold to align: `DGEMM` TT 2×90×4 with beta 0 wrote C back in a loop that
      // straddled two lines of code and took 1.12 times as long as where it lay in one.
      if (sums.cols() <= most_rows_down_columns && thin_path.row_sets<T>(p.c.ld()) == 0) {
        if (sums.cols() == 1) return down_columns<1>(sums, p.c, body);
        if (sums.cols() == 2) return down_columns<2>(sums, p.c, body);
        return down_columns<3>(sums, p.c, body);
      }
      if (stretch == sums.rows()) [[likely]]
        return along(0, stretch);
      if (by_columns) {
        for (Index first = 0; first < sums.rows(); first += stretch) {
          Range part{first, min(sums.rows(), first + stretch)};
          // Beside four sets a count of rows known to the compiler keeps each element's operations in scalar
          // registers, a column at a time: with the count read at run time the loop took pairs of columns
          // at once, and `DGEMM` TT 3×80×2 with LDC 128 took 230 ns, where with LDC 136, down the columns
          // so, it took 118 (129 so with LDC 128). Beside one or two sets the pairs are the faster: a load
          // of C waits on an earlier store to the same place within 4 KB, which a column at a time meets
          // at every column there (`DGEMM` TT 3×81×3 with LDC 512 460 ns → 1,015, 2×60×3 with LDC 256 148
          // → 228).
          if (four_sets && sums.cols() == 2) {
            down_columns<2>(sums(part, all), p.c(all, part), body);
          } else if (four_sets && sums.cols() == 3) {
            down_columns<3>(sums(part, all), p.c(all, part), body);
          } else {
            for (Index i = part.first; i < part.end; ++i) {
              T* column = &p.c(0, i);
              for (Index j = 0; j < sums.cols(); ++j) body(sums(i, j), column[j]);
            }
          }
        }
        return;
      }
      for (Index s = 0, first = start(0); s * stretch < sums.rows(); first = start(++s))
        along(first, min(sums.rows(), first + stretch));
      return;
    }
    for (Index j = 0; j < sums.cols(); ++j) {
      T *sum = &sums(0, j), *line = &p.c(0, j);
      for (Index i = 0; i < sums.rows(); ++i) body(sum[i], line[i]);
    }
  };

  if (p.a.is_transposed()) {
    // Lines too few for the kernels to read several at once are copied, but for a broad A. In single
    // precision so is a broad A that fits where it has lines left over from the groups read together or a
    // short depth, whose steps past the groups' units the groups take one by one, if it is less than two
    // groups or faces as many narrow lines as the kernel holds on copied lines. Elsewhere the groups are the
    // faster: copied, 64 by 3 by 16 ran at 0.72 of their speed there, 48 by 6 by 16 at 0.91 and 8 by 8 by 64
    // at 0.77, where 20 by 11 by 11 ran at 1.47 and 64 by 11 by 10 at 1.43.
    alignas(cache_line_bytes) T lines[copied_lines_bytes / sizeof(T)];
    bool in_groups = broad.rows() % lines_read_together == 0 && broad.cols() >= short_depth;
    bool any = is_single<T> && !broad_b && !in_groups &&
               (broad.rows() < 2 * lines_read_together || narrow.rows() >= narrow_lines_held);
    // Fewer lines than a group the finished kernel gathers a unit of steps at a time itself: copied side by
    // side first, `DGEMM` TN 4 by 1 by 116 spent a third of its time in the copy.
    if (!broad_b && !any && broad.rows() < lines_read_together)
      return kernels.in_order({broad, narrow, p.c, ScaledB::none, alpha, true, beta});
    Index most_lines = any ? std::ssize(lines) : lines_read_together - 1;
    Operand<T> adjacent = with_adjacent_lines(broad, most_lines, std::span<T>(lines));
    // On copied lines the kernel finishes C itself, where its columns are the sums'.
    if (!broad_b && !adjacent.is_transposed())
      return kernels.in_order({adjacent, narrow, p.c, ScaledB::none, alpha, true, beta});
    std::fill_n(scratch, p.m() * p.n(), T{0});
    kernels.in_order({adjacent, narrow, sums});
    if (beta == 0) {
      for_each_element([=](T sum, T& c) { c = alpha * sum; });
    } else {
      for_each_element([=](T sum, T& c) { c = beta * c + alpha * sum; });
    }
  } else {
    // Where beta is 0 the sums start from zeros in one fill, and C is not read. Along rows of C that crowd
    // the cache's sets C is read an element at a time: taken in pairs, as the compiler vectorises the
    // scaling, a row 1 KB apart (`DGEMM` NT 1×122×3 with LDC 128) took a fifth longer.
    if (beta == 0) {
      std::fill_n(scratch, p.m() * p.n(), T{0});
    } else if (kept < sums.rows()) {
      for_each_element([=](T& sum, const T& c) {
        sum = beta * c;
        opaque(sum);
      });
    } else {
      for_each_element([=](T& sum, const T& c) { sum = beta * c; });
    }
    kernels.in_order({broad, narrow, sums, broad_b ? ScaledB::broad : ScaledB::narrow, alpha});
    for_each_element([](T sum, T& c) { c = sum; }, beta != 0);
  }
}

/// The most sets of the first-level cache that a single row of C may fall in and still be made in bands, and
/// the most steps of its bands.
constexpr Index most_banded_row_sets = 2, most_banded_row_depth = 32;

/// The bytes of C that a band in scratch holds. Where C's columns all fall in one set of the first-level
/// cache, more of them than it holds, sums that start at beta·C would read each line of C from the
/// second-level cache twice, once to start them and once to write them back: a band of one length granule
/// of columns takes both walks while the set holds its lines (`DGEMM` NT 3×121×6 with LDC 512 1,100 ns → 675,
/// `SGEMM` NT 1×110×7 with LDC 1024 906 → 480). With two bands or fewer the calls of the kernel cost more
/// (3×24×8 with LDC 512 150 → 179). A single row of C, which goes back whole, one line an element, takes such
/// bands beside two sets too, and with beta 0: there its lines left for the second-level cache in one run
/// that no work of the kernel hid (`SGEMM` NT 1×105×1 with LDC 512 and beta 1 456 → 276 ns, `DGEMM` NN
/// 1×110×7 with LDC 1024 and beta 0 793 → 412). Beside four sets the bands cost more than they saved (`DGEMM`
/// NT 1×86×3 with LDC 128 149 → 204), and rows of more elements lost by them with beta 0 (`SGEMM` NT 3×58×9
/// with LDC 512 142 → 232); deeper than `most_banded_row_depth`, a band's few lines held too few chains of
/// sums to keep the adder busy (`DGEMM` NT 1×99×64 with LDC 256 and beta 0 868 → 1,243).
template <Real T>
Index band_bytes_in_scratch(const Product<T>& p, bool broad_b, Index scratch_bytes) {
  const Index sets = thin_path.row_sets<T>(p.c.ld());
  bool crowded = broad_b && !p.a.is_transposed() && p.m() <= most_narrow_lines &&
                 p.n() > 2 * thin_path.length_granule && thin_path.crowds_sets<T>(p.n(), p.c.ld());
  bool banded = p.m() == 1 ? sets <= most_banded_row_sets && p.k() <= most_banded_row_depth
                           : p.beta != T{0} && sets == 1;
  return crowded && banded ? thin_path.length_granule * p.m() * Index{sizeof(T)} : scratch_bytes;
}

/// The most sets of the first-level cache that a single row of C may fall in and have its stores drained,
/// and the fewest elements that it then has: shorter rows paid more for the waits than they saved (`DGEMM`
/// TN 1×36×4 with LDC 256 90 ns → 130, TT 1×34×7 with LDC 512 145 → 181), where TT 1×53×13 with LDC 1024
/// gained (425 → 357).
constexpr Index most_drained_row_sets = 2, least_drained_row = 48;

/// The lines for each of its sets that a stretch of a drained row takes: the twelve ways of a first-level
/// cache of 48 KB, where `row_stretch` assumes eight. Eight drained the stores more often than the sets
/// needed (`DGEMM` TN 1×67×2 with LDC 256 200 ns → 188, `SGEMM` TN 1×100×4 with LDC 512 359 → 332); with
/// sixteen the rows ran slower again (`DGEMM` TN 1×100×4 with LDC 512 521 → 552).
constexpr Index drained_row_ways = 12;

/// `c = alpha·sum`, or `beta·c + alpha·sum` where beta is not 0, on each element of a row of C and its sum,
/// `stretch` elements at a time, each stretch's stores drained before the next one reads C. Out of line, it
/// leaves the walks of the product in scratch as they were compiled. Along a row of C that crowds a few sets
/// of the first-level cache, one line an element, the loads ran ahead of the stores waiting to leave by more
/// lines than those sets hold, and evicted the lines that the stores were to go to: alone, the walk back of
/// a row of 100 took 573 ns with LDC 256 and 26 with 264, its loads alone 98 and its stores alone 490.
/// Drained after each stretch of 16 it took 232 (LDC 512, stretches of 8: 967 → 445), and `DGEMM` TN
/// 1×100×4 with beta 1 512 → 320 (941 → 526). Read a group of 4 to 16 ahead of its stores, or each line
/// fetched 4 to 16 elements ahead, the walk took as long as before.
template <Real T>
[[gnu::noinline, gnu::cold]] void back_in_drained_stretches(const T* sum, Vector<T> row, Index stretch,
                                                            T alpha, T beta) {
  for (Index first = 0; first < row.size(); first += stretch) {
    Index end = min(row.size(), first + stretch);
    if (beta == 0) {
      for (Index i = first; i < end; ++i) row[i] = alpha * sum[i];
    } else {
      for (Index i = first; i < end; ++i) row[i] = beta * row[i] + alpha * sum[i];
    }
    drain_stores();
  }
}

/// Whether a single row of C beside a transposed A, which is never made in bands, crowds one or two sets of
/// the first-level cache: then its sums go back into C a stretch at a time, each stretch's stores drained
/// before the next one reads C. Beside four sets the rows' walk is the faster (`DGEMM` TN 1×100×4 with LDC
/// 128 177 ns, with the stores drained 225), as are bands, whose calls of the kernel let the stores drain
/// (NN 1×100×4 with LDC 512 468 → 578).
template <Real T>
bool drains_row(ThinKernels<T> kernels, const Product<T>& p) {
  if (p.m() != 1 || !p.a.is_transposed() || p.n() <= least_drained_row) return false;
  const Index sets = thin_path.row_sets<T>(p.c.ld());
  return sets != 0 && sets <= most_drained_row_sets && thin_path.crowds_sets<T>(p.n(), p.c.ld()) &&
         !sums_in_lanes(kernels, p);
}

/// The product in scratch of a row that `drains_row`, each sum made as `multiply_in_scratch` makes it: the
/// kernel in order sums B as it lies against A from zeros, and C takes `beta·c + alpha·sum`. A function of
/// its own, cold so that the thin path's other code lies as it did, it leaves that one's walks as they were
/// compiled: there, with the same or fewer instructions, they spilled a register in the loop of `DGEMM` TN
/// 2×111×16 with LDC 512 and beta 0 (465 ns → 630).
template <Real T>
[[gnu::noinline, gnu::cold]] void multiply_row_in_drained_stretches(ThinKernels<T> kernels,
                                                                    const Product<T>& p, T* scratch) {
  // More lines than `with_adjacent_lines` copies: B is read as it lies, and one step whose lines lie side by
  // side as the column that it is.
  static_assert(least_drained_row >= lines_read_together);
  Operand<T> broad = transpose_of(p.b);
  if (broad.is_transposed() && broad.cols() == 1 && broad.stored.ld() == 1)
    broad = {Matrix<const T>{broad.stored.data(), broad.rows(), 1, broad.rows()}};
  Matrix<T> sums{scratch, broad.rows(), 1};
  std::fill_n(scratch, p.n(), T{0});
  kernels.in_order({broad, p.a, sums});
  const Index stretch = min(p.n(), drained_row_ways * thin_path.row_sets<T>(p.c.ld()));
  back_in_drained_stretches(scratch, p.c.row(0), stretch, p.alpha, p.beta);
}

}  // namespace

template <Real T>
void gemm_thin(ThinKernels<T> kernels, const Product<T>& p) {
  constexpr Index scratch_bytes = thin_multiply_stack_bytes;
  if (sums_in_place(kernels, p))
    return for_each_band(p, thin_path.in_place_bytes,
                         [&](const Product<T>& band) { multiply_in_place(kernels, band); });

  // One step of a transposed A makes each sum of one term, whichever operand is broad; A broad, the kernel
  // finishes C itself, where B broad would make the sums across C in scratch and then take them into C
  // (`SGEMM` TT 10 by 11 by 1 spent half of its time so). A single row stays beside a broad B: as the broad
  // operand it took 2.5 times as long beside 100 columns, a tile of one lane for every four of them.
  const bool broad_b = p.m() < p.n() && !(p.a.is_transposed() && p.k() == 1 && p.m() > 1);
  // A transposed A whose sums are in lanes, and whose C is one band, goes to the kernel with no scratch.
  if (p.a.is_transposed() && sums_in_lanes(kernels, p) && in_one_band(p, scratch_bytes))
    return multiply_in_lanes(kernels, p, broad_b);
  alignas(cache_line_bytes) T scratch[scratch_bytes / sizeof(T)];
  const bool drained = broad_b && drains_row(kernels, p);
  for_each_band(p, band_bytes_in_scratch(p, broad_b, scratch_bytes), [&](const Product<T>& band) {
    if (drained) return multiply_row_in_drained_stretches(kernels, band, scratch);
    multiply_in_scratch(kernels, band, broad_b, scratch);
  });
}
VORN_INSTANTIATE_REAL(gemm_thin);

}  // namespace vorn::blas::real_gemm
