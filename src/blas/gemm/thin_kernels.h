// The kernels of the thin path. The operand on the longer side of C, the broad one, streams by once in the
// order in which it is stored, and meets all lines of the narrow one on its way.
#pragma once

#include "blas/gemm/product.h"

namespace vorn::blas::real_gemm {

/// The most steps of sums that the order kernel takes a column of C at a time over bands of broad lines: it
/// then begins the sums in place at beta·C itself, where asked.
inline constexpr Index most_short_steps = 3;

/// Which operand is B, if its values are to be multiplied by alpha and its zeros skipped.
enum class ScaledB { none, narrow, broad };

inline constexpr Index most_narrow_lines = 12;
inline constexpr Index terms_in_a_block = 8;
/// A broad operand whose steps are adjacent is read this many lines at a time; the lines that are left
/// are summed one by one.
inline constexpr Index lines_read_together = 8;

/// sums += broad·narrowᵀ. The rows of both operands, their lines, run along the depth.
///
/// Where `finished`, the sums begin at +0 rather than in `sums`, which is C, and each element of C becomes
/// beta·C + alpha·sum, unfused (alpha·sum where beta is 0, which reads no C). Only for unscaled terms: by the
/// order kernel where the broad operand is A, and always by the lanes kernel. Where `across` (lanes
/// kernel only), sum (i, j) is element (j, i) of C. Where `scales_c` (order kernel only, beside a scaled
/// narrow B, on adjacent lines that `short_in_place` takes), the sums begin at beta·C, each element on its
/// own: +0 where beta is 0, and C as it is where beta is 1.
template <Real T>
struct ThinCall {
  Operand<T> broad, narrow;
  Matrix<T> sums;
  ScaledB scaled_b = ScaledB::none;
  T alpha = 1;
  bool finished = false;
  T beta = 0;
  bool across = false;
  bool scales_c = false;
};

/// Each sum takes its terms in order of depth, fused if the instruction set is. Single precision has no fused
/// instances.
template <Real T, class Isa>
void thin_in_order(const ThinCall<T>& call);

/// For unfused instruction sets, and terms that are not scaled. One line leads: the broad one if its steps
/// are adjacent, else the narrow one; in single precision the steps of both must be, and the narrow lines
/// may lead the last few broad ones. From the first step on, whole blocks of terms are dealt to 32 bytes of
/// partial sums. These are added by halves, and then take the terms after the blocks, in order. So a sum
/// depends neither on the arrays' addresses nor on which leads. The call must be finished.
template <Real T, class Isa>
void thin_in_lanes(const ThinCall<T>& call);

/// The most lines of a broad operand, its lines adjacent, whose sums the order kernel holds in registers
/// through the whole depth, a tile at a time, with vectors of `vector_bytes`: it then reads and writes each
/// sum once. Beyond, it takes a few steps at a time through all the lines, which for 256 single lines beside
/// one to four narrow ones and 20 to 128 steps ran at 0.55 to 0.95 of the speed of the tiles.
template <Real T>
constexpr Index lines_held(Index vector_bytes) {
  return 32 * vector_bytes / Index{sizeof(T)};
}

/// Whether the order kernel whose `lines_held` is `held` takes sums in place of `depth` steps on `lines`
/// adjacent lines beside `columns` narrow ones a column of C at a time, over bands of a few vectors of
/// lines, beginning them at beta·C itself: on at least a vector of lines, and no more than its tiles would
/// hold for a short depth. Beyond, its steps across all the lines, their factors made once, ran faster than
/// the bands, which make them for each band (`SGEMM` NT 108 by 1 by 3 at 0.85 of their speed, NT 126 by 11
/// by 3 with beta 1 at 0.89); so did the tiles of one or two columns, beside which the bands' calls cost
/// more than a pass for beta (`DGEMM` NT 16 by 1 by 2 with beta 1 at 0.8, 24 by 2 by 3 at 0.89).
constexpr bool short_in_place(Index held, Index lines, Index columns, Index depth) {
  return depth <= most_short_steps && columns > 2 && lines >= held / 32 && lines <= held / 4;
}

/// c = beta·c, each element on its own.
template <Real T, class Isa>
void thin_scale(T beta, Matrix<T> c);

template <Real T>
struct ThinKernels {
  void (*in_order)(const ThinCall<T>&);
  void (*in_lanes)(const ThinCall<T>&);  ///< null where the sums are fused
  Index lines_held = 0;                  ///< of `in_order`
};

}  // namespace vorn::blas::real_gemm
