// The vectors run along the longer side of C. The operand on that side, the broad one, streams by in the
// order in which it is stored; the elements of the narrow one are broadcast, a few of its lines at a time.
#include "blas/gemm/thin.h"

#include <bit>

#include "blas/gemm/cuts.h"
#include "blas/gemm/lines.h"

namespace vorn::blas::real_gemm {
namespace {

enum class Form { dot, column_with_broad_a, column_with_broad_b };

constexpr int narrow_lines_at_a_time = 3;

/// A matrix with a stride in each direction.
template <class T>
struct Strided {
  T* data;
  Index row_stride, col_stride;

  VORN_INLINE T& operator()(Index i, Index j) const { return data[i * row_stride + j * col_stride]; }
};

template <int N>
VORN_INLINE auto array_of(auto element) {
  std::array<decltype(element(0)), N> array;
  unrolled<N>([&](int i) VORN_INLINE_LAMBDA { array[i] = element(i); });
  return array;
}

template <Simd V, std::size_t N>
VORN_INLINE bool has_zero(std::array<V, N> x) {
  auto zeros = x[0].raw == 0;
  unrolled<N - 1>([&](int i) VORN_INLINE_LAMBDA { zeros |= x[i + 1].raw == 0; });
  if constexpr (sizeof zeros == 32) {
    return _mm256_movemask_ps(__m256(zeros)) != 0;
  } else if constexpr (sizeof zeros == 16) {
    return _mm_movemask_ps(__m128(zeros)) != 0;
  } else if constexpr (sizeof zeros == 8) {
    return std::bit_cast<std::uint64_t>(zeros) != 0;
  } else {
    return zeros;
  }
}

/// sums += broad·narrowᵀ, for `Count` lines of the narrow operand.
template <Real T, Form form, bool Adjacent, int Count>
struct Sweep {
  using Full = Vec<T, Target>;
  using Unit = Vec<T, Target, unit_lanes<T>>;
  using Single = Vec<T, Target, 1>;

  T alpha;
  Lines<T, Adjacent> broad;
  Strided<const T> narrow;
  Matrix<T> sums;

  [[gnu::noinline]] void run(Index depth) const {
    const Sweep sweep = *this;  // a copy, which no store to the sums can change
    if constexpr (Adjacent) {
      constexpr int steps = 4;
      Index step = 0;
      for (; step + steps <= depth; step += steps) sweep.across_all_lines<steps>(step);
      for (; step < depth; ++step) sweep.across_all_lines<1>(step);
    } else {
      constexpr int vectors = is_single<T> && Count > 1 ? 1 : 2;
      Index line = sweep.along_lines<Full, vectors>(0, depth);
      sweep.along_lines<Single, 1>(sweep.along_lines<Unit, 1>(line, depth), depth);
    }
  }

  /// Adds x[s]·y(j, s) to sum j, for each step s in turn.
  template <Simd V, std::size_t Steps>
  VORN_INLINE void add_terms(std::array<V, Count>& held, std::array<V, Steps> x, auto y) const {
    auto each_term = [&](auto add) VORN_INLINE_LAMBDA {
      unrolled<Steps * Count>([&](int i) VORN_INLINE_LAMBDA {
        held[i % Count] = add(x[i / Count], y(i % Count, i / Count), held[i % Count]);
      });
    };
    if constexpr (form != Form::column_with_broad_b) {
      each_term([](V a, V b, V sum) VORN_INLINE_LAMBDA { return mul_add(a, b, sum); });
    } else if (!has_zero(x)) [[likely]] {
      each_term([&](V b, V a, V sum) VORN_INLINE_LAMBDA { return mul_add(alpha * b, a, sum); });
    } else {
      // The factor of a skipped term is cleared too, so that an infinity in it raises no exception.
      each_term([&](V b, V a, V sum) VORN_INLINE_LAMBDA {
        V added = mul_add(alpha * b, V{b.raw != 0 ? a.raw : V::zero().raw}, sum);
        return V{b.raw != 0 ? added.raw : sum.raw};
      });
    }
  }

  template <Simd V>
  VORN_INLINE std::array<V, Count> load_sums(Index line) const {
    return array_of<Count>([&](int j) VORN_INLINE_LAMBDA { return V::load(&sums(line, j)); });
  }

  template <Simd V>
  VORN_INLINE void store_sums(std::array<V, Count> held, Index line) const {
    unrolled<Count>([&](int j) VORN_INLINE_LAMBDA { held[j].store(&sums(line, j)); });
  }

  /// Where the lines are adjacent, a few steps are taken in all of them while the factors stay in registers.
  template <int Steps>
  VORN_INLINE void across_all_lines(Index step) const {
    auto factors = array_of<Count * Steps>(
        [&](int i) VORN_INLINE_LAMBDA { return narrow(i / Steps, step + i % Steps); });
    if constexpr (form == Form::column_with_broad_a) {
      if (std::ranges::find(factors, T{0}) != factors.end()) return term_by_term({step, step + Steps});
      for (T& b : factors) b *= alpha;
    }
    for_each_vector<Full>(0, sums.rows(), [&]<class V>(Index line, V) VORN_INLINE_LAMBDA {
      std::array<V, Count> held = load_sums<V>(line);
      auto x = array_of<Steps>([&](int s) VORN_INLINE_LAMBDA {
        prefetch_to_l2(broad.at(line, step + s + Steps));
        return broad.template across<V>(line, step + s);
      });
      add_terms(held, x, [&](int j, int s) VORN_INLINE_LAMBDA { return V::splat(factors[j * Steps + s]); });
      store_sums(held, line);
    });
  }

  /// The way round the zeros of a narrow B.
  [[gnu::noinline]] void term_by_term(Range steps) const {
    for (Index step = steps.first; step < steps.end; ++step)
      for (Index j = 0; j < Count; ++j)
        if (T b = narrow(j, step); b != 0)
          for_each_vector<Full>(
              0, sums.rows(), [*this, step, j, b]<class V>(Index line, V) VORN_INLINE_LAMBDA {
                mul_add(broad.template across<V>(line, step), V::splat(alpha * b), V::load(&sums(line, j)))
                    .store(&sums(line, j));
              });
  }

  /// Otherwise `Vectors` vectors of lines at a time run through the whole depth. Returns the first line left
  /// over.
  template <Simd V, int Vectors>
  VORN_INLINE Index along_lines(Index line, Index depth) const {
    constexpr int unit = unit_lanes<T>, lines = Vectors * V::lanes, ahead = 8 * cache_line<T>;
    for (; line + lines <= sums.rows(); line += lines) {
      auto held =
          array_of<Vectors>([&](int v) VORN_INLINE_LAMBDA { return load_sums<V>(line + v * V::lanes); });
      auto take = [&](Index step, auto read) VORN_INLINE_LAMBDA {
        auto y = [&](int j, int s) VORN_INLINE_LAMBDA { return V::splat(narrow(j, step + s)); };
        unrolled<Vectors>([&](int v)
                              VORN_INLINE_LAMBDA { add_terms(held[v], read(line + v * V::lanes), y); });
      };
      Index step = 0;
      for (; step + unit <= depth; step += unit) {
        if (step % cache_line<T> == 0)
          unrolled<lines>([&](int i)
                              VORN_INLINE_LAMBDA { __builtin_prefetch(broad.at(line + i, step + ahead)); });
        take(step,
             [&](Index first) VORN_INLINE_LAMBDA { return broad.template steps_across<V>(first, step); });
      }
      for (; step < depth; ++step)
        take(step, [&](Index first)
                       VORN_INLINE_LAMBDA { return std::array{broad.template across<V>(first, step)}; });
      unrolled<Vectors>([&](int v) VORN_INLINE_LAMBDA { store_sums(held[v], line + v * V::lanes); });
    }
    return line;
  }
};

template <Real T, Form form>
void sweep(T alpha, Operand<T> broad, Operand<T> narrow, Matrix<T> sums) {
  Index ld = narrow.stored.ld();
  Strided<const T> factors{narrow.stored.data(), narrow.is_transposed() ? ld : 1,
                           narrow.is_transposed() ? 1 : ld};
  with_lines(broad, [&]<bool Adjacent>(Lines<T, Adjacent> lines) {
    if constexpr (Adjacent || form != Form::column_with_broad_a)
      unrolled<narrow_lines_at_a_time>([&](auto i) {
        if (sums.cols() == i + 1)
          Sweep<T, form, Adjacent, i + 1>{alpha, lines, factors, sums}.run(broad.cols());
      });
  });
}

template <Real T>
void for_each_element(Matrix<T> sums, Strided<T> c, auto body) {
  for (Index j = 0; j < sums.cols(); ++j)
    for (Index i = 0; i < sums.rows(); ++i) body(sums(i, j), c(i, j));
}

/// A block of C whose longer side is at most `band`, and the other at most `narrow_lines_at_a_time`.
template <Real T>
void multiply_band(const Product<T>& p, bool broad_a, T* scratch) {
  // Short columns of C are not summed in place: they share their cache lines with other threads' columns.
  constexpr Index least_rows_in_place = 64;
  Operand<T> broad = broad_a ? p.a : transpose_of(p.b), narrow = broad_a ? transpose_of(p.b) : p.a;
  Strided<T> c{p.c.data(), broad_a ? 1 : p.c.ld(), broad_a ? p.c.ld() : 1};
  Matrix<T> sums{scratch, broad.rows(), narrow.rows()};
  T alpha = p.alpha, beta = p.beta;

  if (p.a.is_transposed()) {
    fill(sums, 0);
    sweep<T, Form::dot>(alpha, broad, narrow, sums);
    for_each_element(sums, c, [=](T sum, T& to) { to = beta == 0 ? alpha * sum : beta * to + alpha * sum; });
  } else if (p.m() >= least_rows_in_place) {
    scale(beta, p.c);
    sweep<T, Form::column_with_broad_a>(alpha, broad, narrow, p.c);
  } else {
    for_each_element(sums, c, [=](T& sum, const T& from) { sum = beta == 0 ? 0 : beta * from; });
    (broad_a ? sweep<T, Form::column_with_broad_a> : sweep<T, Form::column_with_broad_b>)(alpha, broad,
                                                                                          narrow, sums);
    for_each_element(sums, c, [](T sum, T& to) { to = sum; });
  }
}

}  // namespace

template <Real T, class Isa>
void gemm_thin(const Product<T>& p) {
  constexpr Index band = 8192 / sizeof(T);  // its sums stay in the first-level cache
  alignas(Isa::vector_bytes) T scratch[band * narrow_lines_at_a_time];
  bool broad_a = p.m() >= p.n();
  for (Range broad : chunks(max(p.m(), p.n()), band, false))
    for (Range narrow : chunks(min(p.m(), p.n()), narrow_lines_at_a_time))
      multiply_band(broad_a ? p.block(broad, narrow) : p.block(narrow, broad), broad_a, scratch);
}
VORN_INSTANTIATE_FOR(gemm_thin, double, Target);
#if !defined(__FMA__) && !defined(__FMA4__)
VORN_INSTANTIATE_FOR(gemm_thin, float, Target);
#endif

}  // namespace vorn::blas::real_gemm
