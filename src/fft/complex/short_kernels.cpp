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

/// Lanes I... of the concatenation of `a` and `b`.
template <int... I, class R, class Isa, int Lanes>
VORN_INLINE Vec<R, Isa, int(sizeof...(I))> lanes_of(Vec<R, Isa, Lanes> a, Vec<R, Isa, Lanes> b) {
  return {__builtin_shufflevector(a.raw, b.raw, I...)};
}

/// The numbers of `Group` sequences, one from each, side by side in one vector.
template <int Group, Simd H>
VORN_INLINE auto side_by_side(const H (&h)[Group]) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    if constexpr (Group == 2) {
      return lanes_of<I...>(h[0], h[1]);
    } else {
      static_assert(Group == 4);
      auto low = lanes_of<I...>(h[0], h[1]), high = lanes_of<I...>(h[2], h[3]);
      return [&]<int... J>(std::integer_sequence<int, J...>) VORN_INLINE_LAMBDA {
        return lanes_of<J...>(low, high);
      }
      (std::make_integer_sequence<int, 2 * sizeof...(I)>{});
    }
  }
  (std::make_integer_sequence<int, 2 * H::lanes>{});
}

/// The number of sequence K in a vector of `side_by_side`.
template <int K, Simd H, Simd V>
VORN_INLINE H one_of(V v) {
  return [&]<int... I>(std::integer_sequence<int, I...>) VORN_INLINE_LAMBDA {
    return H{__builtin_shufflevector(v.raw, v.raw, (K * H::lanes + I)...)};
  }
  (std::make_integer_sequence<int, H::lanes>{});
}

/// The same as `run_one` on `Group` sequences at once, `apart` from one another, each in the lanes that one
/// number fills there: every lane sees the operations of `run_one`, in its order, so the bits of each
/// sequence are its own.
template <int Group, FactorKind In, FactorKind Out, class Kind, Scalar T>
[[gnu::noinline]] void run_group(Kind butterfly, One<T> in, One<T> out, const T* from, T* to, Strides apart) {
  using H = One<T>;
  using V = Vec<RealOf<T>, Target, Group * H::lanes>;
  constexpr int radix = Kind::radix;
  auto repeated = [](H h) VORN_INLINE_LAMBDA {
    H copies[Group];
    unrolled<Group>([&](int k) VORN_INLINE_LAMBDA { copies[k] = h; });
    return side_by_side<Group>(copies);
  };
  const V in_all = repeated(in), out_all = repeated(out);
  V x[radix];
  unrolled<radix>([&](int t) VORN_INLINE_LAMBDA {
    H h[Group];
    unrolled<Group>([&](int k) VORN_INLINE_LAMBDA { h[k] = H::load(as_reals(from + k * apart.from + t)); });
    x[t] = times<In>(side_by_side<Group>(h), in_all);
  });
  auto put = [&](int s, V y) VORN_INLINE_LAMBDA {
    V z = times<Out>(y, out_all);
    unrolled<Group>([&](auto k) VORN_INLINE_LAMBDA {
      constexpr int K = decltype(k)::value;
      one_of<K, H>(z).store(as_reals(to + K * apart.to + s));
    });
  };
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

/// Runs the butterfly of N points by `run.template operator()<In, Out>(butterfly, in, out)`, with the
/// factors that `run_one` takes for this scale and direction.
template <Index N, Scalar T>
VORN_INLINE void run_short(RealOf<T> scale, Direction direction, auto run) {
  static_assert(!short_stage<N>.direct, "a short length has a butterfly of its own");
  constexpr Method method = method_of(Algorithm::one_butterfly, short_stage<N>, {is_single<T>, false, false});
  static_assert(method.scaled != Scaled::inside);
  auto butterfly = std::get<Index(method.butterfly)>(butterfly_makers<T>)(Arithmetic<T>{method.butterfly, N});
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
  auto run_plain = [&]<FactorKind Plain>() {
    if (scale == 1) {
      run.template operator()<Plain, Plain>(butterfly, in, out);
    } else {
      run.template operator()<on_inputs ? FactorKind::any : Plain, on_inputs ? Plain : FactorKind::any>(
          butterfly, in, out);
    }
  };
  if (backward) {
    run_plain.template operator()<FactorKind::conjugate>();
  } else {
    run_plain.template operator()<FactorKind::one>();
  }
}

template <Index N, Scalar T, bool Strided = false>
void run_short(RealOf<T> scale, Direction direction, const T* from, T* to, Strides strides = {}) {
  if constexpr (N == 1) {
    *to = scale * *from;
  } else {
    run_short<N, T>(scale, direction,
                    [&]<FactorKind In, FactorKind Out>(auto butterfly, One<T> in, One<T> out) {
                      run_one<In, Out, Strided>(butterfly, in, out, from, to, strides);
                    });
  }
}

template <Index N, Scalar T>
void run_short_group(RealOf<T> scale, Direction direction, const T* from, T* to, Strides apart) {
  constexpr int group = ShortKernelTable<T, Target>::group;
  run_short<N, T>(scale, direction,
                  [&]<FactorKind In, FactorKind Out>(auto butterfly, One<T> in, One<T> out) {
                    run_group<group, In, Out>(butterfly, in, out, from, to, apart);
                  });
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

template <Index N, Scalar T>
constexpr GroupShortKernel<T> group_kernel_of() {
  if constexpr (N == 1) {
    return nullptr;
  } else {
    return &run_short_group<N, T>;
  }
}

template <Scalar T>
constexpr GroupShortKernels<T> group_kernels_of_short_lengths = [] {
  GroupShortKernels<T> kernels{};
  if constexpr (ShortKernelTable<T, Target>::group > 1) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((kernels[short_lengths[I]] = group_kernel_of<short_lengths[I], T>()), ...);
    }
    (std::make_index_sequence<std::size(short_lengths)>{});
  }
  return kernels;
}();

template <Scalar T, class Isa>
const ShortKernels<T> ShortKernelTable<T, Isa>::kernels = kernels_of_short_lengths<T>;
template <Scalar T, class Isa>
const GroupShortKernels<T> ShortKernelTable<T, Isa>::grouped = group_kernels_of_short_lengths<T>;
template <Scalar T, class Isa>
const StridedShortKernels<T> ShortKernelTable<T, Isa>::strided = strided_kernels_of_short_lengths<T>;

template struct ShortKernelTable<Complex32, Target>;
template struct ShortKernelTable<Complex64, Target>;

}  // namespace vorn::fft
