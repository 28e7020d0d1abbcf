#include "lapack/qr/reflectors.h"

#include "lapack/qr/column_steps.h"

#include "blas/blas.h"
#include "blas/level2/kernels.h"
#include "blas/level3/triangular.h"
#include "f77/reflectors.h"
#include "frame/checked.h"
#include "frame/simd.h"

namespace vorn::lapack::qr {
namespace {

using blas::gemm, blas::trmm;

/// Turns column i of T from the products of reflector i with the `earlier` ones into its final form.
template <Scalar T>
void finish_column(Uplo shape, Matrix<T> t, Index i, Range earlier, T tau) {
  blas::scal(-tau, t.col(i)(earlier));
  // The upper triangle's product is summed as the library's TRMV sums it, without its staging and dispatch.
  if constexpr (!is_complex<T>) {
    if (shape == Uplo::upper && earlier.size() > 1) {
      with_unfused_isa([&]<class Isa>(Isa) {
        upper_times_in_order<T, Isa>(t(earlier, earlier), t.col(i)(earlier).data());
      });
      t(i, i) = tau;
      return;
    }
  }
  blas::trmv(shape, Diag::non_unit, t(earlier, earlier), t.col(i)(earlier));
  t(i, i) = tau;
}

/// Two reals in the lanes of one vector, for operations that each lane does as a scalar would.
template <Real R>
struct PairOf;
template <>
struct PairOf<float> {
  using type = float __attribute__((vector_size(8)));
};
template <>
struct PairOf<double> {
  using type = double __attribute__((vector_size(16)));
};

/// Clears what lies outside the triangle `shape`.
template <Scalar T>
void keep_triangle(Uplo shape, Matrix<T> t) {
  for (Index j = 0; j < t.cols(); ++j)
    fill(t(shape == Uplo::upper ? Range{j + 1, t.rows()} : Range{0, j}, Range{j, j + 1}), 0);
}

}  // namespace

template <Scalar T>
void adjoint_product(T alpha, Matrix<const T> a, Vector<const T> x, T beta, Vector<T> y) {
  if (a.empty() || alpha == T(0) || !x.contiguous() || product(a.rows(), a.cols()) > whole_in_one_call)
    return blas::gemv<T>(alpha, adjoint(a), x, beta, y);
  with_unfused_isa([&]<class Isa>(Isa) { blas::gemv_t_kernel<T, Isa, is_complex<T>>(alpha, a, x, beta, y); });
}

// In the diagonal kernel's real tile, line r has the coefficients op(A)(r, k) on the left and op(A)(k, r) on
// the right, each times alpha, but on the right without transposition, where alpha scales B first.
template <Scalar T>
void triangular_times(Side side, Uplo uplo, Diag diag, T alpha, InOperand<T> a, Matrix<T> b) {
  const bool left = side == Side::left;
  const Index n = a.rows(), count = left ? b.cols() : b.rows();
  if constexpr (!is_complex<T>) {
    const bool few_lines =
        count <= direct_triangle_lines ||
        (n <= direct_triangle_order && n * (n + 1) / 2 * count <= direct_triangle_products);
    if (n <= blas::level3::kernel_order && few_lines && !b.empty() && alpha != T(0)) {
      const bool transposed = a.is_transposed(), unit = diag == Diag::unit, scales_b = !left && !transposed;
      const bool looks_back = ((uplo == Uplo::lower) != transposed) == left;
      // Coefficient k of line r lies `across`·r + `down`·k past the first element of A, and element j of line
      // k `along`·k + `beside`·j past that of B.
      const bool by_columns = left == transposed;
      const Index across = by_columns ? a.stored.ld() : 1, down = by_columns ? 1 : a.stored.ld();
      const Index along = left ? 1 : b.ld(), beside = left ? b.ld() : 1;
      const T coefficient_scale = scales_b ? T(1) : alpha;
      // A coefficient times 1 is the coefficient, so the loops may leave that product out.
      auto coefficient = [&]<bool Scaled>(std::bool_constant<Scaled>, Index r, Index k) {
        const T stored = unit && r == k ? T(1) : a.stored.data()[r * across + k * down];
        return Scaled ? coefficient_scale * stored : stored;
      };
      // Each line of B is summed in a copy of its own, so that the loops run over neighbours, and two lines
      // a pass share each operation in the two lanes of a vector. An `Order` above 0 is n, known to the
      // compiler, which then unrolls the loops.
      using Pair = typename PairOf<T>::type;
      auto sum_lines = [&]<Index Order>(std::integral_constant<Index, Order>, auto line_coefficient) {
        const Index size = Order > 0 ? Order : n;
        auto in_direction = [&]<bool Back>(std::bool_constant<Back>) {
          auto sum = [&]<class Lanes>(Lanes zero, auto load, auto store) VORN_INLINE_LAMBDA {
            Lanes x[blas::level3::kernel_order];
#pragma GCC unroll 8
            for (Index k = 0; k < size; ++k) x[k] = scales_b ? load(k) * alpha : load(k);
            // No sum reads an element that an earlier one wrote, so two rows r and s, the next, are summed
            // side by side: r has one term more, x[s] times its coefficient, first (or last, looking back).
            Index step = 0;
#pragma GCC unroll 4
            for (; step + 1 < size; step += 2) {
              const Index r = Back ? size - 1 - step : step, s = Back ? r - 1 : r + 1;
              const Lanes diagonal_r = x[r] * line_coefficient(r, r),
                          diagonal_s = x[s] * line_coefficient(s, s);
              Lanes total_r = zero, total_s = zero;
              if (!Back) {
                total_r += diagonal_r;
                total_r += x[s] * line_coefficient(r, s);
                total_s += diagonal_s;
              }
#pragma GCC unroll 8
              for (Index k = Back ? 0 : s + 1; k < (Back ? s : size); ++k) {
                total_r += x[k] * line_coefficient(r, k);
                total_s += x[k] * line_coefficient(s, k);
              }
              if (Back) {
                total_r += x[s] * line_coefficient(r, s);
                total_r += diagonal_r;
                total_s += diagonal_s;
              }
              x[r] = total_r;
              x[s] = total_s;
            }
            // An odd row left over is the last, which only its diagonal reaches.
            if (step < size) {
              const Index r = Back ? 0 : size - 1;
              x[r] = zero + x[r] * line_coefficient(r, r);
            }
#pragma GCC unroll 8
            for (Index k = 0; k < size; ++k) store(k, x[k]);
          };
          Index j = 0;
          for (; j + 1 < count; j += 2) {
            T *first = b.data() + j * beside, *second = first + beside;
            sum(
                Pair{},
                [&](Index k) {
                  return Pair{first[k * along], second[k * along]};
                },
                [&](Index k, Pair x) {
                  first[k * along] = x[0];
                  second[k * along] = x[1];
                });
          }
          if (j < count) {
            T* line = b.data() + j * beside;
            sum(
                T(0), [&](Index k) { return line[k * along]; }, [&](Index k, T x) { line[k * along] = x; });
          }
        };
        looks_back ? in_direction(std::true_type{}) : in_direction(std::false_type{});
      };
      // A small triangle's coefficients are gathered once for all the lines, which one line does not repay.
      auto small_triangle = [&]<Index Order>(std::integral_constant<Index, Order> order, auto scaled) {
        T table[Order * Order];
        for (Index r = 0; r < Order; ++r)
          for (Index k = looks_back ? 0 : r; k < (looks_back ? r + 1 : Order); ++k)
            table[r * Order + k] = coefficient(scaled, r, k);
        sum_lines(order, [&](Index r, Index k) { return table[r * Order + k]; });
      };
      auto with_scale = [&](auto scaled) {
        auto by_order = [&]<Index... Less>(std::integer_sequence<Index, Less...>) {
          return (
              (n == Less + 1 && (small_triangle(std::integral_constant<Index, Less + 1>{}, scaled), true)) ||
              ...);
        };
        if (count == 1 || !by_order(std::make_integer_sequence<Index, direct_triangle_order>{}))
          sum_lines(std::integral_constant<Index, 0>{},
                    [&](Index r, Index k) { return coefficient(scaled, r, k); });
      };
      coefficient_scale == T(1) ? with_scale(std::false_type{}) : with_scale(std::true_type{});
      return;
    }
  }
  trmm(side, uplo, diag, alpha, a, b);
}

namespace {

template <Scalar T>
void larft_columns(InMatrix<T> v, InVector<T> tau, Matrix<T> t, const auto& steps) {
  const Index n = v.rows();
  // The rows, counted from 1, up to which the reflectors so far can be nonzero.
  Index reached = n;
  for (Index i = 0; i < v.cols(); ++i) {
    reached = max(i + 1, reached);
    const Range earlier{0, i};
    if (tau[i] == T(0)) {
      fill(t({0, i + 1}, {i, i + 1}), 0);
      continue;
    }
    Index last = n;
    while (last > i + 1 && v(last - 1, i) == T(0)) --last;
    for (Index j = 0; j < i; ++j) t(j, i) = -tau[i] * conj(v(i, j));
    const Range rows{i + 1, min(last, reached)};
    steps.product(-tau[i], rows, i, T(1), t.col(i)(earlier));
    steps.upper_times(t(earlier, earlier), t.col(i)(earlier));
    t(i, i) = tau[i];
    reached = i > 0 ? max(reached, last) : last;
  }
}

}  // namespace

/// The reference's forward, columnwise xLARFT, on the library's products without their entries: each column
/// of T is -tau times the products of its reflector with the earlier ones, where both can be nonzero, and
/// then the triangle of the earlier columns times it.
template <Scalar T>
void reference_larft(InMatrix<T> v, InVector<T> tau, Matrix<T> t) {
  if (v.rows() == 0) return;
  with_steps<T>(v, [&](const auto& steps) { larft_columns(v, tau, t, steps); });
}

template <Scalar T>
void geqrf8g_larft(Matrix<T> v, InVector<T> tau, Matrix<T> t, Index nb, T* work) {
  for (auto [group, rest] : blocks(v.cols(), nb)) {
    Range so_far{0, group.end}, below{group.first, v.rows()};
    if (all_trivial(tau(group))) {
      fill(t(so_far, group), 0);
      continue;
    }
    Matrix<T> triangle = v(group, group), saved(work, group.size(), group.size());
    copy_upper(triangle, saved);
    make_explicit(triangle);
    gemm(T{1}, adjoint(v(below, so_far)), v(below, group), T{0}, t(so_far, group));
    copy_upper(saved, triangle);
    for (Index i = group.first; i < group.end; ++i) finish_column(Uplo::upper, t, i, {0, i}, tau[i]);
  }
}

template <Scalar T>
void orgtr8w_larft(InMatrix<T> v, InVector<T> tau, Matrix<T> t) {
  Index k = v.cols();
  gemm(T{1}, adjoint(v), v, T{0}, t);
  for (Index i = k - 1; i >= 0; --i) finish_column(Uplo::lower, t, i, {i + 1, k}, tau[i]);
}

template <Scalar T>
void reference_larfb(Side side, Op op, const BlockReflector<T>& h, Matrix<T> c, T* work) {
  f77::larfb(letter(side), letter(op), letter(h.direction), 'C', c.rows(), c.cols(), h.v.cols(), h.v.data(),
             h.v.ld(), h.t.data(), h.t.ld(), c.data(), c.ld(), work,
             side == Side::left ? c.cols() : c.rows());
}

template <Scalar T>
void geqrf8g_larfb(Op op, const BlockReflector<T>& h, Matrix<T> c, T* work) {
  Index k = h.v.cols();
  Range top{0, k}, below{k, c.rows()};
  Matrix<T> w(work, k, c.cols());

  // W = op(T)·Vᴴ·C
  copy(c(top, all), w);
  triangular_times(Side::left, Uplo::lower, Diag::unit, T{1}, adjoint(h.v(top, all)), w);
  if (!below.empty()) gemm(T{1}, adjoint(h.v(below, all)), c(below, all), T{1}, w);
  triangular_times(Side::left, Uplo::upper, Diag::non_unit, T{1}, {h.t, op}, w);

  // C -= V·W
  if (!below.empty()) gemm(T{-1}, h.v(below, all), w, T{1}, c(below, all));
  triangular_times(Side::left, Uplo::lower, Diag::unit, T{1}, h.v(top, all), w);
  for (Index j = 0; j < c.cols(); ++j)
    for (Index i = 0; i < k; ++i) c(i, j) -= w(i, j);
}

template <Scalar T>
void reference_update(Op op, Matrix<T> a, InVector<T> tau, Range block, T* work) {
  Range rows{block.first, a.rows()}, rest{block.end, a.cols()};
  if (rest.empty()) return;
  Matrix<T> v = a(rows, block), t(work, block.size(), block.size());
  reference_larft(v, tau(block), t);
  reference_larfb<T>(Side::left, op, {v, t}, a(rows, rest), work + t.rows() * t.cols());
}

// With U the triangle of V, and E the columns of the identity that pass through it, H·E = E - V·(T·Uᴴ).
template <Scalar T>
void orgqr8w_blockcols(Direction direction, Matrix<T> v, Matrix<T> t) {
  Index m = v.rows(), k = v.cols();
  bool forward = direction == Direction::forward;
  Uplo shape = forward ? Uplo::upper : Uplo::lower;
  Matrix<T> u = v(forward ? Range{0, k} : Range{m - k, m}, all);

  keep_triangle(shape, t);
  triangular_times(Side::right, opposite(shape), Diag::unit, T{1}, adjoint(u), t);
  triangular_times(Side::right, shape, Diag::non_unit, T{-1}, t, v);
  for (Index i = 0; i < k; ++i) u(i, i) += T{1};
}

VORN_INSTANTIATE(adjoint_product);
VORN_INSTANTIATE(triangular_times);
VORN_INSTANTIATE(reference_larft);
VORN_INSTANTIATE(geqrf8g_larft);
VORN_INSTANTIATE(orgtr8w_larft);
VORN_INSTANTIATE(reference_larfb);
VORN_INSTANTIATE(geqrf8g_larfb);
VORN_INSTANTIATE(reference_update);
VORN_INSTANTIATE(orgqr8w_blockcols);

}  // namespace vorn::lapack::qr
