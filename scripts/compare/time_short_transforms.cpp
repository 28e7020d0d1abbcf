// Times repeated one-thread calls of xFFT1DX, out of place, in two builds of the library, round by round,
// and prints each build's best time a call and the new build's time against the old one's.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_short_transforms.cpp -ldl -o time_short_transforms
//     OMP_NUM_THREADS=1 taskset -c 1 ./time_short_transforms OLD/libvorn.so NEW/libvorn.so 7 z16f z16b z128f
//
// The third argument is the number of rounds; each round times both builds, in the reverse order every other
// round, and keeps the best of batches of calls. A case is a precision (c or z), a length and a direction
// (f forward, b backward), with `s` for a scale of 0.5. Each case prints the best time of each build over
// the rounds, their ratio, and the backward against the forward of the same build where both were asked for.
#include <array>
#include <map>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;
template <class R>
using OneD = void(const I*, const R*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);

struct Case {
  std::string name;
  bool single;
  I n, mode;
  double scale;
};

Case parse(const std::string& word) {
  Case c{word, word[0] == 'c', 0, -1, 1};
  std::size_t end = 1;
  c.n = std::stoll(word.substr(1), &end);
  std::string rest = word.substr(1 + end);
  if (rest.empty() || (rest[0] != 'f' && rest[0] != 'b'))
    std::fprintf(stderr, "bad case %s\n", word.c_str()), std::exit(2);
  c.mode = rest[0] == 'f' ? -1 : 1;
  if (rest.size() > 1 && rest[1] == 's') c.scale = 0.5;
  return c;
}

/// The best time a call, in batches of calls, over about a hundredth of a second.
template <class R>
double best(const Library& build, const Case& c, std::vector<R>& x, std::vector<R>& y, std::vector<R>& comm) {
  auto call = build.find<OneD<R>>(c.single ? "CFFT1DX" : "ZFFT1DX");
  const I one = 1, in_place = 0;
  const R scale = R(c.scale);
  I info, plan = 0;
  call(&plan, &scale, &in_place, &c.n, x.data(), &one, y.data(), &one, comm.data(), &info);
  const int batch = int(std::max<I>(20, 40000 / c.n));
  double fastest = 1e9;
  for (double start = now(); now() - start < 0.01;) {
    double seconds = seconds_of([&] {
      for (int i = 0; i < batch; ++i)
        call(&c.mode, &scale, &in_place, &c.n, x.data(), &one, y.data(), &one, comm.data(), &info);
    });
    fastest = std::min(fastest, seconds / batch);
  }
  return fastest;
}

template <class R>
double time_one(const Library& build, const Case& c) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<R> uniform(-1, 1);
  std::vector<R> x(2 * c.n + 16), y(2 * c.n + 16), comm(20 * c.n + 200);
  for (R& v : x) v = uniform(generator);
  return best<R>(build, c, x, y, comm);
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "ROUNDS CASE...");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<Case> cases;
  for (int i = 4; i < argc; ++i) cases.push_back(parse(argv[i]));
  std::map<std::string, std::array<double, 2>> times;
  for (const Case& c : cases) times[c.name] = {1e9, 1e9};
  for (int round = 0; round < rounds; ++round)
    for (const Case& c : cases)
      for (int k = 0; k < 2; ++k) {
        int b = round % 2 == 0 ? k : 1 - k;
        double t = c.single ? time_one<float>(builds[b], c) : time_one<double>(builds[b], c);
        times[c.name][b] = std::min(times[c.name][b], t);
      }
  std::printf("%-10s %10s %10s %8s %14s\n", "case", "old ns", "new ns", "new/old", "fwd/bwd o n");
  for (const Case& c : cases) {
    auto [old_time, new_time] = times[c.name];
    std::printf("%-10s %10.2f %10.2f %8.3f", c.name.c_str(), 1e9 * old_time, 1e9 * new_time,
                new_time / old_time);
    std::string forward = c.name;
    if (c.mode == 1 && times.count(forward.replace(forward.find('b'), 1, "f"))) {
      auto [old_forward, new_forward] = times[forward];
      std::printf("   %5.3f %5.3f", old_forward / old_time, new_forward / new_time);
    }
    std::printf("\n");
  }
}
