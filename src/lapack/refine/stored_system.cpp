/*
 * Computes the residual of op(A)·x = b in r, and in d the sum |b| + |op(A)|·|x| that a
 * componentwise error bound needs. A general or mirrored matrix starts r from b and subtracts the
 * product; a triangle starts r from x, multiplies in place and then takes b away. Both paths end
 * by adding the absolute products to d. Both b and x are read again after r is written, so r may
 * overlap neither.
 */
#include "lapack/refine/stored_system.h"

#include "blas/blas.h"
#include "f77/blas2.h"
#include "f77/indefinite.h"
#include "lapack/solve/solve.h"

namespace vorn::lapack {
namespace {

/// r -= op(A)·x
template <Scalar T>
void subtract_general(const Stored<T>& a, Op op, const T* x, T* r) {
  if (a.layout == Layout::full) return blas::gemv<T>(T(-1), {a.matrix(), op}, {x, a.n}, T(1), {r, a.n});
  f77::gbmv(letter(op), a.n, a.n, a.below, a.above, T(-1), a.data, a.ld, x, 1, T(1), r, 1);
}

/// r -= A·x. A complex band is always Hermitian.
template <Scalar T>
void subtract_mirrored(const Stored<T>& a, const T* x, T* r) {
  const char uplo = letter(a.uplo);
  const T alpha = -1, beta = 1;
  const bool hermitian = a.structure == Structure::hermitian;
  switch (a.layout) {
    case Layout::full:
      if (hermitian) return f77::hemv(uplo, a.n, alpha, a.data, a.ld, x, 1, beta, r, 1);
      return f77::symv(uplo, a.n, alpha, a.data, a.ld, x, 1, beta, r, 1);
    case Layout::packed:
      if (hermitian) return f77::hpmv(uplo, a.n, alpha, a.data, x, 1, beta, r, 1);
      return f77::spmv(uplo, a.n, alpha, a.data, x, 1, beta, r, 1);
    case Layout::band: return f77::hbmv(uplo, a.n, a.bandwidth(), alpha, a.data, a.ld, x, 1, beta, r, 1);
  }
}

/// d += |op(A)|·|x|, where elements count as `abs1`. It reads each stored element once, down the columns.
template <Scalar T>
void add_abs_product(const Stored<T>& a, Op op, const T* x, RealOf<T>* d) {
  using R = RealOf<T>;
  constexpr Index vector_bytes = 16, lanes = vector_bytes / sizeof(R);
  const bool general = a.structure == Structure::general;
  for (Index j = 0; j < a.n; ++j) {
    const T* column = a.column(j);
    const Range rows = general ? a.rows(j) : a.off_diagonal_rows(j);
    const R xj = abs1(x[j]);
    // The diagonal is taken apart here because the mirrored loop would count it twice, once in
    // d[j] and once in `sum`.
    R sum = general ? 0 : abs1(a.diagonal(j)) * xj;
    if (a.mirrored()) {
      // A stored element stands for two. With 2 and 4 on the diagonal, 3 stored below it and x =
      // (1, 10), column 0 adds 3·1 to d[1] and 2·1 + 3·10 = 32 to d[0].
      auto add_row_and_mirror = [&](Index i) {
        const R element = abs1(column[i]);
        d[i] += element * xj;
        return element * abs1(x[i]);
      };
      // The vectors cover the same rows in every column, so that a load meets one whole earlier store.
      const Index aligned = min(round_up(rows.first, lanes), rows.end);
      for (Index i = rows.first; i < aligned; ++i) sum += add_row_and_mirror(i);
#pragma omp simd reduction(+ : sum)
      for (Index i = aligned; i < rows.end; ++i) sum += add_row_and_mirror(i);
    } else if (op == Op::none) {
#pragma omp simd
      for (Index i = rows.first; i < rows.end; ++i) d[i] += abs1(column[i]) * xj;
    } else {
#pragma omp simd reduction(+ : sum)
      // A conjugate has the same `abs1`, so transpose and adjoint share this loop.
      for (Index i = rows.first; i < rows.end; ++i) sum += abs1(column[i]) * abs1(x[i]);
    }
    d[j] += sum;
  }
}

}  // namespace

template <Scalar T>
void subtract_product(const Stored<T>& a, Op op, const T* x, T* r) {
  // A mirrored matrix drops `op`: the product is with A as it stands.
  a.mirrored() ? subtract_mirrored(a, x, r) : subtract_general(a, op, x, r);
}

template <Scalar T>
void stored_residual(const Stored<T>& a, Op op, const T* b, const T* x, T* r, RealOf<T>* d) {
  if (a.structure == Structure::general || a.mirrored()) {
    std::copy_n(b, a.n, r);
    subtract_product(a, op, x, r);
  } else {
    std::copy_n(x, a.n, r);
    multiply_vector(a, op, r);
    for (Index i = 0; i < a.n; ++i) r[i] -= b[i];
  }
  // d must hold |b| first, as `add_abs_product` only adds.
  for (Index i = 0; i < a.n; ++i) d[i] = abs1(b[i]);
  add_abs_product(a, op, x, d);
}

VORN_INSTANTIATE(subtract_product);
VORN_INSTANTIATE(stored_residual);

}  // namespace vorn::lapack
