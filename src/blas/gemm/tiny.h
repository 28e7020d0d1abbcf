// Products of a few rows and steps, summed as the thin path sums them, without its bands, scratch and plan.
#pragma once

#include <algorithm>
#include <array>

#include "blas/gemm/cuts.h"
#include "blas/gemm/product.h"
#include "blas/gemm/tuning.h"
#include "frame/isa.h"

namespace vorn::blas::real_gemm {

/// The most rows of a tiny product, and its most depth where an operand is transposed. Its columns may be any
/// number that leaves it too small for threads.
inline constexpr Index tiny_order = 7;
/// The most depth of a tiny product in double precision with both operands as they are stored, whose sums
/// take their terms in order of depth at any depth. In single precision, whose kernels do not fuse, the thin
/// path was as fast beyond `tiny_order` steps (`SGEMM` NN 2×125×13 at 1.4 times the kernel's speed, 3×100×16
/// at 0.95).
inline constexpr Index tiny_depth = 16;

/// The most depth of the kernels made for each depth.
template <Real T>
Index tabled_depth(const Product<T>& p) {
  bool as_stored = !is_single<T> && !p.a.is_transposed() && !p.b.is_transposed();
  return as_stored ? tiny_depth : tiny_order;
}

/// Beyond `tiny_order` columns, one that takes a column at a time in a register of its rows is slower than
/// the thin path, which runs across the columns, where a column is a single row, or where a transposed B of
/// more than one step would be copied a few columns at a time. Within them, an A as it is stored may have
/// any depth.
template <Real T>
bool is_tiny(const Product<T>& p) {
  if (!p.has_terms()) return false;
  if (p.m() > tiny_order) return p.a.is_transposed() && p.n() <= tiny_order && p.k() <= tiny_order;
  if (p.n() > tiny_order && (p.m() < 2 || (p.b.is_transposed() && p.k() > 1))) return false;
  return p.k() <= tabled_depth(p) || (p.n() <= tiny_order && !p.a.is_transposed());
}

/// The kernel of a tiny product with terms.
template <Real T>
using TinyCall = void(const Product<T>&);

/// The kernels of tiny products, by height and depth. Those `down` take the columns of C of at most
/// `tiny_order` rows; with A as it is stored an element begins at beta·C (+0 where beta is 0) and takes
/// (alpha·b)·a for each b that is not zero; with A transposed it is beta·C + alpha·sum, unfused, for the sum
/// of every a·b from +0 (alpha·sum where beta is 0). Those `across` take a transposed A of more rows, by the
/// rows of C of at most `tiny_order` columns, their height, as the sums of a transposed A. Those `deep`, by
/// height alone, take an A as it is stored of any depth beyond `tiny_depth`, as those `down` do. Each sum
/// runs in order of depth, fused if the instruction set is: the bits of the thin path on any shape.
template <Real T>
struct TinyKernels {
  using Table = std::array<std::array<TinyCall<T>*, tiny_depth + 1>, tiny_order + 1>;
  Table down, across;
  std::array<TinyCall<T>*, tiny_order + 1> deep;
};

/// The kernels of each instruction set, made in its own file.
template <Real T, class Isa>
struct TinyKernelsOf {
  static const TinyKernels<T> table;
};

inline constexpr Index least_class = std::ranges::min(processor_classes),
                       most_class = std::ranges::max(processor_classes);

/// The largest product of each class's small path, without fused kernels and with them, by class from the
/// least on: an index in place of a search of the class rows.
template <Real T>
inline constexpr auto small_paths = [] {
  std::array<std::array<Extent, most_class - least_class + 1>, 2> table{};
  for (bool fused : {false, true})
    for (Index c = least_class; c <= most_class; ++c)
      table[fused][c - least_class] = largest_small<T>(fused, c);
  return table;
}();

/// Whether a product of `size` takes the thin path on one thread, told from the size and the processor
/// table alone: fewer multiply-adds than any class divides among threads, and short of the least tile.
template <Real T>
[[gnu::always_inline]] inline bool thin_alone(Extent size) {
  const DriverTraits& traits = processor().fma != 0 ? tuning<T>.fused : tuning<T>.unfused;
  return !traits.least.within(size) && size.multiply_adds() <= least_parthresh<T>;
}

/// The tiny kernels of this processor's instruction set.
template <Real T>
[[gnu::always_inline]] inline const TinyKernels<T>& tiny_kernels(const Processor& table = processor()) {
  auto chosen = [&]<class Isa>(Isa) -> const TinyKernels<T>& { return TinyKernelsOf<T, Isa>::table; };
  if constexpr (is_single<T>) {
    return with_unfused_isa(chosen, table);
  } else {
    return with_best_isa(chosen, table);
  }
}

/// The kernel of a tiny product with terms where its plan takes the thin path on one thread, on this
/// processor's instruction set; null where the plan takes another or threads would share it. It is made
/// inline, where the entry holds the sizes in registers: the choice costs less than a call.
template <Real T>
[[gnu::always_inline]] inline TinyCall<T>* tiny_kernel_for(const Product<T>& p) {
  const Extent size = extent_of(p);
  bool across = p.m() > tiny_order, deep = !across && p.k() > tiny_depth;
  if ((across || deep || p.n() > tiny_order) && size.multiply_adds() > least_parthresh<T>) return nullptr;
  const Processor& table = processor();
  bool fused = table.fma != 0;
  const DriverTraits& traits = fused ? tuning<T>.fused : tuning<T>.unfused;
  // One that fills the least tile goes the small way, and so the thin one, only where it is within its
  // class's small path and shorter than the small path's kernels; elsewhere it is blocked.
  if (traits.least.within(size)) {
    Index c = table.processor_class;
    if (c < least_class || c > most_class) c = default_class;
    if (across || !size.within(small_paths<T>[fused][c - least_class])) return nullptr;
  }
  const TinyKernels<T>& kernels = tiny_kernels<T>(table);
  if (across) return kernels.across[p.n()][p.k()];
  return deep ? kernels.deep[p.m()] : kernels.down[p.m()][p.k()];
}

/// The elements of `T` in the bytes between columns of C, a power of two, whose multiples lay a row of C in
/// one or two sets of the first-level cache, and the fewest columns of such a C beyond which the tiny
/// kernels' walk down them may fall behind its stores: `falls_behind` was drawn from 17 columns on, and
/// fewer keep the one walk (`gemm_tiny_beside_spaced_columns`). Drained, 17 to 20 columns beside one set
/// ran at 0.67–1.7 of its speed (`SGEMM` NN 3×17×1 with LDC 1024 and beta 0 0.67).
template <Real T>
inline constexpr Index spaced_tiny_columns = thin_path.cache_way_bytes / 2 / Index{sizeof(T)};
inline constexpr Index least_drained_columns = 20;

/// Makes `p` with `kernel`, whose C has more than `least_drained_columns` columns a multiple of
/// `spaced_tiny_columns` apart: where its row
/// crowds one or two sets and the kernel's work between the columns is too little to hold back the loads of
/// C, a stretch of the columns that those sets hold at a time, each stretch's stores drained before the next
/// one reads C; elsewhere down all the columns at once. Out of line and cold, away from the code of the other
/// calls.
template <Real T>
[[gnu::noinline, gnu::cold]] void gemm_tiny_beside_spaced_columns(TinyCall<T>* kernel, const Product<T>& p);

/// Makes a tiny product with terms where its plan takes the thin path on one thread. False, with nothing
/// done, where the plan takes another or threads would share it. In line in every tiny call, it tests only
/// LDC, by a mask (LDC is positive), and the columns before a spaced C's other tests: with the rows and the
/// depth tested here too, a tight call ran 15 instructions more (`SGEMM` TN 2×100×2 2,074 → 2,089), and
/// one of few columns beside a spaced C, had it called out of line for every test, 1–1.5 ns more, a tenth
/// of its time (`SGEMM` NN 2×3×4 with LDC 1024 11.4 → 13.0 ns). With the sets and a transposed A tested
/// here too, the entries' code grew, and the thin path's code after it lay 32 bytes further on, where
/// `SGEMM` TT 3×88×2 with LDC 512, whose instructions were the same, ran at 0.84 of its speed.
template <Real T>
[[gnu::always_inline]] inline bool gemm_tiny(const Product<T>& p) {
  TinyCall<T>* kernel = tiny_kernel_for(p);
  if (kernel == nullptr) return false;
  if ((p.c.ld() & (spaced_tiny_columns<T> - 1)) == 0 && p.n() > least_drained_columns) [[unlikely]]
    gemm_tiny_beside_spaced_columns(kernel, p);
  else
    kernel(p);
  return true;
}

/// Whether a product that the size alone sends the thin way (`thin_alone`), of a transposed B, goes to the
/// tiny kernels a chunk of `tiny_order` columns at a time, beyond the columns of a tiny product: beside 2 to
/// `tiny_order` rows and 2 steps to those of the tables, in two chunks at most. A column at a time, the
/// kernels begin sooner than the thin path but take each column longer: `SGEMM` NT 2×12×6 41 → 34 ns, 3×10×4
/// 38 → 27; beyond, 2×15×5 41 → 47; 2×10×3 and 2×12×3, whose odd depth the kernels take a step at a time, no
/// faster. In double precision over 4 steps or more beside two rows they were slower from 8 columns on
/// (`DGEMM` NT 2×8×6 30 → 36 ns), where beside three they gained to 14 columns (3×14×6 51 → 45).
template <Real T>
bool goes_in_tiny_chunks(const Product<T>& p) {
  constexpr Index most_columns = is_single<T> ? 12 : 2 * tiny_order;
  return p.m() >= 2 && p.m() <= tiny_order && p.n() > tiny_order && p.n() <= most_columns &&
         p.b.is_transposed() && p.k() > 1 && p.k() <= tabled_depth(p) &&
         (is_single<T> || p.m() > 2 || p.k() <= 3);
}

/// Makes such a product with terms with the thin path's bits: each column's sums are those of the thin path.
/// Called from within the thin path, a frame further down, the kernels took longer (`SGEMM` NT 2×12×6 42 →
/// 48 ns).
template <Real T>
void gemm_tiny_in_chunks(const Product<T>& p) {
  TinyCall<T>* kernel = tiny_kernels<T>().down[p.m()][p.k()];
  for (Range cols : chunks(p.n(), tiny_order, false)) kernel(p.block({0, p.m()}, cols));
}

}  // namespace vorn::blas::real_gemm
