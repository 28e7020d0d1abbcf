// The matrix multiply with a workspace. Without one, the library's own code calls `gemm` of blas/blas.h.
#pragma once

#include "blas/blas.h"
#include "blas/gemm/cuts.h"
#include "blas/gemm/tuning.h"
#include "frame/workspace.h"

namespace vorn::blas {

/// Computes the product, on threads if it is large. The first of them may work in `work`, which needs only
/// the alignment of a real.
template <Real T>
void multiply(const Product<T>& p, std::span<T> work = {});
void multiply(const Product<Complex64>& p, std::span<Complex64> work = {});
/// Single complex has no form with a workspace, and leaves one unused.
void multiply(const Product<Complex32>& p, std::span<Complex32> work = {});

/// `multiply` of a real product with terms that takes the thin path on one thread (`thin_alone` of
/// blas/gemm/tiny.h), and of one that does not: the entry tells them apart once.
template <Real T>
void multiply_thin_alone(const Product<T>& p);
template <Real T>
void multiply_planned(const Product<T>& p, std::span<T> work = {});

/// Whether the multiply, made on this thread, gives `p` the same bits whichever way its A is stored, where
/// op(A) is symmetric: where it copies or packs A before any sum, on the small path or in one block of the
/// blocked one, and never takes the thin path, whose sums by a transposed A round in another order.
template <Real T>
bool copies_a_first(const Product<T>& p);

/// Where `copies_a_first` holds for `p`, whose op(A) is symmetric, makes it on A as it is stored, with those
/// bits, asking the plan once for both: false, with nothing done, elsewhere. Such a product has more rows
/// than the tiny kernels take from an A as it is stored, so none would take it.
template <Real T>
bool multiply_symmetric_as_it_lies(const Product<T>& p);

/// Whether the multiply, made on this thread, takes `p` in one block of its fused path, all its depth and
/// rows one chunk, with alpha 1 and A as it lies, and its A takes at most `most_a_bytes`: such a block's sums
/// read where A and B lie give its bits whatever the size of A, though the multiply reads them so only where
/// A stays in the first-level cache. Only the shape of `p` is read.
template <Real T>
bool reads_in_place(const Product<T>& p, Index most_a_bytes);

/// Makes a product of `reads_in_place` so, with no buffers.
template <Real T>
void multiply_read_in_place(const Product<T>& p);

/// Where the multiply, made on this thread, would make `p`, whose op(A) is transposed and symmetric and whose
/// alpha is 1, in one block of its fused path in place, from a copy of op(A) or, where `copies_a_first`
/// holds, from A as it lies: makes it so from A as it is stored, which holds the same values, with those
/// bits, and returns true. False, with nothing done, elsewhere.
template <Real T>
bool multiply_symmetric_in_place(const Product<T>& p);

/// The most rows and columns of a product that `multiply_small_square_in_place` takes: a square below the
/// small path's least height, beside a few hundred columns.
inline constexpr Extent most_small_square{7, 256, 7};

/// Whether `multiply_symmetric_in_place` takes a single-precision product of `size`, whose op(A) is the
/// transpose of a symmetric square, where that is told without the engine or the plan, from the fusion of the
/// processor and the size alone: with fused kernels, such a product of `most_small_square` or less that fills
/// the least tile is blocked, since single precision has no small path, and so no tiny kernel takes it; it is
/// too small for threads, and one block of one chunk in place within the caps and chunks of every class and
/// cache. Without fused kernels it never fills the least tile, and is thin. False where the full question
/// decides. Inline, where the size is in registers: asked out of line, the question cost a call that it does
/// not take 53 instructions (`SSYMM('L','U', 3,17, ...)`), inline 14.
[[gnu::always_inline]] inline bool small_square_in_place(Extent size) {
  return real_gemm::tuning<float>.fused.least.within(size) && size.within(most_small_square) &&
         processor().fma != 0;
}

/// Makes such a product, C = 1·op(A)·B + beta·C with op(A) the transpose of the square at `square`, whose
/// columns lie `ld` apart, and B as it lies, as `multiply_symmetric_in_place` makes it. The square comes in
/// pieces, built into a view only here: a view built by the caller and passed whole, stored in pieces and
/// read back whole, waited for those stores.
void multiply_small_square_in_place(const float* square, Index ld, const Matrix<const float>& b, float beta,
                                    const Matrix<float>& c);

/// The most rows, columns and depth of a product by a square from the right that
/// `multiply_by_small_square_in_place` takes: a square that the stack holds, beside a few tens of rows.
inline constexpr Extent most_right_small_square{64, 32, 32};

/// Whether the multiply makes a single-precision product of `size`, alpha 1 and A and B as they lie, in one
/// block of its fused path in place, where that is told without the engine or the plan, from the fusion of
/// the processor and the size alone: with fused kernels, such a product of `most_right_small_square` or less
/// that fills the least tile is blocked, since single precision has no small path, and no tiny kernel takes
/// it; it is too small for threads, its A stays in the first-level cache, and it is one block of one chunk
/// within the caps and chunks of every class and cache. False where the full question decides. Inline, as
/// `small_square_in_place`.
[[gnu::always_inline]] inline bool small_square_in_place_from_right(Extent size) {
  return real_gemm::tuning<float>.fused.least.within(size) && size.within(most_right_small_square) &&
         processor().fma != 0;
}

/// Makes such a product, C = 1·A·B + beta·C with B the square at `square`, whose columns lie `ld` apart, and
/// A as it lies, as the multiply makes it in place.
void multiply_by_small_square_in_place(const Matrix<const float>& a, const float* square, Index ld,
                                       float beta, const Matrix<float>& c);

/// The most rows, columns and depth of a single-precision product that `multiply_small_in_place` takes: a
/// few rows and steps beside a few hundred columns, where the frame of the full path weighs most beside the
/// kernel's sums.
inline constexpr Extent most_small_in_place{16, 256, 8};

/// Whether `multiply` makes a single-precision product of `size` with terms in one block in place on this
/// thread, where that is told without the engine or the plan, from the fusion of the processor and the size
/// alone: with fused kernels, such a product of `most_small_in_place` or less that fills the least tile is
/// blocked, since single precision has no small path, and so no tiny kernel takes it; it is too small for
/// threads, and one block of one chunk in place, its copies within the lesser block of the stack, within the
/// caps and chunks of every class and cache. Without fused kernels the blocked path packs. False where the
/// full question decides.
[[gnu::always_inline]] inline bool small_in_place(Extent size) {
  return real_gemm::tuning<float>.fused.least.within(size) && size.within(most_small_in_place) &&
         processor().fma != 0;
}

/// Makes such a product, C = alpha·op(A)·op(B) + beta·C with alpha not zero, of `m` by `n` by `k` and the
/// operands as the public entry describes them, with the bits of `multiply`: a transposed A is copied, and
/// alpha·B where the kernel does not take alpha itself, as there. The pieces come in registers and the views
/// are built here, where the kernel's call is.
void multiply_small_in_place(bool a_transposed, bool b_transposed, Index m, Index n, Index k, float alpha,
                             const float* a, Index lda, const float* b, Index ldb, float beta, float* c,
                             Index ldc);

/// A double-complex symmetric or Hermitian matrix as the full square that one triangle of `a` holds: of a
/// symmetric one `scale` times each element, of a Hermitian one each element of the other triangle the
/// conjugate of its mirror, and the diagonal real. Where `factors`, the triangle holds instead the factors
/// that a product whose alpha is one forms from the elements of a symmetric square, 1·(scale·a) each, zero
/// just where the element is: the small path takes them as they lie, and where `zeros` is false, knows that
/// none of them is zero. Where `whole`, `a` holds the square in full, turned, each element in its mirror's
/// place: a square of factors, each the same in both places, or a Hermitian one as it stands for its
/// elements, and where `zeros` is false, none of them zero. Only the path's kernel of fewer than four rows
/// reads factors or a square in full.
struct Triangle {
  Matrix<const Complex64> a;
  Uplo uplo;
  bool hermitian;
  Complex64 scale = 1;
  bool factors = false;
  bool zeros = true;
  bool whole = false;
};

/// The product `p` whose B, as it lies, stands for `square`: its stored matrix is `square.a` of the whole
/// order, and no element of it is read. Each element of C gets the bits of `multiply` by the square written
/// out. Returns false, with nothing done, where the multiply would read that B where it lies, rather than
/// pack it.
bool multiply_by_square(const Product<Complex64>& p, const Triangle& square);

/// Where each of the `shares` shares of the columns of `p`, or with `rows` of its rows (`thread_partition`),
/// would take the path of few rows or columns on this thread, which sums each column apart from the others,
/// and each row where A is not transposed: makes them at once, each element with the bits of its share
/// alone, and returns true. False, with nothing done, where they would not. Where `square` is given, B (with
/// `rows`) or else A stands for it, and the path reads it from its triangle: false too where it cannot.
bool multiply_shares_at_once(const Product<Complex64>& p, bool rows, Index shares,
                             const Triangle* square = nullptr);

/// The same for one share whose square, of an order below four, every product with terms reads from its
/// triangle on that path: true, with the product made, where the multiply would make it on this thread.
bool multiply_small_by_square(const Product<Complex64>& p, bool rows, const Triangle& square);

/// The product `p` whose A, as it lies or transposed, stands for `square`: its stored matrix is `square.a`,
/// and no element of it is read. Each element of C gets the bits of `multiply` by the square written out.
/// Returns false, with nothing done, where the multiply would not make it on this thread in panels of rows
/// that it packs from A, or where A has more than 31 rows.
bool multiply_left_by_square(const Product<Complex64>& p, const Triangle& square);

/// Whether `multiply_left_by_square` may make a product of `size`, A as it lies, told from the size alone: it
/// does not where this is false.
bool may_multiply_left_by_square(Extent size);

/// Whether `multiply` of a product of `size`, B as it lies and alpha neither zero nor one, reads B only as
/// alpha·B formed by itself, each element alpha·b with two rounded products and their sum for each part, and
/// so makes the product with an alpha of one on B so formed beforehand with the same bits: on this thread on
/// the narrow path. Told from the size alone, which a call passes in registers.
bool multiply_scales_b_alone(Extent size);

/// Whether a product of size `whole`, made on one thread, may be made instead as products of blocks of its
/// rows, or of its columns that begin at multiples of `column_granule`, none smaller than `part`, each
/// element summed as in the whole. That holds under the fused blocked kernels, where the sum depends only on
/// the column's place in its panel, and where both sizes take that path.
template <Real T>
bool divide_alike(Extent whole, Extent part);

/// The products of `gemm_sharing_a`. Where their blocks agree, the rows of A are packed once for all of them,
/// and every product takes its tiles from there. Returns how many products went so.
template <Real T>
Index multiply_sharing_a(T alpha, Operand<T> a, T beta, std::span<const RowsProduct<T>> products);
Index multiply_sharing_a(Complex32 alpha, Operand<Complex32> a, Complex32 beta,
                         std::span<const RowsProduct<Complex32>> products);
Index multiply_sharing_a(Complex64 alpha, Operand<Complex64> a, Complex64 beta,
                         std::span<const RowsProduct<Complex64>> products);

/// Double-complex products on one team, each with the bits that `multiply` gives it alone, in any order but
/// one: every block of each product's grid goes to whichever thread is free, and a product with the shape and
/// the C of the one before it follows that one block by block, on the same thread. Other C must not overlap.
void multiply_on_one_team(std::span<const Product<Complex64>> products);

/// One operand packed once for a series of products C = alpha·op(A)·op(B) + beta·C, all with the same alpha,
/// each of which takes a range of that operand's lines as its depth: rows of op(B), or columns of op(A).
/// Lines are packed as they become final; each product gets the bits that `multiply` gives it.
template <Real T>
class PackedLines {
 public:
  enum class Of { a, b };

  /// Room for `depth` lines of `length`: an op(B) of `depth` rows by `length` columns, where products of
  /// `others` rows with it would run on packed B whole, or an op(A) of `length` rows by `depth` columns, with
  /// products of `others` columns. Elsewhere it has none, and each product packs its own. Where `once`, it
  /// has room wherever a product would run so, even a single one, which would pack as much itself, and
  /// beside the lines in the same block of the heap room for the buffers of the largest product.
  PackedLines(Of of, T alpha, Index others, Index depth, Index length, bool once = false);

  /// Whether it has room: else nothing is packed.
  bool holds() const { return bool(packed_); }

  /// Packs the lines that begin at line `first`: rows of op(B), or columns of op(A), as they lie in it.
  void pack(Operand<T> lines, Index first);

  /// Packs scale·`part` as the rows from `first_row` on of the columns from `first` on of op(A). A part
  /// begins at a multiple of the kernel's panel of rows, and ends on another or at the last row.
  void pack_rows_of_a(T scale, Operand<T> part, Index first, Index first_row);

  /// Computes `p`, whose alpha is that of the lines, and whose depth is their part that begins at `first`.
  void multiply(const Product<T>& p, Index first, std::span<T> work = {}) const;

  /// The same, from the packed lines alone: false, with nothing done, where it cannot be made so. Only the
  /// shape of the packed operand of `p` is read.
  bool multiply_on_packed(const Product<T>& p, Index first, std::span<T> work = {}) const;

 private:
  Of of_;
  T alpha_;
  Index depth_;
  Index size_ = 0, spare_ = 0;  ///< of the lines, and of the room beside them
  Workspace<T, 0> packed_;
};

/// The answer to a workspace query: what the first thread's block asks for.
template <Real T>
Index workspace_wanted(const Product<T>& p);
Index workspace_wanted(const Product<Complex64>& p);

/// What the product asks for when it is made on one thread: 1 if it has no terms.
template <Real T>
Index workspace_on_one_thread(const Product<T>& p);
Index workspace_on_one_thread(const Product<Complex64>& p);

/// Whether the product, made on one thread with no workspace given, takes its buffers from the heap.
template <Real T>
bool takes_heap_on_one_thread(const Product<T>& p);

}  // namespace vorn::blas
