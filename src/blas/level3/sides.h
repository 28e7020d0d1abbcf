// What lets one algorithm serve a square matrix A on either side of B.
//
// The *lines* of B are the slices that A combines: its rows for A on the left, its columns for A on the
// right. The slices the other way are its *right-hand sides*, which are independent of each other.
#pragma once

#include "blas/blas.h"
#include "blas/gemm/gemm.h"
#include "frame/threads.h"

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
  if (side == Side::right) std::swap(a, b);
  return {alpha, a, b, beta, c};
}

/// Whether so many multiply-adds of elements repay waking a team.
template <Scalar T>
constexpr bool worth_a_team(Index multiply_adds) {
  constexpr Index fewest_real = Index{1} << 19;
  return multiply_adds >= (is_complex<T> ? fewest_real / 4 : fewest_real);
}

/// Runs `body(share)` for each of `shares` shares of `count` right-hand sides that is not empty. The shares
/// of a small problem stay on the calling thread. Real ones are then joined; complex ones are not, because
/// their rounding depends on a right-hand side's place in its share.
template <Scalar T>
void for_each_share(Index shares, Index order, Index count, const auto& body) {
  bool threaded = worth_a_team<T>(order * order * count);
  shares = threaded || is_complex<T> ? min(shares, count) : 1;
  parallel(threaded ? shares : 1, [&](Team team) {
    for (Index share = team.rank(); share < shares; share += team.size())
      body(thread_partition(shares, share, {0, count}));
  });
}

}  // namespace vorn::blas::level3
