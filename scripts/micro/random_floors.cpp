// What one Gaussian and one gamma(2.5) variate a call cost at the least by the methods that fix their
// streams, against the library's call; and one binomial(100, P) variate a call with a P that a thread has not
// kept the walk of, against the walk's recurrence alone. The Gaussian of an odd count takes its last variate
// from a pair of its own, by the platform's logarithm, cosine and square root; the gamma drops one uniform
// and then tries pairs by Best's algorithm XG, one draw of the generator a pair; a binomial walk that starts
// afresh forms the probabilities from that of 0 one after another, a product by the odds and by n - k and a
// division by k + 1 each, until their sum passes the uniform. Its P takes 16 values in turn, more than a
// thread keeps walks of. The floors draw their uniforms from a plain inline Twister with no call and no
// check, so they time the arithmetic and the count of uniforms alone. Figures are the best of the rounds, in
// nanoseconds a variate, with the mean count of uniforms of the gamma, and, for the gamma, what a uniform
// alone costs, the floor without the logarithms of the full test, and one that judges two candidates at once.
//
//     cmake --build build --target script_random_floors
//     taskset -c 1 build/scripts/random_floors build/libvorn.so [/usr/lib/x86_64-linux-gnu/libgsl.so]
//
// Given GSL (the bench's yardstick, opened here as a black box), it also times gsl_ran_gamma(2.5) on GSL's
// Twister in the same run, one and four variates a loop step, beside the gamma's floor and our call: what the
// fixed method leaves of the target, within 1.25 of GSL's time.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>

#include "timing.h"

namespace {

using I = std::int64_t;

/// Uniforms in (0, 1] of the low 31 bits of the Twister's tempered words, as the library makes them, from
/// blocks of 624 words renewed in place: what a draw costs at the least.
struct Uniforms {
  std::uint32_t words[624];
  int next = 624;
  long drawn = 0;
  Uniforms() {
    std::mt19937 seeding{1};
    for (std::uint32_t& w : words) w = std::uint32_t(seeding());
  }
  [[gnu::noinline]] void twist() {
    for (int i = 0; i < 624; ++i) {
      std::uint32_t y = (words[i] & 0x80000000u) | (words[(i + 1) % 624] & 0x7FFFFFFFu);
      words[i] = words[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1) != 0 ? 0x9908B0DFu : 0);
    }
    next = 0;
  }
  double operator()() {
    ++drawn;
    if (next == 624) twist();
    std::uint32_t y = words[next++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return (double(y & 0x7FFFFFFF) + 0x1p-53) * (1.0 / 0x7FFFFFFF);
  }
};

[[gnu::noinline]] double gaussian_floor(Uniforms& u) {
  double radius = std::max(u(), 0x1p-1022), angle = u();
  return std::sqrt(-2 * std::log(radius)) * std::cos(2 * std::numbers::pi * angle);
}

/// (1 - p)^n as the walk takes it, then its steps up to the value of u.
[[gnu::noinline]] I binomial_walk(double u, double p, I n) {
  double q = 1 - p, odds = p / q,
         probability = 1 - q == p ? std::pow(q, double(n)) : std::exp(n * std::log1p(-p));
  double sum = probability;
  I k = 0;
  for (; k < n && !(u < sum); ++k) {
    probability = probability * odds * double(n - k) / double(k + 1);
    sum += probability;
  }
  return k;
}

/// The same walk with the divisions off its chain, each probability the last times a ratio of its own, as a
/// walk does that judges the uniform only where it lies clear of the bound on the two walks' difference.
[[gnu::noinline]] I binomial_walk_at_a_distance(double u, double p, I n) {
  double q = 1 - p, odds = p / q,
         probability = 1 - q == p ? std::pow(q, double(n)) : std::exp(n * std::log1p(-p));
  double sum = probability, slack = 0x1p-51;
  I k = 0;
  for (; k < n; ++k) {
    double margin = sum * slack;
    if (u < sum - margin) break;
    if (!(u >= sum + margin)) return binomial_walk(u, p, n);
    probability *= odds * double(n - k) / double(k + 1);
    sum += probability;
    slack += 0x1p-49;
  }
  return k;
}

[[gnu::noinline]] double gamma_floor(Uniforms& u, double shape) {
  double b = shape - 1, c = 3 * shape - 0.75;
  u();  // the uniform that the method drops
  for (;;) {
    double p = u(), v = u(), w = p - p * p;
    if (w <= 0) continue;
    double y = (p - 0.5) * std::sqrt(c / w), x = b + y;
    if (x <= 0) continue;
    double z = 64 * w * w * w * v * v;
    if (z <= 1 - 2 * y * y / x || std::log(z) < 2 * (b * std::log(x / b) - y)) return x;
  }
}

/// Best's candidates, the uniforms that they take held ahead, so that the next two can be judged together.
struct Ahead {
  Uniforms& source;
  double held[4];
  int count = 0;
  double take() {
    if (count == 0) return source();
    double u = held[0];
    for (int i = 1; i < count; ++i) held[i - 1] = held[i];
    --count;
    return u;
  }
  double peek(int i) {
    while (count <= i) held[count++] = source();
    return held[i];
  }
};

/// The parts of one of Best's candidates as the squeeze sees them.
struct Candidate {
  double x, y, z;
  bool sure, possible;
};

Candidate propose(double u, double v, double b, double c) {
  double w = u - u * u, y = (u - 0.5) * std::sqrt(c / w), x = b + y, z = 64 * w * w * w * v * v;
  return {x, y, z, w > 0 && x > 0 && z <= 1 - 2 * y * y / x, w > 0 && x > 0};
}

/// The floor with every candidate's squeeze taken and its logarithms skipped: what the chain of one
/// candidate's division, root and second division costs, with the branch on its verdict.
[[gnu::noinline]] double gamma_squeeze_alone(Uniforms& u, double shape) {
  double b = shape - 1, c = 3 * shape - 0.75;
  u();
  for (;;) {
    double p = u(), v = u();
    Candidate k = propose(p, v, b, c);
    if (k.sure || (k.possible && k.z < 0.75)) return k.x;
  }
}

/// The floor with two candidates proposed and squeezed at once, and the second kept for the next step if the
/// first settles the variate: the stream's candidates, in their order, judged ahead.
[[gnu::noinline]] double gamma_two_at_once(Ahead& a, double shape) {
  double b = shape - 1, c = 3 * shape - 0.75;
  a.take();
  for (;;) {
    Candidate first = propose(a.peek(0), a.peek(1), b, c), second = propose(a.peek(2), a.peek(3), b, c);
    for (const Candidate& k : {first, second}) {
      a.take(), a.take();
      if (k.sure || (k.possible && std::log(k.z) < 2 * (b * std::log(k.x / b) - k.y))) return k.x;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s LIBVORN.so\n", argv[0]), 2;
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  using Initialize = void(I, I, const I*, I*, I*, I*, I*);
  using Gaussian = void(I, double, double, I*, double*, I*);
  using Gamma = void(I, double, double, I*, double*, I*);
  using Binomial = void(I, I, double, I*, I*, I*);
  auto* initialize = reinterpret_cast<Initialize*>(dlsym(library, "drandinitialize"));
  auto* gaussian = reinterpret_cast<Gaussian*>(dlsym(library, "drandgaussian"));
  auto* gamma = reinterpret_cast<Gamma*>(dlsym(library, "drandgamma"));
  auto* binomial = reinterpret_cast<Binomial*>(dlsym(library, "drandbinomial"));
  I state[633], seed = 1, lseed = 1, lstate = 633, info;
  initialize(3, 0, &seed, &lseed, state, &lstate, &info);

  constexpr long count = 1'000'000;
  double sink = 0, x;
  Uniforms uniforms;
  auto ns = [&](auto body) { return 1e9 * best_per_step(body, count); };
  double gaussian_call = ns([&](long n) {
    for (long i = 0; i < n; ++i) gaussian(1, 0, 1, state, &x, &info), sink += x;
  });
  double gaussian_least = ns([&](long n) {
    for (long i = 0; i < n; ++i) sink += gaussian_floor(uniforms);
  });
  double gamma_call = ns([&](long n) {
    for (long i = 0; i < n; ++i) gamma(1, 2.5, 1, state, &x, &info), sink += x;
  });
  uniforms.drawn = 0;
  double gamma_least = ns([&](long n) {
    for (long i = 0; i < n; ++i) sink += gamma_floor(uniforms, 2.5);
  });
  double per_gamma = double(uniforms.drawn) / (15.0 * count);
  double gamma_squeezes = ns([&](long n) {
    for (long i = 0; i < n; ++i) sink += gamma_squeeze_alone(uniforms, 2.5);
  });
  Ahead ahead{uniforms, {}};
  double gamma_ahead = ns([&](long n) {
    for (long i = 0; i < n; ++i) sink += gamma_two_at_once(ahead, 2.5);
  });
  double uniforms_alone = ns([&](long n) {
    for (long i = 0; i < n; ++i) sink += uniforms();
  });
  double probabilities[16];
  for (int i = 0; i < 16; ++i) probabilities[i] = 0.23 + 0.01 * i;
  I k;
  double binomial_call = ns([&](long n) {
    for (long i = 0; i < n; ++i) binomial(1, 100, probabilities[i % 16], state, &k, &info), sink += double(k);
  });
  double binomial_least = ns([&](long n) {
    for (long i = 0; i < n; ++i) sink += double(binomial_walk(uniforms(), probabilities[i % 16], 100));
  });
  double binomial_rough = ns([&](long n) {
    for (long i = 0; i < n; ++i)
      sink += double(binomial_walk_at_a_distance(uniforms(), probabilities[i % 16], 100));
  });
  if (argc > 2) {
    void* gsl = dlopen(argv[2], RTLD_LAZY | RTLD_LOCAL);
    if (gsl == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    using Alloc = void*(const void*);
    using Set = void(void*, unsigned long);
    using GslGamma = double(void*, double, double);
    auto* rng = reinterpret_cast<Alloc*>(dlsym(gsl, "gsl_rng_alloc"))(
        *reinterpret_cast<const void* const*>(dlsym(gsl, "gsl_rng_mt19937")));
    reinterpret_cast<Set*>(dlsym(gsl, "gsl_rng_set"))(rng, 1);
    auto* their_gamma = reinterpret_cast<GslGamma*>(dlsym(gsl, "gsl_ran_gamma"));
    double theirs = ns([&](long n) {
      for (long i = 0; i < n; ++i) sink += their_gamma(rng, 2.5, 1);
    });
    double four[4];
    double ours_four = ns([&](long n) {
      for (long i = 0; i < n; ++i) gamma(4, 2.5, 1, state, four, &info), sink += four[3];
    });
    double theirs_four = ns([&](long n) {
      for (long i = 0; i < n; ++i)
        for (double& f : four) f = their_gamma(rng, 2.5, 1), sink += four[3];
    });
    std::printf(
        "gamma 2.5 against GSL, one a call: its call %.1f ns; our floor %.2f of its time, our call %.2f\n",
        theirs, gamma_least / theirs, gamma_call / theirs);
    std::printf(
        "  four a call: its four calls %.1f ns, our call %.1f ns (%.2f); four floors %.2f of its time\n",
        theirs_four, ours_four, ours_four / theirs_four, 4 * gamma_least / theirs_four);
  }
  std::printf("gaussian, 1 a call: the call %.1f ns, the method's floor %.1f ns\n", gaussian_call,
              gaussian_least);
  std::printf("gamma 2.5, 1 a call: the call %.1f ns, the method's floor %.1f ns, %.2f uniforms a variate\n",
              gamma_call, gamma_least, per_gamma);
  std::printf(
      "  of its floor: a uniform alone %.1f ns; squeezes alone, with no logarithm, %.1f ns; two candidates "
      "judged at once %.1f ns\n",
      uniforms_alone, gamma_squeezes, gamma_ahead);
  std::printf(
      "binomial 100, P new at each call: the call %.1f ns, the walk from 0 alone %.1f ns, with the "
      "divisions off its chain %.1f ns\n",
      binomial_call, binomial_least, binomial_rough);
  return sink == 0.5;
}
