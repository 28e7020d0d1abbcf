// One elementary reflector H = I - tau·v·vᴴ: how it is generated (for real data) and applied, with the
// operations of the reference routines over the library's products, but calling the products' kernels
// themselves where their entries would take the matrix whole in one call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "blas/blas.h"
#include "blas/level1/entries.h"
#include "blas/level2/entries.h"
#include "blas/level2/kernels.h"
#include "frame/checked.h"
#include "frame/views.h"
#include "lapack/qr/reflection_kernel.h"
#include "lapack/qr/reflectors.h"

namespace vorn::lapack::qr {

/// The reference's xLARFG on the n - 1 elements of x from `x` with increment `incx`: the reflector that takes
/// (alpha, x) to (beta, 0), with beta left in alpha and its vector in x. Returns tau.
template <Real R>
R generate_reflector(Index n, R& alpha, R* x, Index incx);

/// The same for a vector of positive increment.
template <Real R>
R generate_reflector(R& alpha, Vector<R> x) {
  return generate_reflector(x.size() + 1, alpha, x.data(), x.inc());
}

/// The reference's xLARF: C = H·C or C·H, over the elements of v up to the last that is not 0 and the columns
/// (from the right, rows) of C up to the last that is not 0 where v reaches. v starts at `v` with increment
/// `incv`, and has an element for each row (from the right, column) of C. `work` has an element for each
/// column (from the right, each row) of C.
template <Scalar T>
void apply_reflector(Side side, const T* v, Index incv, T tau, Matrix<T> c, T* work);

/// The same from the left for a contiguous v, on a C whose leading dimension holds its rows.
template <Scalar T>
void apply_from_left(Vector<const T> v, T tau, Matrix<T> c, T* work);

/// The same for a vector of positive increment.
template <Scalar T>
void apply_reflector(Side side, Vector<const T> v, T tau, Matrix<T> c, T* work) {
  apply_reflector(side, v.data(), v.inc(), tau, c, work);
}

namespace detail {

/// The reference's xLAPY2: √(x² + y²) without overflow.
template <Real R>
inline R lapy2(R x, R y) {
  if (std::isnan(y)) return y;
  if (std::isnan(x)) return x;
  const R w = std::max(std::abs(x), std::abs(y)), z = std::min(std::abs(x), std::abs(y));
  if (z == 0 || w > std::numeric_limits<R>::max()) return w;
  const R ratio = z / w;
  return w * std::sqrt(R(1) + ratio * ratio);
}

/// ILAxLR: how many rows reach the last that holds an element other than 0.
template <Scalar T>
inline Index rows_reached(Matrix<const T> c) {
  const Index m = c.rows(), n = c.cols();
  if (m == 0 || n == 0) return 0;
  if (c(m - 1, 0) != T(0) || c(m - 1, n - 1) != T(0)) return m;
  Index reached = 0;
  for (Index j = 0; j < n; ++j) {
    Index i = m;
    while (i > 0 && c(i - 1, j) == T(0)) --i;
    reached = std::max(reached, i);
  }
  return reached;
}

/// ILAxLC: how many columns reach the last that holds an element other than 0.
template <Scalar T>
[[gnu::always_inline]] inline Index columns_reached(Matrix<const T> c) {
  const Index m = c.rows();
  Index n = c.cols();
  if (m == 0 || n == 0 || c(0, n - 1) != T(0) || c(m - 1, n - 1) != T(0)) return m == 0 ? 0 : n;
  auto column_is_zero = [&](Index j) {
    return std::all_of(&c(0, j), &c(0, j) + m, [](T x) { return x == T(0); });
  };
  while (n > 0 && column_is_zero(n - 1)) --n;
  return n;
}

/// Whether an element of v, `incv` apart, is one of C's.
template <Scalar T>
inline bool overlaps(const T* v, Index length, Index incv, InMatrix<T> c) {
  const auto address = [](const T* x) { return reinterpret_cast<std::uintptr_t>(x); };
  const std::uintptr_t first = address(c.data()), end = address(&c(c.rows() - 1, c.cols() - 1) + 1);
  const std::uintptr_t low = address(incv > 0 ? v : v + (length - 1) * incv),
                       high = address(incv > 0 ? v + (length - 1) * incv : v);
  if (high < first || low >= end) return false;
  for (Index k = 0; k < length; ++k) {
    const std::uintptr_t x = address(v + k * incv);
    if (x >= first && x < end && Index((x - first) / sizeof(T)) % c.ld() < c.rows()) return true;
  }
  return false;
}

}  // namespace detail

template <Real R>
inline R generate_reflector(Index n, R& alpha, R* x, Index incx) {
  if (n <= 1) return 0;
  R norm = blas::entry::nrm2<R>(n - 1, x, incx);
  if (norm == 0) return 0;
  const Vector<R> tail = strided(x, n - 1, incx);
  // The least that the reference's machine constants let a reflector be: the smallest normal over ε.
  constexpr R least = std::numeric_limits<R>::min() / (std::numeric_limits<R>::epsilon() / 2);
  R beta = -std::copysign(detail::lapy2(alpha, norm), alpha);
  int scalings = 0;
  if (std::abs(beta) < least) {
    do {
      ++scalings;
      blas::scal<R>(1 / least, tail);
      beta *= 1 / least;
      alpha *= 1 / least;
    } while (std::abs(beta) < least && scalings < 20);
    norm = blas::entry::nrm2<R>(n - 1, x, incx);
    beta = -std::copysign(detail::lapy2(alpha, norm), alpha);
  }
  const R tau = (beta - alpha) / beta;
  blas::scal<R>(1 / (alpha - beta), tail);
  for (int k = 0; k < scalings; ++k) beta *= least;
  alpha = beta;
  return tau;
}

template <Scalar T>
[[gnu::always_inline]] inline void apply_from_left(Vector<const T> v, T tau, Matrix<T> c, T* work) {
  if (tau == T(0)) return;
  Index rows = v.size();
  while (rows > 0 && v[rows - 1] == T(0)) --rows;
  if (rows == 0) return;
  const Matrix<T> part = c({0, rows}, all);
  const Matrix<T> reached = part(all, {0, detail::columns_reached<T>(part)});
  if (reached.empty()) return;
  const Vector<const T> u = v({0, rows});
  const Vector<T> w{work, reached.cols()};
  if (product(reached.rows(), reached.cols()) > whole_in_one_call) {
    blas::gemv<T>(1, adjoint(reached), u, 0, w);
    return is_complex<T> ? blas::gerc<T>(-tau, u, w, reached) : blas::geru<T>(-tau, u, w, reached);
  }
  with_unfused_isa([&]<class Isa>(Isa) {
    if constexpr (std::same_as<T, double>)
      if (!detail::overlaps<T>(u.data(), u.size(), 1, reached))
        return reflect_columns<Isa>(tau, u.data(), reached, work);
    blas::gemv_t_kernel<T, Isa, is_complex<T>>(1, reached, u, 0, w);
    blas::ger_kernel<T, Isa>(is_complex<T>, -tau, u, w, reached);
  });
}

template <Scalar T>
inline void apply_reflector(Side side, const T* v, Index incv, T tau, Matrix<T> c, T* work) {
  const bool left = side == Side::left;
  if (left && incv == 1 && c.ld() >= max(1, c.rows()))
    return apply_from_left(Vector<const T>{v, c.rows()}, tau, c, work);
  Index length = left ? c.rows() : c.cols();
  if (tau == T(0) || length <= 0) return;
  // The scan starts from the far end of v's storage for a positive increment, and else from its start, as
  // the matrix-vector product reads it; so with a negative increment the elements that remain are the last.
  for (const T* last = incv > 0 ? v + (length - 1) * incv : v; length > 0 && *last == T(0); last -= incv)
    --length;
  if (length == 0) return;
  const Matrix<T> part = left ? c({0, length}, all) : c(all, {0, length});
  const Matrix<T> reached =
      left ? part(all, {0, detail::columns_reached<T>(part)}) : part({0, detail::rows_reached<T>(part)}, all);

  // Where the product and the update would each take C whole in one call of its kernel, that call is made
  // here with the same vectors: from the left, as the entries would stage it, a contiguous copy of a strided
  // v. The other cases go through the entries.
  constexpr Index longest_copy = 256;
  const bool direct = incv > 0 && (!left || length <= longest_copy);
  if (direct && c.ld() >= max(1, reached.rows()) &&
      product(reached.rows(), reached.cols()) <= whole_in_one_call) {
    if (reached.empty()) return;
    if (left) {
      T copy[longest_copy];
      for (Index i = 0; i < length; ++i) copy[i] = v[i * incv];
      return apply_from_left(Vector<const T>{copy, length}, tau, reached, work);
    }
    const Vector<const T> u{v, length, incv};
    const Vector<T> w{work, reached.rows()};
    if constexpr (std::same_as<T, double>) {
      if (!detail::overlaps<T>(v, length, incv, reached))
        return with_unfused_isa(
            [&]<class Isa>(Isa) { reflect_from_right<Isa>(tau, v, incv, reached, work); });
    }
    std::fill_n(work, w.size(), T(0));
    with_unfused_isa([&]<class Isa>(Isa) {
      blas::gemv_n_kernel<T, Isa>(1, reached, u, w);
      blas::ger_kernel<T, Isa>(is_complex<T>, -tau, w, u, reached);
    });
    return;
  }
  // The rank-one update conjugates its second vector in complex precisions.
  auto update = [&](Index rows, Index cols, const T* x, Index incx, const T* y, Index incy) {
    if constexpr (is_complex<T>) {
      blas::entry::gerc<T>(rows, cols, -tau, x, incx, y, incy, c.data(), c.ld());
    } else {
      blas::entry::geru<T>(rows, cols, -tau, x, incx, y, incy, c.data(), c.ld());
    }
  };
  if (left) {
    blas::entry::gemv<T>(is_complex<T> ? 'C' : 'T', length, reached.cols(), 1, c.data(), c.ld(), v, incv, 0,
                         work, 1);
    update(length, reached.cols(), v, incv, work, 1);
  } else {
    blas::entry::gemv<T>('N', reached.rows(), length, 1, c.data(), c.ld(), v, incv, 0, work, 1);
    update(reached.rows(), length, work, 1, v, incv);
  }
}

}  // namespace vorn::lapack::qr
