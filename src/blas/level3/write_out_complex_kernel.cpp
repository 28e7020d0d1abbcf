// A double-complex symmetric or Hermitian matrix written out from one triangle, in square blocks of
// registers.
#include "blas/level3/write_out.h"
#include "frame/elements.h"

namespace vorn::blas::level3 {
namespace {

/// Of two registers of two complex elements each, element `k` of both.
template <int K, Simd V>
VORN_INLINE V elements(V x, V y) {
  return V{__builtin_shufflevector(x.raw, y.raw, 2 * K, 2 * K + 1, 2 * K + 4, 2 * K + 5)};
}

}  // namespace

template <class Isa>
void write_out_square(const SquareOut& s) {
  using V = Vec<double, Target>;
  // The complex elements of a register, and the side of a block.
  constexpr Index side = V::lanes / 2;
  const Index order = s.a.rows(), whole = round_down(order, side);
  const bool upper = s.uplo == Uplo::upper;
  const Matrix<const Complex64> a = s.a;
  const Matrix<Complex64> w = s.w;
  // `stored(x)` of an element of the triangle, `mirror(x)` of one that stands for its mirror, and `diagonal`;
  // `turned(y)` of a register of stored(x), for the place of the mirror.
  auto write = [&](auto stored, auto mirror, auto diagonal, auto stored_of, auto turned) {
    auto put = [&](Index i, Index j) {
      if (i == j) {
        w(i, i) = diagonal(a(i, i));
      } else {
        w(i, j) = stored(a(i, j));
        w(j, i) = mirror(a(i, j));
      }
    };
    for (Index j = 0; j < whole; j += side) {
      // The blocks of these columns in the triangle beside the diagonal: their columns go to their places,
      // their rows to the mirrored places.
      const Index first = upper ? 0 : j + side, end = upper ? j : whole;
      for (Index i = first; i < end; i += side) {
        V y[side];
        unrolled<side>([&](auto c) VORN_INLINE_LAMBDA {
          y[c] = stored_of(load<V>(&a(i, j + c)));
          store(y[c], &w(i, j + c));
        });
        if constexpr (side == 1) {
          store(turned(y[0]), &w(j, i));
        } else {
          store(turned(elements<0>(y[0], y[1])), &w(j, i));
          store(turned(elements<1>(y[0], y[1])), &w(j, i + 1));
        }
      }
      for (Index jj = j; jj < j + side; ++jj)
        for (Index ii = upper ? j : jj; ii < (upper ? jj + 1 : j + side); ++ii) put(ii, jj);
    }
    // An odd last column, or row, of a block of two.
    for (Index k = 0; whole < order && k < order; ++k) upper ? put(k, order - 1) : put(order - 1, k);
  };
  if (s.hermitian) {
    write([](Complex64 x) { return x; }, [](Complex64 x) { return conj(x); },
          [](Complex64 x) { return Complex64(real(x)); }, [](V y) { return y; },
          [](V y) { return alternate(y, -y); });
  } else {
    // alpha·x: Re alpha·Re x - Im alpha·Im x, and Re alpha·Im x + Im alpha·Re x.
    const Complex64 alpha = s.alpha;
    const V re = V::splat(alpha.re), im = V::splat(alpha.im);
    auto scaled = [alpha](Complex64 x) { return alpha * x; };
    write(
        scaled, scaled, scaled, [&](V y) { return sub_add(re * y, im * swap_pairs(y)); },
        [](V y) { return y; });
  }
}
VORN_INSTANTIATE_FOR(write_out_square, Target);

template <class Isa>
bool write_out_factors(const SquareOut& s) {
  const Index order = s.a.rows();
  const bool upper = s.uplo == Uplo::upper;
  const Complex64 alpha = s.alpha;
  bool zeros = false;
  for (Index j = 0; j < order; ++j) {
    const Complex64* a = &s.a(0, j);
    Complex64* w = &s.w(0, j);
    for_each_run<Complex64, Target>(
        upper ? 0 : j, upper ? j + 1 : order, [&]<class V>(Index i, V) VORN_INLINE_LAMBDA {
          // 1·y with its product by the real part left out: that product is y itself.
          const V scaled = times(alpha, load<V>(a + i));
          const V factor = scaled + swap_pairs(scaled) * (V::splat(0.0) * product_signs<V, false>());
          // Zero where both parts are, or else their squares underflow.
          const V squares = factor * factor;
          zeros |= any_lane((squares + swap_pairs(squares)).raw == 0);
          store(factor, w + i);
        });
  }
  return zeros;
}
VORN_INSTANTIATE_FOR(write_out_factors, Target);

}  // namespace vorn::blas::level3
