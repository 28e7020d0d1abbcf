// Independent sums side by side: the arithmetic of the diagonal kernels, and the copies that feed it.
#pragma once

#include <array>
#include <bit>

#include "frame/simd.h"
#include "frame/views.h"

namespace vorn::blas::level3 {

/// For `shuffle`: the lower (0) or upper (1) halves of two vectors, lane by lane in turn.
template <int Width, int Half>
constexpr int interleaved_lane(int i) {
  return Half * Width / 2 + i / 2 + i % 2 * Width;
}

/// For `shuffle`: the even (0) or odd (1) lanes of two vectors.
template <int Parity>
constexpr int every_other_lane(int i) {
  return 2 * i + Parity;
}

/// `count` elements that undergo the same operations, each with the rounding of scalar code. Complex ones
/// keep their real parts apart from their imaginary parts, so that a product needs no shuffle.
template <Scalar T, class Isa, int Vectors>
struct Lanes {
  using Element = T;
  using R = RealOf<T>;
  using V = Vec<R, Isa>;
  using Narrow = Vec<R, Isa, 16 / sizeof(R)>;
  static constexpr int parts = is_complex<T> ? 2 : 1;
  static constexpr int count = Vectors * V::lanes;

  V v[parts * Vectors];

  VORN_INLINE static Lanes generate(const auto& vector) {
    Lanes result;
    unrolled<parts * Vectors>([&](auto i) VORN_INLINE_LAMBDA { result.v[i] = vector(i); });
    return result;
  }
  VORN_INLINE static Lanes zero() {
    return generate([](int) VORN_INLINE_LAMBDA { return V::zero(); });
  }

  VORN_INLINE static Lanes load(const T* from) {
    return generate([&](auto i) VORN_INLINE_LAMBDA {
      const R* first = as_reals(from + i % Vectors * V::lanes);
      if constexpr (!is_complex<T>) return V::load(first);
      return shuffle<every_other_lane<i / Vectors>>(V::load(first), V::load(first + V::lanes));
    });
  }
  VORN_INLINE void store(T* to) const {
    unrolled<parts * Vectors>([&](auto i) VORN_INLINE_LAMBDA {
      V vector = v[i];
      if constexpr (is_complex<T>)
        vector = shuffle<interleaved_lane<V::lanes, i % 2>>(v[i / 2], v[Vectors + i / 2]);
      vector.store(as_reals(to) + i * V::lanes);
    });
  }

  R* reals() { return reinterpret_cast<R*>(v); }
  const R* reals() const { return reinterpret_cast<const R*>(v); }

  VORN_INLINE T operator[](Index lane) const {
    if constexpr (is_complex<T>) {
      return {reals()[lane], reals()[count + lane]};
    } else {
      return reals()[lane];
    }
  }
  VORN_INLINE void set(Index lane, T x) {
    reals()[lane] = real(x);
    if constexpr (is_complex<T>) reals()[count + lane] = x.im;
  }

  VORN_INLINE friend Lanes operator-(const Lanes& a) {
    return generate([&](int i) VORN_INLINE_LAMBDA { return -a.v[i]; });
  }
  VORN_INLINE friend Lanes operator+(const Lanes& a, const Lanes& b) {
    return generate([&](int i) VORN_INLINE_LAMBDA { return a.v[i] + b.v[i]; });
  }
  VORN_INLINE friend Lanes operator*(const Lanes& a, T factor) {
    return generate([&](auto i) VORN_INLINE_LAMBDA { return a.template times<i>(factor); });
  }
  VORN_INLINE void add_product(const Lanes& a, T factor) {
    unrolled<Vectors>([&](auto i) VORN_INLINE_LAMBDA {
      v[i] += a.template times<i>(factor);
      if constexpr (is_complex<T>) v[Vectors + i] += a.template times<Vectors + i>(factor);
    });
  }

 private:
  /// Vector I of the product.
  template <int I>
  VORN_INLINE V times(T factor) const {
    if constexpr (!is_complex<T>) {
      return v[I] * factor;
    } else if constexpr (I < Vectors) {
      return v[I] * factor.re - v[I + Vectors] * factor.im;
    } else {
      return v[I - Vectors] * factor.im + v[I] * factor.re;
    }
  }
};

/// Copies the square whose row i starts at `from(i)`, transposed, to the rows that start at `to(i)`.
template <Simd V>
VORN_INLINE void transpose_square(const auto& from, const auto& to) {
  constexpr int n = V::lanes;
  std::array<V, n> rows;
  unrolled<n>([&](auto i) VORN_INLINE_LAMBDA { rows[i] = V::load(from(i)); });
  unrolled<std::countr_zero(unsigned{n})>([&](auto) VORN_INLINE_LAMBDA {
    std::array<V, n> before = rows;
    unrolled<n>([&](auto i) VORN_INLINE_LAMBDA {
      rows[i] = shuffle<interleaved_lane<n, i % 2>>(before[i / 2], before[(i + n) / 2]);
    });
  });
  unrolled<n>([&](auto i) VORN_INLINE_LAMBDA { rows[i].store(to(i)); });
}

enum class Direction { into_panel, out_of_panel };

// A panel is an array of Lanes, with a column or a row of a matrix running down each lane. Lanes beyond the
// matrix repeat its last column or row: unlike zeros, they raise no exception that it would not.

template <Direction Way, class L, class T>
void copy_columns(Matrix<T> a, L* panel) {
  using V = typename L::Narrow;
  Index length = a.rows() * L::parts;
  for (Index lane = 0; lane < L::count; lane += V::lanes) {
    std::array<decltype(as_reals(a.data())), V::lanes> column;
    unrolled<V::lanes>([&](auto i) { column[i] = as_reals(&a(0, min(lane + i, a.cols() - 1))); });
    Index k = 0;
    auto in_matrix = [&](int i) VORN_INLINE_LAMBDA { return column[i] + k; };
    auto in_panel = [&](int i) VORN_INLINE_LAMBDA { return panel->reals() + (k + i) * L::count + lane; };
    for (; k + V::lanes <= length; k += V::lanes) {
      if constexpr (Way == Direction::into_panel) {
        transpose_square<V>(in_matrix, in_panel);
      } else {
        transpose_square<V>(in_panel, in_matrix);
      }
    }
    for (; k < length; ++k)
      for (int i = 0; i < V::lanes; ++i) {
        if constexpr (Way == Direction::into_panel) {
          in_panel(0)[i] = *in_matrix(i);
        } else {
          *in_matrix(i) = in_panel(0)[i];
        }
      }
  }
}

template <Direction Way, class L, class T>
void copy_rows(Matrix<T> a, L* panel) {
  bool full = a.rows() == L::count;
  for (Index k = 0; k < a.cols(); ++k) {
    T* column = &a(0, k);
    if constexpr (Way == Direction::into_panel) {
      if (full) panel[k] = L::load(column);
      for (Index i = 0; !full && i < L::count; ++i) panel[k].set(i, column[min(i, a.rows() - 1)]);
    } else {
      if (full) panel[k].store(column);
      for (Index i = 0; !full && i < a.rows(); ++i) column[i] = panel[k][i];
    }
  }
}

/// Copies between a panel and at most `L::count` columns, or else rows, of a matrix.
template <Direction Way, class L, class T>
void copy_panel(bool of_columns, Matrix<T> a, L* panel) {
  of_columns ? copy_columns<Way>(a, panel) : copy_rows<Way>(a, panel);
}

}  // namespace vorn::blas::level3
