// The real transforms against the complex ones, and their gain from threads.
#include "complex_fft.h"
#include "f77/real_fft.h"

namespace vorn::bench {
namespace {

/// Planned transforms in place, counted as if they were complex: the ratio of rates is that of times.
template <Real T>
Subject real_sequence(const std::string& family, auto transform, Index n) {
  return {family + "fft/" + std::to_string(n), 1, [=] {
            Array<T> x = random_array<T>(n), comm = zeros<T>(3 * n + 100);
            auto call = [=](Index mode) {
              Index info;
              transform(mode, n, x.get(), comm.get(), info);
            };
            call(0);
            return Job{fft_operations(n), [=] { call(1); }};
          }};
}

template <Real T>
Subject real_sequences(const std::string& family, auto transform, int threads) {
  static constexpr Index count = 1000, n = 1024;
  return {family + "fftm/1000x1024", threads, [=] {
            Array<T> x = random_array<T>(count * n), comm = zeros<T>(3 * n + 100);
            return Job{fft_operations(n, count), [=] {
                         Index info;
                         transform(count, n, x.get(), comm.get(), info);
                       }};
          }};
}

template <Real T>
void add_family(const std::string& family, auto single, auto multiple) {
  for (Index n : {1000, 1024, 4096, 65536, 1 << 20})
    compare(real_sequence<T>(family, single, n), complex_sequence<Complex<T>>(n), 1 / 0.75);
  compare(real_sequences<T>(family, multiple, 8), real_sequences<T>(family, multiple, 1), 4);
}

const RealPrecisions cases([]<Real T> {
  auto forward = [](auto&&... arguments) { f77::scfft(arguments...); };
  auto forward_multiple = [](auto&&... arguments) { f77::scfftm(arguments...); };
  auto backward = [](auto&&... arguments) { f77::csfft(arguments...); };
  auto backward_multiple = [](auto&&... arguments) { f77::csfftm(arguments...); };
  add_family<T>(is_single<T> ? "sc" : "dz", forward, forward_multiple);
  add_family<T>(is_single<T> ? "cs" : "zd", backward, backward_multiple);
});

}  // namespace
}  // namespace vorn::bench
