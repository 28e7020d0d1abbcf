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
  /// Built from the fields that it needs, not copied from the room's view: the constructor stores that view
  /// in pieces, and a copy read back whole would wait for them all.
  Matrix<T> leading(Index rows, Index cols) const { return {room_.data(), rows, cols, room_.ld()}; }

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

}  // namespace vorn::blas::level3
