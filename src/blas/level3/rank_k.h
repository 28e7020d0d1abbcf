// The rank-k update: its operands, and the steps that it is made of.
#pragma once

#include "blas/level3/symmetry.h"

namespace vorn::blas::level3 {

/// One triangle of C = alpha·op(A)·op(A)ᵀ + beta·C, or of its Hermitian twin.
template <Scalar T, Symmetry S>
struct RankK {
  Uplo uplo;
  Factor<T, S> alpha;
  Operand<T> a;
  Factor<T, S> beta;
  Matrix<T> c;

  Index order() const { return c.rows(); }
  Index depth() const { return a.cols(); }
  RankK diagonal(Range block) const { return {uplo, alpha, a(block, all), beta, c(block, block)}; }
};

/// The largest order that the kernel takes.
template <Scalar T>
inline constexpr Index core_width = std::same_as<T, Complex64> ? 32 : 64;

/// The whole update, of operands that are legal. The entries pass them here by reference: a view copied into
/// the arguments of a call is stored in halves and read back whole, which waits for both stores.
template <Scalar T, Symmetry S>
void rank_k_update(const RankK<T, S>& u);

/// The update through all its levels of blocking, for a depth and an alpha that are not 0.
template <Scalar T, Symmetry S>
void update_by_levels(const RankK<T, S>& u);

/// The kernel. Alpha multiplies the sum of each 64 products separately. Where the block is part of a larger
/// update, whose C seldom stays in cache, it fetches the part of C that each panel reads while the panel
/// before is multiplied; the whole of a small update (`small`), whose C a caller mostly has at hand, does
/// not: there the hints cost more time than the reads that they would speed.
template <Scalar T, Symmetry S, class Isa>
void update_diagonal(const RankK<T, S>& u, bool small = false);

}  // namespace vorn::blas::level3
