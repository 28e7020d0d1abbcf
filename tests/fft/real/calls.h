// The real transforms by family, and the arrays with which they are called.
#pragma once

#include "f77/real_fft.h"
#include "fft/real/plan.h"
#include "fft/reference.h"
#include "support/settings.h"

namespace vorn::test {

using fft::Direction;
using fft::Factors;

/// The public routines of one precision and direction.
template <Real R, Direction D>
struct Family {
  using T = R;
  using Plan = fft::real::Plan<T, D>;
  static constexpr Direction direction = D;
  static constexpr bool forward = D == Direction::forward;
  using Other = Family<T, forward ? Direction::backward : Direction::forward>;

  static std::string name(const std::string& form) {
    return (forward ? (is_single<T> ? "SCFFT" : "DZFFT") : (is_single<T> ? "CSFFT" : "ZDFFT")) + form;
  }

// Declares a call of the forward routine or its backward twin, which returns INFO.
#define VORN_FORM(function, forward_routine, backward_routine) \
  static Index function(auto... arguments) {                   \
    Index info = 99;                                           \
    if constexpr (forward) {                                   \
      f77::forward_routine(arguments..., info);                \
    } else {                                                   \
      f77::backward_routine(arguments..., info);               \
    }                                                          \
    return info;                                               \
  }
  VORN_FORM(fft, scfft, csfft)
  VORN_FORM(fftm, scfftm, csfftm)
  VORN_FORM(fft1d, scfft1d, csfft1d)
  VORN_FORM(fft1m, scfft1m, csfft1m)
  VORN_FORM(fft2d, scfft2d, csfft2d)
  VORN_FORM(fft3d, scfft3d, csfft3d)
#undef VORN_FORM

  /// What the timing routine makes of the first candidate of a search.
  static double time(Index n, const Factors& q, Index verbosity = 0, Index flag = 0) {
    double time = -10;
    if constexpr (forward) {
      f77::scffttime<T>(verbosity, flag, n, q.size(), q.begin(), 0, time);
    } else {
      f77::csffttime<T>(verbosity, flag, n, q.size(), q.begin(), 0, time);
    }
    return time;
  }
};

using Scfft = Family<float, Direction::forward>;
using Csfft = Family<float, Direction::backward>;
using Dzfft = Family<double, Direction::forward>;
using Zdfft = Family<double, Direction::backward>;
using Families = testing::Types<Scfft, Csfft, Dzfft, Zdfft>;

/// NaN, one real off every alignment.
template <Real T>
Guarded<T> unwritten(Index size) {
  return Guarded<T>(size, nan<T>, sizeof(T));
}

/// The least COMM that the documentation allows for the packed forms of one sequence.
template <Real T>
Guarded<T> packed_comm(Index n) {
  return unwritten<T>(3 * n + (is_single<T> ? 68 : 66));
}

template <Scalar T>
Guarded<T> random_array(Index size) {
  Random random(size);
  Guarded<T> x(size, T(0), sizeof(RealOf<T>));
  std::ranges::generate(x, [&] { return random.uniform<T>(); });
  return x;
}

template <Real T>
Factors listed_in(const Guarded<T>& comm, Index n) {
  Factors factors;
  for (Index i = 1; i <= Index(comm[2 * n]); ++i) factors.push(Index(comm[2 * n + i]));
  return factors;
}

/// The error of `result`, in units of roundoff, as the packed transform of `x`.
template <class F, Real T>
double packed_error(const Guarded<T>& x, const Guarded<T>& result) {
  Index n = x.size();
  std::vector<Exact> input(x.begin(), x.end());
  if (!F::forward)
    for (Index k = 1; 2 * k < n; ++k) input[n - k] = conj(input[k] = Exact(x[k], x[n - k]));
  std::vector<Exact> output = direct_transform(input, -1, n), expected;
  for (Index p = 0; p < n; ++p) expected.push_back(F::forward && 2 * p > n ? output[n - p].im : output[p].re);
  return transform_error<Complex<T>>([&](Index i) { return result[i]; }, expected, 1 / std::sqrt(1.0L * n));
}

}  // namespace vorn::test
