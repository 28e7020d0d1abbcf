// Every step runs down one column of A: as an update of the rows of B that pair with it when A is not
// transposed, and as a dot product with them when it is.
#include "lapack/solve/four_columns.h"

#include <array>

#include "frame/simd.h"

namespace vorn::lapack {
namespace {

template <class T>
using Four = std::array<T, group_width>;

template <Scalar T>
constexpr int reals_in = is_complex<T> ? 2 : 1;

/// A vector that holds one element.
template <Scalar T>
using One = Vec<RealOf<T>, Target, reals_in<T>>;

/// A solve takes the terms away and a product adds them.
template <Task Job, class V>
VORN_INLINE V accumulate(V sum, V term) {
  return Job == Task::solve ? sum - term : sum + term;
}

/// The elements of a vector, or their conjugates, made ready to multiply those of several others.
template <Scalar T, Simd V>
struct Factor {
  V re, im;

  VORN_INLINE Factor(V elements, [[maybe_unused]] bool conjugate) : re(elements), im() {
    if constexpr (is_complex<T>) {
      RealOf<T> sign = conjugate ? -1 : 1;
      re = duplicate_even(elements);
      im = duplicate_odd(elements) * alternate(V::splat(-sign), V::splat(sign));
    }
  }

  VORN_INLINE V operator*(V x) const {
    if constexpr (is_complex<T>) {
      return re * x + im * swap_pairs(x);
    } else {
      return re * x;
    }
  }
};

/// A complex reciprocal is formed without scaling, in a format whose range holds the squared modulus.
template <Scalar T>
VORN_INLINE T reciprocal(T d) {
  if constexpr (is_complex<T>) {
    using Wide = std::conditional_t<is_single<T>, double, long double>;
    Complex<Wide> z(d);
    return T(conj(z) / (z.re * z.re + z.im * z.im));
  } else {
    return 1 / d;
  }
}

/// Applies the diagonal element d to a row of B. A solve multiplies by 1/d, except where that overflows, and
/// in a single-precision band, which always divides.
template <Task Job, Scalar T>
VORN_INLINE void apply_diagonal(Layout layout, T d, Four<T>& row) {
  T factor = d;
  if constexpr (Job == Task::solve) {
    bool always_divides = std::same_as<T, float> && layout == Layout::band;
    factor = reciprocal(d);
    if (always_divides || (!is_finite(factor) && d != T(0)))
      return unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { row[k] /= d; });
  }
  unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { row[k] *= factor; });
}

/// b[k][i] ∓= x[k]·a[i] over `rows`, in vectors V.
template <Task Job, Simd V, Scalar T>
VORN_INLINE void update_in(Range rows, const T* a, const Four<T>& x, const Four<T*>& b) {
  auto everywhere = [&](int k) VORN_INLINE_LAMBDA {
    auto part = [&](int lane)
                    VORN_INLINE_LAMBDA { return lane % reals_in<T> == 0 ? real(x[k]) : imag(x[k]); };
    return Factor<T, V>(V::generate(part), false);
  };
  Four<Factor<T, V>> factors{everywhere(0), everywhere(1), everywhere(2), everywhere(3)};
  for (Index i = rows.first; i < rows.end; i += V::lanes / reals_in<T>) {
    V elements = V::load(as_reals(a + i));
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA {
      RealOf<T>* to = as_reals(b[k] + i);
      accumulate<Job>(V::load(to), factors[k] * elements).store(to);
    });
  }
}

/// The vectors cover the same rows in every step, so that a load meets one whole store of the step before.
template <Task Job, Scalar T>
VORN_INLINE void update(Range rows, const T* a, const Four<T>& x, const Four<T*>& b) {
  using Full = Vec<RealOf<T>, Target>;
  constexpr Index width = Full::lanes / reals_in<T>;
  Range body{round_up(rows.first, width), round_down(rows.end, width)};
  if (body.empty()) return update_in<Job, One<T>>(rows, a, x, b);
  update_in<Job, One<T>>({rows.first, body.first}, a, x, b);
  update_in<Job, Full>(body, a, x, b);
  update_in<Job, One<T>>({body.end, rows.end}, a, x, b);
}

/// sums[k] ∓= op(a[i])·b[k][i] over `rows`, each element of a vector V summing every so-manyth term.
template <Task Job, Simd V, Scalar T>
VORN_INLINE void dot_in(Range rows, const T* a, bool conjugate, const Four<T*>& b, Four<V>& sums) {
  for (Index i = rows.first; i < rows.end; i += V::lanes / reals_in<T>) {
    Factor<T, V> factor(V::load(as_reals(a + i)), conjugate);
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA {
      sums[k] = accumulate<Job>(sums[k], factor * V::load(as_reals(b[k] + i)));
    });
  }
}

/// The span of the interleaved partial sums of a dot product, on every processor.
constexpr Index interleave_bytes = 16;

/// The rows whose terms go into interleaved sums: whole spans, from the first boundary of a span that
/// `anchor` meets. There are none if its elements meet no boundary.
template <Scalar T>
VORN_INLINE Range interleaved_rows(Range rows, const T* anchor) {
  constexpr Index width = interleave_bytes / sizeof(T);
  std::uintptr_t gap = -reinterpret_cast<std::uintptr_t>(anchor + rows.first) % interleave_bytes;
  Index first = rows.first + static_cast<Index>(gap / sizeof(T));
  if (width == 1 || gap % sizeof(T) != 0 || first + width > rows.end) return {rows.end, rows.end};
  return {first, first + round_down(rows.end - first, width)};
}

template <Scalar T, Simd V>
VORN_INLINE One<T> add_halves(V sums) {
  if constexpr (V::lanes == reals_in<T>) {
    return sums;
  } else {
    return add_halves<T>(half<0>(sums) + half<1>(sums));
  }
}

/// t[k] ∓= Σ op(a[i])·b[k][i]. The terms before and after the interleaved rows are taken in turn; t[k] starts
/// the first of the interleaved sums, which are joined by adding halves.
template <Task Job, Scalar T>
VORN_INLINE void dot(Range rows, const T* a, bool conjugate, const T* anchor, const Four<T*>& b, Four<T>& t) {
  using Span = Vec<RealOf<T>, Target, interleave_bytes / sizeof(RealOf<T>)>;
  Range body = interleaved_rows(rows, anchor);
  Four<One<T>> sums;
  unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { sums[k] = One<T>::load(as_reals(&t[k])); });
  dot_in<Job>({rows.first, body.first}, a, conjugate, b, sums);
  if (!body.empty()) {
    Four<Span> spans;
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA {
      spans[k] =
          Span::generate([&](int lane) VORN_INLINE_LAMBDA { return lane < reals_in<T> ? sums[k][lane] : 0; });
    });
    dot_in<Job>(body, a, conjugate, b, spans);
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { sums[k] = add_halves<T>(spans[k]); });
    dot_in<Job>({body.end, rows.end}, a, conjugate, b, sums);
  }
  unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { sums[k].store(as_reals(&t[k])); });
}

template <Task Job, bool Transposed, Scalar T>
void run_steps(const Stored<T> a, Op op, Range steps, const Four<T*> b) {
  const bool forward = runs_forward(Job, a.uplo, op), conjugate = op == Op::adjoint;
  for (Index done = 0; done < steps.size(); ++done) {
    const Index j = forward ? steps.first + done : steps.end - 1 - done;
    const T* column = a.column(j);
    Four<T> row{b[0][j], b[1][j], b[2][j], b[3][j]};

    auto diagonal = [&]() VORN_INLINE_LAMBDA {
      if (a.diag() == Diag::non_unit) apply_diagonal<Job>(a.layout, conj_if(conjugate, column[j]), row);
    };
    // Going by the columns of op(A), a solve starts with the diagonal; going by its rows, a product does.
    constexpr bool diagonal_first = (Job == Task::solve) != Transposed;
    if constexpr (diagonal_first) diagonal();
    if constexpr (Transposed) {
      const T* anchor = a.layout == Layout::band ? column : b.back();
      dot<Job>(a.off_diagonal_rows(j), column, conjugate, anchor, b, row);
    } else {
      update<Job>(a.off_diagonal_rows(j), column, row, b);
    }
    if constexpr (!diagonal_first) diagonal();

    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { b[k][j] = row[k]; });
  }
}

}  // namespace

template <Scalar T, Task Job, class Isa>
void step_four_columns(const Stored<T>& a, Op op, Range steps, Matrix<T> b) {
  Four<T*> columns{&b(0, 0), &b(0, 1), &b(0, 2), &b(0, 3)};
  if (op == Op::none) return run_steps<Job, false>(a, op, steps, columns);
  run_steps<Job, true>(a, op, steps, columns);
}

VORN_INSTANTIATE(step_four_columns, Task::solve, Target);
VORN_INSTANTIATE(step_four_columns, Task::multiply, Target);

}  // namespace vorn::lapack
