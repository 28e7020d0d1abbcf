// What lets one algorithm serve a square matrix A on either side of B.
//
// The *lines* of B are the slices that A combines: its rows for A on the left, its columns for A on the
// right. The slices the other way are its *right-hand sides*, which are independent of each other.
#pragma once

#include "blas/gemm/gemm.h"

namespace vorn::blas::level3 {

template <class T>
constexpr Matrix<T> lines(Side side, Matrix<T> b, Range which) {
  return side == Side::left ? b(which, all) : b(all, which);
}

template <class T>
constexpr Matrix<T> right_hand_sides(Side side, Matrix<T> b, Range which) {
  return lines(opposite(side), b, which);
}

template <class T>
constexpr Index count_right_hand_sides(Side side, Matrix<T> b) {
  return side == Side::left ? b.cols() : b.rows();
}

/// C = alpha·A·B + beta·C or alpha·B·A + beta·C
template <Scalar T>
constexpr Product<T> product_from(Side side, Exactly<T> alpha, InOperand<T> a, InOperand<T> b,
                                  Exactly<T> beta, Matrix<T> c) {
  return side == Side::left ? Product<T>{alpha, a, b, beta, c} : Product<T>{alpha, b, a, beta, c};
}

}  // namespace vorn::blas::level3
