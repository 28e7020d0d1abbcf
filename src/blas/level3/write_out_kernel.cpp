// A real symmetric matrix written out in full from one triangle, square by square of registers.
#include <array>

#include "blas/level3/write_out.h"
#include "frame/interleave.h"
#include "frame/simd.h"

namespace vorn::blas::level3 {
namespace {

/// For the column `W` of a square on the diagonal: lane i of the column as read where it lies in the
/// stored triangle `Upper`, and otherwise lane i of the turned column, which holds its mirror.
template <int Lanes, int W, bool Upper>
constexpr int stored_or_turned(int i) {
  return (Upper ? i <= W : i >= W) ? i : Lanes + i;
}

/// The lines [first, first + lanes of V) of the square: each square of registers between them and the
/// lines before, of the stored triangle, to its place as it is read and turned to its mirror's; then the
/// square on the diagonal, read whole, each element of the other triangle in it taken from the turned copy.
template <bool Upper, Simd V>
VORN_INLINE void write_lines(typename V::Element alpha, Matrix<const typename V::Element> a,
                             Matrix<typename V::Element> square, Index first) {
  constexpr int lanes = V::lanes;
  const V scale = V::splat(alpha);
  auto read = [&](Index i, Index j) VORN_INLINE_LAMBDA {
    std::array<V, lanes> columns;
    unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA { columns[w] = scale * V::load(&a(i, j + w)); });
    return columns;
  };
  for (Index k = 0; k < first; k += lanes) {
    // The square of the stored triangle at rows i and columns j.
    const Index i = Upper ? k : first, j = Upper ? first : k;
    std::array<V, lanes> columns = read(i, j);
    unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA { columns[w].store(&square(i, j + w)); });
    columns = transposed_squares(columns);
    unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA { columns[w].store(&square(j, i + w)); });
  }
  const std::array<V, lanes> columns = read(first, first);
  if constexpr (lanes == 1) {
    columns[0].store(&square(first, first));
  } else {
    const std::array<V, lanes> turned = transposed_squares(columns);
    unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA {
      shuffle<stored_or_turned<lanes, w, Upper>>(columns[w], turned[w]).store(&square(first, first + w));
    });
  }
}

/// The lines from `first` on, by squares of V's lanes while they fit, then of halves of them.
/// `order` is an `Index`, or a constant for the compiler to unroll every loop by.
template <bool Upper, Simd V>
VORN_INLINE void write_from(typename V::Element alpha, Matrix<const typename V::Element> a,
                            Matrix<typename V::Element> square, Index first, auto order) {
  for (; first + V::lanes <= order; first += V::lanes) write_lines<Upper, V>(alpha, a, square, first);
  if constexpr (V::lanes > 1) write_from<Upper, typename V::Half>(alpha, a, square, first, order);
}

/// Orders up to this are written with the order known to the compiler, every loop unrolled: with it read
/// at run time the kernel set up the addresses of every width, on the stack, before its first square, about
/// 4 ns a call (order 4 in double 11.4 ns, 7.2 so; order 9 17.7, 16.3 so; order 12 in single precision, in
/// squares of two widths, 415 instructions a call and 304 so, `SSYMM('R','L', 8,12, ...)` 67 ns and 59). Out
/// of line, they leave the larger orders' code as it was.
constexpr int most_fixed_order = 16;

template <Simd V>
[[gnu::noinline]] void write_fixed(Uplo uplo, typename V::Element alpha,
                                   const Matrix<const typename V::Element>& a,
                                   const Matrix<typename V::Element>& square) {
  unrolled<most_fixed_order>([&](auto i) VORN_INLINE_LAMBDA {
    constexpr std::integral_constant<Index, i + 1> order;
    if (a.rows() != order) return;
    if (uplo == Uplo::upper) {
      write_from<true, V>(alpha, a, square, 0, order);
    } else {
      write_from<false, V>(alpha, a, square, 0, order);
    }
  });
}

}  // namespace

template <Real T, class Isa>
void write_out_kernel(Uplo uplo, T alpha, const Matrix<const T>& a, const Matrix<T>& square) {
  using V = Vec<T, Isa>;
  if (a.rows() <= most_fixed_order) return write_fixed<V>(uplo, alpha, a, square);
  if (uplo == Uplo::upper) {
    write_from<true, V>(alpha, a, square, 0, a.rows());
  } else {
    write_from<false, V>(alpha, a, square, 0, a.rows());
  }
}
VORN_INSTANTIATE_FOR(write_out_kernel, float, Target);
VORN_INSTANTIATE_FOR(write_out_kernel, double, Target);

}  // namespace vorn::blas::level3
