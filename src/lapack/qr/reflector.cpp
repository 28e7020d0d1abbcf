#include "lapack/qr/reflector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "blas/blas.h"
#include "blas/level1/entries.h"
#include "blas/level2/entries.h"
#include "blas/level2/kernels.h"
#include "lapack/qr/entries.h"
#include "lapack/qr/reflectors.h"

namespace vorn::lapack::qr {
namespace {

/// The reference's xLAPY2: √(x² + y²) without overflow.
template <Real R>
R lapy2(R x, R y) {
  if (std::isnan(y)) return y;
  if (std::isnan(x)) return x;
  const R w = std::max(std::abs(x), std::abs(y)), z = std::min(std::abs(x), std::abs(y));
  if (z == 0 || w > std::numeric_limits<R>::max()) return w;
  const R ratio = z / w;
  return w * std::sqrt(R(1) + ratio * ratio);
}

/// ILAxLR: how many rows reach the last that holds an element other than 0.
template <Real R>
Index rows_reached(Matrix<const R> c) {
  const Index m = c.rows(), n = c.cols();
  if (m == 0 || n == 0) return 0;
  if (c(m - 1, 0) != 0 || c(m - 1, n - 1) != 0) return m;
  Index reached = 0;
  for (Index j = 0; j < n; ++j) {
    Index i = m;
    while (i > 0 && c(i - 1, j) == 0) --i;
    reached = std::max(reached, i);
  }
  return reached;
}

/// ILAxLC: how many columns reach the last that holds an element other than 0.
template <Real R>
Index columns_reached(Matrix<const R> c) {
  const Index m = c.rows();
  Index n = c.cols();
  if (m == 0 || n == 0 || c(0, n - 1) != 0 || c(m - 1, n - 1) != 0) return m == 0 ? 0 : n;
  auto column_is_zero = [&](Index j) {
    return std::all_of(&c(0, j), &c(0, j) + m, [](R x) { return x == 0; });
  };
  while (n > 0 && column_is_zero(n - 1)) --n;
  return n;
}

}  // namespace

template <Real R>
R generate_reflector(Index n, R& alpha, R* x, Index incx) {
  if (n <= 1) return 0;
  R norm = blas::entry::nrm2<R>(n - 1, x, incx);
  if (norm == 0) return 0;
  const Vector<R> tail = strided(x, n - 1, incx);
  // The least that the reference's machine constants let a reflector be: the smallest normal over ε.
  constexpr R least = std::numeric_limits<R>::min() / (std::numeric_limits<R>::epsilon() / 2);
  R beta = -std::copysign(lapy2(alpha, norm), alpha);
  int scalings = 0;
  if (std::abs(beta) < least) {
    do {
      ++scalings;
      blas::scal<R>(1 / least, tail);
      beta *= 1 / least;
      alpha *= 1 / least;
    } while (std::abs(beta) < least && scalings < 20);
    norm = blas::entry::nrm2<R>(n - 1, x, incx);
    beta = -std::copysign(lapy2(alpha, norm), alpha);
  }
  const R tau = (beta - alpha) / beta;
  blas::scal<R>(1 / (alpha - beta), tail);
  for (int k = 0; k < scalings; ++k) beta *= least;
  alpha = beta;
  return tau;
}

template <Real R>
void apply_reflector(Side side, const R* v, Index incv, R tau, Matrix<R> c, R* work) {
  const bool left = side == Side::left;
  Index length = left ? c.rows() : c.cols();
  if (tau == 0 || length <= 0) return;
  // The scan starts from the far end of v's storage for a positive increment, and else from its start, as
  // the matrix-vector product reads it; so with a negative increment the elements that remain are the last.
  for (const R* last = incv > 0 ? v + (length - 1) * incv : v; length > 0 && *last == 0; last -= incv)
    --length;
  if (length == 0) return;
  const Matrix<R> part = left ? c({0, length}, all) : c(all, {0, length});
  const Matrix<R> reached =
      left ? part(all, {0, columns_reached<R>(part)}) : part({0, rows_reached<R>(part)}, all);

  // Where the product and the update would each take C whole in one call of its kernel, that call is made
  // here with the same vectors: from the left, as the entries would stage it, a contiguous copy of a strided
  // v. The other cases go through the entries.
  constexpr Index longest_copy = 256;
  const bool direct = incv == 1 || (incv > 0 && (!left || length <= longest_copy));
  if (direct && c.ld() >= max(1, reached.rows()) && reached.rows() * reached.cols() <= whole_in_one_call) {
    if (reached.empty()) return;
    R copy[longest_copy];
    if (left && incv != 1)
      for (Index i = 0; i < length; ++i) copy[i] = v[i * incv];
    const Vector<const R> u =
        left && incv != 1 ? Vector<const R>{copy, length} : Vector<const R>{v, length, incv};
    with_unfused_isa([&]<class Isa>(Isa) {
      if (left) {
        const Vector<R> w{work, reached.cols()};
        blas::gemv_t_kernel<R, Isa, false>(1, reached, u, 0, w);
        blas::ger_kernel<R, Isa>(false, -tau, u, w, reached);
      } else {
        const Vector<R> w{work, reached.rows()};
        std::fill_n(work, w.size(), R(0));
        blas::gemv_n_kernel<R, Isa>(1, reached, u, w);
        blas::ger_kernel<R, Isa>(false, -tau, w, u, reached);
      }
    });
    return;
  }
  if (left) {
    blas::entry::gemv<R>('T', length, reached.cols(), 1, c.data(), c.ld(), v, incv, 0, work, 1);
    blas::entry::geru<R>(length, reached.cols(), -tau, v, incv, work, 1, c.data(), c.ld());
  } else {
    blas::entry::gemv<R>('N', reached.rows(), length, 1, c.data(), c.ld(), v, incv, 0, work, 1);
    blas::entry::geru<R>(reached.rows(), length, -tau, work, 1, v, incv, c.data(), c.ld());
  }
}

template float generate_reflector(Index, float&, float*, Index);
template double generate_reflector(Index, double&, double*, Index);
template void apply_reflector(Side, const float*, Index, float, Matrix<float>, float*);
template void apply_reflector(Side, const double*, Index, double, Matrix<double>, double*);

}  // namespace vorn::lapack::qr

namespace vorn::lapack {

template <Real R>
void entry::larfg(Index n, R& alpha, R* x, Index incx, R& tau) {
  tau = qr::generate_reflector(n, alpha, x, incx);
}

template <Real R>
void entry::larf(char side, Index m, Index n, const R* v, Index incv, R tau, R* c, Index ldc, R* work) {
  // Like the reference routine, any letter but L is the right side, and no argument is checked.
  qr::apply_reflector(lsame(side, 'L') ? Side::left : Side::right, v, incv, tau,
                      Matrix<R>{c, max(m, 0), max(n, 0), ldc}, work);
}

VORN_INSTANTIATE_REAL(entry::larfg);
VORN_INSTANTIATE_REAL(entry::larf);

}  // namespace vorn::lapack
