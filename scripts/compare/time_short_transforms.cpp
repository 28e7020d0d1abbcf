// Times one-thread calls of the complex transforms, out of place, in two builds of the library, round by
// round, and prints each build's best time a call and the new build's time against the old one's.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_short_transforms.cpp -ldl -o time_short_transforms
//     OMP_NUM_THREADS=1 taskset -c 1 ./time_short_transforms OLD/libvorn.so NEW/libvorn.so 7 z16f z16b z128f
//
// The third argument is the number of rounds; each round times both builds, in the reverse order every other
// round, and keeps the best of batches of calls. A case is a precision (c or z), a shape and a way of
// calling. The shape is a length for xFFT1DX, `m` with a count and a length (`zm4x64`) for that many
// contiguous sequences by xFFT1MX, or `p` with two lengths (`zp16x16`) for a plane by xFFT2DX. The calls go
// forward (f) or backward (b), forward then backward on one COMM (fb), or forward on four COMMs in turn
// (f4); `s` at the end asks for a scale of 0.5, and `u`, for one sequence, a plan without a record, as the
// builds before records leave it. A length with `v` (`z12v`) is a convolution as the bench makes it, on one
// COMM: two sequences forward, their product, and that backward at the scale 1/n. Each case prints the best
// time a call of each build over the rounds, their ratio, and the backward against the forward of the same
// build where both were asked for.
#include <array>
#include <map>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;
enum class Form { one, multiple, plane };

struct Case {
  std::string name;
  bool single;
  Form form = Form::one;
  I n = 0, m = 1;  ///< m: the count of sequences, or the first length of a plane
  I mode = -1;
  bool alternate = false;  ///< forward then backward
  int comms = 1;           ///< used in turn
  double scale = 1;
  bool unrecorded = false;
  bool convolution = false;

  I points() const { return n * m; }
};

Case parse(const std::string& word) {
  Case c{.name = word, .single = word[0] == 'c'};
  std::size_t at = 1, end = 0;
  if (word[at] == 'm' || word[at] == 'p') {
    c.form = word[at] == 'm' ? Form::multiple : Form::plane;
    c.m = std::stoll(word.substr(++at), &end);
    at += end;
    if (word[at++] != 'x') std::fprintf(stderr, "bad case %s\n", word.c_str()), std::exit(2);
  }
  c.n = std::stoll(word.substr(at), &end);
  std::string rest = word.substr(at + end);
  if (rest == "v" && c.form == Form::one) {
    c.convolution = true;
    return c;
  }
  if (rest.empty() || (rest[0] != 'f' && rest[0] != 'b'))
    std::fprintf(stderr, "bad case %s\n", word.c_str()), std::exit(2);
  c.mode = rest[0] == 'f' ? -1 : 1;
  rest = rest.substr(1);
  if (!rest.empty() && rest[0] == 'b') c.alternate = true, rest = rest.substr(1);
  if (!rest.empty() && rest[0] == '4') c.comms = 4, rest = rest.substr(1);
  if (!rest.empty() && rest[0] == 's') c.scale = 0.5, rest = rest.substr(1);
  if (rest == "u" && c.form == Form::one) c.unrecorded = true, rest.clear();
  if (!rest.empty()) std::fprintf(stderr, "bad case %s\n", word.c_str()), std::exit(2);
  return c;
}

/// One call of the case's transform in `build`.
template <class R>
struct Caller {
  const Case& c;
  OneD<R>* one = nullptr;
  Lines<R>* lines = nullptr;
  Plane<R>* plane = nullptr;

  Caller(const Library& build, const Case& c) : c(c) {
    if (c.form == Form::one) one = build.find<OneD<R>>(c.single ? "CFFT1DX" : "ZFFT1DX");
    if (c.form == Form::multiple) lines = build.find<Lines<R>>(c.single ? "CFFT1MX" : "ZFFT1MX");
    if (c.form == Form::plane) plane = build.find<Plane<R>>(c.single ? "CFFT2DX" : "ZFFT2DX");
  }

  void operator()(I mode, R* x, R* y, R* comm) const { (*this)(mode, R(c.scale), x, y, comm); }
  void operator()(I mode, R scale, R* x, R* y, R* comm) const {
    const I one_ = 1, in_place = 0, transposed = -1;
    I info;
    if (one) return one(&mode, &scale, &in_place, &c.n, x, &one_, y, &one_, comm, &info);
    if (lines)
      return lines(&mode, &scale, &in_place, &c.m, &c.n, x, &one_, &c.n, y, &one_, &c.n, comm, &info);
    plane(&mode, &scale, &transposed, &in_place, &c.m, &c.n, x, &one_, &c.m, y, &one_, &c.m, comm, &info);
  }
};

/// The best time a call, in batches of calls, over about a hundredth of a second.
template <class R>
double best(const Library& build, const Case& c, std::vector<R>& x, std::vector<R>& y,
            std::vector<std::vector<R>>& comms) {
  Caller<R> call(build, c);
  for (auto& comm : comms) {
    call(0, x.data(), y.data(), comm.data());
    // The record lies from the end of the header, of one word in single precision and three in double, to
    // the first table, on the next 16 bytes of COMM.
    std::size_t header = sizeof(R) == 4 ? 1 : 3,
                start = header +
                        (16 - (reinterpret_cast<std::uintptr_t>(comm.data() + header) % 16)) % 16 / sizeof(R);
    if (c.unrecorded) std::fill(comm.begin() + 1, comm.begin() + std::ptrdiff_t(start), R(0));
  }
  const int batch = int(std::max<I>(20, 40000 / c.points())) / 4 * 4;
  double fastest = 1e9;
  if (c.convolution) {
    std::size_t reals = 2 * std::size_t(c.n);
    std::vector<R> h(x.begin() + 1, x.begin() + 1 + std::ptrdiff_t(reals)), fx(reals), fh(reals), z(reals);
    for (double start = now(); now() - start < 0.01;) {
      double seconds = seconds_of([&] {
        for (int i = 0; i < batch; ++i) {
          call(-1, R(1), x.data(), fx.data(), comms[0].data());
          call(-1, R(1), h.data(), fh.data(), comms[0].data());
          for (std::size_t k = 0; k < reals; k += 2) {
            R re = fx[k] * fh[k] - fx[k + 1] * fh[k + 1], im = fx[k] * fh[k + 1] + fx[k + 1] * fh[k];
            fx[k] = re, fx[k + 1] = im;
          }
          call(1, R(1) / R(c.n), fx.data(), z.data(), comms[0].data());
        }
      });
      fastest = std::min(fastest, seconds / batch);
    }
    return fastest;
  }
  for (double start = now(); now() - start < 0.01;) {
    double seconds = seconds_of([&] {
      for (int i = 0; i < batch; ++i)
        call(c.alternate && i % 2 == 1 ? -c.mode : c.mode, x.data(), y.data(), comms[i % c.comms].data());
    });
    fastest = std::min(fastest, seconds / batch);
  }
  return fastest;
}

template <class R>
double time_one(const Library& build, const Case& c) {
  std::mt19937 generator(7);
  std::uniform_real_distribution<R> uniform(-1, 1);
  std::vector<R> x(2 * c.points() + 16), y(2 * c.points() + 16);
  std::vector<std::vector<R>> comms(c.comms, std::vector<R>(20 * c.points() + 20 * (c.n + c.m) + 400));
  for (R& v : x) v = uniform(generator);
  return best<R>(build, c, x, y, comms);
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "ROUNDS CASE...");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<Case> cases;
  for (int i = 4; i < argc; ++i) cases.push_back(parse(argv[i]));
  auto times = best_turn_about(builds, rounds, cases, [](const Library& build, const Case& c) {
    return c.single ? time_one<float>(build, c) : time_one<double>(build, c);
  });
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
