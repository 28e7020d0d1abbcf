// The small-matrix path.
#include "blas/gemm/paths.h"
#include "blas/gemm/tuning.h"
#include "frame/alignment.h"

namespace vorn::blas::real_gemm {
namespace {

/// `x` copied into `buffer` as a plain matrix whose columns hold each value `Copies` times, or where it lies
/// if the copy would lie as it does.
template <Index Copies, Real T>
[[gnu::noinline]] Matrix<const T> copied(const Operand<T>& x, T* buffer) {
  Matrix<T> copy{buffer, Copies * x.rows(), x.cols()};
  Matrix<const T> from = x.stored;
  if (!x.is_transposed()) {
    for (Index j = 0; j < x.cols(); ++j)
      for (Index i = 0; i < x.rows(); ++i) std::fill_n(&copy(Copies * i, j), Copies, from(i, j));
    return copy;
  }
  // Row i of op(x) is column i of what is stored: it is read down, and written across the copy. Four are
  // read side by side, so that each column of the copy takes four rows at once: one at a time, each store
  // went to a line of its own. One step is a gather along the stored row.
  if (x.cols() == 1) {
    if (Copies == 1) {
      gather(from.data(), from.ld(), x.rows(), buffer);
    } else {
      for (Index i = 0; i < x.rows(); ++i) std::fill_n(&copy(Copies * i, 0), Copies, from(0, i));
    }
    return copy;
  }
  Index i = 0;
  for (; i + 4 <= x.rows(); i += 4) {
    const T *x0 = &from(0, i), *x1 = &from(0, i + 1), *x2 = &from(0, i + 2), *x3 = &from(0, i + 3);
    T* across = &copy(Copies * i, 0);
    for (Index j = 0; j < x.cols(); ++j) {
      T* to = across + j * copy.ld();
      std::fill_n(to, Copies, x0[j]);
      std::fill_n(to + Copies, Copies, x1[j]);
      std::fill_n(to + 2 * Copies, Copies, x2[j]);
      std::fill_n(to + 3 * Copies, Copies, x3[j]);
    }
  }
  for (; i < x.rows(); ++i) {
    const T* line = &from(0, i);
    T* across = &copy(Copies * i, 0);
    for (Index j = 0; j < x.cols(); ++j) std::fill_n(across + j * copy.ld(), Copies, line[j]);
  }
  return copy;
}

/// `x` as such a matrix: where it lies, if it is that already. The operand goes by reference, since a copy
/// of one that was just built would read it back wider than it was written.
template <Index Copies, Real T>
[[gnu::always_inline]] inline Matrix<const T> plain(const Operand<T>& x, T* buffer) {
  if (Copies == 1 && !x.is_transposed()) return x.stored;
  // One row of a single copy is a stored column.
  if (Copies == 1 && x.rows() == 1) return {x.stored.data(), 1, x.cols(), 1};
  // So is a transposed one of one column whose elements lie side by side.
  if (Copies == 1 && x.cols() == 1 && x.stored.ld() == 1) return {x.stored.data(), x.rows(), 1, x.rows()};
  return copied<Copies>(x, buffer);
}

template <Real T>
BufferSizes sizes_for(Extent chunk, const Product<T>& p) {
  constexpr Index b_copies = small_shape<T>.b_copies;
  return {p.a.is_transposed() ? min(p.m(), small_path.most_copied_rows) * chunk.k : 1,
          p.b.is_transposed() || b_copies > 1 ? b_copies * chunk.n * chunk.k : 1, chunk.m * chunk.k};
}

}  // namespace

template <Real T>
bool gemm_small_at_once(const Engine<T>& engine, const Extent& chunk, const Product<T>& p) {
  constexpr Index b_copies = small_shape<T>.b_copies;
  // A short product of one step is one call of any height, which holds alpha·A in registers: in the calls of
  // 8, 9 and 16 rows, each with its part of a transposed A copied, the driver of 33 rows by 6 took 89 ns, in
  // one 41.
  const bool one_step = p.k() == 1 && p.m() <= SmallShape::most_one_step_rows;
  if (p.n() > chunk.n || p.k() > chunk.k || p.m() < SmallShape::least_height ||
      (!one_step && next_height<T>(p.m()) != p.m()))
    return false;
  // With alpha 1 only the full height's kernel, which loads A for every multiply-add, may copy it.
  bool scales = !one_step && (p.alpha != T{1} || p.m() == small_shape<T>.full_height);
  Index scaled_room = scales ? round_up(scaled_height<T>(p.m()) * p.k(), cache_line<T>) : 0;
  Index a_room = p.a.is_transposed() ? round_up(p.m() * p.k(), cache_line<T>) : 0;
  Index b_room = p.b.is_transposed() || b_copies > 1 ? b_copies * p.n() * p.k() : 0;
  if (scaled_room + a_room + b_room > at_once_bytes / Index{sizeof(T)}) return false;
  alignas(cache_line_bytes) T block[at_once_bytes / sizeof(T)];
  const Matrix<const T> b = plain<b_copies>(p.b, block + scaled_room + a_room);
  engine.small(
      {p.alpha, plain<1>(p.a, block + scaled_room), b, p.beta, p.c, scaled_room > 0 ? block : nullptr});
  return true;
}
VORN_INSTANTIATE_REAL(gemm_small_at_once);

template <Real T>
void gemm_small(const Engine<T>& engine, const Extent& chunk, const Product<T>& whole,
                const Buffers<T>& buffers) {
  auto [a_copy, b_copy, scaled_a] = buffers;
  // A product of one chunk and one kernel call, the most common, without the views of its pieces.
  if (whole.n() <= chunk.n && whole.k() <= chunk.k && next_height<T>(whole.m()) == whole.m()) {
    const Matrix<const T> b = plain<small_shape<T>.b_copies>(whole.b, b_copy);
    return engine.small({whole.alpha, plain<1>(whole.a, a_copy), b, whole.beta, whole.c, scaled_a});
  }
  for (Range cols : chunks(whole.n(), chunk.n))
    for (Range steps : chunks(whole.k(), chunk.k)) {
      Product<T> p = whole.block({0, whole.m()}, cols).slice(steps);
      Matrix<const T> b = plain<small_shape<T>.b_copies>(p.b, b_copy);
      for (Range rows; rows.end < p.m();) {
        rows = {rows.end, rows.end + next_height<T>(p.m() - rows.end)};
        // An A as it is stored is cut from its parts: cut from an operand just built, it was read back in
        // loads wider than the stores that built it, which had to land first (a sixth of `DGEMM` NT 21 by 7
        // by 1).
        const Matrix<const T> a = p.a.is_transposed() ? plain<1>(p.a(rows, all), a_copy)
                                                      : Matrix<const T>{&p.a.stored(rows.first, 0),
                                                                        rows.size(), p.k(), p.a.stored.ld()};
        engine.small({p.alpha, a, b, p.beta, p.c(rows, all), scaled_a});
      }
    }
}
VORN_INSTANTIATE_REAL(gemm_small);

template <Real T>
BufferSizes small_needs(const Extent& chunk, const Product<T>& p) {
  Extent most{scaled_height<T>(min(chunk.m, p.m())), min(chunk.n, p.n()), min(chunk.k, p.k())};
  BufferSizes sizes = sizes_for(most, p);
  // A transposed A is copied only for the rows of one kernel call, so that the buffers fit on the stack.
  if (p.a.is_transposed()) sizes[0] = most.m * most.k;
  return sizes;
}
VORN_INSTANTIATE_REAL(small_needs);

template <Real T>
BufferSizes small_allowance(Extent chunk, const Product<T>& p) {
  constexpr Index largest_without_workspace = multiply_stack_bytes / sizeof(T) - 4;
  BufferSizes sizes = sizes_for(chunk, p);
  return std::ranges::max(sizes) <= largest_without_workspace ? BufferSizes{} : sizes;
}
VORN_INSTANTIATE_REAL(small_allowance);

}  // namespace vorn::blas::real_gemm
