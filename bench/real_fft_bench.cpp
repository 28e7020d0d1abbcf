// The real transforms against the peak and the complex ones, and their gain from threads.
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

/// `count` sequences of n at once, which plan on every call.
template <Real T>
Subject real_sequences(const std::string& family, auto transform, int threads, Index count = 1000,
                       Index n = 1024) {
  return {family + "fftm/" + std::to_string(count) + "x" + std::to_string(n), threads, [=] {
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

/// Shares of the one-thread peak for the forward transforms of these lengths, counted as if complex.
template <Real T>
constexpr std::pair<Index, double> shares_of_peak[] = {{64, 0.44}, {256, 0.76}, {1024, 0.90}, {4096, 0.77}};
template <>
constexpr std::pair<Index, double> shares_of_peak<float>[] = {
    {64, 0.23}, {256, 0.38}, {1024, 0.48}, {4096, 0.51}};

/// Sequences enough to make planning on each call a small part of the time, few enough to stay in the cache.
constexpr Index sequences_of(Index n) { return std::max<Index>(8, 32768 / n); }

/// The short and medium lengths against the peak; the backward transforms and the multiple forms against the
/// forward single transform of the same length.
template <Real T>
void add_short_lengths(const std::string& forward_family, const std::string& backward_family, auto forward,
                       auto backward, auto forward_multiple, auto backward_multiple) {
  for (auto [n, share] : shares_of_peak<T>) {
    Subject single = real_sequence<T>(forward_family, forward, n);
    compare(single, peak<T>(1), share);
    compare(real_sequence<T>(backward_family, backward, n), single, 0.9);
    compare(real_sequences<T>(forward_family, forward_multiple, 1, sequences_of(n), n), single, 0.9);
    compare(real_sequences<T>(backward_family, backward_multiple, 1, sequences_of(n), n), single, 0.9);
  }
}

const RealPrecisions cases([]<Real T> {
  auto forward = [](auto&&... arguments) { f77::scfft(arguments...); };
  auto forward_multiple = [](auto&&... arguments) { f77::scfftm(arguments...); };
  auto backward = [](auto&&... arguments) { f77::csfft(arguments...); };
  auto backward_multiple = [](auto&&... arguments) { f77::csfftm(arguments...); };
  add_family<T>(is_single<T> ? "sc" : "dz", forward, forward_multiple);
  add_family<T>(is_single<T> ? "cs" : "zd", backward, backward_multiple);
  add_short_lengths<T>(is_single<T> ? "sc" : "dz", is_single<T> ? "cs" : "zd", forward, backward,
                       forward_multiple, backward_multiple);
});

}  // namespace
}  // namespace vorn::bench
