// The dot products against scalar models of their orders of summation.
#include "blas/vectors.h"
#include "f77/blas1.h"

namespace vorn::test {
namespace {

// The terms of a dot product, each computed when it is read. It holds references, so both arrays
// must outlive it.
template <Scalar T>
struct Terms {
  StridedArray<T>&x, &y;
  bool conjugate;

  Index size() const { return x.size(); }
  T operator[](Index i) const { return conj_if(conjugate, x[i]) * y[i]; }
};

// Adds neighbours pairwise until one sum is left: four values give (v0 + v1) + (v2 + v3). The
// length must be a power of two, since halving an odd length would drop the last value.
template <class T>
T tree(std::vector<T> v) {
  while (v.size() > 1) {
    for (std::size_t k = 0; k < v.size() / 2; ++k) v[k] = v[2 * k] + v[2 * k + 1];
    v.resize(v.size() / 2);
  }
  return v[0];
}

template <Scalar T>
T plain_model(Terms<T> t) {
  bool unit = t.x.inc() == 1 && t.y.inc() == 1;
  Index n = t.size(), i = 0;
  // Strided floats, and a zero increment in either vector, are summed strictly first to last;
  // Complex64 is too, by the next condition.
  bool in_order = !unit && (std::same_as<T, float> || t.x.inc() * t.y.inc() == 0);
  T sum = 0;
  if (!in_order && !std::same_as<T, Complex64> && n >= 8) {
    std::vector<T> p(8, T(0));
    // Complex32 fills only p[0] and p[1], and the other sums stay zero. Of 45 terms, 40 go to the
    // partial sums and the last 5 are added to their total in order.
    for (; i < n / 8 * 8; ++i) p[i % (is_complex<T> ? 2 : 8)] += t[i];
    sum = std::same_as<T, float> ? tree<T>({p[0], p[4], p[2], p[6], p[1], p[5], p[3], p[7]})
                                 : tree<T>({p[0], p[2], p[4], p[6], p[1], p[3], p[5], p[7]});
  }
  for (; i < n; ++i) sum += t[i];
  return sum;
}

// Holds only below 16 terms, for it reads none past index 14. Absent terms count as 0, so one
// expression serves several lengths; 3 and 11 have orders of their own.
float short_fused_model(Terms<float> t) {
  auto p = [&](Index i) { return i < t.size() ? t[i] : 0; };
  float high = ((p(10) + p(6)) + p(2)) + ((p(11) + p(7)) + p(3));
  if (t.size() == 3) return (p(0) + p(2)) + p(1);
  if (t.size() < 8) return (((p(0) + p(4)) + p(6)) + (p(1) + p(5))) + (p(2) + p(3));
  if (t.size() == 11)
    return (((p(8) + p(4)) + (p(10) + p(0))) + ((p(9) + p(5)) + p(1))) + ((p(6) + p(2)) + (p(7) + p(3)));
  return (((p(8) + p(4)) + ((p(12) + p(14)) + p(0))) + ((p(9) + p(5)) + (p(13) + p(1)))) + high;
}

// Keeps a partial sum for each lane of a 16-byte vector in each group of vectors, then adds up the
// groups of a lane before the lanes.
template <Real R>
R real_kernel_model(Terms<R> t, bool fused) {
  constexpr Index lanes = 16 / sizeof(R);
  const Index n = t.size();
  std::vector<std::vector<R>> p(lanes, std::vector<R>(fused ? 8 : 4));
  Index i = 0;
  auto take = [&](Index count, Index group, bool fuse) {
    for (Index lane = 0; lane < count; ++lane, ++i) {
      R& sum = p[lane][group];
      sum = fuse ? std::fma(t.x[i], t.y[i], sum) : sum + t[i];
    }
  };
  // Blocks start at 96 floats or 48 doubles when fused, and at 256 or 128 when not.
  bool blocked = n * sizeof(R) >= (fused ? 384 : 1024);
  Index groups = blocked && fused ? 8 : 4;
  while (!(fused && n < 16) && n - i >= groups * lanes)
    for (Index g = 0; g < groups; ++g) take(lanes, g, fused);
  while (blocked && !fused && n - i >= lanes) take(lanes, 0, false);
  if (fused && is_single<R>) {
    Index left = n - i;
    // Each digit is the group that takes the next four floats. With 7 left, four are fused into
    // group 0, two go unfused to group 7 and the last to group 6.
    std::string_view targets = left == 4 ? "7" : left == 20 ? "01233" : left == 28 ? "0123013" : "0123010";
    for (char group : targets.substr(0, left / 4)) take(4, group - '0', left != 4);
    take(min(n - i, 2), 7, false);
    take(n - i, 6, false);
  }
  // Each remaining vector goes to the next group, the last perhaps partly filled. Fifteen fused
  // doubles skip the loop of blocks and fill all eight groups here.
  for (Index g = 0, left = n - i; left > 0; ++g, left = n - i) take(min(lanes, left), g, fused);
  std::vector<R> by_lane;
  by_lane.reserve(lanes);
  for (const auto& lane : p) by_lane.push_back(tree(lane));
  return tree(by_lane);
}

// Sums the four real products apart and applies the sign of the conjugate only at the end, so both
// dot products share the same rounded sums.
template <Scalar T>
T complex_fused_model(Terms<T> t) {
  using R = RealOf<T>;
  constexpr Index per_group = 16 / sizeof(T), block = 4 * per_group;
  const Index n = t.size(), tail = n / block * block;
  std::vector<T> parts;
  for (Index lane = 0; lane < per_group; ++lane) {
    std::vector<R> rr(4), ii(4), ri(4), ir(4);
    for (Index i = lane; i < n; i += per_group) {
      Index g = i % block / per_group;
      // Past the whole blocks Complex32 uses just two groups, and an odd last term goes to group
      // 0: of 15 terms, 12 and 13 join group 1 and 14 joins group 0.
      if (is_single<T> && i >= tail) g = n % 2 == 1 && i == n - 1 ? 0 : min(g, 1);
      T x = t.x[i], y = t.y[i];
      rr[g] = std::fma(x.re, y.re, rr[g]);
      ii[g] = std::fma(x.im, y.im, ii[g]);
      ri[g] = std::fma(x.re, y.im, ri[g]);
      ir[g] = std::fma(x.im, y.re, ir[g]);
    }
    R sign = t.conjugate ? -1 : 1;
    parts.push_back({tree(rr) - sign * tree(ii), tree(ri) + sign * tree(ir)});
  }
  return tree(parts);
}

template <Scalar T>
T complex_unfused_model(Terms<T> t) {
  constexpr Index lanes = 32 / sizeof(T);
  const Index n = t.size();
  std::vector<T> p(2 * lanes, T(0));
  Index i = 0;
  // Conjugated products use the partial sums from 21 terms on; the others need 128 Complex32 or 64
  // Complex64 to start on blocks.
  if (t.conjugate ? n > 20 : n * sizeof(T) >= 1024) {
    while (n - i >= 2 * lanes)
      for (T& sum : p) sum += t[i++];
    while (!t.conjugate && n - i >= lanes / 2)
      for (Index k = 0; k < lanes / 2; ++k) p[k] += t[i++];
  }
  for (Index k = 0; k < lanes; ++k) p[k] += p[lanes + k];
  p.resize(lanes);
  for (Index k = 0; !t.conjugate && i < n; ++k) p[k % lanes] += t[i++];
  T sum = tree(p);
  // Only conjugated products have terms left here, and they are added from the last backwards: of
  // 21 Complex32 terms, 20 down to 16.
  for (Index k = n - 1; k >= i; --k) sum += t[k];
  return sum;
}

template <Scalar T>
T model(Terms<T> t) {
  if (t.x.inc() != 1 || t.y.inc() != 1 || processor().sse_level < 3) return plain_model(t);
  if constexpr (is_complex<T>) {
    return has_fma() ? complex_fused_model(t) : complex_unfused_model(t);
  } else {
    if constexpr (is_single<T>) {
      if (has_fma() && t.size() < 16) return short_fused_model(t);
    }
    return real_kernel_model(t, has_fma());
  }
}

template <Scalar T>
void check_dots(StridedArray<T> x, StridedArray<T> y) {
  auto on_arguments = [&](auto routine) { return routine(x.size(), x.data(), x.inc(), y.data(), y.inc()); };
  if constexpr (is_complex<T>) {
    ASSERT_EQ(on_arguments([](auto... all) { return f77::dotu(all...); }), model<T>({x, y, false}));
    ASSERT_EQ(on_arguments([](auto... all) { return f77::dotc(all...); }), model<T>({x, y, true}));
    // A NaN equals nothing, so the check fails if the routine leaves the result unwritten or adds
    // to it.
    T result = nan<T>;
    on_arguments([&](auto... all) { f77::dotusub(result, all...); });
    ASSERT_EQ(result, model<T>({x, y, false}));
    on_arguments([&](auto... all) { f77::dotcsub(result, all...); });
    ASSERT_EQ(result, model<T>({x, y, true}));
  } else {
    ASSERT_EQ(on_arguments([](auto... all) { return f77::dot(all...); }), model<T>({x, y, false}));
  }
}

VORN_TYPED_SUITE(DotKernel, Scalars);

TYPED_TEST(DotKernel, AddsInTheOrderOfItsLengthWhereverTheVectorsLie) {
  using T = TypeParam;
  constexpr Index real = sizeof(RealOf<T>), last_threshold = 1024 / sizeof(T);
  Random random;
  on_kernels_and_plain_loops([&] {
    // Going 35 past the last threshold meets every remainder of the largest block, 32 floats.
    for (auto [x_offset, y_offset] :
         {std::pair<Index, Index>{0, 0}, {8, 0}, {0, 8}, {8, 8}, {real, 3 * real}})
      for (Index n = 0; n < last_threshold + 36; ++n)
        ASSERT_NO_FATAL_FAILURE(
            check_dots(random_vector<T>(n, 1, random, x_offset), random_vector<T>(n, 1, random, y_offset)))
            << n << " elements at " << x_offset << " and " << y_offset;
  });
}

TYPED_TEST(DotKernel, LeavesStridedVectorsToThePlainLoop) {
  using T = TypeParam;
  Random random;
  // Increments of -1 and -1 have the product 1 but are still not unit strides, and 0 forces the
  // sum in order. Lengths 7, 8 and 9 straddle the start of the eight partial sums.
  for (auto [incx, incy] : {std::pair{2, 1}, {-1, -1}, {1, -3}, {0, 1}})
    for (Index n : {0, 7, 8, 9, 45, 100})
      ASSERT_NO_FATAL_FAILURE(
          check_dots(random_vector<T>(n, incx, random), random_vector<T>(n, incy, random)))
          << n << " elements at increments " << incx << " and " << incy;
}

}  // namespace
}  // namespace vorn::test
