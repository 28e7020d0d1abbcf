// xNRM2, SCNRM2 and DZNRM2: the Euclidean norm in three scaled sums.
//
// Each component |v| (a complex element gives its real part, then its imaginary part) goes to one of three
// sums, in the order of the elements:
//   |v| > big:    sum_big   += (|v|·big_scale)²
//   |v| < small:  sum_small += (|v|·small_scale)²
//   otherwise:    sum_mid   += |v|²                 (a NaN goes here)
// and the sums are joined at the end as `join` says. With big = 2^⌊(emax − p + 1)/2⌋,
// small = 2^⌈(emin − 1)/2⌉, big_scale = 2^−⌈(emax + p − 1)/2⌉ and small_scale = 2^−⌊(emin − p)/2⌋, no square
// overflows and none that matters is lost below the normal numbers. Every sum is added strictly in order, so
// that a norm has the same bits however the vector is stored.
#include <cmath>
#include <limits>

#include "blas/level1/entries.h"
#include "blas/level1/kernels.h"

namespace vorn::blas {
namespace {

template <Real R>
struct Thresholds {
  static constexpr int p = std::numeric_limits<R>::digits;
  static constexpr int emin = std::numeric_limits<R>::min_exponent,
                       emax = std::numeric_limits<R>::max_exponent;
  /// 2^k for the k of the thresholds, all well inside the range.
  static constexpr R power(int k) {
    R x = 1;
    for (; k > 0; --k) x *= 2;
    for (; k < 0; ++k) x /= 2;
    return x;
  }
  /// ⌊k/2⌋ and ⌈k/2⌉ for k of either sign.
  static constexpr int half_down(int k) { return k >= 0 ? k / 2 : -((-k + 1) / 2); }
  static constexpr int half_up(int k) { return -half_down(-k); }

  static constexpr R small = power(half_up(emin - 1)), big = power(half_down(emax - p + 1));
  static constexpr R small_scale = power(-half_down(emin - p)), big_scale = power(-half_up(emax + p - 1));
};

static_assert(Thresholds<double>::small == 0x1p-511 && Thresholds<double>::big == 0x1p486);
static_assert(Thresholds<double>::small_scale == 0x1p537 && Thresholds<double>::big_scale == 0x1p-538);
static_assert(Thresholds<float>::small == 0x1p-63f && Thresholds<float>::big == 0x1p52f);
static_assert(Thresholds<float>::small_scale == 0x1p75f && Thresholds<float>::big_scale == 0x1p-76f);

template <Real R>
struct Sums {
  R mid = 0, big = 0, small = 0;

  void add(R v) {
    using K = Thresholds<R>;
    R a = std::abs(v);
    if (a > K::big) {
      R scaled = a * K::big_scale;
      big += scaled * scaled;
    } else if (a < K::small) {
      R scaled = a * K::small_scale;
      small += scaled * scaled;
    } else {
      mid += a * a;
    }
  }

  /// The norm from the three sums. A NaN in `mid` counts as a sum to join; once `big` holds a term, `small`
  /// is too small to count.
  R join() const {
    using K = Thresholds<R>;
    auto to_join = [](R s) { return s > 0 || s != s; };
    if (big > 0) {
      R sum = to_join(mid) ? big + (mid * K::big_scale) * K::big_scale : big;
      return (R(1) / K::big_scale) * std::sqrt(sum);
    }
    if (small > 0) {
      if (!to_join(mid)) return (R(1) / K::small_scale) * std::sqrt(small);
      R root_mid = std::sqrt(mid), root_small = std::sqrt(small) / K::small_scale;
      R high = root_small > root_mid ? root_small : root_mid,
        low = root_small > root_mid ? root_mid : root_small;
      R ratio = low / high;
      return std::sqrt(high * high * (R(1) + ratio * ratio));
    }
    return std::sqrt(mid);
  }
};

/// Fewer contiguous components than this go through the plain loop, which costs less to start.
constexpr Index shortest_for_kernel = 5;

/// The norm of the n·parts components at first[k·step + j], k < n, j < parts. Most vectors hold no component
/// outside the middle range but zeros, which add nothing to any sum: their loops keep one sum and leave the
/// three for the first component that is outside.
template <Real R, int parts>
[[gnu::always_inline]] inline R norm(Index n, const R* first, Index step) {
  using K = Thresholds<R>;
  Sums<R> sums;
  const R* v = first;
  Index k = 0;
  if (step == parts && n * parts >= shortest_for_kernel) {
    R sum = with_unfused_isa(
        [&]<class Isa>(Isa) { return middle_sum_of_squares<R, Isa>(n * parts, first, K::small, K::big); });
    if (!(sum < 0)) return std::sqrt(sum);
  } else {
    for (; k < n; ++k, v += step) {
      R a0 = std::abs(v[0]), a1 = parts == 2 ? std::abs(v[parts - 1]) : R(1);
      if (a0 > K::big || (a0 < K::small && a0 != 0) || a1 > K::big || (a1 < K::small && a1 != 0)) break;
      sums.mid += a0 * a0;
      if constexpr (parts == 2) sums.mid += a1 * a1;
    }
  }
  for (; k < n; ++k, v += step)
    for (int j = 0; j < parts; ++j) sums.add(v[j]);
  return sums.join();
}

}  // namespace

template <Scalar T>
[[gnu::flatten]] RealOf<T> entry::nrm2(Index n, const T* x, Index incx) {
  using R = RealOf<T>;
  if (n <= 0) return 0;
  constexpr int parts = is_complex<T> ? 2 : 1;
  const R* first = reinterpret_cast<const R*>(incx < 0 ? x - (n - 1) * incx : x);
  return norm<R, parts>(n, first, parts * incx);
}

VORN_INSTANTIATE(entry::nrm2);

}  // namespace vorn::blas
