// The product with a symmetric or Hermitian matrix: xSYMM and xHEMM.
#include "blas/level3/symm.h"

#include <array>
#include <type_traits>
#include <utility>

#include "blas/blas.h"
#include "blas/gemm/gemm.h"
#include "blas/gemm/tiny.h"
#include "blas/gemm/tuning.h"
#include "blas/level3/left_sweep.h"
#include "blas/level3/right_short.h"
#include "blas/level3/shares.h"
#include "blas/level3/square_buffer.h"
#include "blas/level3/write_out.h"
#include "frame/simd.h"

namespace vorn::blas {
namespace level3 {
namespace {

template <Scalar T>
constexpr std::array<Index, 3> limits{1024, 512, is_complex<T> ? 256 : 128};
constexpr Index base_width = 128;
/// Up to this order the square and the multiply's buffers stayed with the allocator from call to call. A
/// block for both as large as the multiply's workspace query answers, megabytes where it packs, cost more
/// than it saved there: `SSYMM` of 8 by 34 took twice as long.
constexpr Index shared_block_order = 64;

/// A double-complex A of a smaller order is written out an element at a time: its squares of registers
/// would be mostly on the diagonal, and a few elements cost less than the choice of the kernel
/// (`ZSYMM('L','U', 8,2, ...)` 183 ns so, 210 by the kernel).
constexpr Index least_written_in_squares = 32;

/// A real A of a smaller order is written out an element at a time, each product stored in both of its
/// places; from it in squares of registers, the diagonal ones read whole. Beside 2 to 16 right-hand sides,
/// orders 5 to 9 took 1.04–1.18 times as long in squares (`DSYMM('L', 5,12)` 66 ns against 56), orders 10
/// and 11 about as long, and from order 12 0.7–0.97 of the time: `SSYMM('R', 8,28)` 234 ns against 332,
/// `DSYMM('L', 24,8)` 246 against 306, `SSYMM('R', 4,16)` 127 against 157. The squares' kernel spent about 4
/// ns setting up the addresses of every width before its first square; with its loops unrolled for orders up
/// to 11 the squares alone are as fast at order 5 and faster from 6 (order 11 in double 20.6 ns against
/// 28.8), and over drawn calls orders 10 and 11 take 0.97–1.00 of the time in double, 1.00 in single, where
/// orders 5 to 9 still took 1.01–1.03 times as long in double and 1.01 in single.
constexpr Index least_real_in_squares = 10;

/// From the right, a double-complex symmetric A of an order below `least_written_in_squares` is written out
/// from this order by pairs of columns of its triangle, each pair of rows turned in registers for the
/// mirrors' places, or at 128 bits a column at a time, each product by alpha stored by itself in its
/// mirror's place; below it an element at a time, which costs less than the call of the kernel: `ZSYMM('R',
/// 'U', 5,24, ...)` 1.88 µs an element at a time and 1.73 by columns, `('R','L', 4,15, ...)` 294 ns and 257,
/// `('R','L', 4,9, ...)` 130 and 120, but at order 8 `('R','L', 10,8, ...)` 213 against 220, and below it
/// 1–15% slower. By pairs against columns: `('R','U', 5,22, ...)` 658 ns against 685, `('R','U', 8,9, ...)`
/// 180 and 197, `('R','L', 5,15, ...)` 305 and 323; below order 9 by pairs against an element at a time
/// 0.94–1.12 of the time, 1.00 in the median. A Hermitian one, copied, gained nothing by columns
/// (`ZHEMM('R','U', 5,20, ...)` 753 ns against 772).
constexpr Index least_written_in_columns = 9;

/// From the right beside a few rows, a Hermitian A is written out turned from this order, which at 256 bits
/// goes by pairs of columns: the orders below it are made from the triangle itself. As it lies, an element at
/// a time, orders 4 to 9 beside one to three rows took 1.01–1.19 times as long (`ZHEMM('R','U', 1,4, ...)`
/// 50 ns against 43, `('R','L', 3,7, ...)` 87 against 81, `('R','U', 1,9, ...)` 88 against 73).
constexpr Index least_hermitian_turned = 4;

/// From the left, a double-complex A of an order below `least_written_in_squares` is written out by pairs of
/// columns from this order, and below it an element at a time. Over random calls beside 5 to 42 columns,
/// orders 7 to 11 took 0.97–1.00 of the time an element at a time, and orders 12 to 31 0.94–1.00 of the
/// time in squares of registers, whose loop over blocks costs more than its stores save there (`ZHEMM('L',
/// 'L', 13,5, ...)` 590 instructions to write A out against 1,014); orders 4 to 6 took 1.06–1.17 times as
/// long by pairs.
constexpr Index least_left_written_in_pairs = 7;

/// From the left, the product by a double-complex square of a lower order never goes in panels of rows that
/// the multiply packs: at orders 1 to 4 it takes its thin chunks or its path of few rows, and at 5 and 6,
/// beside as many columns as its narrow path takes, C where it lies, which read the square written out. Below
/// it the call asks nothing of the multiply for that path.
constexpr Index least_left_in_panels = 7;

/// Where the products of the real levels find the lines of B that they read, packed once for a slab of
/// right-hand sides: this part of the product's lines begin at line `first` of them.
template <Scalar T>
struct PackedB {
  const PackedLines<RealOf<T>>* packed = nullptr;
  Index first = 0;

  PackedB at(Range block) const { return {packed, first + block.first}; }

  void multiply(const Product<T>& p, Range lines) const {
    if constexpr (!is_complex<T>)
      if (packed != nullptr) return packed->multiply(p, first + lines.first);
    blas::multiply(p);
  }
};

/// From the left, a double-complex symmetric square of these orders is read transposed even where the
/// narrow path would read it as it lies (`by_square`): that path makes them in one panel, which it gathers
/// as fast either way, and asking for the path cost more than it saved (`ZSYMM('L','L', 8,6, ...)` 130–132 ns
/// read transposed, 135–137 as it lies). Elsewhere the product as it lies packs no turned copy: `ZGEMM` of
/// 4 to 6 rows and of 13 to 16, beside 4 to 31 columns, took 1.10–1.27 times as long with A transposed.
constexpr Range one_panel_orders{7, 13};

/// But for this order beside this many columns or more, whose nine rows as they lie go on C where it lies,
/// with none of the idle lanes of the panel's split rows: with beta one `ZSYMM('L','U', 9,30, ..., C,256)`
/// took 488–491 ns read as it lies against 528–554 transposed, `('L','U', 9,63, ..., C,256)` 951 against
/// 1,064. Beside 8 to 19 columns `ZSYMM` so took 1.03–1.2 times as long (`('L','L', 9,10, ..., 0.0, ...)`
/// 0.82 of its speed transposed), and from 20 columns 0.94–1.10 of the time.
constexpr Index order_read_as_it_lies = 9, least_columns_read_as_it_lies = 20;

/// Whether a double-complex symmetric square of this order from the left, beside `columns`, is read
/// transposed where the narrow path would read it as it lies.
constexpr bool read_turned(Index order, Index columns) {
  return one_panel_orders.contains(order) &&
         (order != order_read_as_it_lies || columns < least_columns_read_as_it_lies);
}

/// The product by A written out in `square`, as by a general matrix. A symmetric A takes alpha with it, and B
/// then goes without, unlike the B of the couplings on the left; so does a Hermitian one where `scaled`.
/// From the left a symmetric A is read transposed, but where a real multiply would copy it first, the square
/// is read as it lies, which holds the same values; so is a double-complex one in a product `alone` on the
/// narrow path, whose every way sums each element as its panels do, whatever A's operation, and which then
/// packs no turned copy of it (`ZSYMM('L','L', 14,6, ...)` 314 ns → 282). Shares made at once are not alone:
/// they take the path of few columns, whose dot products by a transposed A round in another order.
template <Scalar T, Symmetry S>
[[gnu::always_inline]] inline Product<T> by_square(const SymmetricProduct<T, S>& p,
                                                   std::type_identity_t<Matrix<const T>> square,
                                                   bool scaled = S == Symmetry::symmetric,
                                                   bool alone = true) {
  Op op = S == Symmetry::symmetric && p.side == Side::left ? Op::transpose : Op::none;
  Product<T> product = product_from(p.side, scaled ? T(1) : p.alpha, {square, op}, p.b, p.beta, p.c);
  if constexpr (!is_complex<T>)
    if (op == Op::transpose && copies_a_first(product)) product.a = {square};
  if constexpr (std::same_as<T, Complex64>)
    if (alone && op == Op::transpose && !read_turned(p.order(), p.c.cols()) &&
        multiply_scales_b_alone(extent_of(product)))
      product.a = {square};
  return product;
}

/// A double-complex A written out an element at a time in the square at `w`, of leading dimension `ld`: a
/// symmetric one as alpha·a in both places, a Hermitian one as it stands for its elements. Out of line, from
/// a cache line of its own, so that where its loop lies in its line is the compiler's, not the link's:
/// inline, `ZSYMM('L','L', 18,5, ...)` took 514 ns with the loop 8 bytes past a line's start and 450–455
/// with it 24, 40 or 56 bytes past, the same instructions; with the function's loops each at the start of a
/// line, 478. Here it starts 24 bytes past. Inline, a Hermitian one's loop and frame moved with any change
/// to the code around them: `ZHEMM('R','U', 3,5, ...)` took 63 ns, and 74 once the squares of registers from
/// the left began at order 12; out of line 63, and `ZHEMM('L', n,4..20)` of orders 5 to 9 0.90–0.94 of the
/// time inline.
template <Symmetry S>
[[gnu::noinline, gnu::aligned(64)]] void write_elements(const SymmetricProduct<Complex64, S>& p, Complex64* w,
                                                        Index ld) {
  p.for_each_element([w, ld, alpha = p.alpha](Index i, Index j, Complex64 x) {
    w[i + j * ld] = S == Symmetry::symmetric ? alpha * x : x;
  });
}

/// A real symmetric A written out down each column of the triangle, each product by alpha stored in both of
/// its places. Out of line from a cache line of its own, as the double-complex one above: inline, where the
/// link put it, `DSYMM('R','L', 19,6, ...)` took 95 ns in one build and 80 in the next, with the same
/// instructions.
template <Real T, Symmetry S>
[[gnu::noinline, gnu::aligned(64)]] void write_columns(const SymmetricProduct<T, S>& p, Matrix<T> square) {
  const bool upper = p.uplo == Uplo::upper;
  const Index order = p.order();
  for (Index j = 0; j < order; ++j) {
    for (Index i = upper ? 0 : j + 1; i < (upper ? j : order); ++i)
      square(i, j) = square(j, i) = p.alpha * p.a(i, j);
    square(j, j) = p.alpha * p.a(j, j);
  }
}

/// The square of `multiply_left_small`, whose columns lie this far apart.
constexpr Index small_square_ld = real_gemm::SmallShape::least_height;

/// Element (I, J) of a real symmetric A, of the triangle `Upper`, written out in `w`, whose columns lie
/// `small_square_ld` apart, as `write_columns` writes it: its product by alpha in both of its places.
template <Real T, bool Upper, Index I, Index J>
[[gnu::always_inline]] inline void write_element(T alpha, const T* a, Index lda, T* w) {
  constexpr Index ld = small_square_ld;
  if constexpr (I == J) {
    w[I + I * ld] = alpha * a[I + I * lda];
  } else if constexpr (I < J) {
    const T x = alpha * (Upper ? a[I + J * lda] : a[J + I * lda]);
    w[I + J * ld] = x;
    w[J + I * ld] = x;
  }
}

template <Real T, bool Upper, Index J, Index... I>
[[gnu::always_inline]] inline void write_column(T alpha, const T* a, Index lda, T* w,
                                                std::integer_sequence<Index, I...>) {
  (write_element<T, Upper, I, J>(alpha, a, lda, w), ...);
}

/// A real symmetric A of `Order` written out so, element by element, each address a constant offset: at
/// order 4 the loops of `write_columns` took 179 instructions, and this 70.
template <Real T, bool Upper, Index... J>
[[gnu::always_inline]] inline void write_order(T alpha, const T* a, Index lda, T* w,
                                               std::integer_sequence<Index, J...> columns) {
  (write_column<T, Upper, J>(alpha, a, lda, w, columns), ...);
}

/// A real symmetric A of an order below the small path's least height written out in `w`, as
/// `write_order` writes it. Out of line from a cache line of its own, as `write_columns`.
template <Real T>
[[gnu::noinline, gnu::aligned(64)]] void write_small(const SymmetricProduct<T, Symmetry::symmetric>& p,
                                                     T* w) {
  const T alpha = p.alpha;
  const T* a = p.a.data();
  const Index lda = p.a.ld();
  const bool upper = p.uplo == Uplo::upper;
  auto write = [&]<Index Order>(std::integral_constant<Index, Order>) {
    constexpr auto columns = std::make_integer_sequence<Index, Order>{};
    upper ? write_order<T, true>(alpha, a, lda, w, columns)
          : write_order<T, false>(alpha, a, lda, w, columns);
  };
  switch (p.order()) {
    case 1: return write(std::integral_constant<Index, 1>{});
    case 2: return write(std::integral_constant<Index, 2>{});
    case 3: return write(std::integral_constant<Index, 3>{});
    case 4: return write(std::integral_constant<Index, 4>{});
    case 5: return write(std::integral_constant<Index, 5>{});
    case 6: return write(std::integral_constant<Index, 6>{});
    default: return write(std::integral_constant<Index, 7>{});
  }
}
static_assert(real_gemm::SmallShape::least_height == 8, "`write_small` takes the orders 1 to 7");

/// From the left, a real symmetric A of an order below the small path's least height, written out on the
/// stack: the product by its square goes as `multiply_small` makes it, but where the multiply would make it
/// in place from a copy of the square transposed, which holds the same values, it reads the square itself.
/// Its columns lie 8 apart, as the copy's would at orders 5 to 7 beside the kernels of four rows. In single
/// precision the way in place is told first without the engine and the plan where the size and the fusion
/// alone tell it (`small_square_in_place`): asked of the tiny kernels and then of the plan, it
/// made `SSYMM('L','L', 4,12, ...)` take 1,330 instructions a call, and 862 so.
template <Real T>
[[gnu::noinline]] void multiply_left_small(const SymmetricProduct<T, Symmetry::symmetric>& p) {
  constexpr Index most = small_square_ld;
  alignas(cache_line_bytes) T room[most * most];
  const Index order = p.order();
  const Matrix<T> square{room, order, order, most};
  write_small(p, room);
  if constexpr (is_single<T>)
    if (small_square_in_place({order, p.c.cols(), order}))
      return multiply_small_square_in_place(room, most, p.b, p.beta, p.c);
  const Product<T> turned{T(1), {square, Op::transpose}, p.b, p.beta, p.c};
  if (real_gemm::is_tiny(turned) && real_gemm::gemm_tiny(turned)) return;
  if (!multiply_symmetric_in_place(turned)) multiply(turned);
}

/// A real A written out in `square` as alpha·A: in squares of registers from `least_real_in_squares`.
template <Real T, Symmetry S>
[[gnu::always_inline]] inline void write_real(const SymmetricProduct<T, S>& p, Matrix<T> square) {
  if (p.order() >= least_real_in_squares) return write_out(p.uplo, p.alpha, p.a, square);
  write_columns(p, square);
}

/// From the right, a single-precision symmetric A that the stack holds, written out there as alpha·A, beside
/// rows that the multiply would make on it in place in one block of its fused path
/// (`small_square_in_place_from_right`): the product goes to that kernel without the engine, the plan and
/// their buffers, and without asking first whether the thin path of few rows would take it, which it never
/// does for a product that fills the least tile. Asked of the thin path, then through the multiply's entry,
/// serial driver, plan and blocks, `SSYMM('R','L', 8,12, ...)` took 2,134 instructions a call and 96 ns, and
/// 1,430 and 70 so.
template <Real T>
[[gnu::noinline]] void multiply_right_small(const SymmetricProduct<T, Symmetry::symmetric>& p) {
  constexpr Index most = most_right_small_square.n;
  alignas(cache_line_bytes) T room[most * most];
  const Index order = p.order();
  write_real(p, Matrix<T>{room, order, order, most});
  multiply_by_small_square_in_place(p.b, room, most, p.beta, p.c);
}

/// Writes A out in `square` and returns the product by it. Inline: a view passed to a call is stored in
/// halves and read back whole, which waits for both stores (`ZHEMM('L','L', 4,1, ...)` 108 ns so, 94 inline).
/// A double-complex Hermitian A is written as alpha·A where `scaled`: below `least_written_in_squares` by
/// pairs of columns at 256 bits, a column at a time at 128.
template <Scalar T, Symmetry S>
[[gnu::always_inline]] inline Product<T> expand(const SymmetricProduct<T, S>& p, Matrix<T> square,
                                                bool scaled = S == Symmetry::symmetric) {
  const bool in_squares = p.order() >= least_written_in_squares;
  if constexpr (std::same_as<T, Complex64>) {
    if (in_squares || (S == Symmetry::hermitian && scaled) ||
        (S == Symmetry::symmetric && p.side == Side::right && p.order() >= least_written_in_columns)) {
      with_unfused_isa([&]<class Isa>(Isa) {
        const SquareOut out{.a = p.a,
                            .uplo = p.uplo,
                            .hermitian = S == Symmetry::hermitian,
                            .alpha = p.alpha,
                            .w = square,
                            .times_alpha = S == Symmetry::hermitian && scaled};
        if (in_squares) {
          write_out_square<Isa>(out);
        } else if (Isa::vector_bytes == 32) {
          write_out_in_pairs<Isa>(out);
        } else {
          write_out_in_columns<Isa>(out);
        }
      });
      return by_square(p, square, scaled);
    }
  } else if constexpr (!is_complex<T>) {
    write_real(p, square);
    return by_square(p, square);
  }
  if constexpr (std::same_as<T, Complex64>) {
    if (p.side == Side::left && p.order() >= least_left_written_in_pairs) {
      with_unfused_isa([&]<class Isa>(Isa) {
        write_out_in_pairs<Isa>(
            {.a = p.a, .uplo = p.uplo, .hermitian = S == Symmetry::hermitian, .alpha = p.alpha, .w = square});
      });
    } else {
      write_elements(p, square.data(), square.ld());
    }
    return by_square(p, square);
  }
  p.for_each_element([square, alpha = p.alpha](Index i, Index j, T x) {
    square(i, j) = S == Symmetry::symmetric ? alpha * x : x;
  });
  return by_square(p, square);
}

/// Whether A goes into the square as alpha·A: a symmetric one always, and a Hermitian one from the right
/// where the multiply would form alpha·A itself, in a copy of its own, from the square: with the products
/// that it would make there, the square is then read where it lies. A block of the heap, above
/// `shared_block_order`, is not written so.
/// `ZHEMM('R','L', 5,7, ...)` took 208 ns scaled in the multiply and 135 so, `('R','U', 6,9, ...)` 246 and
/// 179: the multiply's copy of alpha·A and the frame around it took a third of the call. At order 4 the
/// multiply's copy of the few steps costs less than the call of the kernel that writes the square
/// (`ZHEMM('R','L', 8,4, ...)` 72 ns against 80).
template <Scalar T, Symmetry S>
bool takes_alpha_in_square(const SymmetricProduct<T, S>& p) {
  if constexpr (std::same_as<T, Complex64> && S == Symmetry::hermitian)
    return p.side == Side::right && !(p.alpha == 1.0) && p.order() > zgemm::least_packed &&
           p.c.rows() >= zgemm::least_packed && multiply_scales_b_alone({p.c.rows(), p.order(), p.order()});
  return S == Symmetry::symmetric;
}

template <Scalar T, Symmetry S>
void multiply_expanded(const SymmetricProduct<T, S>& p, Matrix<T> square, PackedB<T> packed) {
  Product<T> product = expand(p, square);
  if (S == Symmetry::symmetric && p.side == Side::left && p.alpha != T(1)) return multiply(product);
  packed.multiply(product, {0, p.order()});
}

/// A product of a few rows and steps is made as the multiply's entry makes it, without the plan.
template <Scalar T>
[[gnu::noinline]] void multiply_small(const Product<T>& p) {
  if constexpr (!is_complex<T>)
    if (real_gemm::is_tiny(p) && real_gemm::gemm_tiny(p)) return;
  multiply(p);
}

/// From the left, a double-complex A of an order below `least_left_in_panels`, written out an element at a
/// time on the stack, its columns side by side, and the product by it as `multiply_one_share` made it there.
/// Apart from that frame, whose square lives in memory for the ways that pass it on: a view built there and
/// read back whole waits for the stores of its halves (`ZHEMM('L','L', 5,6, ...)` 83 ns so, 72 here).
template <Symmetry S>
[[gnu::noinline]] void multiply_left_few(const SymmetricProduct<Complex64, S>& p) {
  constexpr Index most = least_left_in_panels - 1;
  alignas(cache_line_bytes) Complex64 room[most * most];
  const Index order = p.order();
  write_elements(p, room, order);
  multiply_small(by_square(p, Matrix<Complex64>{room, order, order, order}));
}

/// From the right, where the multiply packs the square, it packs it from the triangle, and the square is
/// never written: false, with nothing done, where it does not. Only a product wider than the narrow path's
/// packs it.
template <Symmetry S>
[[gnu::noinline]] bool multiply_from_triangle(const SymmetricProduct<Complex64, S>& p) {
  // The product by the square, as `by_square` makes it from the right.
  constexpr bool scaled = S == Symmetry::symmetric;
  const Product<Complex64> product{scaled ? 1.0 : p.alpha, p.b, p.a, p.beta, p.c};
  return multiply_by_square(product, {p.a, p.uplo, !scaled, scaled ? p.alpha : 1.0});
}

/// A share made from A as it lies, without writing it out: a real one that the multiply would make on its
/// thin path from the left, or of few columns from the right, and a double-complex one that the multiply
/// packs from the triangle. False, with nothing done, where it is not.
template <Scalar T, Symmetry S>
[[gnu::always_inline]] inline bool multiply_from_stored(const SymmetricProduct<T, S>& p) {
  const Index order = p.order();
  if constexpr (!is_complex<T>)
    return p.side == Side::right ? multiply_right_short(p.uplo, p.alpha, p.a, p.b, p.beta, p.c)
                                 : may_be_left_thin<T>(order, p.c.cols()) &&
                                       multiply_left_thin(p.uplo, p.alpha, p.a, p.b, p.beta, p.c);
  if constexpr (std::same_as<T, Complex64>)
    return p.side == Side::right && order > zgemm::widest_narrow && multiply_from_triangle(p);
  return false;
}

/// The rows of B that a product by a square of a few rows reads, at most this many.
constexpr Index most_compact_rows = zgemm::least_packed - 1;

/// B itself, or where its columns lie so far apart that its rows crowd one or two sets of the first-level
/// cache, longer than those sets hold, a copy in `room` with its columns side by side. The product reads all
/// of B again for each few columns of C, and so read, each line of B came from the second-level cache:
/// `ZSYMM('R','L', 2,62, ..., B,256, ...)` took 2.70 µs so, and 2.20 with B 2 lines apart.
[[gnu::always_inline]] inline Matrix<const Complex64> compact_rows(Matrix<const Complex64> b,
                                                                   Complex64* room) {
  const Index rows = b.rows(), cols = b.cols();
  if (rows > most_compact_rows || cols > base_width ||
      real_gemm::thin_path.row_stretch<Complex64>(cols, b.ld()) == cols)
    return b;
  auto copy = [&]<int Rows>(std::integral_constant<int, Rows>) {
    for (Index j = 0; j < cols; ++j)
      for (Index i = 0; i < Rows; ++i) room[i + j * Rows] = b(i, j);
  };
  rows == 1   ? copy(std::integral_constant<int, 1>{})
  : rows == 2 ? copy(std::integral_constant<int, 2>{})
              : copy(std::integral_constant<int, 3>{});
  return {room, rows, cols, rows};
}

/// Beside this many rows a symmetric A's factors go to the other triangle too at any order, and the path
/// reads them with whole loads: from the triangle, each register of a row of the factors that lies across two
/// columns took two loads and an exchange, and the calls of two and three rows 1.03–1.09 times as long at
/// orders 33 to 128 (`ZSYMM('R','L', 2,42, ...)` 1,006 ns against 961). A single row, whose registers take
/// no parting, took 0.94–1.16 of the time so from one order to the next, and stays on the triangle.
constexpr Index least_rows_in_full = 2;

/// From the right, the shares of an A of four or more columns at once, written out first in a square of its
/// own, out of line: so the frame of the tiniest calls holds no room for it. A symmetric A has its factors
/// formed there in a triangle; up to order `least_written_in_squares` they go to the other triangle too, as
/// they are formed: read from the triangle, the registers that cross the diagonal cost more than those
/// stores at those orders (`ZSYMM('R','U', 1,7, ...)` 221 ns against 177 written out), and above them the
/// stores, each to a line of its own, cost more (`('R','L', 1,117, ...)` 8.7 µs against 8.2, though with 6%
/// fewer instructions). A Hermitian A, only up to that order, is written out turned, which the path reads
/// with whole loads and, where no element is zero, without looking for zeros: `ZHEMM('R','U', 3,30, ...)`
/// took 25,630 instructions a call and 1.22 µs written out as it lies, an element at a time, and 20,700 and
/// 1.11 µs so. Beside `least_rows_in_full` rows or more a symmetric A of any order goes to both triangles.
template <Symmetry S>
[[gnu::noinline]] bool multiply_small_turned(const SymmetricProduct<Complex64, S>& p, Index shares) {
  constexpr bool hermitian = S == Symmetry::hermitian;
  const Index order = p.order();
  const SquareBuffer<Complex64> buffer(order);
  if (buffer.order() < order) return false;
  const Matrix<Complex64> w = buffer.leading(order, order);
  const bool whole = order <= least_written_in_squares || (!hermitian && p.b.rows() >= least_rows_in_full);
  const bool zeros = with_unfused_isa([&]<class Isa>(Isa) {
    return write_out_turned<Isa>({p.a, p.uplo, hermitian, p.alpha, w, whole});
  });
  const Triangle turned{w, p.uplo, hermitian, 1.0, !hermitian, zeros, whole};
  alignas(64) Complex64 room[most_compact_rows * base_width];
  return multiply_shares_at_once(
      {hermitian ? p.alpha : 1.0, compact_rows(p.b, room), Operand<Complex64>{w}, p.beta, p.c}, true, shares,
      &turned);
}

/// All shares at once, where the multiply would make each on its path of few rows or columns on this thread:
/// that path reads A from its triangle, and the square is never written. False, with nothing done, where it
/// would not. A symmetric A of four or more columns beside a few rows has its factors formed first, each
/// once for both of its places, in its own triangle of a square: formed in the path, alpha·a and the
/// product of that by the path's alpha of one took a product each for each place (`ZSYMM('R','U', 1,32,
/// ...)` 1.54 µs against 1.33 written out), and written out in full, as many again in the path. From the
/// left only an A of an order below four is read so, formed in full first. Without a count of shares, an A of
/// an order below four as one share, which asks the path only whether it is too large for this thread.
template <Symmetry S>
[[gnu::noinline]] bool multiply_small_from_triangle(const SymmetricProduct<Complex64, S>& p,
                                                    Index shares = 0) {
  // The product by the square, as `by_square` makes it.
  constexpr bool scaled = S == Symmetry::symmetric;
  const Complex64 alpha = scaled ? 1.0 : p.alpha;
  const bool right = p.side == Side::right;
  if (right && p.order() >= (scaled ? zgemm::least_packed : least_hermitian_turned) &&
      (scaled || p.order() <= least_written_in_squares))
    return multiply_small_turned(p, shares);
  const Triangle square{p.a, p.uplo, !scaled, scaled ? p.alpha : 1.0};
  const Product<Complex64> product =
      right ? Product<Complex64>{alpha, p.b, p.a, p.beta, p.c}
            : Product<Complex64>{alpha, {p.a, scaled ? Op::transpose : Op::none}, p.b, p.beta, p.c};
  if (shares == 0) return multiply_small_by_square(product, right, square);
  return multiply_shares_at_once(product, right, shares, &square);
}

/// Whether `multiply_small_from_triangle` may make `p` in `shares`: from the right, where the path takes an
/// order below four, or a symmetric A, or a Hermitian one of an order from `least_hermitian_turned`, beside
/// shares of fewer than four rows, which `count` rows in `shares` have where it is at most three times them;
/// from the left, an A of an order below four.
template <Symmetry S>
bool may_read_triangle(const SymmetricProduct<Complex64, S>& p, Index count, Index shares) {
  const bool small = p.order() < zgemm::least_packed;
  if (p.side == Side::left) return small;
  return small || ((S == Symmetry::symmetric || p.order() >= least_hermitian_turned) &&
                   count <= (zgemm::least_packed - 1) * shares);
}

/// Beside two or three columns a symmetric A of these orders is written out: swept, the sums of its few
/// lines wait on each other, and `ZSYMM('L','U', 7,3, ...)` took 84 ns against 81 written out, `('L','L',
/// 7,2, ...)` 69 against 68. Below them the sweep takes less, the square's write-out and the product's frame
/// more than those waits (`('L','U', 5,2, ...)` 52 ns against 56, `('L','U', 4,2, ...)` 41 against 47,
/// `('L','L', 6,3, ...)` 62 against 67), and above them too (`('L','L', 8,2, ...)` 116 against 141,
/// `('L','U', 12,3, ...)` 246 against 295).
constexpr Range symmetric_written_orders{7, 8};

/// From the left beside one to three columns, by an A of an order from four, in one sweep of its triangle
/// (`sweep_left`), with no square written: false, with nothing done, where a Hermitian A stands beside a
/// zero of B, whose step the product by the square skips.
template <Symmetry S>
[[gnu::noinline]] bool multiply_left_swept(const SymmetricProduct<Complex64, S>& p) {
  constexpr bool hermitian = S == Symmetry::hermitian;
  const Index order = p.order(), n = p.c.cols();
  if (p.side != Side::left || n > most_swept_columns || order < zgemm::least_packed ||
      order > most_swept_order || (!hermitian && n > 1 && symmetric_written_orders.contains(order)))
    return false;
  if constexpr (hermitian) {
    for (Index j = 0; j < p.b.cols(); ++j)
      for (Index k = 0; k < order; ++k)
        if (p.b(k, j) == 0.0) return false;
    scale(p.beta, p.c);
  }
  with_unfused_isa([&]<class Isa>(Isa) {
    sweep_left<Isa>({p.a, p.uplo, hermitian, p.alpha, p.b, p.beta, p.c});
  });
  return true;
}

template <Scalar T, Symmetry S>
void multiply_in_slabs(const SymmetricProduct<T, S>& p);

/// The columns of A that are packed from its triangle at a time: a multiple of every kernel's panel of rows.
constexpr Index packed_columns = 32;

/// From the left, where the multiply would make the product by A written out in one block on A packed whole,
/// alpha·A is packed from its triangle into the multiply's panels, and no square is written: false, with
/// nothing done, where it would not, or where A may be small enough for the multiply to read it in place,
/// which packs nothing (`SSYMM('L', 70,12)` took 1.4 times as long packed). Of each block of columns, the
/// rows that lie along rows of the stored triangle are packed from them turned, the square on the diagonal
/// from a copy of its own written out, and the rest as it lies: each packed element is alpha·a, as in the
/// square.
template <Real T>
[[gnu::noinline]] bool multiply_packed_from_triangle(const SymmetricProduct<T, Symmetry::symmetric>& p) {
  const Index order = p.order();
  if (order * order * Index{sizeof(T)} <= real_gemm::in_place_a_bytes) return false;
  using Of = PackedLines<T>::Of;
  PackedLines<T> lines(Of::a, T(1), p.c.cols(), order, order, true);
  if (!lines.holds()) return false;
  const bool upper = p.uplo == Uplo::upper;
  alignas(64) T diagonal[packed_columns * packed_columns];
  for (Index first = 0; first < order; first += packed_columns) {
    const Range block{first, min(order, first + packed_columns)}, before{0, first}, after{block.end, order};
    const Matrix<T> square{diagonal, block.size(), block.size()};
    write_out(p.uplo, p.alpha, p.a(block, block), square);
    lines.pack_rows_of_a(T(1), {square}, first, first);
    if (!before.empty())
      lines.pack_rows_of_a(
          p.alpha, upper ? Operand<T>{p.a(before, block)} : Operand<T>{p.a(block, before), Op::transpose},
          first, 0);
    if (!after.empty())
      lines.pack_rows_of_a(
          p.alpha, upper ? Operand<T>{p.a(block, after), Op::transpose} : Operand<T>{p.a(after, block)},
          first, block.end);
  }
  // Of A only its shape is read.
  return lines.multiply_on_packed({T(1), p.a, p.b, p.beta, p.c}, 0);
}

/// Whether the square of `p` shares one block of the heap with the buffers of the product by it: above
/// `shared_block_order`, where that product takes them from the heap. Where they fit the stack, the block
/// would be as large as the product's workspace query answers, megabytes, which the allocator gives back to
/// the system at each call: `SSYMM('R','U', 8,68, ...)` took 1.85 µs so, an eighth of it in the system,
/// and 1.6 with a square of its own.
template <Scalar T, Symmetry S>
bool shares_a_block(const SymmetricProduct<T, S>& p) {
  const Index order = p.order();
  if (order <= shared_block_order) return false;
  if constexpr (is_complex<T>)
    return true;
  else
    return takes_heap_on_one_thread(
        by_square(p, Matrix<T>{nullptr, order, order, SquareBuffer<T>::leading_dimension(order)}));
}

/// A real product by the square whose A, the square from the left and B from the right, takes at most this
/// much is read in place where the multiply would make it in one block of its fused path, though it would
/// pack an A that outgrows the first-level cache: the kernel's two copies of each packed element cost more
/// than reading A from the second-level cache as the columns of C pass by. `SSYMM('L', 100,12)` took 4.40 µs
/// with A packed from its triangle and 2.83 so, `('R', 120,70)` 12.7 and 9.5, `('L', 128,128)` 35.9 and 31.6;
/// `DSYMM('L', 100,12)` 6.50 and 5.04, `('R', 100,100)` 34.7 and 30.9.
constexpr Index most_read_in_place_bytes = 128 << 10;

/// The product by A written out, read in place beyond the multiply's own bound: false, with nothing done,
/// where it would not be so, or within that bound, where the multiply reads it so itself.
template <Real T, Symmetry S>
bool multiply_square_in_place(const SymmetricProduct<T, S>& p) {
  const Index order = p.order(), rows = p.side == Side::left ? order : p.c.rows();
  if (rows * order * Index{sizeof(T)} <= real_gemm::in_place_a_bytes ||
      !reads_in_place(
          by_square(p, Matrix<T>{nullptr, order, order, SquareBuffer<T>::leading_dimension(order)}),
          most_read_in_place_bytes))
    return false;
  const SquareBuffer<T> buffer(order);
  if (buffer.order() < order) return false;
  multiply_read_in_place(expand(p, buffer.leading(order, order)));
  return true;
}

/// From the left, the product by the square where the multiply would make it in panels of rows that it
/// packs from A: they are packed from the triangle, and no square is written. False, with nothing done, where
/// it would not. The product is as `by_square` makes it where the multiply takes it so: a symmetric A is read
/// as it lies, but where `read_turned`, whose squares the multiply never reads on C where it lies, so that
/// whether A is read so does not change the path.
template <Symmetry S>
bool multiply_left_in_panels(const SymmetricProduct<Complex64, S>& p) {
  constexpr bool hermitian = S == Symmetry::hermitian;
  const Op op = !hermitian && read_turned(p.order(), p.c.cols()) ? Op::transpose : Op::none;
  return multiply_left_by_square({hermitian ? p.alpha : 1.0, {p.a, op}, p.b, p.beta, p.c},
                                 {p.a, p.uplo, hermitian, hermitian ? 1.0 : p.alpha});
}

/// A lone share, as `multiply_whole` makes it, without the frame of several.
template <Scalar T, Symmetry S>
[[gnu::noinline]] void multiply_one_share(const SymmetricProduct<T, S>& p) {
  const Index order = p.order();
  if constexpr (!is_complex<T>) {
    if (S == Symmetry::symmetric && p.side == Side::left && order < real_gemm::SmallShape::least_height)
      return multiply_left_small(p);
    if (multiply_square_in_place(p) || (S == Symmetry::symmetric && p.side == Side::left &&
                                        order > shared_block_order && multiply_packed_from_triangle(p)))
      return;
  }
  if constexpr (std::same_as<T, Complex64>)
    if (p.side == Side::left && order < least_left_in_panels) return multiply_left_few(p);
  if constexpr (std::same_as<T, Complex64>)
    if (p.side == Side::left && order >= least_left_in_panels &&
        may_multiply_left_by_square({order, p.c.cols(), order}) && multiply_left_in_panels(p))
      return;
  if (shares_a_block(p)) {
    const Index ld = SquareBuffer<T>::leading_dimension(order);
    const Index work = workspace_on_one_thread(by_square(p, Matrix<T>{nullptr, order, order, ld}));
    const Workspace<T, 0> block(Size(ld) * order + work);
    if (block)
      return multiply(expand(p, Matrix<T>{block.data(), order, order, ld}),
                      {block.data() + ld * order, std::size_t(work)});
  }
  const SquareBuffer<T> buffer(order);
  if (buffer.order() < order) return multiply_in_slabs(p);
  const Matrix<T> square = buffer.leading(order, order);
  // From the left beside as many rows as the small path's least height, below which the multiply reads a
  // copy of the square, the multiply is asked for its plan once, both whether it would copy the square first
  // and for the product: `SSYMM('L','U', 12,12, ...)` took 3,030 instructions a call asked twice, and 2,800
  // so.
  if constexpr (!is_complex<T>)
    if (S == Symmetry::symmetric && p.side == Side::left && order >= real_gemm::SmallShape::least_height) {
      write_real(p, square);
      const Product<T> turned{T(1), {square, Op::transpose}, p.b, p.beta, p.c};
      // Single precision has no small path, whose plan the multiply would otherwise be asked for again.
      if (!(is_single<T> && multiply_symmetric_in_place(turned)) && !multiply_symmetric_as_it_lies(turned))
        multiply_small(turned);
      return;
    }
  multiply_small(expand(p, square, takes_alpha_in_square(p)));
}

/// Each of `shares` shares of `p`, in turn, whose A is one block of the base, as a product of its own by A
/// written out, without the levels' walk; A is written out once, for the first share that reads it, the
/// widest, and the others read it there. A real one packs no lines of B for it beforehand: the product packs
/// them as well itself. A square of an order above `shared_block_order` shares one block of the heap with
/// the buffers that the products take: given back as two or three, such blocks took the top of the heap
/// back to the system, to be faulted in afresh at the next call (`ZSYMM('L','U', 125,128, ...)`: 125 page
/// faults a call). Without memory for the square, each share goes through the levels. Where `tried`, the
/// first share is known not to be made from A as it lies.
template <Scalar T, Symmetry S>
[[gnu::noinline]] void multiply_whole(const SymmetricProduct<T, S>& p, Index shares, bool tried = false) {
  const Index order = p.order(), count = count_right_hand_sides(p.side, p.c);
  if constexpr (std::same_as<T, Complex64>)
    if ((may_read_triangle(p, count, shares) && multiply_small_from_triangle(p, shares)) ||
        (shares == 1 && p.side == Side::left && count <= most_swept_columns && multiply_left_swept(p)))
      return;
  if (shares == 1) return tried || !multiply_from_stored(p) ? multiply_one_share(p) : void();
  auto share = [&](Index i) { return p.share(thread_partition(shares, i, {0, count})); };
  Index first = 0;
  if (!tried)
    while (first < shares && multiply_from_stored(share(first))) ++first;
  if (first == shares) return;
  // The products by the square, with the rest of its block as their buffers, or outside one as small ones.
  // Two double-complex shares or more, from one that the multiply makes on its path of few rows or columns
  // on, are made at once, where it sums each line apart; a lone share takes the product's own path.
  auto by_written_out = [&](Matrix<T> square, std::span<T> work, bool in_block) VORN_INLINE_LAMBDA {
    if (!square.empty()) expand(p, square);
    for (Index i = first; i < shares; ++i) {
      const SymmetricProduct<T, S> part = share(i);
      if (i > first && multiply_from_stored(part)) continue;
      if constexpr (std::same_as<T, Complex64>)
        if (!square.empty() && i + 1 < shares &&
            multiply_shares_at_once(by_square(p.share({thread_partition(shares, i, {0, count}).first, count}),
                                              square, S == Symmetry::symmetric, false),
                                    p.side == Side::right, shares - i))
          return;
      if (square.empty()) {
        multiply_in_slabs(part);
      } else if (in_block) {
        multiply(by_square(part, square), work);
      } else {
        multiply_small(by_square(part, square));
      }
    }
  };
  if (shares_a_block(share(first))) {
    const Index ld = SquareBuffer<T>::leading_dimension(order);
    const Index work = workspace_on_one_thread(by_square(share(first), Matrix<T>{nullptr, order, order, ld}));
    const Workspace<T, 0> block(Size(ld) * order + work);
    if (block)
      return by_written_out(Matrix<T>{block.data(), order, order, ld},
                            {block.data() + ld * order, std::size_t(work)}, true);
  }
  const SquareBuffer<T> buffer(order);
  by_written_out(buffer.order() < order ? Matrix<T>{} : buffer.leading(order, order), {}, false);
}

template <Scalar T, Symmetry S>
void multiply_levels(Limits limits, const SymmetricProduct<T, S>& p, const SquareBuffer<T>& buffer,
                     PackedB<T> packed) {
  auto coupling = [&](const Product<T>& product, Range lines) { packed.multiply(product, lines); };
  if (reaches_base(limits, p.order())) {
    return p.in_blocks(
        buffer.order(), true,
        [&](const auto& block, Range lines) {
          multiply_expanded(block, buffer.leading(block.order(), block.order()), packed.at(lines));
        },
        coupling);
  }
  Level level = cutting_level(limits, p.order(), p.uplo);
  p.in_blocks(
      level.cut.width, p.uplo == Uplo::upper,
      [&](const auto& block, Range lines) { multiply_levels(level.below, block, buffer, packed.at(lines)); },
      coupling);
}

/// A real share goes in slabs of right-hand sides, each with all of its lines of B packed once, as much as
/// a multiply may keep: that saves packing them again for every product, and costs packing A again for
/// each slab. It does so only where the products of a slab sum every element as those of the share would.
template <Scalar T, Symmetry S>
[[gnu::noinline]] void multiply_in_slabs(const SymmetricProduct<T, S>& p) {
  const SquareBuffer<T> buffer(min(p.order(), base_width));
  Index count = count_right_hand_sides(p.side, p.c), slabs = 1, width = count;
  if constexpr (!is_complex<T>) {
    constexpr Index most_packed = most_kept_bytes / Index{sizeof(T)};
    Index order = p.order(), granule = p.side == Side::left ? column_granule : 1;
    width = round_up(quotient_up(count, quotient_up(product(order, count).value(), most_packed)), granule);
    auto extent = [&](Index sides, Index depth) {
      return p.side == Side::left ? Extent{base_width, sides, depth} : Extent{sides, base_width, depth};
    };
    auto alike = [&](Index depth) { return divide_alike<T>(extent(count, depth), extent(width, depth)); };
    if (order > base_width && min(width, count) >= base_width && 4 * width >= order && alike(base_width) &&
        alike(order))
      slabs = quotient_up(count, width);
    else
      width = count;
  }
  for (Index i = 0; i < slabs; ++i) {
    const SymmetricProduct<T, S> slab = p.share({i * width, i * width + min(width, count - i * width)});
    if constexpr (is_complex<T>) {
      multiply_levels(limits<T>, slab, buffer, {});
    } else {
      using Of = PackedLines<T>::Of;
      PackedLines<T> lines(p.side == Side::left ? Of::b : Of::a, p.alpha, base_width, p.order(),
                           count_right_hand_sides(p.side, slab.c));
      lines.pack(slab.b, 0);
      multiply_levels(limits<T>, slab, buffer, PackedB<T>{&lines, 0});
    }
  }
}

/// The frame of each way holds its own square.
template <Scalar T, Symmetry S>
void multiply_share(const SymmetricProduct<T, S>& p, Index shares = 1) {
  if (p.order() <= base_width) return multiply_whole(p, shares);
  const Index count = count_right_hand_sides(p.side, p.c);
  for (Index i = 0; i < shares; ++i) multiply_in_slabs(p.share(thread_partition(shares, i, {0, count})));
}

/// Inline in the entry's call, whose only work it is.
template <Scalar T, Symmetry S>
[[gnu::always_inline]] inline void multiply_in_shares(const SymmetricProduct<T, S>& p) {
  if (p.c.empty()) return;
  if (p.alpha == T(0)) return scale(p.beta, p.c);
  Index count = count_right_hand_sides(p.side, p.c);
  if constexpr (std::same_as<T, Complex32>) {
    multiply_in_tiles(p);
  } else if (!worth_a_team<T>(p.order() * p.order() * count)) {
    // On this thread, as `for_each_share` makes it: a real call as one share, without counting the threads
    // that it would not wake, and without the square's frame where it is made from A as it lies; a
    // double-complex one in the shares of the threads, whose rounding they fix.
    if constexpr (is_single<T>)
      if (p.side == Side::right && small_square_in_place_from_right({p.c.rows(), p.order(), p.order()}))
        return multiply_right_small(p);
    if constexpr (!is_complex<T>)
      if (p.order() <= base_width) return multiply_from_stored(p) ? void() : multiply_whole(p, 1, true);
    // Below order four every share reads A from its triangle where the whole does, and sums each line apart,
    // so the whole goes at once, without counting the threads. So do fewer right-hand sides than the
    // multiply packs: every share and the whole take its small path, which sums each line apart too.
    if constexpr (std::same_as<T, Complex64>) {
      const Index order = p.order();
      if (order < zgemm::least_packed && multiply_small_from_triangle(p)) return;
      // A runtime of one thread makes one share, without the count of the team. From the right, a lone
      // share beside more rows than the shares read from the triangle, by an A that the multiply never packs
      // from it, is the product by A written out, as `multiply_whole` finds it; so is one from the left by an
      // A that the multiply never takes in panels, beside more columns than are swept.
      const Index shares = count < zgemm::least_packed || max_threads() == 1 ? 1 : min(ompaaz(), count);
      if (shares == 1 && order >= zgemm::least_packed &&
          (p.side == Side::right ? count >= zgemm::least_packed && order <= zgemm::widest_narrow
                                 : count > most_swept_columns && order < least_left_in_panels))
        return p.side == Side::left ? multiply_left_few(p) : multiply_one_share(p);
      return multiply_share(p, shares);
    }
    multiply_share(p, 1);
  } else {
    // One right-hand side is one share on any count of threads, which it need not ask for.
    for_each_share<T>(count > 1 ? ompaaz() : 1, p.order(), count,
                      [&](Range share) { multiply_share(p.share(share)); });
  }
}

}  // namespace

template <Scalar T, Symmetry S>
void symmetric_multiply(const SymmetricProduct<T, S>& p) {
  multiply_in_shares(p);
}

VORN_INSTANTIATE(symmetric_multiply, Symmetry::symmetric);
VORN_INSTANTIATE_COMPLEX(symmetric_multiply, Symmetry::hermitian);

}  // namespace level3

template <Scalar T>
void symm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta,
          Matrix<T> c) {
  level3::symmetric_multiply<T, level3::Symmetry::symmetric>({side, uplo, alpha, a, b, beta, c});
}

template <Scalar T>
void hemm(Side side, Uplo uplo, Exactly<T> alpha, InMatrix<T> a, InMatrix<T> b, Exactly<T> beta,
          Matrix<T> c) {
  level3::symmetric_multiply<T, level3::self_adjoint<T>>({side, uplo, alpha, a, b, beta, c});
}

VORN_INSTANTIATE(symm);
VORN_INSTANTIATE(hemm);

}  // namespace vorn::blas
