// Times one-thread calls of the real transforms in two builds of the library, round by round, and prints each
// build's best time a call and the new build's time against the old one's.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_real_transforms.cpp -ldl -o time_real_transforms
//     OMP_NUM_THREADS=1 taskset -c 1 ./time_real_transforms OLD/libvorn.so NEW/libvorn.so 7 d64f d64fb s64f4
//     OMP_NUM_THREADS=1 taskset -c 1 ./time_real_transforms OLD/libvorn.so NEW/libvorn.so 21 fftw d8pfb
//     s16ofb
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
//
// Given the word `fftw` after the rounds, it opens FFTW (libfftw3 and libfftw3f, by dlopen, as a black box)
// and times, turn about with the two builds, its measured r2c and c2r plans of the arrays (p) and of one
// sequence (o), executed on the caller's arrays (`fftw_execute_dft_r2c`, `fftw_execute_dft_c2r`); each case
// of those forms then prints FFTW's time and FFTW's over each build's, the figure by which the transforms
// are set against it. Every figure is then the median over the rounds as well as the best.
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

/// FFTW's planners and executors of one precision, found by name.
template <class R>
struct Fftw {
  using Plan = void*;
  Plan (*plane_to_complex)(int, int, R*, R*, unsigned);
  Plan (*plane_to_real)(int, int, R*, R*, unsigned);
  Plan (*line_to_complex)(int, R*, R*, unsigned);
  Plan (*line_to_real)(int, R*, R*, unsigned);
  void (*to_complex)(Plan, R*, R*);
  void (*to_real)(Plan, R*, R*);

  explicit Fftw(const Library& library) {
    std::string prefix = sizeof(R) == 4 ? "fftwf_" : "fftw_";
    auto find = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(library.find(prefix + name));
    };
    find(plane_to_complex, "plan_dft_r2c_2d"), find(plane_to_real, "plan_dft_c2r_2d");
    find(line_to_complex, "plan_dft_r2c_1d"), find(line_to_real, "plan_dft_c2r_1d");
    find(to_complex, "execute_dft_r2c"), find(to_real, "execute_dft_c2r");
  }
};

/// FFTW's best time a call of the arrays' and one sequence's forms, as `best` times the builds'; 0 for the
/// other forms. Its plans are measured (flag 0), and each pair has a plan for each direction.
template <class R>
double best_of_fftw(const Library& library, const Case& c) {
  if (c.form != Form::plane && c.form != Form::one) return 0;
  Fftw<R> fftw(library);
  int n = int(c.n);
  bool plane = c.form == Form::plane;
  I reals = plane ? (c.n + 2) * c.n : c.n + 2;
  // Backward into z: FFTW's transforms are not scaled, so that pairs from y back into x would grow x to
  // infinities, and then time other arithmetic.
  std::vector<R> x(reals + 16), y(reals + 16), z(reals + 16);
  void* forward = plane ? fftw.plane_to_complex(n, n, x.data(), y.data(), 0)
                        : fftw.line_to_complex(n, x.data(), y.data(), 0);
  void* backward =
      plane ? fftw.plane_to_real(n, n, y.data(), z.data(), 0) : fftw.line_to_real(n, y.data(), z.data(), 0);
  if (!forward || !backward) std::fprintf(stderr, "FFTW made no plan of %s\n", c.name.c_str()), std::exit(2);
  std::mt19937 generator(7);
  std::uniform_real_distribution<R> uniform(-1, 1);
  for (R& v : x) v = uniform(generator);
  // Backward from y, which the forward call of a pair fills; alone, from the transform of x.
  fftw.to_complex(forward, x.data(), y.data());
  auto call = [&](int i) {
    if (c.alternate ? i % 2 == 0 : c.forward) {
      fftw.to_complex(forward, x.data(), y.data());
    } else {
      fftw.to_real(backward, y.data(), z.data());
    }
  };
  const int batch = int(std::max<I>(36, 40000 / reals)) / 36 * 36;
  double fastest = 1e9;
  for (double start = now(); now() - start < 0.01;) {
    double seconds = seconds_of([&] {
      for (int i = 0; i < batch; ++i) call(i);
    });
    fastest = std::min(fastest, seconds / batch);
  }
  return fastest;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

/// Times the two builds and FFTW turn about, each round in a new order of the three, and prints the best
/// and the median of each over the rounds.
int against_fftw(const Library (&builds)[2], int rounds, const std::vector<Case>& cases) {
  Library fftw[2] = {{dlopen("libfftw3f.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)},
                     {dlopen("libfftw3.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)}};
  if (!fftw[0].handle || !fftw[1].handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  std::map<std::string, std::array<std::vector<double>, 3>> times;
  for (int round = 0; round < rounds; ++round)
    for (const Case& c : cases)
      for (int k = 0; k < 3; ++k) {
        int who = (k + round) % 3;
        double t = who == 2 ? (c.single ? best_of_fftw<float>(fftw[0], c) : best_of_fftw<double>(fftw[1], c))
                            : (c.single ? best<float>(builds[who], c) : best<double>(builds[who], c));
        times[c.name][who].push_back(t);
      }
  std::printf("%-10s %22s %22s %22s %15s %15s %9s\n", "case", "old ns best/median", "new ns best/median",
              "FFTW ns best/median", "FFTW/old", "FFTW/new", "new/old");
  for (const Case& c : cases) {
    auto& [old_times, new_times, fftw_times] = times[c.name];
    double old_best = *std::min_element(old_times.begin(), old_times.end()), old_median = median(old_times);
    double new_best = *std::min_element(new_times.begin(), new_times.end()), new_median = median(new_times);
    double fftw_best = *std::min_element(fftw_times.begin(), fftw_times.end()),
           fftw_median = median(fftw_times);
    std::printf("%-10s %10.2f %10.2f  %10.2f %10.2f  %10.2f %10.2f  %6.3f %6.3f   %6.3f %6.3f   %6.3f\n",
                c.name.c_str(), 1e9 * old_best, 1e9 * old_median, 1e9 * new_best, 1e9 * new_median,
                1e9 * fftw_best, 1e9 * fftw_median, fftw_best / old_best, fftw_median / old_median,
                fftw_best / new_best, fftw_median / new_median, new_median / old_median);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "ROUNDS CASE...");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<Case> cases;
  bool with_fftw = argc > 4 && std::string(argv[4]) == "fftw";
  for (int i = with_fftw ? 5 : 4; i < argc; ++i) cases.push_back(parse(argv[i]));
  if (with_fftw) return against_fftw(builds, rounds, cases);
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
