// The rank-2k updates, xSYR2K and xHER2K.
#include "blas/level3/rank_2k.h"

#include "blas/blas.h"
#include "blas/level3/blocking.h"
#include "blas/level3/symmetry.h"
#include "frame/threads.h"

namespace vorn::blas {
namespace level3 {
namespace {

/// One triangle of C = (C + W) + Wᵀ, or Wᴴ. It goes by strips of rows, so that the rows of W stay in the
/// cache.
template <Symmetry S, Scalar T>
void fold(Uplo uplo, InMatrix<T> w, Matrix<T> c) {
  constexpr Index strip_height = by_precision<T>(56, 56, 64, 32);
  constexpr Index elements_for_a_thread = Index{1} << 16;
  Cut strips{c.rows(), strip_height, uplo};
  parallel(c.rows() * c.cols() / elements_for_a_thread, [&](Team team) {
    for (Index strip = team.rank(); strip < strips.count(); strip += team.size())
      for (Index j = 0; j < c.cols(); ++j) {
        Range rows = in_triangle(uplo, j, strips[strip]);
        for (Index i = rows.first; i < rows.end; ++i) c(i, j) = (c(i, j) + w(i, j)) + mirrored<S>(w(j, i));
        if (rows.contains(j)) c(j, j) = on_diagonal<S>(c(j, j));
      }
  });
}

/// On a diagonal block the two terms mirror each other, so one product gives both.
template <Symmetry S, Scalar T>
void update(Uplo uplo, T alpha, Operand<T> a, Operand<T> b, Factor<T, S> beta, Matrix<T> c) {
  auto times_beta = [&](Vector<T> column) { scal(beta, column); };
  Index n = c.rows(), k = a.cols();
  if (alpha == T(0) || k == 0) return scale_triangle<S>(uplo, beta, c, times_beta);

  const SquareBuffer<T> buffer(min(n, rank_2k_width<T>(n, k, ompaaz())));
  Cut cut{n, buffer.order(), uplo};
  for (Index i = 0; i < cut.count(); ++i) {
    Range block = cut[i], rows = cut.beside(block);
    Matrix<T> w = buffer.leading(block.size());
    gemm(alpha, a(block, all), mirrored<S>(b(block, all)), 0, w);
    scale_triangle<S>(uplo, beta, c(block, block), times_beta);
    fold<S>(uplo, w, c(block, block));
    if (rows.empty()) continue;
    gemm(alpha, a(rows, all), mirrored<S>(b(block, all)), beta, c(rows, block));
    gemm(mirrored<S>(alpha), b(rows, all), mirrored<S>(a(block, all)), 1, c(rows, block));
  }
}

}  // namespace
}  // namespace level3

template <Scalar T>
void syr2k(Uplo uplo, Exactly<T> alpha, InOperand<T> a, InOperand<T> b, Exactly<T> beta, Matrix<T> c) {
  level3::update<level3::Symmetry::symmetric>(uplo, alpha, a, b, beta, c);
}

template <Scalar T>
void her2k(Uplo uplo, Exactly<T> alpha, InOperand<T> a, InOperand<T> b, RealOf<T> beta, Matrix<T> c) {
  level3::update<level3::self_adjoint<T>>(uplo, alpha, a, b, beta, c);
}

VORN_INSTANTIATE(syr2k);
VORN_INSTANTIATE(her2k);

}  // namespace vorn::blas
