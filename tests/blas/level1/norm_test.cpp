#include <xmmintrin.h>

#include <cmath>
#include <random>
#include <vector>

#include "blas/vectors.h"
#include "f77/blas1.h"

namespace vorn::test {
namespace {

VORN_TYPED_SUITE(Norm, Scalars);

/// A vector whose components, real and imaginary parts one after another, are `parts`, followed by zeros up
/// to `n` elements.
template <Scalar T>
StridedArray<T> vector_of(const std::vector<RealOf<T>>& parts, Index n, Index inc, Index misalignment = 0) {
  constexpr std::size_t per = is_complex<T> ? 2 : 1;
  std::size_t next = 0;
  return {n, inc,
          [&] {
            RealOf<T> c[2] = {};
            for (std::size_t k = 0; k < per; ++k, ++next) c[k] = next < parts.size() ? parts[next] : 0;
            if constexpr (is_complex<T>) {
              return T{c[0], c[1]};
            } else {
              return c[0];
            }
          },
          misalignment};
}

TYPED_TEST(Norm, AddsTheSquaresOneAfterAnotherInTheOrderOfTheElements) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index per = is_complex<T> ? 2 : 1;
  // Each small square is a quarter of the last place of 1: added to 1 one at a time, all are lost; added
  // together first, they count.
  const R x = std::ldexp(R(1), -(std::numeric_limits<R>::digits / 2 + 1)), square = x * x;
  on_each_processor({1, 3}, [&] {
    for (Index n : {2, 3, 4, 5, 8, 9, 16, 17, 33, 64})
      for (Index inc : {1, 2, -1})
        for (Index offset = 0; offset < 32; offset += sizeof(R)) {
          const Index count = n * per;
          std::vector<R> first_large(count, x), last_large(count, x);
          first_large[0] = 1;
          last_large[count - 1] = 1;
          auto v = vector_of<T>(first_large, n, inc, offset);
          EXPECT_EQ(f77::nrm2(n, v.data(), inc), R(1)) << n << " by " << inc << " at " << offset;
          auto w = vector_of<T>(last_large, n, inc, offset);
          EXPECT_EQ(f77::nrm2(n, w.data(), inc), std::sqrt(R(count - 1) * square + R(1)))
              << n << " by " << inc << " at " << offset;
        }
  });
}

/// The flags of the control word that flush subnormal results and operands to zero.
constexpr unsigned flush_subnormal = 0x8040;

TYPED_TEST(Norm, HasTheBitsOfOneAdditionAfterAnotherOverLongVectors) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr Index per = is_complex<T> ? 2 : 1;
  std::mt19937_64 engine(5);
  std::uniform_real_distribution<R> uniform(-1, 1);
  // Components of a few significant bits make squares that fall halfway between the sum's numbers; mixed
  // exponents and a run of zeros first move the sum across its binades at every point of a block. Near the
  // lower threshold the sum's spacing is subnormal: a processor that flushes those must add in order. Last,
  // a sum just below a power of two, which the next squares leave there one at a time but not together,
  // and others move on its own spacing only.
  auto draw = [&](int kind, Index k) -> R {
    R x = uniform(engine);
    switch (kind) {
      case 0: return x;
      case 1: return std::ldexp(std::round(x * 8) / 8 + 2, int(engine() % 6));
      case 2: return std::round(x * 4096) / 4096 + 1;
      case 3: return std::ldexp(x, int(engine() % 30) - 15);
      case 4: return k < 19 ? R(0) : std::ldexp(x, int(k % 64 / 8));
      case 5: return std::ldexp(1 + std::abs(x), is_single<T> ? -60 : -508);
      default: {
        // Just below 16, then squares that each are lost on it but together lift it past 16, then squares of
        // three quarters of its spacing, which count there but not on the spacing of [16, 32).
        const R spacing = 8 * std::numeric_limits<R>::epsilon();
        return k == 0   ? std::nextafter(R(4), R(0))
               : k < 40 ? std::sqrt(R(0.4) * spacing)
               : k < 48 ? std::sqrt(R(0.75) * spacing)
                        : x / 64;
      }
    }
  };
  on_each_processor({1, 3}, [&] {
    for (int kind = 0; kind < 7; ++kind)
      for (Index n : {31, 64, 100, 257, 600})
        for (int round = 0; round < 8; ++round) {
          const unsigned control = _mm_getcsr();
          if (kind == 5) _mm_setcsr(control | flush_subnormal);
          std::vector<R> parts(std::size_t(n * per));
          R sum = 0;
          for (Index k = 0; k < n * per; ++k) {
            parts[std::size_t(k)] = draw(kind, k);
            sum += parts[std::size_t(k)] * parts[std::size_t(k)];
          }
          auto v = vector_of<T>(parts, n, 1, round % 4 * Index(sizeof(R)));
          R norm = f77::nrm2(n, v.data(), 1);
          _mm_setcsr(control);
          EXPECT_TRUE(same_bits(norm, std::sqrt(sum))) << kind << ": " << n;
        }
  });
}

TYPED_TEST(Norm, ScalesHugeAndTinyComponentsAndPassesOnInfinitiesAndNans) {
  using T = TypeParam;
  using R = RealOf<T>;
  constexpr bool single = is_single<T>;
  // Beyond the thresholds of the scaled sums, below them, and among the subnormal numbers.
  const R huge = std::ldexp(R(1), single ? 60 : 600), tiny = std::ldexp(R(1), single ? -70 : -600),
          subnormal = std::ldexp(R(1), single ? -146 : -1070);
  const R inf = std::numeric_limits<R>::infinity(), qnan = std::numeric_limits<R>::quiet_NaN();
  struct Case {
    std::vector<R> parts;
    R norm;
  };
  const Case cases[] = {
      {{1, -2, 2}, 3},
      {{3 * huge, -4 * huge}, 5 * huge},
      {{3 * tiny, 4 * tiny}, 5 * tiny},
      {{0, 3 * subnormal, -R(0), 0, -4 * subnormal}, 5 * subnormal},  // whose squares are 0
      {{huge, 1, tiny}, huge},
      {{1, tiny, 0}, 1},
      {{tiny, 2 * huge, -R(0)}, 2 * huge},
      {{1, -inf, 2}, inf},
      {{tiny, inf}, inf},
      {{1, qnan, 2}, qnan},
      {{qnan, -inf}, qnan},
      {{huge, qnan}, qnan},
      {{tiny, qnan}, qnan},
      {{0, -R(0)}, 0},
  };
  on_each_processor({1, 3}, [&] {
    for (const Case& c : cases)
      for (Index n : {5, 8, 13})
        for (Index inc : {1, -1, 3}) {
          auto v = vector_of<T>(c.parts, n, inc);
          EXPECT_TRUE(same_bits(f77::nrm2(n, v.data(), inc), c.norm))
              << c.parts[0] << ", " << c.parts[1] << "...: " << n << " by " << inc;
        }
  });
}

TYPED_TEST(Norm, IsZeroWithoutElementsAndTakesTheFirstNTimesAtIncrementZero) {
  using T = TypeParam;
  using R = RealOf<T>;
  auto v = vector_of<T>({3, 0, 5}, 1, 1);
  for (Index n : {0, -1}) EXPECT_EQ(f77::nrm2(n, v.data(), 1), R(0));
  EXPECT_EQ(f77::nrm2(4, v.data(), 0), R(6));
}

}  // namespace
}  // namespace vorn::test
