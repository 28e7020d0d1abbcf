// Room for a diagonal block of a symmetric or Hermitian matrix as a full square.
#pragma once

#include "frame/views.h"
#include "frame/workspace.h"

namespace vorn::blas::level3 {

/// It has the order wanted or, without memory, a small one. Of a very large square it holds only half the
/// columns at a time.
template <Scalar T>
class SquareBuffer {
 public:
  explicit SquareBuffer(Index wanted) {
    Index ld = leading_dimension(wanted);
    Index width = ld * wanted <= most_elements ? wanted : ceil_div(wanted, 2);
    bool on_heap = wanted > small_order && large_.reserve(ld * width);
    room_ =
        on_heap ? Matrix<T>{large_.data(), wanted, width, ld} : Matrix<T>{small_, small_order, small_order};
  }

  Index order() const { return room_.rows(); }
  Index width() const { return room_.cols(); }
  Matrix<T> leading(Index rows, Index cols) const { return room_(Range{0, rows}, Range{0, cols}); }

  /// The distance between the columns of a square of this order.
  static Index leading_dimension(Index order) {
    Index ld = order + padding;
    if (std::same_as<T, Complex64> && ld * Index{sizeof(T)} % crowding_stride == 0) ld += padding;
    return ld;
  }

 private:
  static constexpr Index small_order = 32;
  /// The usual orders are powers of two, whose rows would fall into one set of the cache.
  static constexpr Index padding = cache_line<T>;
  /// Columns of double-complex elements a multiple of this apart, even so, fall in a few sets of the
  /// first-level cache, and the mirrored half, written across them, evicts its own lines: ZSYMM('L','U', 124,
  /// 2, ...) took 33 µs at 2 KB apart, against 21 µs at order 125.
  static constexpr Index crowding_stride = 512;
  /// From 32 MiB on the allocator maps a block afresh for each call, and its page faults cost more than the
  /// product that fills it.
  static constexpr Index most_elements = 33'500'000 / sizeof(T);

  Matrix<T> room_;
  Workspace<T, 0> large_;
  T small_[small_order * small_order];
};

/// A double-complex symmetric or Hermitian matrix of the order of `w`, from its triangle `uplo` of `a`, to be
/// written out in full in `w`: a symmetric one times `alpha`, each product formed once for both of its places
/// (Re alpha·Re a - Im alpha·Im a, and Re alpha·Im a + Im alpha·Re a); a Hermitian one with the conjugate of
/// each element in its mirror's place and its diagonal real.
struct SquareOut {
  Matrix<const Complex64> a;
  Uplo uplo;
  bool hermitian;
  Complex64 alpha;
  Matrix<Complex64> w;
};

/// Writes it out on an instruction set, two elements of a column to a store where a register holds them.
template <class Isa>
void write_out_square(const SquareOut& s);

}  // namespace vorn::blas::level3
