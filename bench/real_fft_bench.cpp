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

/// Reals of `first` by `second`, with their spectrum as complex numbers, of `first` / 2 + 1 by `second`:
/// `second` contiguous sequences of `first` (one through xFFT1D, several through xFFT1M), or an array
/// (xFFT2D).
struct RealShape {
  Index first, second;
  bool plane;

  Index reals() const { return first * second; }
  Index spectrum() const { return (first / 2 + 1) * second; }
  Index comm() const { return 4 * first + 10 * second + 172; }  ///< enough for each form, in either direction
  std::string form() const { return plane ? "fft2d" : second == 1 ? "fft1d" : "fft1m"; }
  std::string size() const {
    if (plane) return std::to_string(first) + "x" + std::to_string(second);
    return (second == 1 ? "" : std::to_string(second) + "x") + std::to_string(first);
  }
};

#define VORN_ROUTINE(name) [](auto&&... arguments) { f77::name(arguments...); }

/// Transforms from `from` into `to`: forward from reals, backward from their spectrum.
template <Real T, class From, class To>
void transform_spectra(Index mode, RealShape shape, const From* from, To* to, T* comm) {
  auto call = [&](auto plane, auto one, auto many) {
    Index info;
    if (shape.plane) {
      plane(mode, shape.first, shape.second, from, to, comm, info);
    } else if (shape.second == 1) {
      one(mode, shape.first, from, to, comm, info);
    } else {
      many(mode, shape.second, shape.first, from, to, comm, info);
    }
  };
  if constexpr (std::same_as<From, T>) {
    call(VORN_ROUTINE(scfft2d), VORN_ROUTINE(scfft1d), VORN_ROUTINE(scfft1m));
  } else {
    call(VORN_ROUTINE(csfft2d), VORN_ROUTINE(csfft1d), VORN_ROUTINE(csfft1m));
  }
}

#undef VORN_ROUTINE

/// The forward family for a negative direction, the backward one for a positive direction.
template <Real T>
std::string spectrum_family(Index direction) {
  if (direction < 0) return is_single<T> ? "sc" : "dz";
  return is_single<T> ? "cs" : "zd";
}

/// Planned transforms from reals into their spectrum, or back, each call in the same direction.
template <Real T>
Subject spectra(RealShape shape, Index direction) {
  return {spectrum_family<T>(direction) + shape.form() + "/" + shape.size(), 1, [=] {
            Array<T> reals = random_array<T>(shape.reals()), comm = zeros<T>(shape.comm());
            Array<Complex<T>> spectrum = random_array<Complex<T>>(shape.spectrum());
            auto call = [=](Index mode) {
              if (direction < 0) {
                transform_spectra(mode, shape, reals.get(), spectrum.get(), comm.get());
              } else {
                transform_spectra(mode, shape, spectrum.get(), reals.get(), comm.get());
              }
            };
            call(0);
            return Job{fft_operations(shape.reals()), [=] { call(1); }};
          }};
}

/// Forward from x into y and then backward from y into z, each with its own COMM.
template <Real T>
Subject spectra_forward_backward(RealShape shape) {
  std::string forward = spectrum_family<T>(-1) + shape.form();
  std::string backward = spectrum_family<T>(1) + shape.form();
  return {forward + "," + backward + "/" + shape.size(), 1, [=] {
            Array<T> x = random_array<T>(shape.reals()), z = zeros<T>(shape.reals()),
                     forward_comm = zeros<T>(shape.comm()), backward_comm = zeros<T>(shape.comm());
            Array<Complex<T>> y = zeros<Complex<T>>(shape.spectrum());
            transform_spectra(0, shape, x.get(), y.get(), forward_comm.get());
            transform_spectra(0, shape, y.get(), z.get(), backward_comm.get());
            return Job{fft_operations(shape.reals(), 2), [=] {
                         transform_spectra(1, shape, x.get(), y.get(), forward_comm.get());
                         transform_spectra(1, shape, y.get(), z.get(), backward_comm.get());
                       }};
          }};
}

#if VORN_BENCH_FFTW
/// Forward and backward by FFTW's plans from reals to complex numbers and back.
template <Real T>
Subject fftw_spectra_forward_backward(RealShape shape) {
  std::string plans = shape.plane ? "r2c_2d,c2r_2d/" : shape.second == 1 ? "r2c_1d,c2r_1d/" : "many_r2c,c2r/";
  return {fftw::named<T>(plans + shape.size()), 1, [=] {
            Array<T> x = zeros<T>(shape.reals()), z = zeros<T>(shape.reals());
            Array<Complex<T>> y = zeros<Complex<T>>(shape.spectrum());
            auto [first, second] = std::pair(shape.first, shape.second);
            auto forward = shape.plane ? fftw::plane_to_complex(first, second, x, y)
                                       : fftw::to_complex(first, second, x, y);
            auto backward =
                shape.plane ? fftw::plane_to_real(first, second, y, z) : fftw::to_real(first, second, y, z);
            std::copy_n(random_array<T>(shape.reals()).get(), shape.reals(), x.get());
            return Job{fft_operations(shape.reals(), 2), [=] {
                         forward();
                         backward();
                       }};
          }};
}
#endif

/// The patterns against the repeated calls of their plans, and against FFTW's where the bench has FFTW.
template <Real T>
void add_in_turn(const std::string& forward_family, const std::string& backward_family, auto forward,
                 auto backward) {
  auto add = [](const Subject& pattern, const Subject& forward, const Subject& backward,
                [[maybe_unused]] RealShape shape) {
    std::string forward_form = forward.name.substr(0, forward.name.find('/'));
    compare(pattern, each_alone(forward_form + "+" + backward.name, {forward, backward}),
            in_turn.of_repeated);
#if VORN_BENCH_FFTW
    Subject fftw = fftw_spectra_forward_backward<T>(shape);
    if (shape.plane) {
      compare(pattern, fftw, in_turn.plane_of_fftw);
    } else if (shape.second > 1) {
      compare(pattern, fftw, no_target);
    } else {
      compare_in(in_turn.group, in_turn.mean_of_fftw, pattern, fftw, in_turn.of_fftw);
    }
#endif
  };
  for (Index n : in_turn.lengths) {
    RealShape one{n, 1, false};
    add(real_forward_backward<T>(forward_family + "fft," + backward_family + "fft", forward, backward, n),
        real_sequence<T>(forward_family, forward, n), real_sequence<T>(backward_family, backward, n), one);
    add(spectra_forward_backward<T>(one), spectra<T>(one, -1), spectra<T>(one, 1), one);
  }
  for (Index n : in_turn.many_lengths) {
    RealShape many{n, in_turn.many, false}, one{n, 1, false};
    add(spectra_forward_backward<T>(many), spectra<T>(many, -1), spectra<T>(many, 1), many);
    for (Index direction : {-1, 1})
      compare(spectra<T>(many, direction), spectra<T>(one, direction), in_turn.many_of_single);
  }
  for (Index n : in_turn.plane_lengths) {
    RealShape plane{n, n, true};
    add(spectra_forward_backward<T>(plane), spectra<T>(plane, -1), spectra<T>(plane, 1), plane);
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
