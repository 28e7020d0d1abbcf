// The triangular multiply and solve: their operands, and the steps that they are made of.
#pragma once

#include "blas/level3/blocking.h"
#include "blas/level3/shares.h"
#include "blas/level3/sides.h"

namespace vorn::blas::level3 {

/// Which lines of a result depend on which.
struct Dependence {
  Index order;
  bool looks_back;  ///< a line depends on the lines before it, rather than on those after it

  /// The lines outside a block, or a line, on which it depends.
  Range sources(Range block) const { return outside(block, looks_back, order); }
  Range sources(Index r) const { return sources({r, r + 1}); }

  /// Those and line r itself.
  Range terms(Index r) const { return looks_back ? Range{0, r + 1} : Range{r, order}; }

  /// The line that has its turn at `step`. A solve takes each line after its sources; a multiply, which
  /// works in place, before them.
  Index solved_at(Index step) const { return looks_back ? step : order - 1 - step; }
  Index multiplied_at(Index step) const { return solved_at(order - 1 - step); }
};

/// A triangular op(A) on one side of B, which the operation overwrites.
template <Scalar T>
struct Triangular {
  Side side;
  Uplo uplo;  ///< of A as it is stored
  Diag diag;
  Operand<T> a;
  Matrix<T> b;
  std::span<T> work = {};  ///< that of a W form

  Index order() const { return a.stored.rows(); }
  Index count() const { return count_right_hand_sides(side, b); }

  bool looks_back() const {
    bool lower = (uplo == Uplo::lower) != a.is_transposed();
    return lower == (side == Side::left);
  }

  Dependence dependence() const { return {order(), looks_back()}; }
  Range sources(Range block) const { return dependence().sources(block); }

  /// The product that sets the lines `block` to alpha times the contribution of their sources, plus beta
  /// times themselves.
  Product<T> coupling(Range block, T alpha, T beta) const {
    Range from = sources(block);
    Operand<T> coefficients = side == Side::left ? a(block, from) : a(from, block);
    return product_from(side, alpha, coefficients, lines(side, b, from), beta, lines(side, b, block));
  }

  void update(Range block, T alpha, T beta) const { multiply(coupling(block, alpha, beta), work); }

  Triangular diagonal(Range block) const {
    return {side, uplo, diag, a(block, block), lines(side, b, block), work};
  }

  /// Only the first share may use `work`.
  Triangular share(Range which) const {
    return {side, uplo, diag, a, right_hand_sides(side, b, which), which.first == 0 ? work : std::span<T>{}};
  }

  /// The multiply in blocks of `width`. It applies alpha, so that `multiply_block` has none.
  void multiply_in_blocks(Index width, T alpha, const auto& multiply_block) const {
    Cut{order(), width, uplo}.sweep(!looks_back(), [&](Range block) {
      scale(alpha, lines(side, b, block));
      multiply_block(diagonal(block));
      update(block, alpha, 1);
    });
  }

  /// The solve likewise. One product brings each block up to date.
  void solve_in_blocks(Index width, T alpha, const auto& solve_block) const {
    Cut{order(), width, uplo}.sweep(looks_back(), [&](Range block) {
      update(block, -T(1), alpha);
      solve_block(diagonal(block));
    });
  }
};

inline constexpr Index trmm_limits[] = {1024, 512, 128};
inline constexpr Index trsm_limits[] = {1024, 512, 256};

/// The largest order that the diagonal kernels take.
inline constexpr Index kernel_order = 32;

/// A real base routine may go over B in slabs of this many right-hand sides, the last one wider, so that the
/// lines that each product reads are still in the second-level cache. It does so only where the products of
/// a slab sum every element as those of all of B would. A slab has as many bytes in either precision: each
/// slab packs the blocks of A again, and a single-precision slab as wide as a double one would pack them
/// twice as often for its multiply-adds.
template <Scalar T>
inline constexpr Index slab_width = Index{sizeof(double) / sizeof(RealOf<T>)} * 4 * column_granule;

template <Scalar T>
void for_each_slab(const Triangular<T>& p, const auto& body) {
  Index count = p.count(), slabs = 1;
  if constexpr (!is_complex<T>) {
    auto extent = [&](Index sides, Index depth) {
      return p.side == Side::left ? Extent{kernel_order, sides, depth} : Extent{sides, kernel_order, depth};
    };
    auto alike = [&](Index depth) {
      return divide_alike<T>(extent(count, depth), extent(slab_width<T>, depth));
    };
    if (count >= 2 * slab_width<T> && alike(1) && alike(p.order())) slabs = count / slab_width<T>;
  }
  for (Index i = 0; i < slabs; ++i) {
    Range which{i * slab_width<T>, i + 1 == slabs ? count : (i + 1) * slab_width<T>};
    body(Triangular<T>{p.side, p.uplo, p.diag, p.a, right_hand_sides(p.side, p.b, which), p.work});
  }
}

/// The updates of the blocks of a base routine, all with the same alpha. In real elements the lines of B
/// that they read are packed once: each block after its own diagonal block is done, or, where the diagonal
/// blocks work in place of their sources, all at the start. On the left they are rows of the products' B, on
/// the right columns of their A.
template <Scalar T>
class BaseUpdates {
 public:
  BaseUpdates(const Triangular<T>& p, T alpha) : p_(p), alpha_(alpha), lines_(p, alpha) {}

  /// Packs the lines of `block`, unless they are the source of no other block.
  void pack(Range block) {
    bool source = p_.looks_back() ? block.end < p_.order() : block.first > 0;
    if constexpr (!is_complex<T>)
      if (source) lines_.pack(lines(p_.side, p_.b, block), block.first);
  }

  /// Sets the lines `block` to alpha times the contribution of their sources, plus beta times themselves.
  void update(Range block, T beta) const {
    if constexpr (!is_complex<T>)
      return lines_.multiply(p_.coupling(block, alpha_, beta), p_.sources(block).first, p_.work);
    p_.update(block, alpha_, beta);
  }

 private:
  struct Unpacked {
    Unpacked(const Triangular<T>&, T) {}
  };
  struct Packed : PackedLines<RealOf<T>> {
    using Of = PackedLines<RealOf<T>>::Of;
    Packed(const Triangular<T>& p, T alpha)
        : PackedLines<RealOf<T>>(p.side == Side::left ? Of::b : Of::a, alpha, kernel_order, p.order(),
                                 p.count()) {}
  };

  const Triangular<T>& p_;
  T alpha_;
  std::conditional_t<is_complex<T>, Unpacked, Packed> lines_;
};

/// The whole operations on operands that are legal. The entries pass them here by reference: a view copied
/// into the arguments of a call is stored in halves and read back whole, which waits for both stores.
template <Scalar T>
void triangular_multiply(T alpha, const Triangular<T>& p);
template <Scalar T>
void triangular_solve(T alpha, const Triangular<T>& p);

/// The whole operations, with the right-hand sides divided into `shares`.
template <Scalar T>
void multiply_in_shares(Index shares, T alpha, const Triangular<T>& p);
template <Scalar T>
void solve_in_shares(Index shares, T alpha, const Triangular<T>& p);

/// How many shares the whole operations divide B into: as many as there are threads, but a lone right-hand
/// side makes one share on any count, so it counts none. Single complex always counts, for its tiles take
/// their plan from the count too.
template <Scalar T>
Index shares_of(Index count) {
  return count == 1 && !std::same_as<T, Complex32> ? 1 : ompaaz();
}

/// The same for the whole operation `p`. A real one too small for a team is joined into one share whatever
/// their count (`for_each_share`), so it asks for none.
template <Scalar T>
Index shares_of(const Triangular<T>& p) {
  if (!is_complex<T> && !worth_a_team<T>(p.order() * p.order() * p.count())) return 1;
  return shares_of<T>(p.count());
}

/// What they come to in single complex, for an alpha that is not zero and a B that is not empty.
void multiply_in_tiles(Index shares, Complex32 alpha, const Triangular<Complex32>& p);
void solve_in_tiles(Index shares, Complex32 alpha, const Triangular<Complex32>& p);

/// What the two have in common: an empty B is left alone and a zero alpha clears it; single complex goes to
/// `in_tiles(shares, alpha, p)`, and the others to `in_levels(alpha, share)` for each share of B.
template <Scalar T>
void in_shares(Index shares, T alpha, const Triangular<T>& p, const auto& in_tiles, const auto& in_levels) {
  if (p.b.empty()) return;
  if (alpha == T(0)) return fill(p.b, 0);
  if constexpr (std::same_as<T, Complex32>) {
    in_tiles(shares, alpha, p);
  } else {
    for_each_share<T>(shares, p.order(), p.count(), [&](Range share) { in_levels(alpha, p.share(share)); });
  }
}

/// A real operation that is one diagonal block, too small for a team, goes to `kernel(alpha, p)` at once,
/// as `in_shares` would send it, without asking how many threads there are. Returns whether it did.
template <Scalar T>
bool in_one_block(T alpha, const Triangular<T>& p, const auto& kernel) {
  if constexpr (is_complex<T>) {
    return false;
  } else {
    Index order = p.order();
    if (order > kernel_order || worth_a_team<T>(order * order * p.count())) return false;
    if (p.b.empty()) return true;
    if (alpha == T(0)) {
      fill(p.b, 0);
    } else {
      kernel(alpha, p);
    }
    return true;
  }
}

/// A single-complex operation of one diagonal tile whose right-hand sides make one strip goes to its kernel
/// at once, as `in_shares` would send it on any count of threads, without asking for that count: an empty B
/// is left alone and a zero alpha clears it. Returns whether it did.
bool in_one_tile(Complex32 alpha, const Triangular<Complex32>& p, bool solve);

/// The kernels. They read neither the other triangle nor a unit diagonal.
template <Scalar T, class Isa>
void multiply_diagonal(T alpha, const Triangular<T>& p);
template <Scalar T, class Isa>
void solve_diagonal(T alpha, const Triangular<T>& p);

/// The most double-complex right-hand sides on the left that `rewrite_few_in_pairs` takes: in `Lanes` two or
/// more of them would take the arithmetic of one vector, as many as four take.
template <class Isa>
inline constexpr Index most_in_pairs = Isa::vector_bytes >= 32 ? 3 : 1;

/// Whether a call from the left has so few double-complex right-hand sides that `rewrite_few_in_pairs` takes
/// them.
template <class Isa>
bool few_in_pairs(const Triangular<Complex64>& p) {
  return p.side == Side::left && p.count() <= most_in_pairs<Isa>;
}

/// Whether a solve of so few right-hand sides reads the coefficients where they lie in A rather than from a
/// copy. Without transposition those of a line are a row of A, whose elements lie a column apart; where the
/// columns are a multiple of 2 KB apart, a block falls on so few sets of a first-level cache of 4 KB a way
/// that it does not stay there, and a copy, read down the columns, costs less than the misses.
template <class Isa>
bool solves_in_a(const Triangular<Complex64>& p) {
  constexpr Index conflicting = 2048 / sizeof(Complex64);
  return few_in_pairs<Isa>(p) && (p.a.is_transposed() || p.a.stored.ld() % conflicting != 0);
}

/// The solve of a diagonal block that `solves_in_a` takes, with the bits of `solve_diagonal`.
template <class Isa>
void solve_few_in_a(Complex64 alpha, const Triangular<Complex64>& p);

}  // namespace vorn::blas::level3
