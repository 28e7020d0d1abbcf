// Times the complex transforms that make their plan at every call, xFFT2D and xFFT3D, in two builds of the
// library, turn about, over a seeded draw of shapes: planes of 1 to 128 by 1 to 128 and cubes of 1 to 24 on
// each side, their lengths drawn evenly in the logarithm, forward or backward, in either precision. Each case
// prints both builds' best time a call over the rounds (each round the other build first) and OLD's time over
// NEW's; then each family's geometric mean of that ratio. Cases below 0.95 are timed again, and listed at the
// end if they stay there.
//
//     cmake --build build --target time_planned_in_call
//     OMP_NUM_THREADS=1 taskset -c 13 build/scripts/time_planned_in_call OLD/libvorn.so NEW/libvorn.so 7 300
//
// The third argument seeds the draw (1 if none is given), and the fourth is the number of cases (200).
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;
using Plane2 = void(const I*, const I*, const I*, void*, void*, I*);
using Cube3 = void(const I*, const I*, const I*, const I*, void*, void*, I*);

struct Case {
  bool single, cube;
  I l, m, n, mode;

  std::string name() const {
    std::string lengths = (cube ? std::to_string(l) + "x" : "") + std::to_string(m) + "x" + std::to_string(n);
    return std::string(single ? "c" : "z") + (cube ? "3d " : "2d ") + lengths + (mode < 0 ? " f" : " b");
  }
  int family() const { return 2 * single + cube; }
};

/// The best nanoseconds a call of each build over `rounds` rounds, turn about.
std::array<double, 2> times(const Library (&builds)[2], const Case& c, int rounds) {
  std::vector<double> x(4 * c.l * c.m * c.n + 64), comm(8 * (c.l + c.m + c.n) + 400);
  std::array<double, 2> best{INFINITY, INFINITY};
  for (int round = 0; round < rounds; ++round)
    for (int turn = 0; turn < 2; ++turn) {
      int b = round % 2 == 0 ? turn : 1 - turn;
      std::fill(x.begin(), x.end(), 0.25);
      I info = 0;
      std::string stem = c.single ? "C" : "Z";
      double ns = 0;
      if (c.cube) {
        auto* cube = builds[b].find<Cube3>(stem + "FFT3D");
        ns = nanoseconds_a_call([&] { cube(&c.mode, &c.l, &c.m, &c.n, x.data(), comm.data(), &info); });
      } else {
        auto* plane = builds[b].find<Plane2>(stem + "FFT2D");
        ns = nanoseconds_a_call([&] { plane(&c.mode, &c.m, &c.n, x.data(), comm.data(), &info); });
      }
      best[b] = std::min(best[b], ns);
    }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "[SEED [CASES]]");
  std::mt19937_64 random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  int cases = argc > 4 ? std::atoi(argv[4]) : 200;
  auto length = [&](double most) {
    return I(std::exp(std::uniform_real_distribution<>(0, std::log(most))(random)));
  };

  const char* families[] = {"z2d", "z3d", "c2d", "c3d"};
  double log_sum[4] = {};
  int counted[4] = {};
  std::vector<std::pair<Case, double>> slower;
  for (int i = 0; i < cases; ++i) {
    Case c{random() % 2 == 0, random() % 2 == 0, 1, 1, 1, random() % 2 == 0 ? -1 : 1};
    if (c.cube)
      c.l = length(25), c.m = length(25), c.n = length(25);
    else
      c.m = length(129), c.n = length(129);
    auto [old_time, new_time] = times(builds, c, 5);
    double ratio = old_time / new_time;
    if (ratio < 0.95) {
      auto again = times(builds, c, 9);
      ratio = again[0] / again[1];
      if (ratio < 0.95) slower.emplace_back(c, ratio);
    }
    log_sum[c.family()] += std::log(ratio);
    ++counted[c.family()];
    std::printf("%-20s %10.0f %10.0f %7.3f\n", c.name().c_str(), old_time, new_time, ratio);
  }
  for (int f = 0; f < 4; ++f)
    if (counted[f] > 0)
      std::printf("%s: geometric mean of OLD over NEW %.3f over %d cases\n", families[f],
                  std::exp(log_sum[f] / counted[f]), counted[f]);
  for (auto& [c, ratio] : slower) std::printf("stays below 0.95: %-20s %7.3f\n", c.name().c_str(), ratio);
}
