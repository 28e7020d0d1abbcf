// How far the one-dimensional transforms stray from the exact transform, in units of roundoff, on data with a
// mean and on data without: CFFT1D and ZFFT1D forward in place, and SCFFT and DZFFT forward in the packed
// form.
//
//     cmake --build build --target script_fft_accuracy
//     OMP_NUM_THREADS=3 build/scripts/fft_accuracy build/libvorn.so [LONGEST [STEP]] > errors.txt
//
// The lengths are every one to 2,048, and above that every STEP-th (5 unless given), every prime, every one
// whose prime factors are at most 13, and a few that are known to be hard, up to LONGEST (12,167 unless
// given): 5,435 lengths, which take about an hour of one core. For each length and precision the data is one
// draw of complex numbers whose parts are uniform in [0, 1), and the real transforms take their real parts.
// The error is ‖got − exact‖₂ / ‖exact‖₂ over the result (the packed reals of the real forms) in units of
// roundoff, ε/2, with the exact transform summed from its definition in long double. The same data mapped to
// 2x − 1, exactly, has mean 0, and by linearity its exact transform is 2·X(k) − (1 + i)·n·[k = 0]: the two
// cases share one sum.
//
// Prints one line for each length: n, its largest prime factor, then for each routine the error on data in
// [0, 1) and on data of mean 0. At the end, for each class of largest prime factor, the worst error of each
// routine and each kind of data and the length where it falls.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Int = std::int64_t;
using Exact = std::complex<long double>;

template <class R>
using Transform = void(Int, Int, R*, R*, Int*);

struct Routines {
  Transform<float>*cfft1d, *scfft;
  Transform<double>*zfft1d, *dzfft;
};

Int largest_factor(Int n) {
  Int largest = 1;
  for (Int p = 2; p * p <= n; ++p)
    while (n % p == 0) largest = p, n /= p;
  return n > 1 ? n : largest;
}

/// X(k) = Σ x(j)·exp(-2πi·jk/n), every product and sum in long double.
std::vector<Exact> direct_transform(const std::vector<Exact>& x) {
  Int n = Int(x.size());
  std::vector<Exact> roots(n), y(n);
  for (Int k = 0; k < n; ++k) {
    long double angle = 2 * std::numbers::pi_v<long double> * k / n;
    roots[k] = {std::cos(angle), -std::sin(angle)};
  }
  for (Int k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (Int j = 0, power = 0; j < n; ++j, power = power + k < n ? power + k : power + k - n) {
      const Exact& w = roots[power];
      re += x[j].real() * w.real() - x[j].imag() * w.imag();
      im += x[j].real() * w.imag() + x[j].imag() * w.real();
    }
    y[k] = {re, im};
  }
  return y;
}

/// ‖got − expected‖₂ / ‖expected‖₂ in units of roundoff of R.
template <class R>
double error_of(const std::vector<R>& got, const std::vector<long double>& expected) {
  long double difference = 0, norm = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    long double d = got[i] - expected[i];
    difference += d * d, norm += expected[i] * expected[i];
  }
  return double(std::sqrt(difference / norm) / (std::numeric_limits<R>::epsilon() / 2));
}

/// The errors of the complex and of the packed real transform of one draw of n in precision R, on data in
/// [0, 1) and then of mean 0.
template <class R>
void measure(const Routines& routines, Int n, double* errors) {
  std::mt19937_64 engine(n * 2 + sizeof(R));
  std::uniform_real_distribution<R> uniform(0, 1);
  std::vector<Exact> x(n);
  for (Exact& value : x) value = {uniform(engine), uniform(engine)};
  const std::vector<Exact> sums = direct_transform(x);
  const long double scale = 1 / std::sqrt((long double)n);
  for (int centred = 0; centred < 2; ++centred) {
    auto data = [&](long double v) { return R(centred ? 2 * v - 1 : v); };
    auto exact = [&](Int k) {
      return (centred ? Exact(2) * sums[k] - (k == 0 ? Exact(n, n) : Exact(0)) : sums[k]) * scale;
    };
    // The complex transform, in place.
    std::vector<R> complex(2 * n), comm(2 * (5 * n + 36));
    std::vector<long double> expected(2 * n);
    for (Int k = 0; k < n; ++k) {
      complex[2 * k] = data(x[k].real()), complex[2 * k + 1] = data(x[k].imag());
      expected[2 * k] = exact(k).real(), expected[2 * k + 1] = exact(k).imag();
    }
    Int info = 0;
    if constexpr (sizeof(R) == 4)
      routines.cfft1d(-2, n, complex.data(), comm.data(), &info);
    else
      routines.zfft1d(-2, n, complex.data(), comm.data(), &info);
    if (info != 0) std::fprintf(stderr, "complex n=%ld: info %ld\n", long(n), long(info)), std::exit(1);
    errors[centred] = error_of(complex, expected);
    // The real parts, packed: Re z(k) for 2k <= n, and Im z(n - k) in place n - k. With Z the transform of
    // the complex data, that of its real parts is (Z(k) + conj Z(n - k)) / 2.
    std::vector<R> real(n);
    std::vector<long double> packed(n);
    for (Int k = 0; k < n; ++k) real[k] = data(x[k].real());
    for (Int k = 0; 2 * k <= n; ++k) {
      Exact z = (exact(k) + std::conj(exact((n - k) % n))) / Exact(2);
      packed[k] = z.real();
      if (k > 0 && 2 * k < n) packed[n - k] = z.imag();
    }
    if constexpr (sizeof(R) == 4)
      routines.scfft(2, n, real.data(), comm.data(), &info);
    else
      routines.dzfft(2, n, real.data(), comm.data(), &info);
    if (info != 0) std::fprintf(stderr, "real n=%ld: info %ld\n", long(n), long(info)), std::exit(1);
    errors[2 + centred] = error_of(real, packed);
  }
}

bool prime(Int n) { return n > 1 && largest_factor(n) == n; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) std::fprintf(stderr, "usage: %s LIBRARY [LONGEST [STEP]]\n", argv[0]), std::exit(2);
  void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  Routines routines{reinterpret_cast<Transform<float>*>(dlsym(handle, "cfft1d")),
                    reinterpret_cast<Transform<float>*>(dlsym(handle, "scfft")),
                    reinterpret_cast<Transform<double>*>(dlsym(handle, "zfft1d")),
                    reinterpret_cast<Transform<double>*>(dlsym(handle, "dzfft"))};
  if (!routines.cfft1d || !routines.scfft || !routines.zfft1d || !routines.dzfft)
    std::fprintf(stderr, "%s lacks a transform\n", argv[1]), std::exit(2);
  const Int longest = argc > 2 ? std::atol(argv[2]) : 12167, step = argc > 3 ? std::atol(argv[3]) : 5;

  std::vector<Int> lengths;
  for (Int n = 1; n <= longest; ++n)
    if (n <= 2048 || n % step == 0 || prime(n) || largest_factor(n) <= 13 || n == 2726 || n == 8837 ||
        n == 10007 || n == 12167)
      lengths.push_back(n);
  // The longest first, so that the threads end together.
  std::ranges::reverse(lengths);
  std::vector<double> errors(8 * lengths.size());
#pragma omp parallel for schedule(dynamic)
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    measure<float>(routines, lengths[i], &errors[8 * i]);
    measure<double>(routines, lengths[i], &errors[8 * i + 4]);
  }

  // Columns in the order of `measure`: single complex, single real, double complex, double real.
  const char* names[] = {"CFFT1D", "SCFFT", "ZFFT1D", "DZFFT"};
  const int column[] = {0, 2, 4, 6};
  std::printf("%6s %6s", "n", "p");
  for (const char* name : names) std::printf(" %8s[0,1) %8s[mean0]", name, name);
  std::printf("\n");
  for (std::size_t i = lengths.size(); i-- > 0;) {
    std::printf("%6ld %6ld", long(lengths[i]), long(largest_factor(lengths[i])));
    for (int r = 0; r < 4; ++r)
      std::printf(" %13.1f %15.1f", errors[8 * i + column[r]], errors[8 * i + column[r] + 1]);
    std::printf("\n");
  }
  struct Class {
    const char* what;
    Int low, high;
  } classes[] = {
      {"largest factor 2 to 13", 1, 13}, {"17 to 47", 14, 47},          {"53 to 97", 48, 97},
      {"101 to 997", 98, 997},           {"1,009 to 2,999", 998, 2999}, {"3,001 and above", 3000, longest}};
  for (const Class& c : classes) {
    std::printf("# %s:", c.what);
    for (int r = 0; r < 4; ++r)
      for (int centred = 0; centred < 2; ++centred) {
        double worst = 0;
        Int at = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
          Int p = largest_factor(lengths[i]);
          if (p >= c.low && p <= c.high && errors[8 * i + column[r] + centred] > worst)
            worst = errors[8 * i + column[r] + centred], at = lengths[i];
        }
        std::printf(" %s%s %.1f at %ld;", names[r], centred ? " mean 0" : " [0,1)", worst, long(at));
      }
    std::printf("\n");
  }
}
