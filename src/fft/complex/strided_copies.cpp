/*
 * Moves complex numbers between spread-out places and a contiguous line, a full vector of the line
 * at a time. Vectors are put together, or taken apart, by halving down to single complex numbers,
 * and elements too few for a vector are copied one by one. A table of the two function pointers is
 * instantiated for `Target` in both precisions.
 */
#include "fft/complex/strided_copies.h"

#include "frame/simd.h"

namespace vorn::fft {
namespace {

using Isa = Target;

/// The lanes of `a` followed by those of `b`.
template <Real R, int Lanes>
VORN_INLINE Vec<R, Isa, 2 * Lanes> joined(Vec<R, Isa, Lanes> a, Vec<R, Isa, Lanes> b) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    return Vec<R, Isa, 2 * Lanes>{__builtin_shufflevector(a.raw, b.raw, I...)};
  }
  (std::make_integer_sequence<int, 2 * Lanes>{});
}

/// `Count` complex numbers from `x` on, `inc` apart, in one vector.
template <Real R, int Count>
VORN_INLINE Vec<R, Isa, 2 * Count> gathered(const R* x, Index inc) {
  if constexpr (Count == 1) {
    return Vec<R, Isa, 2>::load(x);
  } else {
    // `inc` counts complex numbers but `x` points to reals, hence the factor 2: with `Count` 4 and
    // `inc` 3, the upper half starts 12 reals on, at element 2.
    return joined(gathered<R, Count / 2>(x, inc), gathered<R, Count / 2>(x + Count / 2 * 2 * inc, inc));
  }
}

/// Stores the `Count` complex numbers of `v` from `y` on, `inc` apart.
template <Real R, int Count>
VORN_INLINE void scattered(Vec<R, Isa, 2 * Count> v, R* y, Index inc) {
  if constexpr (Count == 1) {
    v.store(y);
  } else {
    scattered<R, Count / 2>(half<0>(v), y, inc);
    scattered<R, Count / 2>(half<1>(v), y + Count / 2 * 2 * inc, inc);
  }
}

template <Scalar T>
struct Copies {
  using R = RealOf<T>;
  // Complex numbers in a full vector: 32 bytes hold four of 8 bytes or two of 16.
  static constexpr int count = Isa::vector_bytes / int(sizeof(T));

  static void gather(Index n, const T* x, Index inc, T* line) {
    const R* from = as_reals(x);
    R* to = as_reals(line);
    Index i = 0;
    for (; i + count <= n; i += count) gathered<R, count>(from + 2 * i * inc, inc).store(to + 2 * i);
    // With `n` 10 and `count` 4, elements 8 and 9 are left for this loop.
    for (; i < n; ++i) line[i] = x[i * inc];
  }

  static void scatter(Index n, const T* line, T* y, Index inc) {
    const R* from = as_reals(line);
    R* to = as_reals(y);
    Index i = 0;
    for (; i + count <= n; i += count)
      scattered<R, count>(Vec<R, Isa>::load(from + 2 * i), to + 2 * i * inc, inc);
    for (; i < n; ++i) y[i * inc] = line[i];
  }
};

}  // namespace

// `Copies` uses `Target` whatever `I` is, so only `Target` is instantiated below.
template <Scalar T, class I>
const StridedCopies<T> StridedCopiesOf<T, I>::copies{&Copies<T>::gather, &Copies<T>::scatter};

template struct StridedCopiesOf<Complex32, Target>;
template struct StridedCopiesOf<Complex64, Target>;

}  // namespace vorn::fft
