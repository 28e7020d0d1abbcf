// What bounds the butterfly of 16 points in double precision: the one call of ZFFT1DX of 16, and the last
// stage of the codelet of 64, which takes two columns a register. It times, over data that stays in the
// first-level cache and with no call around them:
// - a chain of dependent integer additions, one a cycle, which gives the length of a cycle;
// - independent 128-bit additions, and independent 128-bit logic operations, as many a cycle as the core
//   starts;
// - the library's own butterfly on one number a 128-bit register, as ZFFT1DX of 16 runs it: forward, and
//   backward with the signs of the imaginary parts of the inputs and outputs flipped; and with its stores
//   gathered in pairs into 256-bit ones; and with each output stored as soon as it is made;
// - the same butterfly on two numbers a 256-bit register, as the last stage of 64 points runs it.
// Each figure is in cycles, beside the bound of its additions and subtractions on the pipes that take them.
//
//     cmake --build build --target script_sixteen_point_bounds
//     taskset -c 1 build/scripts/sixteen_point_bounds
#include <cstdio>
#include <vector>

#include "fft/complex/butterflies.h"
#include "timing.h"

namespace {

using namespace vorn;

/// Independent operations, eight chains of them, as many as the core can start at once.
double independent(bool additions) {
  return best_per_step(
             [&](long count) {
               __m128d a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{}, one = _mm_set1_pd(1e-300);
               for (long i = 0; i < count; ++i) {
                 if (additions) {
                   asm volatile(
                       "vaddpd %8, %0, %0\n\tvaddpd %8, %1, %1\n\tvaddpd %8, %2, %2\n\tvaddpd %8, %3, %3\n\t"
                       "vaddpd %8, %4, %4\n\tvaddpd %8, %5, %5\n\tvaddpd %8, %6, %6\n\tvaddpd %8, %7, %7"
                       : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7)
                       : "x"(one));
                 } else {
                   asm volatile(
                       "vxorpd %8, %0, %0\n\tvxorpd %8, %1, %1\n\tvxorpd %8, %2, %2\n\tvxorpd %8, %3, %3\n\t"
                       "vxorpd %8, %4, %4\n\tvxorpd %8, %5, %5\n\tvxorpd %8, %6, %6\n\tvxorpd %8, %7, %7"
                       : "+x"(a0), "+x"(a1), "+x"(a2), "+x"(a3), "+x"(a4), "+x"(a5), "+x"(a6), "+x"(a7)
                       : "x"(one));
                 }
               }
             },
             2'000'000) /
         8;
}

using One = Vec<double, Avx, 2>;
using Two = Vec<double, Avx, 4>;

template <class V>
VORN_INLINE V conjugated(V z) {
  using Bits = decltype(z.raw < z.raw);
  return {typename V::Raw(Bits(z.raw) ^ Bits(alternate(V::zero(), -V::zero()).raw))};
}

/// One butterfly of 16 numbers from `from` to `to`, each vector holding `V::lanes / 2` of them side by side.
template <class V, bool Backward, bool PairedStores, bool Streamed>
[[gnu::noinline]] void sixteen(const double* from, double* to) {
  V x[16];
  unrolled<16>([&](int t) VORN_INLINE_LAMBDA {
    x[t] = V::load(from + t * V::lanes);
    if (Backward) x[t] = conjugated(x[t]);
  });
  if constexpr (Streamed) {
    fft::butterfly::Sixteen{}(x, [&](int s, V y) VORN_INLINE_LAMBDA {
      if (Backward) y = conjugated(y);
      y.store(to + s * V::lanes);
    });
    return;
  }
  fft::butterfly::Sixteen{}(x);
  if constexpr (PairedStores) {
    unrolled<8>([&](int s) VORN_INLINE_LAMBDA {
      Two y{_mm256_set_m128d(x[2 * s + 1].raw, x[2 * s].raw)};
      if (Backward) y = conjugated(y);
      y.store(to + 4 * s);
    });
  } else {
    unrolled<16>([&](int s) VORN_INLINE_LAMBDA {
      if (Backward) x[s] = conjugated(x[s]);
      x[s].store(to + s * V::lanes);
    });
  }
}

template <class V, bool Backward, bool PairedStores = false, bool Streamed = false>
double cycles(double cycle) {
  std::vector<double> from(64 * V::lanes, 0.5), to(64 * V::lanes);
  return cycles_per_call([&] { sixteen<V, Backward, PairedStores, Streamed>(from.data(), to.data()); },
                         200'000, cycle);
}

}  // namespace

int main() {
  double cycle = cycle_seconds();
  double adds = independent(true) / cycle, logic = independent(false) / cycle;
  // The butterfly takes 72 additions and subtractions of vectors, 12 products, 7 swaps and 7 sign flips
  // (`turned`); 16 loads and 16 stores; backward 32 sign flips more.
  constexpr int additions = 72;
  std::printf("cycle %.3f ns; a 128-bit addition takes %.3f cycles, a logic operation %.3f\n", 1e9 * cycle,
              adds, logic);
  std::printf("additions alone bound a butterfly at %.1f cycles\n", additions * adds);
  std::printf("%-44s %8s\n", "butterfly of 16 points", "cycles");
  std::printf("%-44s %8.1f\n", "1 number a register, forward", cycles<One, false>(cycle));
  std::printf("%-44s %8.1f\n", "1 number a register, backward", cycles<One, true>(cycle));
  std::printf("%-44s %8.1f\n", "1 a register, stores paired, forward", cycles<One, false, true>(cycle));
  std::printf("%-44s %8.1f\n", "1 a register, stores paired, backward", cycles<One, true, true>(cycle));
  std::printf("%-44s %8.1f\n", "2 numbers a register (two columns), forward", cycles<Two, false>(cycle));
  std::printf("%-44s %8.1f\n", "2 numbers a register (two columns), backward", cycles<Two, true>(cycle));
  std::printf("%-44s %8.1f\n", "1 a register, each stored when made, forward",
              cycles<One, false, false, true>(cycle));
  std::printf("%-44s %8.1f\n", "1 a register, each stored when made, backward",
              cycles<One, true, false, true>(cycle));
  std::printf("%-44s %8.1f\n", "2 a register, each stored when made, forward",
              cycles<Two, false, false, true>(cycle));
  std::printf("%-44s %8.1f\n", "2 a register, each stored when made, backward",
              cycles<Two, true, false, true>(cycle));
}
