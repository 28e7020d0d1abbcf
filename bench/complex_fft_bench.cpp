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

const ComplexPrecisions cases([]<Scalar T> {
  constexpr double of_double_share = is_single<T> ? 0.75 : 1;
  for (auto [n, share] :
       {std::pair{64, 0.25}, {1000, 0.30}, {1024, 0.35}, {4096, 0.35}, {65536, 0.25}, {1 << 20, 0.10}})
    compare(complex_sequence<T>(n), peak<T>(1), of_double_share * share);
  compare(array<T>(1024, 1024, 1, 8), array<T>(1024, 1024, 1, 1), 4);
  compare(array<T>(128, 128, 128, 8), array<T>(128, 128, 128, 1), 4);
});

}  // namespace
}  // namespace vorn::bench
