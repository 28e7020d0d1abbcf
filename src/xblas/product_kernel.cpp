// The row sums of the extra-precise products. Each lane holds a row of its own, so a sum is formed in the
// same order at any width.
#include "xblas/product_kernel.h"

#include <array>

#include "xblas/double_double.h"

namespace vorn::xblas {
namespace {

/// Complex numbers with their two parts in separate registers.
template <class Part>
struct Parts {
  Part re, im;

  friend Parts operator+(Parts a, Parts b) { return {a.re + b.re, a.im + b.im}; }
  template <class Factor>
  friend Parts operator*(Parts a, Parts<Factor> b) {
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
  }
};

/// Sums of products of T, in lanes of V or in double-doubles of them.
template <Scalar T, Simd V, bool Doubled>
struct Arithmetic {
  using Part = std::conditional_t<Doubled, DoubleDouble<V>, V>;
  using Elements = std::conditional_t<is_complex<T>, Parts<V>, V>;
  using Sum = std::conditional_t<is_complex<T>, Parts<Part>, Part>;
  static constexpr int lanes = V::lanes;

  /// Lane k is `element(k)`, or its conjugate.
  static Elements gather(auto element, [[maybe_unused]] bool conjugate = false) {
    V re = V::generate([&](int k) VORN_INLINE_LAMBDA { return real(element(k)); });
    if constexpr (is_complex<T>) {
      V im = V::generate([&](int k) VORN_INLINE_LAMBDA { return imag(element(k)); });
      return {re, conjugate ? -im : im};
    } else {
      return re;
    }
  }

  static Elements splat(T value) {
    if constexpr (is_complex<T>) {
      return {V::splat(value.re), V::splat(value.im)};
    } else {
      return V::splat(value);
    }
  }

  static Part product(V a, V b) {
    if constexpr (Doubled) {
      return two_prod(a, b);
    } else {
      return a * b;
    }
  }

  static Parts<Part> product(Parts<V> a, Parts<V> b) {
    return {product(a.re, b.re) - product(a.im, b.im), product(a.re, b.im) + product(a.im, b.re)};
  }

  static RealOf<T> rounded(V sum, int k) { return static_cast<RealOf<T>>(sum[k]); }
  static RealOf<T> rounded(DoubleDouble<V> sum, int k) { return rounded(sum.head, k); }
  static Complex<RealOf<T>> rounded(Parts<Part> sum, int k) {
    return {rounded(sum.re, k), rounded(sum.im, k)};
  }
};

/// The running sums of a few neighbouring rows of A·x. Lanes beyond the last row repeat it.
template <Scalar T, class A>
class RowSums {
 public:
  /// An addition waits for the one before it, so two chains run side by side; a complex sum has two of its
  /// own.
  static constexpr int groups = is_complex<T> ? 1 : 2;
  static constexpr int height = groups * A::lanes;

  RowSums(const RowView<T>& a, Range rows, Vector<const T> x) : rows_(rows), x_(x) {
    if (a.mirrored()) {
      add_whole_columns(a.reflection(), {0, rows.first});
      add_ragged_columns(a, rows);
      add_whole_columns(a, {rows.end, a.cols});
    } else {
      const Range top = a.cols_of(rows.first), bottom = a.cols_of(rows.end - 1);
      const Range shared{bottom.first, max(bottom.first, top.end)};
      add_ragged_columns(a, {top.first, shared.first});
      add_whole_columns(a, shared);
      add_ragged_columns(a, {shared.end, bottom.end});
    }
  }

  std::array<typename A::Sum, groups> sums() const { return sums_; }

 private:
  Index row(int group, int lane) const { return min(rows_.first + group * A::lanes + lane, rows_.end - 1); }

  /// Columns in which the strides of `a` give an element for every row.
  [[gnu::noinline, gnu::flatten]] void add_whole_columns(const RowView<T>& a, Range cols) {
    constexpr Index look_ahead = 8;  // the hardware does not follow a stride of a whole column
    std::array<Index, height> offsets;
    for (int k = 0; k < height; ++k) offsets[k] = row(0, k) * a.down;
    auto sums = sums_;
    for (Index j = cols.first; j < cols.end; ++j) {
      __builtin_prefetch(&a.stored(rows_.end - 1, min(j + look_ahead, cols.end - 1)));
      const T* column = &a.stored(0, j);
      const auto xj = A::splat(x_[j]);
#pragma GCC unroll 2
      for (int g = 0; g < groups; ++g) {
        auto elements = A::gather([&](int k) { return column[offsets[g * A::lanes + k]]; }, a.conjugate);
        sums[g] = sums[g] + A::product(xj, elements);
      }
    }
    sums_ = sums;
  }

  /// Columns that cross the diagonal or an edge of the band. A row without an element there adds 0·0.
  [[gnu::noinline]] void add_ragged_columns(const RowView<T>& a, Range cols) {
    for (Index j = cols.first; j < cols.end; ++j)
      for (int g = 0; g < groups; ++g) {
        std::array<T, A::lanes> elements{}, xj{};
        for (int k = 0; k < A::lanes; ++k) {
          if (!a.cols_of(row(g, k)).contains(j)) continue;
          elements[k] = a(row(g, k), j);
          xj[k] = x_[j];
        }
        sums_[g] = sums_[g] + A::product(A::gather([&](int k) { return xj[k]; }),
                                         A::gather([&](int k) { return elements[k]; }));
      }
  }

  Range rows_;
  Vector<const T> x_;
  std::array<typename A::Sum, groups> sums_{};
};

/// What the sums over x, and over its tail if it has one, contribute to y.
template <class Sum>
Sum combined(Formula::Sums how, auto alpha, Sum head, const Sum* tail) {
  if (how == Formula::Sums::scale_each) return tail ? head * alpha + *tail * alpha : head * alpha;
  Sum both = tail ? head + *tail : head;
  return how == Formula::Sums::scale_both ? both * alpha : both;
}

template <Scalar T, class A>
void multiply(const RowView<T>& a, const Update<T>& u, Formula formula) {
  using Sums = RowSums<T, A>;
  const Vector<T> y = strided(u.y, a.rows, u.incy);
  const bool reads_a = formula.sums != Formula::Sums::unused;
  for (auto [rows, rest] : blocks(a.rows, Sums::height)) {
    std::array<typename A::Sum, Sums::groups> head{}, tail{};
    if (reads_a) head = Sums(a, rows, strided(u.x, a.cols, u.incx)).sums();
    if (reads_a && u.x_tail) tail = Sums(a, rows, strided(u.x_tail, a.cols, u.incx)).sums();
    for (int g = 0; g * A::lanes < rows.size(); ++g) {
      const Vector<T> out = y({rows.first + g * A::lanes, min(rows.first + (g + 1) * A::lanes, rows.end)});
      auto result = combined(formula.sums, A::splat(u.alpha), head[g], u.x_tail ? &tail[g] : nullptr);
      if (formula.adds_y) {
        auto scaled_y =
            A::product(A::splat(u.beta), A::gather([&](int k) { return out[min(k, out.size() - 1)]; }));
        result = reads_a ? result + scaled_y : scaled_y;
      }
      for (int k = 0; k < out.size(); ++k) out[k] = A::rounded(result, k);
    }
  }
}

}  // namespace

template <Scalar T, class Isa>
void product_kernel(const RowView<T>& a, const Update<T>& update, Formula formula) {
  using Doubles = Vec<double, Isa>;
  if (update.precision == Precision::extra)
    return multiply<T, Arithmetic<T, Doubles, true>>(a, update, formula);
  if (update.precision == Precision::binary32)
    return multiply<T, Arithmetic<T, Vec<RealOf<T>, Isa>, false>>(a, update, formula);
  multiply<T, Arithmetic<T, Doubles, false>>(a, update, formula);
}

VORN_INSTANTIATE(product_kernel, Target);

}  // namespace vorn::xblas
