// Blocks of elementary reflectors, H = I - V·T·Vᴴ.
//
// A forward block is H(1)·...·H(k). Its V has a unit lower triangle on top, and its T is upper triangular. A
// backward block is H(k)·...·H(1), with a unit upper triangle at the bottom of V and a lower triangular T.
// V is called explicit when the ones and zeros of that triangle are stored; otherwise R may lie there.
#pragma once

#include "frame/views.h"
#include "lapack/direction.h"

namespace vorn::lapack::qr {

template <Scalar T>
struct BlockReflector {
  Matrix<const T> v, t;
  Direction direction = Direction::forward;
};

/// Whether every reflector is the identity.
template <class T>
bool all_trivial(Vector<T> tau) {
  for (Index i = 0; i < tau.size(); ++i)
    if (tau[i] != T(0)) return false;
  return true;
}

/// Makes a forward V explicit.
template <Scalar T>
void make_explicit(Matrix<T> v) {
  for (Index j = 0; j < v.cols(); ++j) {
    std::fill_n(&v(0, j), j, T(0));
    v(j, j) = 1;
  }
}

/// Copies the upper triangle, with the diagonal.
template <Scalar T>
void copy_upper(InMatrix<T> from, Matrix<T> to) {
  for (Index j = 0; j < to.cols(); ++j) std::copy_n(&from(0, j), j + 1, &to(0, j));
}

/// y = alpha·Aᴴ·x + beta·y, with the bits of the library's product. Small enough, that product takes A whole
/// in one call of its kernel on any number of threads; the same call is made here without the way to it.
template <Scalar T>
void adjoint_product(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y);

/// Up to this many elements of A, `adjoint_product` calls the kernel itself.
inline constexpr Index whole_in_one_call = 4096;

/// B = alpha·op(A)·B or alpha·B·op(A) for a triangular A, with the bits of the library's TRMM. Where A fits
/// one of its diagonal kernels and B has few right-hand sides, the real sums are formed here as that kernel
/// forms them, without its tile and panels: each line of B is visited before the lines that it reads, and
/// becomes the sum of its terms, from zero and in ascending order, each a rounded product.
template <Scalar T>
void triangular_times(Side side, Uplo uplo, Diag diag, T alpha, InOperand<T> a, Matrix<T> b);

/// Up to this many right-hand sides `triangular_times` sums by itself: fewer than fill one of the kernel's
/// vectors of doubles, whose lanes it would spend on copies besides the cost of its tile and panels.
inline constexpr Index direct_triangle_lines = 3;

/// Triangles up to this order `triangular_times` also sums by itself for more right-hand sides, as long as
/// they take no more than `direct_triangle_products` products: below that the kernel's tile and panels cost
/// more. Taking two right-hand sides a pass, the sums cost about what the kernel and its call cost at order 8
/// with 8 right-hand sides, and less below: with them a DSYEV of order 8 takes 5% fewer instructions.
inline constexpr Index direct_triangle_order = 8;
inline constexpr Index direct_triangle_products = 288;

/// The T of a forward block, by the reference routine.
template <Scalar T>
void reference_larft(InMatrix<T> v, InVector<T> tau, Matrix<T> t);

/// The same with one product for each group of `nb` reflectors. The triangle of V changes meanwhile, so no
/// other thread may use it. `work` has room for T.
template <Scalar T>
void geqrf8g_larft(Matrix<T> v, InVector<T> tau, Matrix<T> t, Index nb, T* work);

/// The T of a backward block with explicit V.
template <Scalar T>
void orgtr8w_larft(InMatrix<T> v, InVector<T> tau, Matrix<T> t);

/// C = op(H)·C or C·op(H), by the reference routine. Here and below, `work` has k elements for each column
/// (from the right, each row) of C.
template <Scalar T>
void reference_larfb(Side side, Op op, const BlockReflector<T>& h, Matrix<T> c, T* work);

/// C = op(H)·C for a forward block. Unlike the reference routine it transposes nothing.
template <Scalar T>
void geqrf8g_larfb(Op op, const BlockReflector<T>& h, Matrix<T> c, T* work);

/// One of those two, from the left.
template <Scalar T>
void apply_left(bool own_larfb, Op op, const BlockReflector<T>& h, Matrix<T> c, T* work) {
  own_larfb ? geqrf8g_larfb(op, h, c, work) : reference_larfb(Side::left, op, h, c, work);
}

/// Applies op(H), for the reflectors in the columns `block` of A, to the columns on their right, by the
/// reference routines. `work` has A's columns for each of the reflectors.
template <Scalar T>
void reference_update(Op op, Matrix<T> a, InVector<T> tau, Range block, T* work);

/// Replaces an explicit V by the columns of H that pass through its triangle. T is destroyed.
template <Scalar T>
void orgqr8w_blockcols(Direction direction, Matrix<T> v, Matrix<T> t);

}  // namespace vorn::lapack::qr
