// Runs xNRM2, SCNRM2 and DZNRM2 of two builds of the library on the same vectors and compares every bit of
// the norms.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/compare_norms.cpp -ldl -o compare_norms
//     ./compare_norms OLD/libvorn.so NEW/libvorn.so
//
// Lengths 0 to 40 and a few longer, increments 1, 2, -1, -3 and 0, each array at every multiple of a real
// past a cache line. The vectors mix, in proportions that change from vector to vector, values of every
// exponent (the scaled sums' thresholds and the subnormal numbers among them), the largest and the smallest
// numbers, ±0, ±Inf and NaN, values of one size and values of few significant bits; some vectors hold one
// kind alone. The exit code is 1 if a norm differs.
#include "two_builds.h"

namespace {

using Int = std::int64_t;

template <class R>
using Norm = R(const Int*, const R*, const Int*);

Tally tally;

/// One component, of a kind drawn with the weights of `mix`.
template <class R>
R component(std::mt19937_64& engine, const std::array<int, 8>& mix) {
  using limits = std::numeric_limits<R>;
  int total = 0;
  for (int w : mix) total += w;
  int pick = int(engine() % unsigned(total)), kind = 0;
  while (pick >= mix[kind]) pick -= mix[kind++];
  R sign = engine() % 2 ? R(1) : R(-1);
  std::uniform_real_distribution<double> mantissa(1, 2);
  switch (kind) {
    case 0:  // the middle range
      return sign * R(mantissa(engine)) * std::ldexp(R(1), int(engine() % 40) - 20);
    case 1: {  // any exponent, subnormal numbers included
      int e = limits::min_exponent - limits::digits +
              int(engine() % unsigned(limits::max_exponent - limits::min_exponent + limits::digits));
      return sign * std::ldexp(R(mantissa(engine)), e);
    }
    case 2: {  // near the thresholds, between which the scaled sums part
      int e = engine() % 2 ? (limits::min_exponent - 1) / 2 : (limits::max_exponent - limits::digits + 1) / 2;
      return sign * std::ldexp(R(mantissa(engine)), e + int(engine() % 5) - 2);
    }
    case 3: {  // the ends of the range, and the thresholds with their neighbours
      const R small = std::ldexp(R(1), (limits::min_exponent - 1) / 2);
      const R big = std::ldexp(R(1), (limits::max_exponent - limits::digits + 1) / 2);
      const R ends[] = {limits::max(),
                        limits::min(),
                        limits::denorm_min(),
                        R(0),
                        small,
                        std::nextafter(small, R(0)),
                        big,
                        std::nextafter(big, limits::infinity())};
      return sign * ends[engine() % 8];
    }
    case 4: return sign * limits::infinity();
    case 5: return limits::quiet_NaN();
    case 6:  // of one size, as most vectors are
      return sign * R(mantissa(engine) - 1);
    default:  // of a few significant bits, whose squares often lie halfway between the sum's numbers
      return sign * std::ldexp(R(1) + R(engine() % 8) / 8, int(engine() % 6));
  }
}

template <class R, bool complex>
void compare(const Library (&builds)[2], const char* name) {
  Norm<R>* norms[2] = {builds[0].find<Norm<R>>(name), builds[1].find<Norm<R>>(name)};
  constexpr Int per = complex ? 2 : 1;
  std::vector<Int> lengths;
  for (Int n = 0; n <= 40; ++n) lengths.push_back(n);
  for (Int n : {63, 64, 65, 100, 127, 128, 129, 200, 256, 257, 511, 1000}) lengths.push_back(n);
  const std::array<int, 8> mixes[] = {
      {1, 0, 0, 0, 0, 0},        {0, 1, 0, 0, 0, 0},         {0, 0, 1, 0, 0, 0},
      {8, 1, 1, 0, 0, 0},        {4, 2, 2, 1, 0, 0},         {8, 1, 1, 1, 1, 1},
      {1, 1, 1, 1, 0, 0},        {0, 1, 1, 1, 0, 0},         {20, 0, 0, 1, 0, 0},
      {0, 0, 0, 1, 0, 0},        {20, 0, 0, 0, 1, 0},        {20, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, 0, 1, 0},  {0, 0, 0, 0, 0, 0, 0, 1},   {0, 0, 0, 0, 0, 0, 4, 1},
      {0, 0, 0, 0, 0, 0, 1, 4},  {0, 0, 0, 1, 0, 0, 200, 0}, {0, 0, 0, 0, 0, 1, 0, 200},
      {0, 0, 0, 1, 0, 0, 0, 200}};
  std::mt19937_64 engine(per * 1000 + sizeof(R));
  std::vector<R> storage;
  for (Int n : lengths)
    for (Int inc : {1, 2, -1, -3, 0})
      for (const auto& mix : mixes)
        for (int draw = 0; draw < 6; ++draw) {
          Int span = per * (n == 0 ? 1 : 1 + (n - 1) * std::abs(inc));
          std::vector<R> values(span);
          for (R& v : values) v = component<R>(engine, mix);
          for (Int offset = 0; offset < 64 / Int(sizeof(R)); ++offset) {
            storage.assign(span + 64, R(0));
            auto past_line = Int(reinterpret_cast<std::uintptr_t>(storage.data()) % 64) / Int(sizeof(R));
            R* first = storage.data() + (64 / Int(sizeof(R)) - past_line) % (64 / Int(sizeof(R))) + offset;
            std::copy(values.begin(), values.end(), first);
            R result[2];
            for (int b = 0; b < 2; ++b) result[b] = norms[b](&n, first, &inc);
            tally.results(&result[0], &result[1], 1, 0, 0,
                          std::string(name) + " n " + std::to_string(n) + " inc " + std::to_string(inc) +
                              " offset " + std::to_string(offset));
          }
        }
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "");
  compare<float, false>(builds, "snrm2_");
  compare<double, false>(builds, "dnrm2_");
  compare<float, true>(builds, "scnrm2_");
  compare<double, true>(builds, "dznrm2_");
  return tally.report(false);
}
