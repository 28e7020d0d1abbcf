// A real symmetric matrix written out in full from one triangle, square by square of registers.
#include <array>

#include "blas/level3/write_out.h"
#include "frame/interleave.h"
#include "frame/simd.h"

namespace vorn::blas::level3 {

template <Real T, class Isa>
void write_out_kernel(Uplo uplo, T alpha, Matrix<const T> a, Matrix<T> square) {
  using V = Vec<T, Isa>;
  constexpr int lanes = V::lanes;
  const Index order = a.rows(), whole = order / lanes * lanes;
  const bool upper = uplo == Uplo::upper;
  const V scale = V::splat(alpha);
  auto put = [&](Index i, Index j) { square(i, j) = square(j, i) = alpha * a(i, j); };
  // A square of the stored triangle off the diagonal goes to its place as it is read, and turned in
  // registers to its mirror's.
  for (Index j = 0; j < whole; j += lanes) {
    const Index first = upper ? 0 : j + lanes, end = upper ? j : whole;
    for (Index i = first; i < end; i += lanes) {
      std::array<V, lanes> columns;
      unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA {
        columns[w] = scale * V::load(&a(i, j + w));
        columns[w].store(&square(i, j + w));
      });
      columns = transposed_squares(columns);
      unrolled<lanes>([&](auto w) VORN_INLINE_LAMBDA { columns[w].store(&square(j, i + w)); });
    }
    // The stored half of the diagonal square.
    for (Index w = 0; w < lanes; ++w)
      for (Index i = upper ? j : j + w; i < (upper ? j + w + 1 : j + lanes); ++i) put(i, j + w);
  }
  // What lies in the lines past the whole squares.
  for (Index j = 0; j < order; ++j) {
    const Index first = upper ? (j < whole ? order : 0) : max(j, whole), end = upper ? j + 1 : order;
    for (Index i = first; i < end; ++i) put(i, j);
  }
}
VORN_INSTANTIATE_FOR(write_out_kernel, float, Target);
VORN_INSTANTIATE_FOR(write_out_kernel, double, Target);

}  // namespace vorn::blas::level3
