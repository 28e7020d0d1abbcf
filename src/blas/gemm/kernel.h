// The kernels that multiply packed panels, and the layout of those panels.
#pragma once

#include "blas/gemm/product.h"
#include "blas/gemm/tile_buffer.h"

namespace vorn::blas::real_gemm {

/// What follows the whole panels: one more, filled up with +0, or each leftover line as a run of its steps.
enum class Tail { padded, runs };

/// The packed form of rows of op(A) or of columns of op(B). A panel holds `width` such lines, step by step,
/// the lines of one step side by side. Each value is stored `copies` times over, or `run_copies` in a run.
struct PanelFormat {
  int width;
  int copies;
  Tail tail;
  int run_copies = 0;

  /// The elements that each step of the depth takes.
  constexpr Index step_size(Index lines) const {
    if (tail == Tail::padded) return round_up(lines, width) * copies;
    return round_down(lines, width) * copies + lines % width * run_copies;
  }
};

enum class Rounding { unfused, fused };

/// What sets one kernel apart from another.
///
/// In the whole panels of B an element is one sum in order of depth, begun by its first product; `tile` says
/// how that sum, and the addition of beta·C, are rounded. In a leftover column it is the sum of the odd
/// steps, begun at +0, plus that of the even steps; `strip` says how those are rounded, and beta·C is never
/// fused.
///
/// A `staggered` kernel departs from that in one place. When it accumulates, with B already packed and no
/// panel of A incomplete, some columns of each tile take the carried sum before their last product. Which
/// ones depends on the depth.
struct KernelShape {
  int rows, cols;
  int a_copies = 1, b_copies = 1, b_run_copies = 1;
  Rounding tile = Rounding::unfused, strip = Rounding::unfused;
  bool staggered = false;

  constexpr PanelFormat a_format() const { return {rows, a_copies, Tail::padded}; }
  constexpr PanelFormat b_format() const { return {cols, b_copies, Tail::runs, b_run_copies}; }
};

// The kernels of each precision. A fused kernel rounds each product and the sum that takes it once, by fused
// multiply-add; an unfused one rounds them one after the other, and runs on every instruction set, at 128
// bits and at 256. Which unfused variant a class runs is the `kernel` column of its row in the tuning table.
inline constexpr KernelShape dgemm_kernel_fused{
    .rows = 4, .cols = 6, .tile = Rounding::fused, .strip = Rounding::unfused};
inline constexpr KernelShape dgemm_kernel_unfused{.rows = 4, .cols = 4};
inline constexpr KernelShape dgemm_kernel_unfused_classm1{
    .rows = 4, .cols = 4, .b_copies = 2, .b_run_copies = 2};
inline constexpr KernelShape dgemm_kernel_unfused_class23{.rows = 4, .cols = 4, .staggered = true};

/// The variants of the unfused kernels that a class row may name: `doubled_b` packs each element of B twice
/// as often (run at 128 bits only; at 256 the class runs the plain kernel), and `staggered` exists in double
/// precision alone.
enum class UnfusedKernel { plain, doubled_b, staggered };

inline constexpr KernelShape sgemm_kernel_fused{.rows = 4,
                                                .cols = 12,
                                                .a_copies = 2,
                                                .b_run_copies = 2,
                                                .tile = Rounding::fused,
                                                .strip = Rounding::fused};
inline constexpr KernelShape sgemm_kernel_unfused{.rows = 8, .cols = 4, .b_copies = 2, .b_run_copies = 2};
inline constexpr KernelShape sgemm_kernel_unfused_classm1{
    .rows = 8, .cols = 4, .b_copies = 4, .b_run_copies = 4};

/// Where a call's steps lie in packed A or B that was laid out for a greater depth: each panel, and each run,
/// has room for `depth` steps, and the call takes those from `first` on. A depth of 0 means the call's own.
struct Laid {
  Index first = 0;
  Index depth = 0;
};

template <Real T>
struct KernelCall {
  const T* a;  ///< packed; alpha is already in one of the two
  T* b;
  Index depth;
  Mode mode;
  T* tile_buffer;  ///< as many elements as C has, in an order of the kernel's own
  T beta;
  Matrix<T> c;
  Matrix<const T> unpacked_b = {};  ///< if given, the kernel packs it into `b` as it goes
  Laid b_laid = {};                 ///< only for calls whose columns make whole panels, without `unpacked_b`
  Laid a_laid = {};
};

/// A block of one chunk of the depth for the fused kernels to make without packing, with A not transposed.
template <Real T>
struct InPlaceCall {
  Matrix<const T> a;
  const T* b;  ///< op(B)(l, j) lies at `b[l * b_step + j * b_line]`
  Index b_step, b_line;
  T beta;
  Matrix<T> c;
  /// Where alpha is not 1, alpha·op(B) is copied to `scaled`, which holds n·k elements, in panels of columns
  /// of up to `panel_size` elements.
  T alpha = 1;
  T* scaled = nullptr;
  Index panel_size = 0;
  /// Whether each column of `a` may be read on past its rows to its leading dimension, as in a copy.
  bool a_to_ld = false;
};

/// The sums of `multiply` in direct mode over the whole depth, for a kernel of this shape.
template <Real T, class Isa, KernelShape shape>
void multiply_in_place(const InPlaceCall<T>& call);

/// A kernel and the packers that feed it.
template <Real T>
struct PackedKernel {
  /// Packs the rows of `lines`, times alpha. With an alpha of 1 the bits are copied.
  using Packer = void (*)(T alpha, Operand<T> lines, T* packed);

  KernelShape shape;
  Packer pack_a;
  Packer pack_b;  ///< takes the transpose of op(B)
  void (*multiply)(const KernelCall<T>&);
  /// Pack like `pack_a` and `pack_b`, as steps `laid.first` on of panels laid out for `laid.depth`.
  void (*pack_a_laid)(T alpha, Operand<T> lines, T* packed, Laid laid);
  void (*pack_b_laid)(T alpha, Operand<T> lines, T* packed, Laid laid);
  /// The fused kernels' sums of one chunk of the depth without packing; null for the unfused kernels.
  void (*in_place)(const InPlaceCall<T>&) = nullptr;
};

template <Real T, class Isa>
const PackedKernel<T>& packed_kernel(Index processor_class);

}  // namespace vorn::blas::real_gemm
