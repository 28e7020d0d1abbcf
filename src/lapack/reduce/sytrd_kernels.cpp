/*
 * Goes over a group of columns in one triangle of a symmetric or Hermitian matrix and subtracts
 * v_prev·w_prevᴴ + w_prev·v_prevᴴ, adds A·v_cur to y, or does both at once. sytrd8s_pass sends
 * groups of one to four columns to NarrowGroup and other widths to BLAS. A stored element off the
 * diagonal also stands for its mirror image, so a group adds to y in its panel's rows and in its
 * own. y is not cleared here, so its old contents count, and passes that run at once need separate
 * ones. sytrd8s_combine corrects w and brings a single column up to date with it.
 */
#include "lapack/reduce/sytrd_kernels.h"

#include "blas/blas.h"
#include "f77/blas2.h"
#include "frame/elements.h"
#include "lapack/reduce/sytrd.h"

namespace vorn::lapack::reduce {
namespace {

/// Dot products are summed in lanes of this many bytes in all, whatever the width of the registers.
constexpr int summed_bytes = 32;

// A fused pass satisfies both tests; matvec leaves A as it is, and rank2 leaves y.
constexpr bool updates(Pass kind) { return kind != Pass::matvec; }
constexpr bool multiplies(Pass kind) { return kind != Pass::rank2; }

/// A pass over a group of `Width` columns, whose coefficients are read once.
template <Scalar T, class Isa, Pass Kind, int Width>
class NarrowGroup {
 public:
  VORN_INLINE NarrowGroup(const PassOperands<T>& p, Index first) : p_(p), first_(first) {
    unrolled<Width>([&](int k) VORN_INLINE_LAMBDA {
      if constexpr (updates(Kind)) {
        v_[k] = conj(p.v_prev[first + k]);
        w_[k] = conj(p.w_prev[first + k]);
      }
      // Read for every kind, so v_cur must be readable even in a rank2 pass.
      x_[k] = p.v_cur[first + k];
      sums_[k] = 0;
    });
  }

  VORN_INLINE void run() {
    pass_panel(p_.panel({first_, first_ + Width}));
    // Each pair j < K is visited once, in the stored triangle: a width of 4 gives 6 elements off
    // the diagonal and 4 on it.
    unrolled<Width>([&]<int K>(std::integral_constant<int, K>) VORN_INLINE_LAMBDA {
      unrolled<K>([&](int j) VORN_INLINE_LAMBDA {
        p_.uplo == Uplo::upper ? pass_block_element(j, K) : pass_block_element(K, j);
      });
      pass_diagonal_element(K);
    });
    if constexpr (multiplies(Kind))
      unrolled<Width>([&](int k) VORN_INLINE_LAMBDA { p_.y[first_ + k] += sums_[k]; });
  }

 private:
  template <Simd V>
  using Dots = std::array<V, Width>;

  /// Treats a register of rows from i on, and adds a·conj(v_cur) to the dot product of each column a.
  template <Simd V>
  VORN_INLINE void pass_rows(Index i, Dots<V>& dots) const {
    V v, w, x, y;
    if constexpr (updates(Kind)) v = load<V>(p_.v_prev + i), w = load<V>(p_.w_prev + i);
    if constexpr (multiplies(Kind)) x = load<V>(p_.v_cur + i), y = load<V>(p_.y + i);
    unrolled<Width>([&](int k) VORN_INLINE_LAMBDA {
      T* place = &p_.a(i, first_ + k);
      V a = load<V>(place);
      // The update must come before the product, since a fused pass multiplies by the updated
      // matrix.
      if constexpr (updates(Kind)) {
        a = a - times(w_[k], v) - times(v_[k], w);
        store(a, place);
      }
      if constexpr (multiplies(Kind)) {
        y += times(x_[k], a);
        dots[k] += Multipliers<T, V>(x, true) * a;
      }
    });
    if constexpr (multiplies(Kind)) store(y, p_.y + i);
  }

  template <Simd V>
  VORN_INLINE void add_to_sums(const Dots<V>& dots) {
    // The dots hold a·conj(x); conjugating the total once gives conj(a)·x, the mirrored elements'
    // share.
    unrolled<Width>([&](int k)
                        VORN_INLINE_LAMBDA { sums_[k] += conj(first_element<T>(add_halves<T>(dots[k]))); });
  }

  VORN_INLINE void pass_panel(Range rows) {
    // For double, step is 4 rows: one 32-byte register, or two of 16 bytes at offsets 0 and 2.
    // Both sum the same four lanes.
    constexpr int registers = summed_bytes / Isa::vector_bytes, step = summed_bytes / sizeof(T);
    std::array<Dots<Elements<T, Isa>>, registers> dots{};
    Index i = rows.first;
    for (; i + step <= rows.end; i += step)
      unrolled<registers>([&](int r) VORN_INLINE_LAMBDA { pass_rows(i + r * step / registers, dots[r]); });
    if constexpr (registers == 2)
      unrolled<Width>([&](int k) VORN_INLINE_LAMBDA { dots[0][k] += dots[1][k]; });
    add_to_sums(dots[0]);

    // Fewer than step rows are left, and each run of them starts from zeroed dots.
    for_each_run<T, Isa, step / 2>(i, rows.end, [&]<class V>(Index row, V) VORN_INLINE_LAMBDA {
      Dots<V> last{};
      pass_rows(row, last);
      add_to_sums(last);
    });
  }

  /// Element (r, k) of the diagonal block, off its diagonal.
  VORN_INLINE void pass_block_element(int r, int k) {
    T& a = p_.a(first_ + r, first_ + k);
    if constexpr (updates(Kind)) a = a - conj(v_[r]) * w_[k] - conj(w_[r]) * v_[k];
    sums_[r] += a * x_[k];
    sums_[k] += conj(a) * x_[r];
  }

  // The two rank-2 terms are conjugates here, so their sum is real: v = 1+2i and w = 3+i take 2·5
  // = 10 from the element. Any imaginary part it held is dropped.
  VORN_INLINE void pass_diagonal_element(int k) {
    T& a = p_.a(first_ + k, first_ + k);
    if constexpr (updates(Kind)) a = real(a) - 2 * real(conj(v_[k]) * w_[k]);
    sums_[k] += real(a) * x_[k];
  }

  const PassOperands<T> p_;
  const Index first_;
  std::array<T, Width> v_, w_;  ///< the conjugates of v_prev and w_prev in the rows of the diagonal block
  std::array<T, Width> x_;      ///< v_cur in those rows
  std::array<T, Width> sums_;   ///< what y gains there
};

// Does the same by BLAS: the panel by two rank-1 updates and two products, the diagonal block by
// calls that touch just its stored triangle.
template <Scalar T>
void pass_wide_group(Pass kind, const PassOperands<T>& p, Range group) {
  const Range rows = p.panel(group);
  const Matrix<T> panel = p.a(rows, group), block = p.a(group, group);
  const Index n = p.a.rows(), width = group.size();
  if (updates(kind)) {
    const Vector<const T> v(p.v_prev, n), w(p.w_prev, n);
    blas::gerc(T{-1}, v(rows), w(group), panel);
    blas::gerc(T{-1}, w(rows), v(group), panel);
    f77::her2(letter(p.uplo), width, T{-1}, v(group).data(), 1, w(group).data(), 1, block.data(), block.ld());
  }
  if (multiplies(kind)) {
    const Vector<const T> x(p.v_cur, n);
    const Vector<T> y(p.y, n);
    blas::gemv(T{1}, panel, x(group), T{1}, y(rows));
    blas::gemv(T{1}, adjoint(panel), x(rows), T{1}, y(group));
    f77::hemv(letter(p.uplo), width, T{1}, block.data(), block.ld(), x(group).data(), 1, T{1},
              y(group).data(), 1);
  }
}

}  // namespace

// Adds alpha·v to w, then takes conj(w_pivot)·v + w from the column. With alpha = -1, v = 2, w = 5
// and w_pivot = 3, w becomes 3 and the column loses 9. This is the rank-2 update of a column where
// v is 1, provided w_pivot already includes alpha's share. The column must be contiguous, as its
// increment is ignored.
template <Scalar T, class Isa>
void sytrd8s_combine(T alpha, T w_pivot, const T* v, T* w, Vector<T> column) {
  for_each_run<T, Isa>(0, column.size(), [=, a = column.data()]<class V>(Index i, V) VORN_INLINE_LAMBDA {
    const V vs = load<V>(v + i), ws = load<V>(w + i) + times(alpha, vs);
    store(ws, w + i);
    store(load<V>(a + i) - times<true>(w_pivot, vs) - ws, a + i);
  });
}

template <Scalar T, class Isa, Pass Kind>
void sytrd8s_pass(const PassOperands<T>& p, Range group) {
  switch (group.size()) {
    case 1: return NarrowGroup<T, Isa, Kind, 1>(p, group.first).run();
    case 2: return NarrowGroup<T, Isa, Kind, 2>(p, group.first).run();
    case 3: return NarrowGroup<T, Isa, Kind, 3>(p, group.first).run();
    case 4: return NarrowGroup<T, Isa, Kind, 4>(p, group.first).run();
    default: return pass_wide_group(Kind, p, group);
  }
}

VORN_INSTANTIATE_SYTRD(sytrd8s_combine, Target);
// Other source files can link only to the kinds listed here, so a new one needs its own line.
VORN_INSTANTIATE_SYTRD(sytrd8s_pass, Target, Pass::rank2);
VORN_INSTANTIATE_SYTRD(sytrd8s_pass, Target, Pass::matvec);
VORN_INSTANTIATE_SYTRD(sytrd8s_pass, Target, Pass::fused);

}  // namespace vorn::lapack::reduce
