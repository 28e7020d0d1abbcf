// The micro-kernel of ZGEMM's medium path.
//
// For each element of C it keeps two pairs of real sums over the depth, P = Σ a·Re b and Q = Σ a·Im b, and
// forms the complex value P + i·Q only when it writes C. Paired columns sum in the order of the depth; an odd
// last column sums its odd and its even steps apart, and adds the two.
#pragma once

#include "blas/gemm/tile_buffer.h"

namespace vorn::blas::zgemm {

/// Rows of A and columns of B are packed in pairs.
inline constexpr int pair = 2;

/// What sets the results of one kernel apart from another's, besides fusing. All of it concerns paired
/// columns.
struct Rounding {
  static constexpr Index period = 8;
  static constexpr Index never = period;

  /// C = (P + i·Q) + beta·C rather than (P + beta·C) + i·Q.
  bool beta_last = false;

  /// When a block of an even height accumulates, and (depth - 1) mod `period` is at least this, P takes the
  /// old sum before the last product instead of after it.
  Index early_p = never;

  /// The same for Q in the first column of each pair.
  Index early_q = never;
};

inline constexpr Rounding kernel_class1{};
inline constexpr Rounding kernel_class23{.early_p = 3, .early_q = 5};
inline constexpr Rounding kernel_fused{.early_p = 3};
inline constexpr Rounding kernel_lower_classes{.beta_last = true};

/// One block of rows of C, by one slice of the depth.
struct Slice {
  const Complex64* a;  ///< row pairs, an odd last row padded
  const Complex64* b;  ///< column pairs, an odd last column by itself, unless it is read where it lies
  /// Where B is read where it lies: the elements between its steps and between its columns; else 0, for B
  /// packed.
  Index b_step = 0, b_col = 0;
  Index depth;
  Mode mode;
  Complex64 beta;
  Matrix<Complex64> c = {};  ///< read unless beta is zero
  Complex64* sums;           ///< the tile buffer, in an order that depends on the kernel and the shape of `c`
};

/// The elements of the tile buffer that a block of C takes.
constexpr Index tile_buffer_size(Index rows, Index cols) { return 2 * round_up(rows, pair) * cols; }

template <class Isa>
void medium_kernel(const Rounding& rounding, const Slice& slice);

}  // namespace vorn::blas::zgemm
