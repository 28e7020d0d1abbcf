// The real transforms against the peak and the complex ones, and their gain from threads.
#include "complex_fft.h"
#include "f77/real_fft.h"
#include "fftw.h"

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

/// The forward transform in place and then the backward one, each with its own COMM: the transforms of a real
/// filter. Both are unitary, so that the data keeps its size from run to run.
template <Real T>
Subject real_forward_backward(const std::string& families, auto forward, auto backward, Index n) {
  return {families + "/" + std::to_string(n), 1, [=] {
            Array<T> x = random_array<T>(n), forward_comm = zeros<T>(3 * n + 100),
                     backward_comm = zeros<T>(3 * n + 100);
            Index info;
            forward(0, n, x.get(), forward_comm.get(), info);
            backward(0, n, x.get(), backward_comm.get(), info);
            return Job{fft_operations(n, 2), [=] {
                         Index info;
                         forward(1, n, x.get(), forward_comm.get(), info);
                         backward(1, n, x.get(), backward_comm.get(), info);
                       }};
          }};
}

/// The same by FFTW's plans from reals to complex numbers and back, x into c into z.
template <Real T>
Subject fftw_real_forward_backward(Index n) {
  return {fftw::named<T>("r2c,c2r/" + std::to_string(n)), 1, [=] {
            Array<T> x = zeros<T>(n), z = zeros<T>(n);
            Array<Complex<T>> c = zeros<Complex<T>>(n / 2 + 1);
            auto forward = fftw::to_complex(n, x, c);
            auto backward = fftw::to_real(n, c, z);
            std::copy_n(random_array<T>(n).get(), n, x.get());
            return Job{fft_operations(n, 2), [=] {
                         forward();
                         backward();
                       }};
          }};
}

/// Against the repeated calls of each and against FFTW's.
template <Real T>
void add_in_turn(const std::string& forward_family, const std::string& backward_family, auto forward,
                 auto backward) {
  for (Index n : in_turn.lengths) {
    Subject pattern =
        real_forward_backward<T>(forward_family + "fft," + backward_family + "fft", forward, backward, n);
    Subject repeated = each_alone(
        forward_family + "fft+" + backward_family + "fft/" + std::to_string(n),
        {real_sequence<T>(forward_family, forward, n), real_sequence<T>(backward_family, backward, n)});
    compare(pattern, repeated, in_turn.of_repeated);
    compare_in(in_turn.group, in_turn.mean_of_fftw, pattern, fftw_real_forward_backward<T>(n),
               in_turn.of_fftw);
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
  add_in_turn<T>(is_single<T> ? "sc" : "dz", is_single<T> ? "cs" : "zd", forward, backward);
});

}  // namespace
}  // namespace vorn::bench
