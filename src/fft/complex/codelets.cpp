#include "fft/complex/codelets.h"

#include "fft/complex/butterflies.h"

namespace vorn::fft {
namespace {

/// One complex number fills a vector, so that every lane holds a value of the transform.
template <Scalar T>
using One = Vec<RealOf<T>, Target, 2>;

/// The arithmetic of a sweep of a single butterfly, with its inputs and outputs side by side: `in` multiplies
/// the inputs and `out` the outputs, whose imaginary parts they also conjugate backward. Where both are 1
/// they change no bit, and `Multiplied` leaves them out.
template <bool Multiplied, class Kind, Scalar T>
[[gnu::noinline]] void run_one(Kind butterfly, One<T> in, One<T> out, const T* from, T* to) {
  using V = One<T>;
  constexpr int radix = Kind::radix;
  V x[radix];
  unrolled<radix>([&](int t) VORN_INLINE_LAMBDA {
    x[t] = V::load(as_reals(from + t));
    if (Multiplied) x[t] *= in;
  });
  butterfly(x);
  unrolled<radix>([&](int s) VORN_INLINE_LAMBDA {
    if (Multiplied) x[s] *= out;
    x[s].store(as_reals(to + s));
  });
}

template <class Kind, Scalar T>
VORN_INLINE void run_one(Kind butterfly, T before, T after, const T* from, T* to) {
  using V = One<T>;
  bool ones = before.re == 1 && before.im == 1 && after.re == 1 && after.im == 1;
  // Passed in registers: put together in memory, they would be loaded with a stall.
  V in{typename V::Raw{before.re, before.im}}, out{typename V::Raw{after.re, after.im}};
  ones ? run_one<false>(butterfly, in, out, from, to) : run_one<true>(butterfly, in, out, from, to);
}

}  // namespace

template <Scalar T, class Isa>
void run_codelet(Index n, Direction direction, RealOf<T> scale, const T* from, T* to) {
  using namespace butterfly;
  RealOf<T> sign = direction == Direction::backward ? -1 : 1;
  T plain{1, sign}, scaled{scale, sign * scale};
  bool on_inputs = n == 3 || n == 5;
  T before = on_inputs ? scaled : plain, after = on_inputs ? plain : scaled;
  switch (n) {
    case 2: return run_one(Two{}, before, after, from, to);
    case 3: return run_one(Paired<3>{}, before, after, from, to);
    case 4: return run_one(Four{}, before, after, from, to);
    case 5: return run_one(ByMatrix<5>{}, before, after, from, to);
    case 7: return run_one(Paired<7>{}, before, after, from, to);
    case 8: return run_one(Eight{}, before, after, from, to);
    case 11: return run_one(Paired<11>{}, before, after, from, to);
    case 13: return run_one(Thirteen{}, before, after, from, to);
    case 16: return run_one(Sixteen{}, before, after, from, to);
    default: return;
  }
}

VORN_INSTANTIATE_COMPLEX(run_codelet, Target);

}  // namespace vorn::fft
