// ln x = e·ln 2 + ln F + ln(x / (2^e·F)), where F is the tabulated number nearest to the significand of x.

#include <array>
#include <numbers>

#include "rng/vecmath/lanes.h"
#include "rng/vecmath/quad.h"
#include "rng/vecmath/vecmath.h"

namespace vorn::rng::kernel {
namespace {

/// A logarithm in two parts, the first so short that sums and small multiples of it are exact.
template <Real T>
struct Split {
  T high, low;
};

constexpr int log_index_bits = 6;

/// ln(1 + k/64), cut at 2^-24 in double precision and after 12 significant bits in single.
template <Real T>
constexpr auto logarithms = [] {
  constexpr int intervals = 1 << log_index_bits;
  std::array<Split<T>, intervals + 1> table{};
  for (int k = 1; k <= intervals; ++k) {
    quad::Quad exact = quad::log(1 + quad::Quad(k) / intervals), scale = is_single<T> ? 1 : 0x1p24;
    while (exact * scale < 0x1p11) scale *= 2;
    quad::Quad high = Index(exact * scale) / scale;
    table[k] = {T(high), T(exact - high)};
  }
  return table;
}();

/// The c are for the series after the table, the d for the series near 1.
template <Real T>
struct Constants {
  T c3, c5, c7, d3, d5, d7, d9;
  Split<T> ln2;
  T near_one;  ///< the largest |x - 1| that goes without the table
};

template <Real T>
constexpr Constants<T> constants = {.c3 = 0.08333333333333336,
                                    .c5 = 0.012499999997813867,
                                    .c7 = 0.0022321981075855983,
                                    .d3 = 0.08333333333333179,
                                    .d5 = 0.012500000003771751,
                                    .d7 = 0.0022321399879194482,
                                    .d9 = 0.0004348877777076146,
                                    .ln2 = {0.6931471228599548, 5.7699990475432854e-08},
                                    .near_one = 0x1.EB84FFFFFFFFFp-6};
template <>
constexpr Constants<float> constants<float> = {.c3 = 0.0833333358168602f,
                                               .c5 = 0.012500000186264515f,
                                               .c7 = 0.0022321981377899647f,
                                               .d3 = 0.0833333358168602f,
                                               .d5 = 0.012500000186264515f,
                                               .d7 = 0.002232139930129051f,
                                               .d9 = 0.00043488777009770274f,
                                               .ln2 = {0.693115234375f, 3.194618329871446e-05f},
                                               .near_one = 0.03f};

/// The fractions of x, rounded to `IndexBits` bits with halves up.
template <class L, int IndexBits>
VORN_INLINE auto table_index(typename L::V x) {
  return L::on_bits(
      x, [](auto b) { return (((b & L::fraction_mask) >> (L::fraction_bits - IndexBits - 1)) + 1) >> 1; });
}

/// The exponent of x, after `carry` is added to its bits.
template <class L>
VORN_INLINE typename L::V exponent(typename L::V x, typename L::Word carry = 0) {
  auto field = L::on_bits(x, [=](auto b) { return (b + carry) >> L::fraction_bits; });
  return L::real(field | L::bits(L::splat(L::rounder))) - (L::rounder + L::bias);
}

template <Real T, class Isa>
struct Logarithm {
  using L = Lanes<T, Isa>;
  using V = typename L::V;
  static constexpr Constants<T> k = constants<T>;

  VORN_INLINE static V by_table(V x) {
    constexpr typename L::Word grid_mask = ~(L::fraction_mask >> log_index_bits);
    constexpr T half_interval = T(0.25) / (1 << log_index_bits);
    V e = exponent<L>(x), h = L::with_exponent_of(0.5, x);
    V nearest = L::real(L::bits(h + half_interval) & grid_mask);
    V u = (h - nearest) / (nearest + (h - nearest) * T(0.5));
    V u2 = u * u, u3 = u2 * u;
    V series = (u + k.c3 * u3) + (u2 * u3) * (k.c5 + k.c7 * u2);

    auto index = table_index<L, log_index_bits>(x);
    V high = L::generate([&](int i) VORN_INLINE_LAMBDA { return logarithms<T>[index[i]].high; });
    V low = L::generate([&](int i) VORN_INLINE_LAMBDA { return logarithms<T>[index[i]].low; });
    return (high + e * k.ln2.high) + ((series + low) + e * k.ln2.low);
  }

  /// ln(1 + f) = 2·artanh(s), arranged so that the leading term is the exact f.
  VORN_INLINE static V near_one(V f) {
    V s = f / (2 + f), u = s + s, u2 = u * u, u3 = u * u2;
    return f + (((k.d3 + k.d5 * u2) * u3 + (u3 * u3) * (k.d7 * u + k.d9 * u3)) - f * s);
  }

  /// Replaces the results of the lanes that are not positive and normal.
  [[gnu::cold, gnu::noinline]] static V with_special_values(V x, V y) {
    for (int i = 0; i < L::count; ++i) {
      if (x[i] < 0) {
        y[i] = std::numeric_limits<T>::quiet_NaN();
      } else if (!std::isnormal(x[i])) {
        y[i] = std::log(x[i]);
      }
    }
    return y;
  }

  VORN_INLINE static V of(V x) {
    V y = by_table(x), f = x - 1;
    if constexpr (is_single<T>) y = x == std::numbers::e_v<T> ? L::splat(1) : y;
    // With many lanes one is so often near 1 that a test would cost more than it saves.
    if (L::count > 4 || any_lane(L::abs(f) <= k.near_one)) y = L::abs(f) <= k.near_one ? near_one(f) : y;
    auto ordinary = L::bits(x >= safe_minimum<T>) & L::bits(x <= std::numeric_limits<T>::max());
    return any_lane(~ordinary) ? with_special_values(x, y) : y;
  }
};

struct Reciprocal {
  double value, minus_log;
};

constexpr int reciprocal_index_bits = 10;

/// 1 / (1 + i/1024) to 13 bits. The last interval belongs to the next exponent, which accounts for its ln 2.
constexpr auto reciprocals = [] {
  constexpr int intervals = 1 << reciprocal_index_bits, unit = 1 << 13;
  std::array<Reciprocal, intervals + 1> table{};
  for (int i = 0; i <= intervals; ++i) {
    double value = int(double(unit) * intervals / (intervals + i) + 0.25) / double(unit);
    table[i] = {value, i < intervals ? double(quad::log(1 / quad::Quad(value))) : 0};
  }
  return table;
}();

/// A product with a tabulated reciprocal takes the place of the division, and a cubic that of the series.
template <class Isa, class L = Lanes<double, Isa>, class V = typename L::V>
VORN_INLINE V quick_logarithm(V x) {
  constexpr auto half_interval = typename L::Word{1} << (L::fraction_bits - reciprocal_index_bits - 1);
  auto index = table_index<L, reciprocal_index_bits>(x);
  V reciprocal = L::generate([&](int i) VORN_INLINE_LAMBDA { return reciprocals[index[i]].value; });
  V minus_log = L::generate([&](int i) VORN_INLINE_LAMBDA { return reciprocals[index[i]].minus_log; });
  V f = L::with_exponent_of(1, x) * reciprocal - 1;
  V cubic = (f * f) * ((1.0 / 3) * f - 0.5) + f;
  V y = exponent<L>(x, half_interval) * std::numbers::ln2 + (cubic + minus_log);
  return x > 0 ? y : x - std::numeric_limits<double>::infinity();  // a NaN stays one
}

}  // namespace

template <Real T, class Isa>
void vlog(Index n, const T* x, T* y) {
  Lanes<T, Isa>::map(n, x, y, [](auto v) VORN_INLINE_LAMBDA { return Logarithm<T, Isa>::of(v); });
}
VORN_INSTANTIATE_REAL(vlog, Target);

template <Real T, class Isa>
void vlogscaled(Index n, const T* x, T* y, T c) {
  Lanes<T, Isa>::map(n, x, y, [c](auto v) VORN_INLINE_LAMBDA {
    if constexpr (is_single<T>) {
      return Logarithm<T, Isa>::of(v) * c;
    } else {
      return quick_logarithm<Isa>(v) * c;
    }
  });
}
VORN_INSTANTIATE_REAL(vlogscaled, Target);

}  // namespace vorn::rng::kernel
