// The two ways through a panel of a few columns, from which the kernels are built. Neither changes the order
// in which a result's terms are added: one puts several rows in a register, the other several columns.
#pragma once

#include <array>
#include <functional>

#include "frame/elements.h"
#include "frame/views.h"

namespace vorn::blas {

/// The columns that one pass over a vector serves.
inline constexpr int panel_width = 4;

template <int Count>
using Width = std::integral_constant<int, Count>;

/// Covers the columns first, ..., end - 1 with `body(columns, Width<K>{})`: panels of `Widest` columns, then
/// one of each smaller power of two as needed.
template <int Widest, class Body>
VORN_INLINE void for_each_panel(Index first, Index end, Body&& body) {
  for (; first + Widest <= end; first += Widest) body(Range{first, first + Widest}, Width<Widest>{});
  if constexpr (Widest > 1) for_each_panel<Widest / 2>(first, end, body);
}

/// The first K elements of x, each as `map` makes it.
template <int K, class T, class Map = std::identity>
VORN_INLINE auto leading(Vector<T> x, Map map = {}) {
  std::array<std::remove_const_t<T>, K> values;
  unrolled<K>([&](int k) VORN_INLINE_LAMBDA { values[k] = map(x[k]); });
  return values;
}

/// Calls `body(i, &x[i], V{})` over x: on registers full of rows if it is contiguous, else row by row.
template <class Isa, class T, class Body>
VORN_INLINE void for_each_row(Vector<T> x, Body body) {
  if (x.contiguous()) {
    for_each_run<T, Isa>(0, x.size(),
                         [&](Index i, auto shape) VORN_INLINE_LAMBDA { body(i, x.data() + i, shape); });
  } else {
    for (Index i = 0; i < x.size(); ++i) body(i, &x[i], Elements<T, Isa, 1>{});
  }
}

/// ((y + p0) + p1) + ...
struct AddInOrder {
  template <class V, std::size_t K>
  VORN_INLINE V operator()(V y, const std::array<V, K>& p) const {
    unrolled<K>([&](int k) VORN_INLINE_LAMBDA { y += p[k]; });
    return y;
  }
};

/// ((y - p0) - p1) - ...
struct SubtractInOrder {
  template <class V, std::size_t K>
  VORN_INLINE V operator()(V y, const std::array<V, K>& p) const {
    unrolled<K>([&](int k) VORN_INLINE_LAMBDA { y -= p[k]; });
    return y;
  }
};

/// Where the sums of a pass over y start: from y, from +0 without reading y, or from beta·y.
enum class Start { y, zero, scaled };

/// y[i] = Combine(s, p) in every row, where p[k] = a(i, k)·t[k] and s is y[i], +0 or beta·y[i] as `From`
/// says.
template <class Isa, class Combine, Start From = Start::y, Scalar T, std::size_t K>
VORN_INLINE void apply_columns(Matrix<const T> a, std::array<T, K> t, Vector<T> y, T beta = T(1)) {
  for_each_row<Isa>(y, [=]<class V>(Index i, T* target, V) VORN_INLINE_LAMBDA {
    std::array<V, K> p;
    unrolled<K>([&](int k) VORN_INLINE_LAMBDA { p[k] = times(t[k], load<V>(&a(i, k))); });
    V start;
    if constexpr (From == Start::zero) {
      start = V::zero();
    } else if constexpr (From == Start::scaled) {
      start = times(beta, load<V>(target));
    } else {
      start = load<V>(target);
    }
    store(Combine{}(start, p), target);
  });
}

/// One value for each of K columns, in as few registers as hold them.
template <Scalar T, class Isa, int K>
struct Across {
  static constexpr int width = std::min(K, per_register<T, Isa>);
  using V = Elements<T, Isa, width>;

  std::array<V, K / width> parts;

  /// Register r, which holds the columns from r·width on, is `part(r)`.
  template <class Part>
  VORN_INLINE static Across generate(Part part) {
    Across made;
    unrolled<K / width>([&](int r) VORN_INLINE_LAMBDA { made.parts[r] = part(r); });
    return made;
  }

  VORN_INLINE static Across zero() {
    return generate([](int) VORN_INLINE_LAMBDA { return V::zero(); });
  }

  /// The first K elements of x.
  VORN_INLINE static Across of(Vector<const T> x) {
    return generate([&](int r) VORN_INLINE_LAMBDA {
      return load_pieces<V, reals_in<T>>(as_reals(&x[r * width]), x.inc() * reals_in<T>);
    });
  }

  /// a(i, k)·x[i] for each column k, or the same with conj(x[i]).
  template <bool Conjugate = false>
  VORN_INLINE static Across products(Matrix<const T> a, Vector<const T> x, Index i) {
    Across row = of(a.row(i));
    return generate([&](int r) VORN_INLINE_LAMBDA { return times<Conjugate>(x[i], row.parts[r]); });
  }

  VORN_INLINE std::array<T, K> values() const { return unload<std::array<T, K>>(parts); }

  VORN_INLINE friend Across operator+(const Across& a, const Across& b) {
    return generate([&](int r) VORN_INLINE_LAMBDA { return a.parts[r] + b.parts[r]; });
  }
  VORN_INLINE friend Across operator-(const Across& a, const Across& b) {
    return generate([&](int r) VORN_INLINE_LAMBDA { return a.parts[r] - b.parts[r]; });
  }
};

/// Rows are dealt to partial sums in runs of this many.
inline constexpr int run_rows = 4;

/// `sum = step(sum, i)` for each of the rows in order.
template <class Sum, class Step>
VORN_INLINE Sum fold_rows(Sum sum, Range rows, Step step) {
  for (Index i = rows.first; i < rows.end; ++i) sum = step(sum, i);
  return sum;
}

/// The same over rows 0, ..., m - 1, but the whole rounds of `Round` rows are dealt in runs to two or four
/// partial sums, of which only the first starts from `sum`.
template <int Ways, int Round, class Sum, class Step>
VORN_INLINE Sum fold_dealt_rows(Sum sum, Index m, Step step) {
  static_assert(Ways == 2 || Ways == 4);
  Index dealt = round_down(m, Round);
  if (dealt > 0) {
    std::array<Sum, Ways> p{sum};
    for (Index i = 0; i < dealt; i += Ways * run_rows)
      unrolled<Ways>([&](int k) VORN_INLINE_LAMBDA {
        p[k] = fold_rows(p[k], {i + k * run_rows, i + (k + 1) * run_rows}, step);
      });
    if constexpr (Ways == 2) {
      sum = p[0] + p[1];
    } else {
      sum = (p[0] + p[2]) + (p[1] + p[3]);
    }
  }
  return fold_rows(sum, {dealt, m}, step);
}

}  // namespace vorn::blas
