// The matrix-vector products. The columns go in panels of four, then a pair, then a single one; the order of
// the additions depends on the precision and on the kind of panel.
#include "blas/level2/kernels.h"
#include "blas/level2/panel.h"
#include "frame/interleave.h"
#include "frame/opaque.h"

namespace vorn::blas {
namespace {

struct AddOddColumnsLast {
  template <class V, std::size_t K>
  VORN_INLINE V operator()(V y, const std::array<V, K>& p) const {
    unrolled<K / panel_width>([&](int panel) VORN_INLINE_LAMBDA {
      int k = panel * panel_width;
      y = (((p[k] + p[k + 2]) + y) + p[k + 1]) + p[k + 3];
    });
    return y;
  }
};

/// How many of m rows add a panel of four in column order; the others add its odd columns last.
template <Scalar T>
constexpr Index rows_added_in_order(Index m) {
  return by_precision<T>(round_down(m, run_rows), Index{0}, m, m);
}

/// Double precision, several columns: even and odd rows are summed apart, wherever the arrays lie. At 256
/// bits a register holds the lanes of columns c and c + 2, which its neighbour's c + 1 and c + 3 join when
/// the lanes are added, so that the sums come out in registers of four columns in order.
template <class Isa, int K>
VORN_INLINE std::array<double, K> two_lane_sums(Matrix<const double> a, const double* x) {
  using Pairs = Across<Complex64, Isa, K>;  // used only as pairs of lanes
  using V = typename Pairs::V;
  constexpr bool fours = V::lanes == 4 && K >= panel_width;
  // The first column of register r, and its second one `apart` columns on.
  constexpr int apart = fours ? 2 : 1;
  auto first = [](int r) { return fours ? r / 2 * panel_width + r % 2 : r * Pairs::width; };
  Index i = 0;
  Pairs pairs = Pairs::zero();
  if constexpr (V::lanes == 4) {
    // Whole registers of two columns, then their halves side by side: half as many loads.
    for (; i + 4 <= a.rows(); i += 4) {
      V xs = V::load(x + i);
      pairs = Pairs::generate([&](int r) VORN_INLINE_LAMBDA {
        V left = V::load(&a(i, first(r))) * xs, right = V::load(&a(i, first(r) + apart)) * xs;
        return pairs.parts[r] + interleave<0, 4, 2>(left, right) + interleave<1, 4, 2>(left, right);
      });
    }
  }
  for (; i + 2 <= a.rows(); i += 2) {
    V xs = load_pieces<V, 2>(x + i, 0);
    pairs = pairs + Pairs::generate([&](int r) VORN_INLINE_LAMBDA {
              return load_pieces<V, 2>(&a(i, first(r)), apart * a.ld()) * xs;
            });
  }
  std::array<double, K> sums;
#ifdef __AVX__
  if constexpr (fours) {
    unrolled<K / panel_width>([&](int q) VORN_INLINE_LAMBDA {
      V four{_mm256_hadd_pd(pairs.parts[2 * q].raw, pairs.parts[2 * q + 1].raw)};
      if (i < a.rows())
        four +=
            V::generate([&](int k) VORN_INLINE_LAMBDA { return a(i, q * panel_width + k); }) * V::splat(x[i]);
      four.store(&sums[q * panel_width]);
    });
    return sums;
  }
#endif
  unrolled<K>([&](int k) VORN_INLINE_LAMBDA {
    V part = pairs.parts[k / Pairs::width];
    int even = k % Pairs::width * 2;
    sums[k] = part[even] + part[even + 1];
    if (i < a.rows()) sums[k] += a(i, k) * x[i];
  });
  return sums;
}

/// Double precision, one column: eight partial sums from the first row, wherever the arrays lie.
template <class Isa>
double eight_lane_sum(Index m, const double* a, const double* x) {
  using Pair = Elements<double, Isa, 2>;
  constexpr int pairs = 4, block = 2 * pairs;
  Index i = 0;
  std::array<Pair, pairs> p{};
  for (; i + block <= m; i += block)
    unrolled<pairs>(
        [&](int k) VORN_INLINE_LAMBDA { p[k] += load<Pair>(a + i + 2 * k) * load<Pair>(x + i + 2 * k); });
  double sum = sum_lanes((p[0] + p[1]) + (p[2] + p[3]));
  for (; i < m; ++i) sum += a[i] * x[i];
  return sum;
}

/// Four reals at `from` and, in a register of eight, four more `stride` reals on. The upper half is inserted
/// from memory, which leaves the shuffle unit to the transpose: a half loaded and then inserted takes it too.
template <Simd V>
VORN_INLINE V two_rows_of_four(const float* from, Index stride) {
#ifdef __AVX__
  if constexpr (V::lanes == 8)
    return V{
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(from)), _mm_loadu_ps(from + stride), 1)};
#endif
  return load_pieces<V, 4>(from, stride);
}

/// Single precision, four or eight columns: the sums in order of `rows`, a multiple of four. Four rows of
/// each column are multiplied at once and then transposed, which costs less than gathering each row.
/// Where there are several registers of sums, each one's columns are reached from one pointer and multiples
/// of the stride: left to itself the compiler keeps a pointer for every column, more than there are
/// registers, and reloads them each step.
template <class Sums>
VORN_INLINE Sums sums_by_transposing(Matrix<const float> a, const float* x, Index rows) {
  using V = typename Sums::V;

  Sums sums = Sums::zero();
  for (Index i = 0; i < rows; i += 4) {
    V xs = load_pieces<V, 4>(x + i, 0);
    sums = Sums::generate([&](int r) VORN_INLINE_LAMBDA {
      const float* columns = &a(i, r * Sums::width);
      if constexpr (std::tuple_size_v < decltype(sums.parts) >> 1) opaque(columns);
      auto column = [&](int k) VORN_INLINE_LAMBDA {
        return two_rows_of_four<V>(columns + k * a.ld(), 4 * a.ld()) * xs;
      };
      auto row = transposed_squares(std::array{column(0), column(1), column(2), column(3)});
      return sums.parts[r] + row[0] + row[1] + row[2] + row[3];
    });
  }
  return sums;
}

/// The real parts of the elements at `from`, each in both lanes of its element, and the imaginary parts the
/// same. At 256 bits the instructions that repeat them as they load leave the shuffle units free; in double
/// precision they read one real past the register's elements.
template <Simd V>
VORN_INLINE std::array<V, 2> parts_repeated(const typename V::Element* from) {
#ifdef __AVX__
  if constexpr (V::lanes == 8) {
    __m256 c = _mm256_loadu_ps(from);
    return {V{_mm256_moveldup_ps(c)}, V{_mm256_movehdup_ps(c)}};
  } else if constexpr (std::same_as<typename V::Element, double> && V::lanes == 4) {
    return {V{_mm256_movedup_pd(_mm256_loadu_pd(from))}, V{_mm256_movedup_pd(_mm256_loadu_pd(from + 1))}};
  }
#endif
  V c = V::load(from);
  return {duplicate_even(c), duplicate_odd(c)};
}

/// Complex, a register of columns or more: the sums in order of `rows`, a multiple of a register's elements
/// (in double precision, fewer than the matrix has). A whole register of rows of each column is multiplied
/// at once, its real and imaginary parts read each in both lanes of an element, so that the only shuffles
/// are those of the transpose. Each product a(i, k)·x[i] (or a(i, k)·conj(x[i])) has the two rounded
/// products and the one addition of each part that `times` forms.
template <bool Conjugate, class Sums, Scalar T>
VORN_INLINE Sums complex_sums_down_registers(Matrix<const T> a, const T* x, Index rows) {
  using V = typename Sums::V;
  constexpr int block = V::lanes / 2;
  static_assert(Sums::width == block && (block == 2 || block == 4));

  Sums sums = Sums::zero();
  const V signs = product_signs<V, false>(),
          conjugate =
              V::generate([](int lane) VORN_INLINE_LAMBDA { return lane % 2 == 1 && Conjugate ? -1 : 1; });
  for (Index i = 0; i < rows; i += block) {
    V xs = load<V>(x + i) * conjugate, xs_swapped = swap_pairs(xs) * signs;
    sums = Sums::generate([&](int r) VORN_INLINE_LAMBDA {
      std::array<V, block> p;
      unrolled<block>([&](int k) VORN_INLINE_LAMBDA {
        auto [re, im] = parts_repeated<V>(as_reals(&a(i, r * block + k)));
        p[k] = re * xs + im * xs_swapped;
      });
      std::array<V, block> row;
      if constexpr (block == 2) {
        row = {interleave<0, 4, 2>(p[0], p[1]), interleave<1, 4, 2>(p[0], p[1])};
      } else {
        V low0 = interleave<0, 4, 2>(p[0], p[1]), high0 = interleave<1, 4, 2>(p[0], p[1]);
        V low1 = interleave<0, 4, 2>(p[2], p[3]), high1 = interleave<1, 4, 2>(p[2], p[3]);
        row = {interleave<0, 8, 4>(low0, low1), interleave<0, 8, 4>(high0, high1),
               interleave<1, 8, 4>(low0, low1), interleave<1, 8, 4>(high0, high1)};
      }
      V sum = sums.parts[r];
      unrolled<block>([&](int k) VORN_INLINE_LAMBDA { sum += row[k]; });
      return sum;
    });
  }
  return sums;
}

/// Single complex, four or more columns: the same, two rows at a time, which fill 128 bits of a column, from
/// `sums`.
template <bool Conjugate, class Sums>
VORN_INLINE Sums complex_sums_by_transposing(Sums sums, Matrix<const Complex32> a, const Complex32* x,
                                             Range rows) {
  using V = typename Sums::V;
  constexpr int block = 2, piece = 2 * block;

  for (Index i = rows.first; i < rows.end; i += block) {
    V xs = load_pieces<V, piece>(as_reals(x + i), 0);
    V x_re = duplicate_even(xs), x_im = duplicate_odd(xs) * product_signs<V, Conjugate>();
    sums = Sums::generate([&](int r) VORN_INLINE_LAMBDA {
      auto column = [&](int k) VORN_INLINE_LAMBDA {
        V c = load_pieces<V, piece>(as_reals(&a(i, r * Sums::width + k)), piece * a.ld());
        return mul_add(c, x_re, swap_pairs(c) * x_im);
      };
      auto row = transposed_squares<2>(std::array{column(0), column(1)});
      return sums.parts[r] + row[0] + row[1];
    });
  }
  return sums;
}

/// Single complex, one column: each run of four rows is summed by itself, and the runs alternate between two
/// partial sums.
template <class Sum, class Product>
VORN_INLINE Sum sum_of_runs(Index m, Product product) {
  auto add = [&](Sum sum, Index i) VORN_INLINE_LAMBDA { return sum + product(i); };
  auto run = [&](Index i) VORN_INLINE_LAMBDA { return fold_rows(product(i), {i + 1, i + run_rows}, add); };
  Index dealt = round_down(m, 4 * run_rows);
  Sum first = Sum::zero(), second = Sum::zero();
  for (Index i = 0; i < dealt; i += 2 * run_rows) {
    first = first + run(i);
    second = second + run(i + run_rows);
  }
  return fold_rows(first + second, {dealt, m}, add);
}

/// The dot products of K columns with x, or with conj(x).
template <class Isa, int K, bool Conjugate, Scalar T>
VORN_INLINE std::array<T, K> column_sums(Matrix<const T> a, Vector<const T> x) {
  using Sums = Across<T, Isa, K>;
  Index m = a.rows();
  auto product = [&](Index i) VORN_INLINE_LAMBDA { return Sums::template products<Conjugate>(a, x, i); };
  auto add = [&](Sums sums, Index i) VORN_INLINE_LAMBDA { return sums + product(i); };

  if constexpr (std::same_as<T, double>) {
    constexpr int lanes = K == 1 ? 8 : 2;
    if (x.contiguous() && m >= lanes) {
      if constexpr (K == 1) return {eight_lane_sum<Isa>(m, a.data(), x.data())};
      return two_lane_sums<Isa, K>(a, x.data());
    }
  }
  if constexpr (std::same_as<T, float> && K >= panel_width) {
    Index done = x.contiguous() ? round_down(m, 4) : 0;
    return fold_rows(sums_by_transposing<Sums>(a, x.data(), done), {done, m}, add).values();
  } else if constexpr (std::same_as<T, Complex32> && K >= panel_width) {
    Index down = x.contiguous() ? round_down(m, Sums::width) : 0,
          done = x.contiguous() ? round_down(m, 2) : 0;
    Sums sums = complex_sums_down_registers<Conjugate, Sums>(a, x.data(), down);
    sums = complex_sums_by_transposing<Conjugate>(sums, a, x.data(), {down, done});
    return fold_rows(sums, {done, m}, add).values();
  } else if constexpr (std::same_as<T, Complex64> && K >= 2 && Sums::V::lanes == 4) {
    // A column's last row is left to the loop of rows, so that no read passes its end; so are columns of
    // fewer than eight rows, whose few steps down would not repay their set-up.
    Index down = x.contiguous() && m >= 8 ? round_down(m - 1, 2) : 0;
    return fold_rows(complex_sums_down_registers<Conjugate, Sums>(a, x.data(), down), {down, m}, add)
        .values();
  } else if constexpr (std::same_as<T, Complex32> && K == 2) {
    return fold_dealt_rows<2, 2 * run_rows>(Sums::zero(), m, add).values();
  } else if constexpr (std::same_as<T, Complex32> && K == 1) {
    return sum_of_runs<Sums>(m, product).values();
  } else {
    return fold_rows(Sums::zero(), {0, m}, add).values();
  }
}

}  // namespace

/// y += alpha·A·x for the K columns of one panel, its sums starting where `From` says. A call of its own
/// keeps the set-up of the loops over the rows to the panels that run them, which matters at a few rows.
template <Scalar T, class Isa, int K, Start From>
[[gnu::noinline]] void apply_panel(T alpha, const Matrix<const T>& a, const Vector<const T>& x,
                                   const Vector<T>& y, T beta) {
  auto t = leading<K>(x, [&](T element) { return alpha * element; });
  if constexpr (K >= panel_width) {
    Range top{0, rows_added_in_order<T>(a.rows())}, bottom{top.end, a.rows()};
    apply_columns<Isa, AddInOrder, From>(a(top, all), t, y(top), beta);
    apply_columns<Isa, AddOddColumnsLast, From>(a(bottom, all), t, y(bottom), beta);
  } else {
    apply_columns<Isa, AddInOrder, From>(a, t, y, beta);
  }
}

/// Two panels of four share a pass, one after the other, which keeps more reads from memory under way and
/// halves the passes over y. In complex precisions eight columns whose stride is a multiple of 2 KB fall in
/// the same few sets of the first-level cache, and crowd out each other and y, so single complex takes one
/// panel a pass at such a stride; complex double precision takes one throughout, as two lost more from 64
/// rows on than they gained below. A y to clear or to scale is cleared or scaled by the first panel as it
/// adds, which spares a pass over y before the sums.
template <Scalar T, class Isa>
void gemv_n_kernel(T alpha, const Matrix<const T>& a, const Vector<const T>& x, const Vector<T>& y, T beta) {
  constexpr Index set_span = 4096;
  auto panels = [&](auto apply) VORN_INLINE_LAMBDA {
    if (std::same_as<T, Complex64> || (is_complex<T> && a.ld() * Index{sizeof(T)} % (set_span / 2) == 0))
      return for_each_panel<panel_width>(0, a.cols(), apply);
    for_each_panel<2 * panel_width>(0, a.cols(), apply);
  };
  auto add = [&]<int K>(Range cols, Width<K>) VORN_INLINE_LAMBDA {
    apply_panel<T, Isa, K, Start::y>(alpha, a(all, cols), x(cols), y, beta);
  };
  if (beta == T(1)) return panels(add);
  panels([&]<int K>(Range cols, Width<K> width) VORN_INLINE_LAMBDA {
    if (cols.first > 0) return add(cols, width);
    if (beta == T(0)) return apply_panel<T, Isa, K, Start::zero>(alpha, a(all, cols), x(cols), y, beta);
    apply_panel<T, Isa, K, Start::scaled>(alpha, a(all, cols), x(cols), y, beta);
  });
}

/// y := alpha·op(A)ᵀ·x + beta·y for the K columns of one panel, in a call of its own as `apply_panel`.
/// A contiguous y takes whole registers of sums, each element with the operations of the loop that follows;
/// but not where double precision sums are finished one by one, so that a register read at once from their
/// stores would wait for them.
template <Scalar T, class Isa, bool Conjugate, int K>
[[gnu::noinline]] void sum_panel(T alpha, const Matrix<const T>& a, const Vector<const T>& x, T beta,
                                 const Vector<T>& y) {
  std::array<T, K> sums = column_sums<Isa, K, Conjugate>(a, x);
  constexpr int per = per_register<T, Isa>;
  if constexpr (K % per == 0 && (!std::same_as<T, double> || (per == 4 && K >= panel_width))) {
    if (y.contiguous()) {
      using V = Elements<T, Isa>;
      const V signs = V::generate(
          [](int lane) VORN_INLINE_LAMBDA { return is_complex<T> && Conjugate && lane % 2 == 1 ? -1 : 1; });
      const bool scales_y = !(beta == T(0));
      unrolled<K / per>([&](int r) VORN_INLINE_LAMBDA {
        V scaled = times(alpha, load<V>(&sums[r * per]) * signs);
        if (scales_y) scaled += times(beta, load<V>(&y[r * per]));
        store(scaled, &y[r * per]);
      });
      return;
    }
  }
  Index j = 0;
  // In real precisions a y to clear has a loop of its own, so that neither loop tests beta at each element:
  // those branches cost more than the arithmetic where the elements of y lie apart. Complex precisions keep
  // one loop: split, it let the compiler read the parts of alpha whole just after saving them one by one,
  // and wait for the stores.
  if constexpr (!is_complex<T>) {
    if (beta == T(0)) {
      for (T sum : sums) y[j++] = alpha * sum;
      return;
    }
  }
  for (T sum : sums) {
    T scaled = alpha * conj_if(Conjugate, sum);
    y[j] = beta == T(0) ? scaled : scaled + beta * y[j];
    ++j;
  }
}

/// How many panels of four share a pass. More panels give the additions of the column sums, each one chain,
/// time to finish, while their loads stay clear of each other in the first-level cache: while the columns
/// are short and the stride between them spreads them over its sets. Single precision takes four panels up
/// to 2 KB a column and real single precision eight up to 512 bytes; double precision four below 1 KB.
template <Scalar T>
int panels_a_pass(Matrix<const T> a) {
  constexpr Index set_span = 4096, size = sizeof(T);
  // The column's length is weighed in elements, against bytes over the element's size, so that no count
  // of bytes can wrap.
  Index stride = a.ld() * size, rows = a.rows();
  if (stride % (set_span / 2) == 0) return 2;
  if (std::same_as<T, float> && rows <= 512 / size) return 8;
  return (is_single<T> ? rows <= 2048 / size : rows < 1024 / size) ? 4 : 2;
}

/// The panels of a pass are summed each in a call of its own, and each column as in a panel of four.
template <Scalar T, class Isa, bool Conjugate>
void gemv_t_kernel(T alpha, const Matrix<const T>& a, const Vector<const T>& x, T beta, const Vector<T>& y) {
  auto sum = [&]<int K>(Range cols, Width<K>) VORN_INLINE_LAMBDA {
    sum_panel<T, Isa, Conjugate, K>(alpha, a(all, cols), x, beta, y(cols));
  };
  switch (panels_a_pass(a)) {
    case 8:
      if constexpr (std::same_as<T, float>) return for_each_panel<8 * panel_width>(0, a.cols(), sum);
      break;
    case 4: return for_each_panel<4 * panel_width>(0, a.cols(), sum);
  }
  for_each_panel<2 * panel_width>(0, a.cols(), sum);
}

VORN_INSTANTIATE(gemv_n_kernel, Target);
VORN_INSTANTIATE(gemv_t_kernel, Target, false);
VORN_INSTANTIATE_COMPLEX(gemv_t_kernel, Target, true);

}  // namespace vorn::blas
