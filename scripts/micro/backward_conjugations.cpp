// Why the backward transform of a small array keeps its conjugations. First, on signed zeros round a single
// 1, the butterfly of 4 points as the sweeps round it, backward by conjugating its inputs and outputs,
// against the same butterfly mirrored (turned by i instead of -i, with no conjugation): a sum that cancels
// exactly is +0 whatever the signs of its terms, so the mirrored butterfly gives -0 where the conjugated one
// gives +0, and no bit may move. Then what the conjugations cost: xFFT2DX of n by n forward and backward, on
// the library that the first argument names, opened by dlopen, turn about in rounds; the medians, the
// backward over the forward, and where FFTW and FFTWF name FFTW's libraries, its plans (FFTW_MEASURE, run by
// fftw_execute_dft on the caller's arrays) in the same rounds, and their times over the library's.
//
//     cmake --build build --target script_backward_conjugations
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/backward_conjugations build/libvorn.so [ROUNDS [N...]]
//     FFTW=/usr/lib/x86_64-linux-gnu/libfftw3.so.3 FFTWF=/usr/lib/x86_64-linux-gnu/libfftw3f.so.3 ...
#include <dlfcn.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using I = long;
using Z = std::complex<double>;

Z turned(Z z, bool back) { return back ? Z(-z.imag(), z.real()) : Z(z.imag(), -z.real()); }

/// The butterfly of 4 points, each part rounded as the sweeps round it: outputs 1 and 3 from the difference
/// of the odd inputs turned by -i, or by i where `back`.
std::vector<Z> four(std::vector<Z> x, bool back) {
  Z a = x[0] + x[2], b = x[0] - x[2], c = x[1] + x[3], d = turned(x[1] - x[3], back);
  return {a + c, b + d, a - c, b - d};
}

void signed_zeros() {
  std::vector<Z> x = {Z(-0.0, 0.0), Z(1, -0.0), Z(0.0, -0.0), Z(-1, 0.0)};
  std::vector<Z> conjugated = x;
  for (Z& z : conjugated) z = std::conj(z);
  std::vector<Z> by_conjugation = four(conjugated, false), mirrored = four(x, true);
  for (std::size_t s = 0; s < 4; ++s) {
    Z c = std::conj(by_conjugation[s]), m = mirrored[s];
    bool same =
        std::signbit(c.real()) == std::signbit(m.real()) && std::signbit(c.imag()) == std::signbit(m.imag());
    std::printf("output %zu: conjugated (%+g, %+g), mirrored (%+g, %+g)%s\n", s, c.real(), c.imag(), m.real(),
                m.imag(), same ? "" : "  <- differ");
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class R>
using Plane = void(const I*, const R*, const I*, const I*, const I*, const I*, R*, const I*, const I*, R*,
                   const I*, const I*, R*, I*);

template <class R>
void array(void* library, I n, int rounds) {
  bool single = sizeof(R) == 4;
  auto* plane = reinterpret_cast<Plane<R>*>(dlsym(library, single ? "CFFT2DX" : "ZFFT2DX"));
  std::vector<R> x(2 * n * n), y(2 * n * n), comm(40 * n + 400 + 4 * n * n);
  for (I i = 0; i < 2 * n * n; ++i) x[i] = R(i % 13) / 8 - R(0.7);
  const I one = 1, out_of_place = 0, normal = -1, plan = 0;
  const R scale = 1;
  I info;
  plane(&plan, &scale, &normal, &out_of_place, &n, &n, x.data(), &one, &n, y.data(), &one, &n, comm.data(),
        &info);
  auto call = [&](I mode) {
    return [&, mode] {
      plane(&mode, &scale, &normal, &out_of_place, &n, &n, x.data(), &one, &n, y.data(), &one, &n,
            comm.data(), &info);
    };
  };
  std::vector<std::function<void()>> calls = {call(-1), call(1)};
  if (const char* file = std::getenv(single ? "FFTWF" : "FFTW")) {
    void* other = dlopen(file, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    std::string prefix = single ? "fftwf_" : "fftw_";
    auto make = reinterpret_cast<void* (*)(int, int, void*, void*, int, unsigned)>(
        other ? dlsym(other, (prefix + "plan_dft_2d").c_str()) : nullptr);
    auto run = reinterpret_cast<void (*)(void*, void*, void*)>(
        other ? dlsym(other, (prefix + "execute_dft").c_str()) : nullptr);
    if (!make || !run) std::fprintf(stderr, "no FFTW plans in %s\n", file), std::exit(2);
    std::vector<R> a(2 * n * n), b(2 * n * n);
    for (int sign : {-1, 1}) {
      void* made = make(int(n), int(n), a.data(), b.data(), sign, 0);  // FFTW_MEASURE
      calls.push_back([&, made, run] { run(made, x.data(), y.data()); });
    }
  }
  std::vector<std::vector<double>> times(calls.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < calls.size(); ++k) {
      std::size_t c = (k + std::size_t(round)) % calls.size();
      times[c].push_back(nanoseconds_a_call(calls[c]));
    }
  double forward = median(times[0]), backward = median(times[1]);
  std::printf("%c %ldx%ld  forward %6.1f  backward %6.1f ns  backward over forward %.3f", single ? 'c' : 'z',
              n, n, forward, backward, backward / forward);
  if (calls.size() > 2)
    std::printf("  FFTW forward %6.1f backward %6.1f ns, its time over the library's %.2f and %.2f",
                median(times[2]), median(times[3]), median(times[2]) / forward, median(times[3]) / backward);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) std::fprintf(stderr, "usage: %s LIBVORN [ROUNDS [N...]]\n", argv[0]), std::exit(2);
  signed_zeros();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  std::vector<I> lengths;
  for (int i = 3; i < argc; ++i) lengths.push_back(std::atol(argv[i]));
  if (lengths.empty()) lengths = {8, 16};
  for (I n : lengths) array<double>(library, n, rounds);
  for (I n : lengths) array<float>(library, n, rounds);
}
