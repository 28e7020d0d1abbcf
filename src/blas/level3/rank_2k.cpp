// The rank-2k updates, xSYR2K and xHER2K.
#include "blas/level3/rank_2k.h"

#include "blas/blas.h"
#include "blas/gemm/gemm.h"
#include "blas/level3/blocking.h"
#include "blas/level3/square_buffer.h"
#include "blas/level3/symmetry.h"
#include "frame/threads.h"

namespace vorn::blas {
namespace level3 {
namespace {

/// Adds to one triangle of C what the columns `cols` of W, which `w` holds, give to (C + W) + Wᵀ, or Wᴴ. It
/// goes by strips of rows, so that the rows of W stay in the cache.
template <Symmetry S, Scalar T>
void fold(Uplo uplo, InMatrix<T> w, Range cols, Matrix<T> c) {
  constexpr Index strip_height = by_precision<T>(56, 56, 64, 32);
  constexpr Index elements_for_a_thread = Index{1} << 16;
  Cut strips{c.rows(), strip_height, uplo};
  parallel(w.rows() * w.cols() / elements_for_a_thread, [&](Team team) {
    for (Index strip = team.rank(); strip < strips.count(); strip += team.size())
      for (Index j = 0; j < c.cols(); ++j) {
        Range rows = in_triangle(uplo, j, strips[strip]);
        if (cols.contains(j))
          for (Index i = rows.first; i < rows.end; ++i) c(i, j) += w(i, j - cols.first);
        for (Index i = max(rows.first, cols.first); i < min(rows.end, cols.end); ++i)
          c(i, j) += mirrored<S>(w(j, i - cols.first));
        if (rows.contains(j)) c(j, j) = on_diagonal<S>(c(j, j));
      }
  });
}

/// Adds both terms to a diagonal block. There they mirror each other, so one product W gives both. Its
/// columns come in the order that brings each element its term of W before that of Wᵀ.
template <Symmetry S, Scalar T>
void add_to_diagonal(Uplo uplo, T alpha, Operand<T> a, Operand<T> b, Matrix<T> c,
                     const SquareBuffer<T>& buffer) {
  Cut{c.cols(), buffer.width(), uplo}.sweep(uplo == Uplo::lower, [&](Range cols) {
    Matrix<T> w = buffer.leading(c.rows(), cols.size());
    gemm(alpha, a, mirrored<S>(b(cols, all)), 0, w);
    fold<S>(uplo, w, cols, c);
  });
}

/// The same in double complex, where the buffer holds the whole block, with the products `beside` it: those
/// and the product W share one team, and W is then folded into C.
template <Symmetry S>
void add_on_one_team(Uplo uplo, Complex64 alpha, Operand<Complex64> a, Operand<Complex64> b,
                     Matrix<Complex64> c, const SquareBuffer<Complex64>& buffer,
                     std::span<const Product<Complex64>> beside) {
  Matrix<Complex64> w = buffer.leading(c.rows(), c.cols());
  const Product<Complex64> diagonal{alpha, a, mirrored<S>(b), Complex64(0), w};
  if (beside.empty()) {
    multiply_on_one_team(std::span(&diagonal, 1));
  } else {
    const Product<Complex64> products[] = {diagonal, beside[0], beside[1]};
    multiply_on_one_team(products);
  }
  fold<S>(uplo, w, {0, c.cols()}, c);
}

template <Symmetry S, Scalar T>
void update(Uplo uplo, T alpha, Operand<T> a, Operand<T> b, Factor<T, S> beta, Matrix<T> c) {
  auto times_beta = [&](Vector<T> column) { scal(beta, column); };
  Index n = c.rows(), k = a.cols();
  if (alpha == T(0) || k == 0) return scale_triangle<S>(uplo, beta, c, times_beta);

  const SquareBuffer<T> buffer(min(n, rank_2k_width<T>(n, k, ompaaz())));
  Cut cut{n, buffer.order(), uplo};
  for (Index i = 0; i < cut.count(); ++i) {
    Range block = cut[i], rows = cut.beside(block);
    scale_triangle<S>(uplo, beta, c(block, block), times_beta);
    // The rectangle beside the block takes both its terms, one after the other.
    const Product<T> terms[] = {
        {alpha, a(rows, all), mirrored<S>(b(block, all)), beta, c(rows, block)},
        {mirrored<S>(alpha), b(rows, all), mirrored<S>(a(block, all)), 1, c(rows, block)}};
    std::span<const Product<T>> beside = rows.empty() ? std::span<const Product<T>>{} : terms;
    if constexpr (std::same_as<T, Complex64>) {
      if (buffer.width() >= block.size()) {
        add_on_one_team<S>(uplo, alpha, a(block, all), b(block, all), c(block, block), buffer, beside);
        continue;
      }
    }
    add_to_diagonal<S>(uplo, alpha, a(block, all), b(block, all), c(block, block), buffer);
    for (const Product<T>& p : beside) multiply(p);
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
