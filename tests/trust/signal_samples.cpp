// Samples of the transforms and of the random numbers.

#include <numbers>
#include <numeric>
#include <tuple>

#include "f77/complex_fft.h"
#include "f77/random.h"
#include "f77/real_fft.h"
#include "trust/trial.h"

namespace vorn::test {
namespace {

/// The first `rows` rows of the unitary matrix of the forward transform.
template <Scalar C>
Dense<C> fourier_matrix(Index rows, Index n) {
  // The entry at (j, k) is exp(-2πi·jk/n)/√n. The product j·k is reduced modulo n while it is
  // still an integer, so the angle stays within one turn: for n = 8, j = 3 and k = 5 it is -2π·7/8
  // rather than -2π·15/8.
  return {rows, n, [n](Index j, Index k) {
            double angle = -2 * std::numbers::pi * double(j * k % n) / double(n);
            return Complex64(std::cos(angle), std::sin(angle)) / std::sqrt(double(n));
          }};
}

/// A length with several radices, near the trial's order.
Index smooth_length(Index n) { return round_up(n, 60); }

const ComplexPrecisions complex_transforms("complex transforms", []<Scalar T>(Trial<T>& t) {
  using R = RealOf<T>;
  // m is a multiple of 60 while n stays as the trial gives it, so n = 50 is paired with m = 60.
  const Index m = smooth_length(t.n), n = t.n;
  T* comm = t.array(10 * (m + n) + 300);
  Matrix<T> x = t.random(m, n), y = t.zeros(m, n), row = t.zeros(1, n);
  // The Fourier matrix is symmetric, so multiplying by it from the right transforms each row of x.
  // This has to come before the two-dimensional call, which overwrites x.
  Dense<T> rows_done = product<T>(x, fourier_matrix<T>(n, n));
  Index info = 0;

  // Elements of a row lie ld apart, so this call transforms the first row alone.
  f77::fft1dx(-2, 1 / std::sqrt(R(n)), false, n, x.data(), x.ld(), row.data(), row.ld(), comm, info);
  t.expect(info == 0);
  t.expect_near(row, rows_done(Range{0, 1}, all));

  f77::fft1mx(-2, 1 / std::sqrt(R(n)), false, m, n, x.data(), x.ld(), 1, y.data(), y.ld(), 1, comm, info);
  t.expect(info == 0);
  t.expect_near(y, rows_done);

  // This form works in place: the result is read from x, and y keeps the answer of the call
  // before.
  f77::fft2dx(-2, 1 / std::sqrt(R(m * n)), true, true, m, n, x.data(), 1, x.ld(), y.data(), 1, y.ld(), comm,
              info);
  t.expect(info == 0);
  t.expect_near(x, product<T>(fourier_matrix<T>(m, m), rows_done));
});

// The forms of one, two and three dimensions, held to the original after a transform there and back.
const ComplexPrecisions complex_round_trips("complex round trips", []<Scalar T>(Trial<T>& t) {
  const Index l = 4, m = 6, n = t.n, size = l * m * n;
  T* comm = t.array(size + 10 * (l + m + n) + 400);
  Matrix<T> original = t.random(size, 1), x = t.copy_of(original);
  Index info = 0;
  // The forms share x, and each starts from what the one before it left there, so rounding errors
  // add up over the sequence.
  auto there_and_back = [&](auto transform) {
    for (Index mode : {-1, 1}) {
      transform(mode);
      t.expect(info == 0);
    }
    t.expect_near(x, original);
  };

  there_and_back([&](Index mode) { f77::fft1d(2 * mode, n, x.data(), comm, info); });
  there_and_back([&](Index mode) { f77::fft2d(mode, m, n, x.data(), comm, info); });
  there_and_back([&](Index mode) { f77::fft3d(mode, l, m, n, x.data(), comm, info); });
  // In normal order the result has its dimensions reversed, and so the way back has them reversed too.
  Matrix<T> y = t.zeros(size, 1);
  there_and_back([&](Index mode) {
    auto [from, to, first, last] = mode < 0 ? std::tuple{x, y, l, n} : std::tuple{y, x, n, l};
    f77::fft3dx(mode, 1 / std::sqrt(RealOf<T>(size)), false, false, first, m, last, from.data(), to.data(),
                comm, info);
  });
});

const RealPrecisions real_transforms("real transforms", []<Scalar T>(Trial<T>& t) {
  using C = Complex<T>;
  // The transform of a real column is conjugate symmetric, so m / 2 + 1 entries determine it: 31
  // for m = 60.
  const Index m = smooth_length(t.n), n = t.n, half = m / 2 + 1;
  T* comm = t.array(20 * (m + n) + 1000);
  // The real routines take no leading dimension, so x and y are packed without the gap that the
  // trial's own matrices have between columns.
  Matrix<T> original = t.random(m, n), x(t.array(m * n), m, n);
  Matrix<C> y(t.template array<C>(half * n), half, n);
  copy(original, x);
  Index info = 0;

  f77::scfft2d(2, m, n, x.data(), y.data(), comm, info);
  t.expect(info == 0);
  t.expect_near(y, product<C>(product<C>(fourier_matrix<C>(half, m), Dense<C>(m, n, original)),
                              fourier_matrix<C>(n, n)));

  f77::csfft2d(2, m, n, y.data(), x.data(), comm, info);
  t.expect(info == 0);
  t.expect_near(x, original);

  const Index l = 4;
  Matrix<T> solid = t.random(l * m * n, 1), back = t.zeros(l * m * n, 1);
  Matrix<C> spectrum(t.template array<C>((l / 2 + 1) * m * n), (l / 2 + 1) * m * n, 1);
  T* comm3 = t.array(4 * l + 10 * (m + n) + 400);
  // The solid is checked only by going there and back. Its first dimension of 4 leaves 3 complex
  // entries in the spectrum.
  f77::scfft3d(2, l, m, n, solid.data(), spectrum.data(), comm3, info);
  t.expect(info == 0);
  f77::csfft3d(2, l, m, n, spectrum.data(), back.data(), comm3, info);
  t.expect(info == 0);
  t.expect_near(back, solid);
});

const RealPrecisions random_numbers("random numbers", []<Scalar T>(Trial<T>& t) {
  constexpr Index count = 4000, longest_state = 1000;
  Index* state = t.template array<Index>(longest_state);
  T* x = t.array(count);
  Index info = 0;
  // The sample mean may be off by five standard errors. For the uniform numbers that is
  // 5·√((1/3)/4000), about 0.046. The seed is fixed, so a run gives the same answer each time.
  auto expect_mean = [&](double mean, double variance) {
    double deviation = std::accumulate(x, x + count, 0.0) / count - mean;
    t.expect(info == 0 && std::abs(deviation) < 5 * std::sqrt(variance / count));
  };
  for (Index generator : {1, 2, 3, 4}) {
    Index seed = 12345, seed_length = 1, state_length = longest_state;
    f77::randinitialize<T>(generator, 1, &seed, seed_length, state, state_length, info);
    f77::randuniform(count, T(2), T(4), state, x, info);
    // Uniform numbers on 2 to 4 have the mean 3 and the variance 2²/12.
    expect_mean(3, 1.0 / 3);
    f77::randlognormal(count, T(0), T(1), state, x, info);
    expect_mean(std::sqrt(std::numbers::e), (std::numbers::e - 1) * std::numbers::e);
    // With shape 3 and scale 2 the mean is 3·2 and the variance 3·2².
    f77::randgamma(count, T(3), T(2), state, x, info);
    expect_mean(6, 12);
  }
});

}  // namespace
}  // namespace vorn::test
