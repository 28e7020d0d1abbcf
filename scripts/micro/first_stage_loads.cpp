// What the loads of the first stage of a double codelet cost: the radix-8 stage over 16 groups that ZFFT1DX
// of 128 starts with, four groups a 256-bit vector, its parts apart after it. It times, over data that stays
// in the first-level cache and with no call around them:
// - the stage as the codelet runs it: each vector's halves loaded apart (a 128-bit load and a `vinsertf128`
//   from memory), so that the groups lie in their order, with the twiddles of neighbouring groups loaded
//   whole;
// - the same with whole 256-bit loads, which `split` leaves with the groups in the order 0, 2, 1, 3, and the
//   twiddles loaded whole from a copy laid out in that order;
// - the loads and the butterflies alone, without twiddles and stores, both ways.
// Figures are in cycles for the whole stage, a cycle being timed by a chain of dependent integer additions.
//
//     cmake --build build --target script_first_stage_loads
//     taskset -c 1 build/scripts/first_stage_loads
#include <cstdio>
#include <vector>

#include "fft/complex/butterflies.h"
#include "timing.h"

namespace {

using namespace vorn;
using W = Vec<double, Avx, 4>;
using H = W::Half;
using S = fft::Split<W>;

constexpr int radix = 8, groups = 16;

/// Four neighbouring numbers from `from`: by halves, in their order, or whole, in the order of `split`.
template <bool Whole>
VORN_INLINE S load_numbers(const double* from) {
  if constexpr (Whole) {
    return fft::split(W::load(from), W::load(from + 4));
  } else {
    return fft::split(fft::joined<W>(H::load(from), H::load(from + 4)),
                      fft::joined<W>(H::load(from + 2), H::load(from + 6)));
  }
}

/// The stage from the interleaved input `from` to `to`, parts `apart` reals apart. `twiddles` holds, for each
/// output s from 1 on, the real parts of the 16 groups and then their imaginary parts.
template <bool Whole, bool Twiddled>
[[gnu::noinline]] void stage(const double* from, const double* twiddles, double* to) {
  constexpr int apart = 136;
  for (int k = 0; k < groups; k += 4) {
    S x[radix];
    unrolled<radix>([&](int t)
                        VORN_INLINE_LAMBDA { x[t] = load_numbers<Whole>(from + 2 * (t * groups + k)); });
    fft::butterfly::Eight{}(x);
    if constexpr (Twiddled) {
      unrolled<radix - 1>([&](int s) VORN_INLINE_LAMBDA {
        const double* re = twiddles + 2 * groups * s + k;
        x[s + 1] = x[s + 1] * fft::Multiplier<S>{W::load(re), W::load(re + groups)};
      });
      unrolled<radix>([&](int s) VORN_INLINE_LAMBDA {
        x[s].re.store(to + s * groups + k);
        x[s].im.store(to + s * groups + k + apart);
      });
    } else {
      S sum = x[0];
      unrolled<radix - 1>([&](int s) VORN_INLINE_LAMBDA { sum += x[s + 1]; });
      sum.re.store(to + k);
      sum.im.store(to + k + apart);
    }
  }
}

template <bool Whole, bool Twiddled>
double cycles(double cycle) {
  std::vector<double> from(2 * radix * groups, 0.5), twiddles(2 * groups * radix, 0.25), to(512);
  return cycles_per_call([&] { stage<Whole, Twiddled>(from.data(), twiddles.data(), to.data()); }, 100'000,
                         cycle);
}

}  // namespace

int main() {
  double cycle = cycle_seconds();
  std::printf("cycle %.3f ns\n", 1e9 * cycle);
  std::printf("%-52s %8s\n", "radix-8 stage over 16 groups", "cycles");
  std::printf("%-52s %8.1f\n", "halves loaded apart, twiddled and stored", cycles<false, true>(cycle));
  std::printf("%-52s %8.1f\n", "whole loads, twiddles in their order, stored", cycles<true, true>(cycle));
  std::printf("%-52s %8.1f\n", "halves loaded apart, butterflies only", cycles<false, false>(cycle));
  std::printf("%-52s %8.1f\n", "whole loads, butterflies only", cycles<true, false>(cycle));
}
