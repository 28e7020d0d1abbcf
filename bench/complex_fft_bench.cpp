// The complex transforms against the peak, and their gain from threads.
#include "complex_fft.h"

namespace vorn::bench {
namespace {

/// Planned forward transforms in place, of two or three dimensions.
template <Scalar T>
Subject array(Index l, Index m, Index n, int threads) {
  std::string shape = std::to_string(l) + "x" + std::to_string(m) + "x" + std::to_string(n);
  return {named<T>("fft3dy/" + shape), threads, [=] {
            Index size = l * m * n, lcomm = 4 * (l + m + n) + 150;
            Array<T> x = random_array<T>(size), comm = zeros<T>(lcomm);
            auto call = [=](Index mode) {
              Index info;
              f77::fft3dy(mode, 1 / std::sqrt(size), true, l, m, n, x.get(), 1, l, l * m, x.get(), 1, l,
                          l * m, comm.get(), lcomm, info);
            };
            call(0);
            return Job{fft_operations(size), [=] { call(-1); }};
          }};
}

std::string direction_name(Index direction) { return direction < 0 ? "forward" : "backward"; }

/// Planned transforms of `count` contiguous sequences, out of place, as a caller of the X forms makes them:
/// one sequence through xFFT1DX, several through xFFT1MX.
template <Scalar T>
Subject sequences(Index n, Index count, Index direction, RealOf<T> scale = 1) {
  std::string form = count == 1 ? "fft1dx/" : "fft1mx/" + std::to_string(count) + "x";
  std::string scaled = scale == 1 ? "" : "/scaled";
  return {named<T>(form + std::to_string(n) + "/" + direction_name(direction) + scaled), 1, [=] {
            Array<T> x = random_array<T>(n * count), y = zeros<T>(n * count), comm = zeros<T>(10 * n + 100);
            auto call = [=](Index mode) {
              Index info;
              if (count == 1) {
                f77::fft1dx(mode, scale, false, n, x.get(), 1, y.get(), 1, comm.get(), info);
              } else {
                f77::fft1mx(mode, scale, false, count, n, x.get(), 1, n, y.get(), 1, n, comm.get(), info);
              }
            };
            call(0);
            return Job{fft_operations(n, count), [=] { call(direction); }};
          }};
}

/// A planned two-dimensional transform of m by n, out of place and unscaled, in normal order.
template <Scalar T>
Subject plane(Index m, Index n, Index direction) {
  std::string shape = std::to_string(m) + "x" + std::to_string(n);
  return {named<T>("fft2dx/" + shape + "/" + direction_name(direction)), 1, [=] {
            Index size = m * n;
            Array<T> x = random_array<T>(size), y = zeros<T>(size),
                     comm = zeros<T>(size + 10 * (m + n) + 300);
            auto call = [=](Index mode) {
              Index info;
              f77::fft2dx(mode, 1, true, false, m, n, x.get(), 1, m, y.get(), 1, m, comm.get(), info);
            };
            call(0);
            return Job{fft_operations(size), [=] { call(direction); }};
          }};
}

/// Shares of the one-thread peak of the same precision that short and medium transforms should reach.
struct ShortTarget {
  Index n;
  double single_share, double_share;
};

// 4096 in double precision is to run no slower than it did before its shorter neighbours got faster.
constexpr ShortTarget short_targets[] = {{16, 0.14, 0.42},  {64, 0.43, 0.60},   {128, 0.56, 0.68},
                                         {256, 0.67, 0.67}, {1024, 0.60, 0.64}, {4096, 0.55, 0.47}};

const ComplexPrecisions cases([]<Scalar T> {
  constexpr double of_double_share = is_single<T> ? 0.75 : 1;
  for (auto [n, share] :
       {std::pair{64, 0.25}, {1000, 0.30}, {1024, 0.35}, {4096, 0.35}, {65536, 0.25}, {1 << 20, 0.10}})
    compare(complex_sequence<T>(n), peak<T>(1), of_double_share * share);
  compare(array<T>(1024, 1024, 1, 8), array<T>(1024, 1024, 1, 1), 4);
  compare(array<T>(128, 128, 128, 8), array<T>(128, 128, 128, 1), 4);

  // Short and medium lengths, where the cost of a call shows beside its arithmetic.
  for (ShortTarget target : short_targets) {
    compare(sequences<T>(target.n, 1, -1), peak<T>(1),
            is_single<T> ? target.single_share : target.double_share);
    compare(sequences<T>(target.n, 1, 1), sequences<T>(target.n, 1, -1), 0.9);
    compare(sequences<T>(target.n, 1, -1, 0.5), sequences<T>(target.n, 1, -1), 0.9);
  }
  std::optional<double> many_share = is_single<T> ? no_target : std::optional(0.57);
  compare(sequences<T>(1024, 64, -1), peak<T>(1), many_share);
  compare(sequences<T>(1024, 64, 1), sequences<T>(1024, 64, -1), 0.9);
  compare(sequences<T>(1024, 64, -1), sequences<T>(1024, 1, -1), 0.9);
  for (auto [n, share] : {std::pair{64, 0.50}, {256, 0.37}}) {
    compare(plane<T>(n, n, -1), peak<T>(1), is_single<T> ? no_target : std::optional(share));
    compare(plane<T>(n, n, 1), plane<T>(n, n, -1), 0.9);
  }
});

}  // namespace
}  // namespace vorn::bench
