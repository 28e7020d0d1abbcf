// The unblocked Cholesky factorisation of a diagonal block.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "blas/blas.h"
#include "blas/level1/entries.h"
#include "blas/level2/kernels.h"
#include "frame/alignment.h"
#include "frame/checked.h"
#include "frame/errors.h"
#include "frame/opaque.h"
#include "frame/simd.h"
#include "frame/workspace.h"
#include "lapack/factor/entries.h"
#include "lapack/factor/factor.h"
#include "lapack/factor/kernels.h"

namespace vorn::lapack {
namespace {

constexpr Index direct_order = potf2_direct_order;
/// Above this many terms a column's product goes through the library's kernel, whose wider registers then
/// pay for the cost of the call.
constexpr Index direct_terms = 256;

/// x /= ajj, as a product with the reciprocal. An element times a zero reciprocal is a NaN where the element
/// is infinite: a pivot that overflowed must not hide the infinity that made it. A complex element has each
/// part multiplied, and a reciprocal of 1 leaves x as it is, as the reference's scaling by a real does.
template <Scalar T>
void divide(Vector<T> x, RealOf<T> ajj) {
  const RealOf<T> r = RealOf<T>(1) / ajj;
  if constexpr (is_complex<T>) {
    if (r == 1) return;
    for (Index i = 0; i < x.size(); ++i) x[i] = T(r * x[i].re, r * x[i].im);
  } else {
    for (Index i = 0; i < x.size(); ++i) x[i] *= r;
  }
}

template <Scalar T>
void conjugate(Vector<T> x) {
  if constexpr (is_complex<T>)
    for (Index i = 0; i < x.size(); ++i) x[i] = conj(x[i]);
}

/// Puts √(d - squares) on the diagonal element d and gives it; or, where d - squares is not positive or is a
/// NaN, leaves that there and gives nothing.
template <Scalar T>
std::optional<RealOf<T>> take_pivot(T& diagonal, RealOf<T> squares) {
  const RealOf<T> d = real(diagonal) - squares;
  diagonal = d > 0 ? std::sqrt(d) : d;
  if (!(d > 0)) return std::nullopt;
  return real(diagonal);
}

/// The sum of the squares of a row of a real matrix, as the library's dot product adds them for vectors with
/// a stride: in double precision whole blocks of eight go to eight partial sums, which are added pairwise,
/// and the rest follow in order; in single precision all go in order.
template <Real T>
VORN_INLINE T row_squares(const T* x, Index n, Index inc) {
  constexpr int block = 8;
  const Index dealt = std::same_as<T, double> && n >= block ? round_down(n, block) : 0;
  std::array<T, block> p{};
  for (Index i = 0; i < dealt; i += block)
    for (int k = 0; k < block; ++k) p[k] += x[(i + k) * inc] * x[(i + k) * inc];
  T sum = ((p[0] + p[2]) + (p[4] + p[6])) + ((p[1] + p[3]) + (p[5] + p[7]));
  for (Index i = dealt; i < n; ++i) sum += x[i * inc] * x[i * inc];
  return sum;
}

template <Real T>
struct Register {
  using type [[gnu::vector_size(16)]] = T;
};

/// Some rows of one column of a real matrix, in a register of 16 bytes, or a single row.
template <Real T, int Rows>
struct RowsOf {
  using V = std::conditional_t<Rows == 1, T, typename Register<T>::type>;
  static_assert(sizeof(V) == Rows * sizeof(T));

  VORN_INLINE static V load(const T* x) {
    V v;
    std::memcpy(&v, x, sizeof v);
    return v;
  }
  VORN_INLINE static void store(V v, T* x) { std::memcpy(x, &v, sizeof v); }
  /// x - 0 is x, its sign included, where 0 + x would turn -0 into +0.
  VORN_INLINE static V splat(T x) { return x - V{}; }
};

/// y -= A·x for a real A of few columns, with t = -x, adding each row's terms as the library's matrix-vector
/// product does: the columns go in panels of eight, four, two and one, and in a panel of four a row adds its
/// even columns before its odd ones, except in single precision the rows of whole runs of four, which add
/// them in order. Rows are independent, so several share a register.
template <Real T, int Rows, bool OddColumnsLast>
VORN_INLINE void subtract_rows(Matrix<const T> a, const T* t, Index i, T* y) {
  using R = RowsOf<T, Rows>;
  using V = typename R::V;
  auto panel = [&]<int K>(V s, Index first, std::integral_constant<int, K>) VORN_INLINE_LAMBDA {
    std::array<V, K> p;
    unrolled<K>([&](int k) VORN_INLINE_LAMBDA { p[k] = R::splat(t[first + k]) * R::load(&a(i, first + k)); });
    if constexpr (K >= 4 && OddColumnsLast) {
      unrolled<K / 4>([&](int q) VORN_INLINE_LAMBDA {
        const int k = 4 * q;
        s = (((p[k] + p[k + 2]) + s) + p[k + 1]) + p[k + 3];
      });
    } else {
      unrolled<K>([&](int k) VORN_INLINE_LAMBDA { s += p[k]; });
    }
    return s;
  };
  V s = R::load(y + i);
  Index j = 0;
  const Index n = a.cols();
  for (; j + 8 <= n; j += 8) s = panel(s, j, std::integral_constant<int, 8>{});
  if (j + 4 <= n) s = panel(s, j, std::integral_constant<int, 4>{}), j += 4;
  if (j + 2 <= n) s = panel(s, j, std::integral_constant<int, 2>{}), j += 2;
  if (j < n) s = panel(s, j, std::integral_constant<int, 1>{});
  R::store(s, y + i);
}

template <Real T>
void subtract_columns(Matrix<const T> a, Vector<const T> x, T* y) {
  constexpr int rows = 16 / sizeof(T);
  constexpr bool single = std::same_as<T, float>;
  std::array<T, direct_order> t;
  for (Index k = 0; k < a.cols(); ++k) t[k] = -x[k];
  const Index m = a.rows(), whole = round_down(m, rows);
  for (Index i = 0; i < whole; i += rows) subtract_rows<T, rows, !single>(a, t.data(), i, y);
  for (Index i = whole; i < m; ++i) subtract_rows<T, 1, true>(a, t.data(), i, y);
}

/// L of a real matrix small enough that the library's matrix-vector product would take each column whole;
/// `InLanes`, with the columns' updates in vector registers of `Isa`. A function of its own: placed inside
/// `potf2`, its loops ran 5% slower in single precision from order 48 to 100.
///
/// In single precision the squares of a row are added in order from the first column, so each row's sum
/// can grow as its columns are finished: the same additions, without a chain of them before each pivot.
template <Real T, bool InLanes = false, class LaneIsa = void>
[[gnu::noinline]] Index potf2_lower(Matrix<T> a) {
  constexpr bool growing = std::same_as<T, float>;
  const Index n = a.rows();
  std::array<T, growing ? direct_order : 0> squares;
  if constexpr (growing) std::fill_n(squares.begin(), n, T(0));
  for (Index j = 0; j < n; ++j) {
    T& diagonal = a(j, j);
    std::optional<T> ajj;
    if constexpr (growing)
      ajj = take_pivot(diagonal, squares[j]);
    else
      ajj = take_pivot(diagonal, row_squares(&a(j, 0), j, a.ld()));
    if (!ajj) return j + 1;
    if (j + 1 == n) break;
    const Vector<T> below = a({j + 1, n}, {j, j + 1}).col(0);
    const Matrix<T> beside = a({j + 1, n}, {0, j});
    const Vector<T> row = a({j, j + 1}, {0, j}).row(0);
    if constexpr (InLanes) {
      subtract_products<T, LaneIsa>(beside.rows(), beside.cols(), beside.data(), beside.ld(), row.data(),
                                    row.inc(), below.data(), T(1) / *ajj);
    } else {
      if (product(beside.rows(), beside.cols()) > direct_terms)
        with_unfused_isa([&]<class Isa>(Isa) { blas::gemv_n_kernel<T, Isa>(T(-1), beside, row, below); });
      else if (j > 0)
        subtract_columns<T>(beside, row, below.data());
      divide(below, *ajj);
    }
    if constexpr (growing) {
      // Each column's vectors of sums begin a row past the last column's, so their loads cannot take what
      // those stores hold, and wait for the stores to land. Over a few rows that wait is all the update
      // costs: there they go one by one.
      constexpr Index one_by_one = 8;
      if (below.size() <= one_by_one) {
        for (Index i = 0; i < below.size(); ++i) {
          T sum = squares[j + 1 + i] + below[i] * below[i];
          opaque(sum);
          squares[j + 1 + i] = sum;
        }
      } else {
        for (Index i = 0; i < below.size(); ++i) squares[j + 1 + i] += below[i] * below[i];
      }
    }
  }
  return 0;
}

/// The rows dealt to eight partial sums by their place, added pairwise; any rows after the last whole round
/// are added last.
template <Real T>
T eight_lane_sum(const T* a, const T* x, Index m) {
  std::array<T, 8> p{};
  Index i = 0;
  for (; i + 8 <= m; i += 8) unrolled<8>([&](int l) VORN_INLINE_LAMBDA { p[l] += x[i + l] * a[i + l]; });
  T sum = ((p[0] + p[2]) + (p[4] + p[6])) + ((p[1] + p[3]) + (p[5] + p[7]));
  for (; i < m; ++i) sum += x[i] * a[i];
  return sum;
}

/// The sums of a[i]·x[i] over m rows of `Width` columns, lda apart, as the library's transposed
/// matrix-vector product adds a column of a panel of that width, wherever the arrays lie. In double
/// precision, where m reaches a whole round, the rows go to two partial sums by parity (a single column: to
/// eight, by their place in blocks of eight, added pairwise), and any after the last round are added last.
/// Otherwise, and in single precision, the rows are added in order. The columns go side by side, so that
/// their chains of additions overlap.
template <int Width, Real T>
VORN_INLINE std::array<T, Width> column_sums(const T* a, Index lda, const T* x, Index m) {
  std::array<T, Width> sums{};
  Index i = 0;
  if constexpr (std::same_as<T, double> && Width == 1) {
    if (m >= 8) return {eight_lane_sum(a, x, m)};
  } else if constexpr (std::same_as<T, double>) {
    if (m >= 2) {
      using R = RowsOf<T, 2>;
      std::array<typename R::V, Width> p{};
      for (; i + 2 <= m; i += 2)
        unrolled<Width>([&](int w) VORN_INLINE_LAMBDA { p[w] += R::load(x + i) * R::load(a + w * lda + i); });
      unrolled<Width>([&](int w) VORN_INLINE_LAMBDA { sums[w] = p[w][0] + p[w][1]; });
    }
  }
  for (; i < m; ++i) unrolled<Width>([&](int w) VORN_INLINE_LAMBDA { sums[w] += x[i] * a[w * lda + i]; });
  return sums;
}

/// y = (y - Aᵀ·x)·r for a real A of few rows, y a row of the same matrix: the columns in panels of eight,
/// four, two and one, each summed by `column_sums`.
template <Real T>
void subtract_sums(Matrix<const T> a, const T* x, Vector<T> y, T r) {
  const Index n = a.cols(), m = a.rows();
  auto panel = [&]<int Width>(Index first, std::integral_constant<int, Width>) VORN_INLINE_LAMBDA {
    const std::array<T, Width> sums = column_sums<Width>(&a(0, first), a.ld(), x, m);
    unrolled<Width>([&](int w) VORN_INLINE_LAMBDA { y[first + w] = (-sums[w] + y[first + w]) * r; });
  };
  Index j = 0;
  for (; j + 8 <= n; j += 8) panel(j, std::integral_constant<int, 8>{});
  if (j + 4 <= n) panel(j, std::integral_constant<int, 4>{}), j += 4;
  if (j + 2 <= n) panel(j, std::integral_constant<int, 2>{}), j += 2;
  if (j < n) panel(j, std::integral_constant<int, 1>{});
}

/// U of a real matrix small enough that the library's matrix-vector product would take each row whole. In
/// single precision, from a few hundred terms on, the columns' sums take four rows of four columns at once in
/// vector registers, which then pays for the call; in double precision the loops above stay faster. The
/// matrix comes in pieces, as to `potf2`.
template <Real T>
[[gnu::noinline]] Index potf2_upper(Index n, T* data, Index lda) {
  const Matrix<T> a{data, n, n, lda};
  const blas::ContiguousDot<T> dot = n > 1 ? blas::contiguous_dotc<T>() : nullptr;
  for (Index j = 0; j < n; ++j) {
    const T* above = &a(0, j);
    // No more than two squares add alike in every order, the zeros of empty lanes included.
    const T squares = j <= 2 ? (j == 0   ? T(0)
                                : j == 1 ? above[0] * above[0]
                                         : above[0] * above[0] + above[1] * above[1])
                             : dot(j, above, above);
    const std::optional<T> ajj = take_pivot(a(j, j), squares);
    if (!ajj) return j + 1;
    if (j + 1 == n) break;
    const Vector<T> right = a({j, j + 1}, {j + 1, n}).row(0);
    const Matrix<T> beside = a({0, j}, {j + 1, n});
    if constexpr (std::same_as<T, float>)
      if (product(beside.rows(), beside.cols()) > direct_terms) {
        with_unfused_isa([&]<class Isa>(Isa) {
          subtract_column_sums<Isa>(j, n - j - 1, &a(0, j + 1), a.ld(), above, right.data(), right.inc(),
                                    T(1) / *ajj);
        });
        continue;
      }
    subtract_sums<T>(beside, above, right, T(1) / *ajj);
  }
  return 0;
}

/// Below this many rows the single-complex transposed matrix-vector kernel adds each column in order; from
/// there its narrowest panels deal the rows in runs to partial sums.
constexpr Index single_in_order = 8;

/// Columns a multiple of this many bytes apart fall in few sets of the first-level cache, in fewer the
/// longer the stride: as many lines as a cache this large holds in all its sets, times the bytes of a column
/// over the stride. A factor of more columns than that evicts its own lines.
constexpr Index crowded_stride = 512, first_level_bytes = 32 << 10;

/// Whether the columns of `a` crowd the cache.
template <Scalar T>
bool crowded(Matrix<const T> a) {
  const Index stride = a.ld() * Index{sizeof(T)};
  return stride % crowded_stride == 0 && product(a.cols(), stride) > first_level_bytes;
}

/// The triangle `uplo` of `from`, diagonal included, into `to`.
template <Scalar T>
void copy_triangle(Uplo uplo, Matrix<const T> from, Matrix<T> to) {
  const Index n = from.rows();
  for (Index j = 0; j < n; ++j) {
    const Range rows = uplo == Uplo::upper ? Range{0, j + 1} : Range{j, n};
    std::copy_n(&from(rows.first, j), rows.size(), &to(rows.first, j));
  }
}

/// Factors a copy of the triangle whose columns lie apart by a stride that does not crowd the cache, and
/// puts it back, stopped where the factor stopped; or gives nothing if the memory cannot be had. The copy
/// begins as far past a line of the cache as `a` does and its columns keep their places in a line, so that
/// sums whose order depends on where the arrays lie add as they would in place.
template <Scalar T>
[[gnu::noinline]] std::optional<Index> potf2_apart(Uplo uplo, Index n, T* data, Index lda) {
  using R = RealOf<T>;
  constexpr Index line = cache_line<T>;
  const Matrix<T> a{data, n, n, lda};
  Index ld = round_up(n, line) + a.ld() % line;
  if (ld * Index{sizeof(T)} % crowded_stride == 0) ld += line;
  constexpr Index reals_in_line = cache_line<R>;
  Workspace<R, stack_scratch_bytes> room(product(ld, n, Index{reals_in<T>}) + reals_in_line);
  if (!room) return std::nullopt;
  const Index shift = Index(reinterpret_cast<std::uintptr_t>(a.data()) % cache_line_bytes / sizeof(R));
  const Matrix<T> copy{reinterpret_cast<T*>(room.data() + shift), n, n, ld};
  copy_triangle<T>(uplo, a, copy);
  const Index info = potf2(uplo, copy);
  copy_triangle<T>(uplo, copy, a);
  return info;
}

/// A real factor of order three, as `potf2_lower` and `potf2_upper` add it: they differ only in the sum of
/// the one product that updates the last element off the diagonal.
template <Real T>
Index potf2_three(Uplo uplo, Matrix<T> a) {
  const bool upper = uplo == Uplo::upper;
  T &second_first = upper ? a(0, 1) : a(1, 0), &last_first = upper ? a(0, 2) : a(2, 0);
  T& last_second = upper ? a(1, 2) : a(2, 1);
  const std::optional<T> first = take_pivot(a(0, 0), T(0));
  if (!first) return 1;
  const T r = T(1) / *first;
  second_first *= r;
  last_first *= r;
  const std::optional<T> second = take_pivot(a(1, 1), second_first * second_first);
  if (!second) return 2;
  const T updated =
      upper ? -(T(0) + second_first * last_first) + last_second : last_second + -second_first * last_first;
  last_second = updated * (T(1) / *second);
  return take_pivot(a(2, 2), last_first * last_first + last_second * last_second) ? 0 : 3;
}

/// xᴴ·x as the library's dot product adds it. The pieces of the view go apart, in registers: a view passed
/// whole waits on its copy in memory.
template <Scalar T>
RealOf<T> squares_of(Vector<const T> x) {
  if constexpr (is_complex<T>) {
    return real(blas::entry::dotc<T>(x.size(), x.data(), x.inc(), x.data(), x.inc()));
  } else {
    return blas::entry::dotu<T>(x.size(), x.data(), x.inc(), x.data(), x.inc());
  }
}

/// A factor of order two, either triangle: the element off the diagonal over the first pivot, and its
/// squares from the last, as the loops below take them (a real row's sum of one square, and of zero before
/// it, is that square). The loops' setting up costs more than the factor.
template <Scalar T>
Index potf2_two(Uplo uplo, Matrix<T> a) {
  const std::optional<RealOf<T>> pivot = take_pivot(a(0, 0), RealOf<T>(0));
  if (!pivot) return 1;
  const Vector<T> beside = uplo == Uplo::upper ? a({0, 1}, {1, 2}).col(0) : a({1, 2}, {0, 1}).row(0);
  divide(beside, *pivot);
  const RealOf<T> squares = is_complex<T> ? squares_of<T>(beside) : real(beside[0] * beside[0]);
  return take_pivot(a(1, 1), squares) ? 0 : 2;
}

}  // namespace

/// Column by column, with the products of the library's own level-1 and level-2 routines: each pivot is the
/// diagonal element less the squares of its column (its row, for L), and the rest of its row (column) is
/// updated by a matrix-vector product and divided by it. The factor stops at the first pivot that is not
/// positive, or is a NaN, and leaves it on the diagonal.
template <Scalar T>
Index potf2(Uplo uplo, Index n, T* data, Index lda) {
  using R = RealOf<T>;
  const Matrix<T> a{data, n, n, lda};
  // Negated as a whole, so that a complex one has a negative zero for its imaginary part.
  const T minus_one = -T(1);
  if (n == 1) return take_pivot(a(0, 0), R(0)) ? 0 : 1;
  if (n == 2) return potf2_two(uplo, a);
  if constexpr (!is_complex<T>)
    if (n == 3) return potf2_three(uplo, a);
  if (crowded<T>(a))
    if (const std::optional<Index> info = potf2_apart(uplo, n, data, lda)) return *info;
  if constexpr (!is_complex<T>)
    if (n <= direct_order) {
      if (uplo == Uplo::upper) return potf2_upper(n, data, lda);
      // Up to order eight the inline loops cost less than the calls of the kernel.
      if (n > 8) return with_unfused_isa([&]<class Isa>(Isa) { return potf2_lower<T, true, Isa>(a); });
      return potf2_lower(a);
    }
  const bool upper = uplo == Uplo::upper;
  // The columns of U are contiguous: their kernel is chosen once, where the entry would choose it anew for
  // every column.
  const blas::ContiguousDot<T> column_dot = upper ? blas::contiguous_dotc<T>() : nullptr;
  // A row of a double-complex L lies apart by its stride, where the dot product adds every term in order
  // from zero, each formed whole and unfused, on every processor: so each row's sum grows as its columns are
  // finished, the same additions without a chain of them before each pivot.
  constexpr bool growing = std::same_as<T, Complex64>;
  const bool grows = growing && !upper && n <= direct_order;
  std::array<R, growing ? direct_order : 0> grown;
  if (grows) std::fill_n(grown.begin(), n, R(0));
  for (Index j = 0; j < n; ++j) {
    const Range done{0, j}, rest{j + 1, n};
    // Upper: column j above the diagonal, and row j to its right. Lower: row j, and column j below.
    const Vector<T> finished = upper ? a(done, {j, j + 1}).col(0) : a({j, j + 1}, done).row(0);
    const Vector<T> next = upper ? a({j, j + 1}, rest).row(0) : a(rest, {j, j + 1}).col(0);
    if constexpr (growing)
      if (grows && j > 0)
        for (Index i = j; i < n; ++i) {
          // The real part of conj(x)·x, as the complex product forms it.
          const T x = a(i, j - 1);
          grown[i] += x.re * x.re - (-x.im) * x.im;
        }
    const R squares = j == 0  ? R(0)
                      : upper ? real(column_dot(j, finished.data(), finished.data()))
                      : grows ? grown[j]
                              : squares_of<T>(finished);
    const std::optional<R> ajj = take_pivot(a(j, j), squares);
    if (!ajj) return j + 1;
    if (next.size() == 0) continue;
    if (j > 0) {
      if constexpr (is_complex<T>)
        if (n <= direct_order && (!upper || std::same_as<T, Complex64> || j < single_in_order)) {
          // The library's product takes so few terms in one share on this thread: its order, in vector lanes.
          with_unfused_isa([&]<class Isa>(Isa) {
            const R r = R(1) / *ajj;
            if (upper)
              return subtract_sums<T, Isa>(j, n - j - 1, &a(0, j + 1), a.ld(), finished.data(), next.data(),
                                           next.inc(), r);
            subtract_products<T, Isa>(n - j - 1, j, &a(j + 1, 0), a.ld(), finished.data(), finished.inc(),
                                      next.data(), r);
          });
          continue;
        }
      conjugate(finished);
      if (is_complex<T> && n <= direct_order) {
        // The single-complex kernel, called directly, for the columns whose narrowest panels it deals in
        // runs. (A real factor this small takes the loops above.)
        with_unfused_isa([&]<class Isa>(Isa) {
          blas::gemv_t_kernel<T, Isa, false>(minus_one, a(done, rest), finished, T(1), next);
        });
      } else {
        const Operand<T> beside = upper ? transposed(a(done, rest)) : Operand<T>{a(rest, done)};
        blas::gemv<T>(minus_one, beside, finished, T(1), next);
      }
      conjugate(finished);
    }
    divide(next, *ajj);
  }
  return 0;
}

template Index potf2(Uplo, Index, float*, Index);
template Index potf2(Uplo, Index, double*, Index);
template Index potf2(Uplo, Index, Complex32*, Index);
template Index potf2(Uplo, Index, Complex64*, Index);

template <Scalar T>
void entry::potf2(char uplo_letter, Index n, T* a, Index lda, Index& info) {
  auto uplo = option<Uplo>(uplo_letter);
  if (Index bad = first_illegal({{1, !legal(uplo)}, {2, n < 0}, {4, lda < max(1, n)}}))
    return report<T>("POTF2", bad, info);
  info = lapack::potf2(uplo, Matrix{a, n, n, lda});
}

VORN_INSTANTIATE(entry::potf2);

}  // namespace vorn::lapack
