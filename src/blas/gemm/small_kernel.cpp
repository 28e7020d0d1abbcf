#include "blas/gemm/small_kernel.h"

#include <array>
#include <cstdint>

#include "blas/gemm/lines.h"
#include "blas/gemm/tuning.h"
#include "frame/simd.h"

namespace vorn::blas::real_gemm {
namespace {

/// Groups of columns as even as groups of at most `Widest` can be: `wider` of `narrow` + 1 columns, then
/// the rest of `narrow`. A narrow group left at the end would wait on the chains of its few sums.
struct Groups {
  Index narrow, wider;
};

template <int Widest>
constexpr Groups even_groups(Index cols) {
  Index groups = ceil_div(cols, Index{Widest});
  return groups == 0 ? Groups{0, 0} : Groups{cols / groups, cols % groups};
}

/// The groups of every width up to a chunk's, in bytes, so that a call divides nothing.
template <int Widest>
constexpr auto tabled_groups = [] {
  std::array<std::array<std::uint8_t, 2>, small_path.chunk_cols + 1> table{};
  for (Index cols = 0; cols < std::ssize(table); ++cols) {
    auto [narrow, wider] = even_groups<Widest>(cols);
    table[cols] = {std::uint8_t(narrow), std::uint8_t(wider)};
  }
  return table;
}();

template <int Widest>
Groups groups_of(Index cols) {
  if (cols >= std::ssize(tabled_groups<Widest>)) return even_groups<Widest>(cols);
  auto [narrow, wider] = tabled_groups<Widest>[cols];
  return {narrow, wider};
}

/// Whole columns of the block stay in registers. Where the height is no multiple of the vector, the last
/// vector overlaps the one before it, and the rows that they share get the same value twice.
template <Real T, int Height>
class SmallKernel {
 public:
  static void multiply(const SmallCall<T>& call) {
    // A product by one is exact, so with alpha 1 the sums take A where it lies, unless a kernel that loads A
    // for every multiply-add is given room for a copy and A's columns begin elsewhere than on vectors: its
    // loads that straddle lines of the cache cost more than the copy (28 rows of A by 29 took 1.20 of a
    // copy's time; the kernels that hold A for a few columns at a time took 0.94–1.00). Nor does that kernel
    // read in place an A whose steps crowd a few sets of the first-level cache, more than those sets hold:
    // each column of C fetched all of A again from the second-level cache (`DSYMM('R','U', 43,40, ...)` with
    // B 2 KB a column 4.15 µs so, 2.69 copied, as with B tight).
    bool in_place = call.pack_a && call.alpha == T{1} &&
                    (!call.scaled_a || widest > 1 || (on_vectors(call.a) && !overfills_sets(call.a)));
    if (call.pack_a && !in_place) scale_a(call);
    sweep(call, in_place ? call.a.data() : call.scaled_a, in_place ? call.a.ld() : stride);
  }

 private:
  using V = Vec<T, Target>;

  static constexpr int vectors = ceil_div(Height, V::lanes);
  static constexpr int stride = scaled_height<T>(Height);
  static constexpr int registers_for_sums = Target::fused ? 12 : 10;
  static constexpr int widest = max(1, registers_for_sums / vectors);

  template <int Cols>
  using Sums = std::array<std::array<V, vectors>, Cols>;

  /// Whether each of A's columns begins on a vector.
  static bool on_vectors(Matrix<const T> a) {
    constexpr Index bytes = V::lanes * Index{sizeof(T)};
    return reinterpret_cast<std::uintptr_t>(a.data()) % bytes == 0 && a.ld() % V::lanes == 0;
  }

  /// Whether the steps of `a` lie so far apart that the lines of a row of them outgrow the sets that they
  /// fall in by half again: just past what the sets hold, most lines stayed.
  static bool overfills_sets(Matrix<const T> a) {
    return 2 * a.cols() > 3 * thin_path.row_stretch<T>(a.cols(), a.ld());
  }

  static constexpr int first_row(int vector) { return min(vector * V::lanes, Height - V::lanes); }

  VORN_INLINE static void scale_a(SmallCall<T> call) {
    for (Index step = 0; step < call.a.cols(); ++step)
      unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
        (call.alpha * V::load(&call.a(first_row(v), step)))
            .store(call.scaled_a + step * stride + first_row(v));
      });
  }

  /// The factor with the fewer vectors is held in registers while the other passes by.
  template <bool First, int Cols>
  VORN_INLINE static void take_step(Sums<Cols>& sums, const T* a, const T* b, Index ldb) {
    constexpr bool hold_a = vectors <= Cols;
    unrolled<hold_a ? Cols : vectors>([&](int outer) VORN_INLINE_LAMBDA {
      unrolled<hold_a ? vectors : Cols>([&](int inner) VORN_INLINE_LAMBDA {
        int j = hold_a ? outer : inner, v = hold_a ? inner : outer;
        V x = V::load(a + first_row(v)), y = V::splat(b[j * ldb]);
        sums[j][v] = First ? x * y : mul_add(x, y, sums[j][v]);
      });
    });
  }

  /// The columns from `first` on, with alpha·A's steps `a_step` apart from `a` on.
  template <int Cols>
  VORN_INLINE static void multiply_columns(const SmallCall<T>& call, Index first, const T* a, Index a_step) {
    const T* b = &call.b(0, first);
    Sums<Cols> sums;
    take_step<true, Cols>(sums, a, b, call.b.ld());
    for (Index step = 1; step < call.a.cols(); ++step)
      take_step<false, Cols>(sums, a + step * a_step, b + step * small_shape<T>.b_copies, call.b.ld());

    T beta = call.beta;
    Matrix<T> c = call.c;
    unrolled<Cols>([&](int j) VORN_INLINE_LAMBDA {
      T* column = &c(0, first + j);
      unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA {
        V old = beta == 0 ? V::zero() : V::load(column + first_row(v));
        sums[j][v] = mul_add(old, V::splat(beta), sums[j][v]);
      });
      unrolled<vectors>([&](int v) VORN_INLINE_LAMBDA { sums[j][v].store(column + first_row(v)); });
    });
  }

  VORN_INLINE static void sweep(const SmallCall<T>& call, const T* a, Index a_step) {
    Index cols = call.c.cols();
    auto [narrow, wider] = groups_of<widest>(cols);
    for (Index first = 0, group = 0; first < cols; ++group) {
      Index width = narrow + (group < wider ? 1 : 0);
      with_count<widest>(width, [&]<int Cols>(std::integral_constant<int, Cols>)
                                    VORN_INLINE_LAMBDA { multiply_columns<Cols>(call, first, a, a_step); });
      first += width;
    }
  }
};

/// A product of one step, of any height of a vector or more, in blocks of up to six vectors of rows that
/// hold alpha·A while the columns pass by, each element given the operations of the kernels above. The blocks
/// are as even as blocks of six can be, so that the last vector, which overlaps the one before it where the
/// height is no multiple of the vector, lies in the same block: all the rows of a block's column are read
/// before any is stored.
template <Real T>
class OneStep {
 public:
  static void multiply(const SmallCall<T>& call) {
    const Index vectors = ceil_div(call.c.rows(), Index{V::lanes});
    auto [narrow, wider] = even_groups<block>(vectors);
    for (Index first = 0, group = 0; first < vectors; ++group) {
      Index count = narrow + (group < wider ? 1 : 0);
      with_count<block>(count, [&]<int Count>(std::integral_constant<int, Count>)
                                   VORN_INLINE_LAMBDA { multiply_rows<Count>(call, first); });
      first += count;
    }
  }

 private:
  using V = Vec<T, Target>;

  static constexpr int block = 6;

  /// The `Count` vectors of rows from vector `first` on.
  template <int Count>
  VORN_INLINE static void multiply_rows(const SmallCall<T>& call, Index first) {
    const Index last = call.c.rows() - V::lanes;
    auto row = [&](int v) VORN_INLINE_LAMBDA { return min((first + v) * V::lanes, last); };
    // A product by one is exact, so alpha·A is A with alpha 1.
    std::array<V, Count> x;
    unrolled<Count>([&](int v) VORN_INLINE_LAMBDA { x[v] = call.alpha * V::load(call.a.data() + row(v)); });
    const T beta = call.beta;
    const V by_beta = V::splat(beta);
    const T* b = call.b.data();
    const Index ldb = call.b.ld(), ldc = call.c.ld();
    T* column = call.c.data();
    for (Index j = 0; j < call.c.cols(); ++j, column += ldc) {
      const V y = V::splat(b[j * ldb]);
      std::array<V, Count> sums;
      unrolled<Count>([&](int v) VORN_INLINE_LAMBDA {
        V old = beta == 0 ? V::zero() : V::load(column + row(v));
        sums[v] = mul_add(old, by_beta, x[v] * y);
      });
      unrolled<Count>([&](int v) VORN_INLINE_LAMBDA { sums[v].store(column + row(v)); });
    }
  }
};

template <Real T>
constexpr auto row_height_table = [] {
  constexpr SmallShape shape = small_shape<T>;
  std::array<SmallKernels<T>, shape.full_height + 1> table{};
  [&]<int... I>(std::integer_sequence<int, I...>) {
    ((table[shape.least_height + I] = SmallKernel<T, SmallShape::least_height + I>::multiply), ...);
  }
  (std::make_integer_sequence<int, shape.last_consecutive_height - shape.least_height + 1>{});
  table.back() = SmallKernel<T, shape.full_height>::multiply;
  return table;
}();

}  // namespace

template <Real T, class Isa>
void small_kernels(const SmallCall<T>& call) {
  if (call.a.cols() == 1 && call.scaled_a == nullptr) return OneStep<T>::multiply(call);
  row_height_table<T>[call.c.rows()](call);
}
VORN_INSTANTIATE_FOR(small_kernels, double, Target);
#ifndef __AVX__
VORN_INSTANTIATE_FOR(small_kernels, float, Sse2);
#endif

}  // namespace vorn::blas::real_gemm
