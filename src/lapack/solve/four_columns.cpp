// Every step runs down one column of A: as an update of the rows of B that pair with it when A is not
// transposed, and as a dot product with them when it is.
#include "lapack/solve/four_columns.h"

#include <array>

#include "frame/divide.h"
#include "frame/elements.h"

namespace vorn::lapack {
namespace {

template <class T>
using Four = std::array<T, group_width>;

template <Scalar T>
using Full = Elements<T, Target>;

/// A vector that holds one element.
template <Scalar T>
using One = Elements<T, Target, 1>;

/// A solve takes the terms away and a product adds them.
template <Task Job, class V>
VORN_INLINE V accumulate(V sum, V term) {
  return Job == Task::solve ? sum - term : sum + term;
}

/// What a diagonal element does to its row of B.
template <Scalar T>
struct Scaling {
  T value;
  bool divides;

  VORN_INLINE void apply(Four<T>& row) const {
    if (divides)
      return unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { row[k] = divide(row[k], value); });
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { row[k] *= value; });
  }
};

/// A solve multiplies by 1/d, except where that overflows, and in a single-precision band, which always
/// divides.
template <Task Job, Scalar T>
VORN_INLINE Scaling<T> scaling_by(T d, Layout layout) {
  if (Job == Task::multiply) return {d, false};
  if (std::same_as<T, float> && layout == Layout::band) return {d, true};
  T inverse = divide(T(1), d);
  return is_finite(inverse) || d == T(0) ? Scaling<T>{inverse, false} : Scaling<T>{d, true};
}

/// b[k][i] ∓= x[k]·a[i] over `rows`, in vectors V.
template <Task Job, Simd V, Scalar T>
VORN_INLINE void update_in(Range rows, const T* a, const Four<T>& x, const Four<T*>& b) {
  auto everywhere = [&](int k) VORN_INLINE_LAMBDA { return Multipliers<T, V>(repeated<V>(x[k]), false); };
  Four<Multipliers<T, V>> factors{everywhere(0), everywhere(1), everywhere(2), everywhere(3)};
  for (Index i = rows.first; i < rows.end; i += V::lanes / reals_in<T>) {
    V elements = load<V>(a + i);
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA {
      store(accumulate<Job>(load<V>(b[k] + i), factors[k] * elements), b[k] + i);
    });
  }
}

/// b[k][i] ∓= x[k]·a[i] an element at a time over at most `Most` rows, unrolled.
template <Task Job, int Most, Scalar T>
VORN_INLINE void update_each(Range rows, const T* a, const Four<T>& x, const Four<T*>& b) {
  unrolled<Most>([&](auto lane) VORN_INLINE_LAMBDA {
    if (Index i = rows.first + lane; i < rows.end) update_in<Job, One<T>>({i, i + 1}, a, x, b);
  });
}

/// b[k][i] ∓= x[k]·a[i] over fewer `rows` than fill a register of `Lanes` elements. Half a register goes at
/// the end that is a boundary of a whole one where they fill it, and the rest an element at a time, unrolled,
/// as a loop would be vectorised behind a test of overlap that costs more than the few elements.
template <Task Job, int Lanes, bool AtBoundaryEnd, Scalar T>
VORN_INLINE void update_few(Range rows, const T* a, const Four<T>& x, const Four<T*>& b) {
  if constexpr (Lanes > 4) {
    constexpr int half = Lanes / 2;
    if (rows.size() >= half) {
      Range piece = AtBoundaryEnd ? Range{rows.end - half, rows.end} : Range{rows.first, rows.first + half};
      update_in<Job, Elements<T, Target, half>>(piece, a, x, b);
      rows = AtBoundaryEnd ? Range{rows.first, piece.first} : Range{piece.end, rows.end};
    }
    return update_few<Job, half, AtBoundaryEnd>(rows, a, x, b);
  }
  update_each<Job, Lanes - 1>(rows, a, x, b);
}

/// The vectors cover the same rows in every step, so that a load meets one whole store of the step before.
template <Task Job, Scalar T>
VORN_INLINE void update(Range rows, const T* a, const Four<T>& x, const Four<T*>& b) {
  constexpr int width = per_register<T, Target>;
  Index body_first = round_up(rows.first, width), body_end = round_down(rows.end, width);
  if (body_first >= rows.end) return update_each<Job, width - 1>(rows, a, x, b);
  update_few<Job, width, true>({rows.first, body_first}, a, x, b);
  update_in<Job, Full<T>>({body_first, body_end}, a, x, b);
  update_few<Job, width, false>({body_end, rows.end}, a, x, b);
}

/// sums[k] ∓= op(a[i])·b[k][i] over `rows`, a vector V of terms at a time.
template <Task Job, Simd V, Scalar T>
VORN_INLINE void dot_in(Range rows, const T* a, bool conjugate, const Four<T*>& b, Four<V>& sums) {
  constexpr Index width = V::lanes / reals_in<T>;
  Index i = rows.first;
  // Complex products cost enough to be worth forming at full width, though their halves are summed in turn.
  if constexpr (is_complex<T> && Full<T>::lanes == 2 * V::lanes) {
    for (; i + 2 * width <= rows.end; i += 2 * width) {
      Multipliers<T, Full<T>> factor(load<Full<T>>(a + i), conjugate);
      unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA {
        Full<T> terms = factor * load<Full<T>>(b[k] + i);
        sums[k] = accumulate<Job>(accumulate<Job>(sums[k], half<0>(terms)), half<1>(terms));
      });
    }
  }
  for (; i < rows.end; i += width) {
    Multipliers<T, V> factor(load<V>(a + i), conjugate);
    unrolled<group_width>(
        [&](auto k) VORN_INLINE_LAMBDA { sums[k] = accumulate<Job>(sums[k], factor * load<V>(b[k] + i)); });
  }
}

/// The rows whose terms go into interleaved partial sums: whole spans of `group_bytes` from the first row,
/// wherever the arrays lie.
template <Scalar T>
VORN_INLINE Range interleaved_rows(Range rows) {
  constexpr Index width = per_group<T>;
  if (width == 1 || rows.first + width > rows.end) return {rows.end, rows.end};
  return {rows.first, rows.first + round_down(rows.size(), width)};
}

/// t[k] ∓= Σ op(a[i])·b[k][i]. The terms before and after the interleaved rows are taken in turn; t[k] starts
/// the first of the interleaved sums, which are joined by adding halves.
template <Task Job, Scalar T>
VORN_INLINE void dot(Range rows, const T* a, bool conjugate, const Four<T*>& b, Four<T>& t) {
  using Span = Elements<T, Target, per_group<T>>;
  Range body = interleaved_rows<T>(rows);
  Four<One<T>> sums;
  unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { sums[k] = repeated<One<T>>(t[k]); });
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
  unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { t[k] = first_element<T>(sums[k]); });
}

/// Whether the steps run from column 0 upwards. A solve must find its operands finished, and a product in
/// place must find them untouched, so the two run opposite ways.
constexpr bool runs_forward(Task task, Uplo uplo, Op op) {
  bool lower = (uplo == Uplo::lower) == (op == Op::none);
  return lower == (task == Task::solve);
}

/// One group's way through the block `steps`, whose diagonal is in `scalings` unless it counts as ones.
template <Task Job, bool Transposed, Scalar T>
void run_steps(const Stored<T> a, Op op, Range steps, const Scaling<T>* scalings, const Four<T*> b) {
  const bool forward = runs_forward(Job, a.uplo, op), scales = a.diag() == Diag::non_unit;
  // Going by the columns of op(A), a solve starts with the diagonal; going by its rows, a product does.
  constexpr bool diagonal_first = (Job == Task::solve) != Transposed;
  for (Index done = 0; done < steps.size(); ++done) {
    const Index j = forward ? steps.first + done : steps.end - 1 - done;
    const T* column = a.column(j);
    Four<T> row{b[0][j], b[1][j], b[2][j], b[3][j]};
    if (scales && diagonal_first) scalings[j - steps.first].apply(row);
    if constexpr (Transposed) {
      dot<Job>(a.off_diagonal_rows(j), column, op == Op::adjoint, b, row);
    } else {
      update<Job>(a.off_diagonal_rows(j), column, row, b);
    }
    if (scales && !diagonal_first) scalings[j - steps.first].apply(row);
    unrolled<group_width>([&](auto k) VORN_INLINE_LAMBDA { b[k][j] = row[k]; });
  }
}

/// The columns of A that stay in cache while every group passes through them.
template <Scalar T>
constexpr Index block_width(Layout layout) {
  return is_complex<T> && layout == Layout::band ? 64 : 32;
}

template <Task Job, Scalar T>
void run_block(const Stored<T>& a, Op op, Range steps, Matrix<T> b) {
  std::array<Scaling<T>, block_width<T>(Layout::band)> scalings;
  for (Index j = steps.first; j < steps.end; ++j)
    scalings[j - steps.first] = scaling_by<Job>(conj_if(op == Op::adjoint, a.diagonal(j)), a.layout);
  auto run = op == Op::none ? run_steps<Job, false, T> : run_steps<Job, true, T>;
  for (Index k = 0; k < b.cols(); k += group_width)
    run(a, op, steps, scalings.data(), {&b(0, k), &b(0, k + 1), &b(0, k + 2), &b(0, k + 3)});
}

}  // namespace

template <Scalar T, Task Job, class Isa>
void apply_to_groups(const Stored<T>& a, Op op, Matrix<T> b) {
  auto walk = [&](auto blocks_of_a) {
    for (Block steps : blocks_of_a) run_block<Job>(a, op, steps.head, b);
  };
  Index width = block_width<T>(a.layout);
  runs_forward(Job, a.uplo, op) ? walk(blocks(a.n, width)) : walk(blocks_backward(a.n, width));
}

VORN_INSTANTIATE(apply_to_groups, Task::solve, Target);
VORN_INSTANTIATE(apply_to_groups, Task::multiply, Target);

}  // namespace vorn::lapack
