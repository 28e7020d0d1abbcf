// Products of a few rows and steps, summed as the thin path sums them, without its bands, scratch and plan.
#pragma once

#include <array>

#include "blas/gemm/product.h"

namespace vorn::blas::real_gemm {

/// The most rows of a tiny product, and its most depth where an operand is transposed. Its columns may be any
/// number that leaves it too small for threads.
inline constexpr Index tiny_order = 7;
/// The most depth of a tiny product in double precision with both operands as they are stored, whose sums
/// take their terms in order of depth at any depth. In single precision, whose kernels do not fuse, the thin
/// path was as fast beyond `tiny_order` steps (`SGEMM` NN 2×125×13 at 1.4 times the kernel's speed, 3×100×16
/// at 0.95).
inline constexpr Index tiny_depth = 16;

/// Beyond `tiny_order` columns, one that takes a column at a time in a register of its rows is slower than
/// the thin path, which runs across the columns, where a column is a single row, or where a transposed B of
/// more than one step would be copied a few columns at a time. So is one across the rows of a single column.
template <Real T>
bool is_tiny(const Product<T>& p) {
  if (!p.has_terms()) return false;
  if (p.m() > tiny_order)
    return p.a.is_transposed() && p.n() <= tiny_order && p.n() > 1 && p.k() <= tiny_order;
  if (p.n() > tiny_order && (p.m() < 2 || (p.b.is_transposed() && p.k() > 1))) return false;
  bool as_stored = !is_single<T> && !p.a.is_transposed() && !p.b.is_transposed();
  return p.k() <= (as_stored ? tiny_depth : tiny_order);
}

/// The kernel of a tiny product with terms.
template <Real T>
using TinyCall = void(const Product<T>&);

/// The kernels of tiny products, by height and depth. Those `down` take the columns of C of at most
/// `tiny_order` rows; with A as it is stored an element begins at beta·C (+0 where beta is 0) and takes
/// (alpha·b)·a for each b that is not zero; with A transposed it is beta·C + alpha·sum, unfused, for the sum
/// of every a·b from +0 (alpha·sum where beta is 0). Those `across` take a transposed A of more rows, by the
/// rows of C of at most `tiny_order` columns, their height, as the sums of a transposed A. Each sum runs in
/// order of depth, fused if the instruction set is: the bits of the thin path on any shape.
template <Real T>
struct TinyKernels {
  using Table = std::array<std::array<TinyCall<T>*, tiny_depth + 1>, tiny_order + 1>;
  Table down, across;
};

template <Real T, class Isa>
const TinyKernels<T>& tiny_kernels();

/// Makes a tiny product with terms where its plan takes the thin path on one thread, on this processor's
/// kernel. False, with nothing done, where the plan takes another or threads would share it.
template <Real T>
bool gemm_tiny(const Product<T>& p);

}  // namespace vorn::blas::real_gemm
