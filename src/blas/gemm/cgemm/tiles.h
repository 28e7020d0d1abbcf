// The square tiles of order u in which the single-complex routines of level 3 multiply.
//
// An *A tile* is u by u and holds each row of the left factor, with any scalar, as one of its columns.
// A *B block* gives each column of the right factor 2u elements: two steps of the depth as they are, the same
// two with their real and imaginary parts exchanged, and so on. In both, a zero completes an odd depth.
// A *C tile* is u by u and column-major. Nothing else in a tile or block that is not full is ever read.
#pragma once

#include "blas/gemm/cuts.h"
#include "blas/gemm/tuning.h"
#include "frame/processor.h"

namespace vorn::blas::cgemm {

inline Index tile_size() { return has_fma() ? fused_tile_size : unfused_tile_size; }

/// Tile `i` of a range.
inline Range tile_range(Range whole, Index i) { return nth_block(whole, tile_size(), i); }

/// Like an `Operand`, but it can be conjugated without being transposed.
struct Source {
  Matrix<const Complex32> stored;
  bool is_transposed = false;
  bool is_conjugated = false;

  static Source of(Operand<Complex32> a) { return {a.stored, a.is_transposed(), a.op == Op::adjoint}; }

  Index rows() const { return is_transposed ? stored.cols() : stored.rows(); }
  Index cols() const { return is_transposed ? stored.rows() : stored.cols(); }
  Source transposed_if(bool turn) const { return {stored, is_transposed != turn, is_conjugated}; }

  Complex32 operator()(Index i, Index j) const {
    return conj_if(is_conjugated, is_transposed ? stored(j, i) : stored(i, j));
  }
  Source operator()(Range r, Range c) const {
    return {is_transposed ? stored(c, r) : stored(r, c), is_transposed, is_conjugated};
  }
};

/// What a copy does to each element x.
struct Change {
  enum Kind {
    none,
    negate,    ///< 0 - x
    multiply,  ///< factor·x, a full complex product even for a factor of one
  };
  Kind kind = none;
  Complex32 factor = 1;
};

inline Change multiplied_by(Complex32 factor) { return {Change::multiply, factor}; }

/// The part of an A tile that holds `rows` of depth `depth`, as its columns. An odd depth is completed.
Matrix<Complex32> prepare_a_tile(Index rows, Index depth, Complex32* tile);

/// At most u columns of a right factor, as B blocks that follow each other in the order of the depth.
struct Strip {
  Complex32* data;

  static Index size(Index depth) { return 2 * tile_size() * round_up(depth, tile_size()); }
  Complex32* block(Range steps) const { return data + 2 * tile_size() * steps.first; }
};

/// The operands of one call of a kernel.
struct TileProduct {
  Extent size;
  const Complex32* a;
  const Complex32* b;
  Complex32* c;
  const Complex32* next_a;  ///< only prefetched
};

/// A kernel that makes to = change(from).
using CopyKernel = void(const Source&, Change, Matrix<Complex32>);

/// to = change(from) by `copy`. A transposed copy writes a pair of rows of `to` across all its columns at a
/// time; where those columns crowd a set of the first-level cache, each line would leave it before the next
/// pair of rows came, so they go a few at a time (`CHEMM('R','U', 74,48, ...)`, whose C turned back has
/// columns 2 KB apart, took 20.4 µs so, against 14.1 with them 608 bytes apart).
void copy_by_columns(CopyKernel* copy, const Source& from, Change change, Matrix<Complex32> to);

/// The copies and products of one call, with their kernels chosen once from the processor table.
class TileKernels {
 public:
  TileKernels();

  /// to = change(from)
  void copy_changed(const Source& from, Change change, Matrix<Complex32> to) const {
    copy_(from, change, to);
  }

  /// to = factor·from. A factor of zero stores zeros without reading.
  void scale_tile(Complex32 factor, const Source& from, Matrix<Complex32> to) const;

  /// Makes change(a), of at most u by u, an A tile.
  void pack_a(const Source& a, Change change, Complex32* tile) const;

  /// Makes `b` the B blocks from `to` on. It conjugates by subtracting from zero.
  void pack_b(const Source& b, Complex32* to) const;

  /// C += A·B, by the kernel that suits the shape. A product that is short in more than one direction is
  /// never fused.
  void add_product(const TileProduct& p) const {
    Index u = tile_size(), short_extents = (p.size.m < u) + (p.size.n < u) + (p.size.k < u);
    (short_extents > 1 ? unfused_ : best_)(p);
  }

 private:
  CopyKernel* copy_;
  void (*pack_b_block_)(const Source&, Complex32*, Index);
  void (*best_)(const TileProduct&);
  void (*unfused_)(const TileProduct&);
};

}  // namespace vorn::blas::cgemm
