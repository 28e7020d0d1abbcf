// Times one-thread calls of the real transforms in two builds of the library, round by round, and prints each
// build's best time a call and the new build's time against the old one's.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_real_transforms.cpp -ldl -o time_real_transforms
//     OMP_NUM_THREADS=1 taskset -c 1 ./time_real_transforms OLD/libvorn.so NEW/libvorn.so 7 d64f d64fb s64f4
//
// The third argument is the number of rounds; each round times both builds, in the reverse order every other
// round, and keeps the best of batches of calls. A case is a precision (s or d), a length and a way of
// calling: forward (f) or backward (b) on one COMM, SCFFT or DZFFT then CSFFT or ZDFFT with a COMM each
// (fb), or forward on four COMMs in turn (f4), or on nine (f9), more than a thread keeps. Cases of the
// packed form of four sequences (SCFFTM and its kin) end in m: forward (mf), or forward then backward with a
// COMM each (mfb); m8f and m8fb take eight sequences, and so on. Cases of the n × n arrays (SCFFT2D and its
// kin, half the spectrum as complex numbers) end in p: forward (pf), or forward then backward with a COMM
// each (pfb); those of one sequence with its spectrum as complex numbers (SCFFT1D and its kin) end in o (of,
// ofb). Each case prints the best time a call of each build over the rounds, their ratio, and, where
// the repeated forward call of its length and form was asked for too, its time against that call's in the
// same build; the multiple forms are set against four repeated calls of one sequence.
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <random>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;
template <class R>
using Packed = void(const I*, const I*, R*, R*, I*);
template <class R>
using Many = void(const I*, const I*, R*, R*, I*);
template <class R>
using Plane = void(const I*, const I*, const I*, const R*, R*, R*, I*);
template <class R>
using One = void(const I*, const I*, const R*, R*, R*, I*);

enum class Form { packed, many, plane, one };

struct Case {
  std::string name;
  bool single;
  I n;
  bool forward = true, alternate = false;
  int comms = 1;
  Form form = Form::packed;
  I count = 4;  ///< of the sequences of a multiple form

  /// The case whose time this one's is set against, and how many of its calls make one of this.
  std::pair<std::string, int> yardstick() const {
    std::string prefix = name.substr(0, 1) + std::to_string(n);
    if (form == Form::many) return {prefix + "f", int(count)};
    return {prefix + (form == Form::plane ? "pf" : form == Form::one ? "of" : "f"), 1};
  }
};

Case parse(const std::string& word) {
  Case c{word, word[0] == 's', 0};
  std::size_t end = 0;
  c.n = std::stoll(word.substr(1), &end);
  std::string rest = word.substr(1 + end);
  if (rest[0] == 'm' && rest.size() > 1 && std::isdigit(rest[1])) {
    std::size_t digits = 0;
    c.count = std::stoll(rest.substr(1), &digits);
    rest = "m" + rest.substr(1 + digits);
  }
  if (rest == "mf" || rest == "mfb" || rest == "pf" || rest == "pfb" || rest == "of" || rest == "ofb") {
    c.form = rest[0] == 'm' ? Form::many : rest[0] == 'o' ? Form::one : Form::plane;
    c.alternate = rest.size() == 3;
    c.comms = c.alternate ? 2 : 1;
    return c;
  }
  if (rest == "f" || rest == "b" || rest == "fb" || rest == "f4" || rest == "f9") {
    c.forward = rest[0] == 'f';
    c.alternate = rest == "fb";
    c.comms = rest == "f4" ? 4 : rest == "f9" ? 9 : c.alternate ? 2 : 1;
    return c;
  }
  std::fprintf(stderr, "bad case %s\n", word.c_str());
  std::exit(2);
}

/// The best time a call, in batches of calls, over about a hundredth of a second. A call of the pair goes
/// with its own COMM, planned for its direction.
template <class R>
double best(const Library& build, const Case& c) {
  const char* names[4][2] = {
      {"SCFFT", "DZFFT"}, {"SCFFTM", "DZFFTM"}, {"SCFFT2D", "DZFFT2D"}, {"SCFFT1D", "DZFFT1D"}};
  const char* backward_names[4][2] = {
      {"CSFFT", "ZDFFT"}, {"CSFFTM", "ZDFFTM"}, {"CSFFT2D", "ZDFFT2D"}, {"CSFFT1D", "ZDFFT1D"}};
  int precision = c.single ? 0 : 1;
  auto direction_of = [&](int call) { return c.alternate ? call % 2 == 0 : c.forward; };
  std::mt19937 generator(7);
  std::uniform_real_distribution<R> uniform(-1, 1);
  I reals = c.form == Form::many ? c.count * c.n : c.form == Form::plane ? (c.n + 2) * c.n : c.n + 2;
  std::vector<R> x(reals + 16), y(reals + 16);
  for (R& v : x) v = uniform(generator);
  std::vector<std::vector<R>> comms(c.comms, std::vector<R>(16 * c.n + 1000));
  const I plan = 0, run = 1, count = c.count;
  I info;
  std::function<void(int, const I*)> call;
  if (c.form == Form::packed) {
    Packed<R>* forward = build.find<Packed<R>>(names[0][precision]);
    Packed<R>* backward = build.find<Packed<R>>(backward_names[0][precision]);
    call = [&, forward, backward](int i, const I* mode) {
      (direction_of(i) ? forward : backward)(mode, &c.n, x.data(), comms[i % c.comms].data(), &info);
    };
  } else if (c.form == Form::many) {
    Many<R>* forward = build.find<Many<R>>(names[1][precision]);
    Many<R>* backward = build.find<Many<R>>(backward_names[1][precision]);
    call = [&, forward, backward](int i, const I*) {
      (direction_of(i) ? forward : backward)(&count, &c.n, x.data(), comms[i % c.comms].data(), &info);
    };
  } else if (c.form == Form::one) {
    One<R>* forward = build.find<One<R>>(names[3][precision]);
    One<R>* backward = build.find<One<R>>(backward_names[3][precision]);
    // Forward from x to y, backward from y to x.
    call = [&, forward, backward](int i, const I* mode) {
      R* comm = comms[i % c.comms].data();
      if (direction_of(i)) {
        forward(mode, &c.n, x.data(), y.data(), comm, &info);
      } else {
        backward(mode, &c.n, y.data(), x.data(), comm, &info);
      }
    };
  } else {
    Plane<R>* forward = build.find<Plane<R>>(names[2][precision]);
    Plane<R>* backward = build.find<Plane<R>>(backward_names[2][precision]);
    // Forward from x to y, backward from y to x.
    call = [&, forward, backward](int i, const I* mode) {
      R* comm = comms[i % c.comms].data();
      if (direction_of(i)) {
        forward(mode, &c.n, &c.n, x.data(), y.data(), comm, &info);
      } else {
        backward(mode, &c.n, &c.n, y.data(), x.data(), comm, &info);
      }
    };
  }
  for (int k = 0; k < c.comms; ++k) call(k, &plan);
  I elements = reals;
  const int batch = int(std::max<I>(36, 40000 / elements)) / 36 * 36;
  double fastest = 1e9;
  for (double start = now(); now() - start < 0.01;) {
    double seconds = seconds_of([&] {
      for (int i = 0; i < batch; ++i) call(i, &run);
    });
    fastest = std::min(fastest, seconds / batch);
  }
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "ROUNDS CASE...");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<Case> cases;
  for (int i = 4; i < argc; ++i) cases.push_back(parse(argv[i]));
  auto times = best_turn_about(builds, rounds, cases, [](const Library& build, const Case& c) {
    return c.single ? best<float>(build, c) : best<double>(build, c);
  });
  std::printf("%-10s %10s %10s %8s %16s\n", "case", "old ns", "new ns", "new/old", "/repeated o n");
  for (const Case& c : cases) {
    auto [old_time, new_time] = times[c.name];
    std::printf("%-10s %10.2f %10.2f %8.3f", c.name.c_str(), 1e9 * old_time, 1e9 * new_time,
                new_time / old_time);
    auto [repeated, calls] = c.yardstick();
    if (repeated != c.name && times.count(repeated)) {
      auto [old_repeated, new_repeated] = times[repeated];
      std::printf("   %6.3f %6.3f", old_time / (calls * old_repeated), new_time / (calls * new_repeated));
    }
    std::printf("\n");
  }
}
