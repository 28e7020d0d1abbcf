// The kernel of ZGEMM's narrow path: a panel of up to 12 rows of op(A) by the columns of B, a few at a time.
//
// No product is fused. Each part of an element of C is one running sum in the order of the depth. A step adds
// Re a·Re b to the real part and then subtracts Im a·Im b. To the imaginary part it adds Im a·Re b and then
// Re a·Im b, except in the column that gathers the panel, which takes these two in the other order.
#pragma once

#include "frame/views.h"

namespace vorn::blas {
struct Triangle;
}

namespace vorn::blas::zgemm {

inline constexpr Index panel_rows = 12;
inline constexpr Index panel_depth = 32;

/// One step of the depth of a packed panel, the real parts apart from the imaginary.
struct SplitStep {
  double re[panel_rows];
  double im[panel_rows];
};

/// c_out = c_in + panel·b. The height is 4 to 12, and `c_in` may be `c_out`.
struct PanelProduct {
  Matrix<const Complex64> b;
  Matrix<const Complex64> c_in;
  Matrix<Complex64> c_out;
  Matrix<Complex64> b_copy = {};       ///< receives `b`, unless it is empty
  Matrix<const Complex64> ahead = {};  ///< to be fetched into the cache meanwhile
  /// `c_in`, or `c_out`, holds partial sums that only this kernel reads: each column as a `SplitStep`.
  bool sums_apart = false, sums_apart_out = false;
};

/// c_out = c_in + a·b, with `a` of the panel's height: gathers `a` into `panel` while it computes the first
/// column, and takes the others from there.
template <class Isa>
void gather_and_multiply(const PanelProduct& product, const Operand<Complex64>& a, SplitStep* panel);

/// C += a·b on a panel of C where it lies, which holds the sums between the calls: `a` of the panel's height
/// and a depth of at most `panel_depth_in_c`.
struct PanelInC {
  Operand<Complex64> a;
  Operand<Complex64> b;  ///< B, its transpose or its conjugate transpose, as it lies
  Matrix<Complex64> c;
  Complex64 beta = 1;  ///< the sums start from beta·C, as `scale` makes it; from +0, C unread, if it is zero
};

inline constexpr Index panel_depth_in_c = 2 * panel_depth;

/// Packs `a` into `panel` first, then takes the columns a few at a time from the first, which rounds as the
/// one that gathers the panel does.
template <class Isa>
void multiply_in_c(const PanelInC& product, SplitStep* panel);

/// `multiply_in_c` on a panel of `product.c`'s height that is packed already, through the depth of
/// `product.b`, whose A is read only for its operation.
template <class Isa>
void multiply_packed_in_c(const PanelInC& product, const SplitStep* panel);

/// Packs the rows `rows` of the square that `square` stands for into `depth` steps of `panel`, step k from
/// its column k, as `multiply_in_c` packs an A that holds the square written out: its height is 4 to 12.
template <class Isa>
void pack_panel_from_triangle(const Triangle& square, Range rows, Index depth, SplitStep* panel);

/// The same product from a panel that is packed already, its steps `ld` complex elements apart. A leading
/// dimension of `panel_rows` marks a block of partial sums: any other `c_in` is left out, and any other
/// `c_out` is added to after the last step.
template <class Isa>
void multiply_packed(const PanelProduct& product, const SplitStep* panel, Index ld);

}  // namespace vorn::blas::zgemm
