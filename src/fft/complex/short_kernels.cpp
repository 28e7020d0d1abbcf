#include "fft/complex/short_kernels.h"

#include "fft/complex/algorithms.h"
#include "fft/complex/butterfly_makers.h"
#include "fft/complex/factor.h"

namespace vorn::fft {
namespace {

/// One complex number fills a vector, so that every lane holds a value of the transform.
template <Scalar T>
using One = Vec<RealOf<T>, Target, 2>;

/// The arithmetic of a sweep of a single butterfly, with its inputs and outputs side by side: `in` multiplies
/// the inputs and `out` the outputs, whose imaginary parts they also conjugate backward.
/// The values are `strides` apart, or contiguous.
template <FactorKind In, FactorKind Out, bool Strided, class Kind, Scalar T>
[[gnu::noinline]] void run_one(Kind butterfly, One<T> in, One<T> out, const T* from, T* to, Strides strides) {
  using V = One<T>;
  constexpr int radix = Kind::radix;
  Index from_stride = Strided ? strides.from : 1, to_stride = Strided ? strides.to : 1;
  V x[radix];
  unrolled<radix>(
      [&](int t) VORN_INLINE_LAMBDA { x[t] = times<In>(V::load(as_reals(from + t * from_stride)), in); });
  auto put = [&](int s, V y) VORN_INLINE_LAMBDA { times<Out>(y, out).store(as_reals(to + s * to_stride)); };
  // Stored as soon as it is made, an output frees its register.
  if constexpr (requires { butterfly(x, put); }) {
    butterfly(x, put);
  } else {
    butterfly(x);
    unrolled<radix>([&](int s) VORN_INLINE_LAMBDA { put(s, x[s]); });
  }
}

/// The one stage of a short length, as the plans of other lengths would make it.
template <Index N>
constexpr Stage short_stage{N, 1, 1, 0, 1, false, !has_butterfly(Algorithm::one_butterfly, N)};

template <Index N, Scalar T, bool Strided = false>
void run_short(RealOf<T> scale, Direction direction, const T* from, T* to, Strides strides = {}) {
  if constexpr (N == 1) {
    *to = scale * *from;
  } else {
    static_assert(!short_stage<N>.direct, "a short length has a butterfly of its own");
    constexpr Method method =
        method_of(Algorithm::one_butterfly, short_stage<N>, {is_single<T>, false, false});
    static_assert(method.scaled != Scaled::inside);
    auto butterfly =
        std::get<Index(method.butterfly)>(butterfly_makers<T>)(Arithmetic<T>{method.butterfly, N});
    static_assert(decltype(butterfly)::radix == N);

    using V = One<T>;
    bool backward = direction == Direction::backward;
    RealOf<T> sign = backward ? -1 : 1;
    T plain{1, sign}, scaled{scale, sign * scale};
    constexpr bool on_inputs = method.scaled == Scaled::inputs;
    T before = on_inputs ? scaled : plain, after = on_inputs ? plain : scaled;
    // Built from registers: put together in memory, they would be loaded with a stall.
    V in{typename V::Raw{before.re, before.im}}, out{typename V::Raw{after.re, after.im}};
    // The factor without the scale only conjugates, or changes nothing.
    auto run = [&]<FactorKind Plain>() {
      if (scale == 1) {
        run_one<Plain, Plain, Strided>(butterfly, in, out, from, to, strides);
      } else {
        run_one<on_inputs ? FactorKind::any : Plain, on_inputs ? Plain : FactorKind::any, Strided>(
            butterfly, in, out, from, to, strides);
      }
    };
    if (backward) {
      run.template operator()<FactorKind::conjugate>();
    } else {
      run.template operator()<FactorKind::one>();
    }
  }
}

template <Index N, Scalar T>
void run_short_contiguous(RealOf<T> scale, Direction direction, const T* from, T* to) {
  run_short<N, T>(scale, direction, from, to);
}

template <Index N, Scalar T>
void run_short_strided(RealOf<T> scale, Direction direction, const T* from, T* to, Strides strides) {
  run_short<N, T, true>(scale, direction, from, to, strides);
}

template <Scalar T>
constexpr ShortKernels<T> kernels_of_short_lengths = [] {
  ShortKernels<T> kernels{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((kernels[short_lengths[I]] = &run_short_contiguous<short_lengths[I], T>), ...);
  }
  (std::make_index_sequence<std::size(short_lengths)>{});
  return kernels;
}();

template <Scalar T>
constexpr StridedShortKernels<T> strided_kernels_of_short_lengths = [] {
  StridedShortKernels<T> kernels{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((kernels[short_lengths[I]] = &run_short_strided<short_lengths[I], T>), ...);
  }
  (std::make_index_sequence<std::size(short_lengths)>{});
  return kernels;
}();

}  // namespace

template <Scalar T, class Isa>
const ShortKernels<T> ShortKernelTable<T, Isa>::kernels = kernels_of_short_lengths<T>;
template <Scalar T, class Isa>
const StridedShortKernels<T> ShortKernelTable<T, Isa>::strided = strided_kernels_of_short_lengths<T>;

template struct ShortKernelTable<Complex32, Target>;
template struct ShortKernelTable<Complex64, Target>;

}  // namespace vorn::fft
