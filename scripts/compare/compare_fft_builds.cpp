// Runs the complex transforms of two builds of the library on the same inputs and compares every bit of the
// results: every length to 4096 and a sample of longer ones, both directions and precisions, in and out of
// place, scaled and not, with default and timed plans, one sequence with its elements 2 or 3 apart
// (`strided`), and as multiple and two-dimensional transforms whose sequences may be strided and gapped.
//
//     g++ -std=c++20 -O2 scripts/compare/compare_fft_builds.cpp -ldl -o compare_fft_builds
//     ./compare_fft_builds OLD/libvorn.so NEW/libvorn.so
//     [short|long|multi|strided|in-turn|repeated|timed|sample|all] [tables-changed]
//
// NEW plans each case (MODE 0, or 100 for a timed plan), and both builds run it in MODE -1 and 1 on copies
// of that COMM, so that a change of the tables cannot hide a change of the passes; then OLD plans it, and
// both run that COMM, so that NEW is seen to take the plans that OLD writes. Each case runs three inputs:
// random numbers with -0 among them; the same with a NaN and infinities; and signed zeros around a single 1.
// The part `in-turn` runs every complex form, the 3-D ones too, on more COMMs than a thread keeps, each
// build on its own copies of them, in turn over three rounds, so that calls served by kept plans are compared
// with those that read their plan; `all` runs it too. The part `repeated` runs small planes and multiple
// forms call after call on one COMM and one pair of arrays of each build's own, with new data each time, as
// a program's repeated calls are. The default plans that the builds write for themselves
// are compared too, but for the words of their records: between the header and the first table, and at the
// ends of the rooms of the lists. Between builds either side of a deliberate change of the tables those
// differ: say `tables-changed`, and they are counted but fail nothing. Results that differ only in the sign
// of a NaN are counted apart. The exit code is 1 if a result differs, or a plan where the tables were to
// stay. Under `qemu-x86_64 -cpu Nehalem` the library takes its 128-bit path.
#include <array>

#include "two_builds.h"

namespace {

using I = std::int64_t;

Library builds[2];
Tally tally;

/// Storage with the same alignment in both builds: one real past a cache line.
template <class R>
struct Buffer {
  std::vector<R> storage;
  R* p;
  explicit Buffer(std::size_t reals) : storage(reals + 64 / sizeof(R) + 1) {
    auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    p = storage.data() + (64 - address % 64) % 64 / sizeof(R) + 1;
  }
};

enum class Kind { one, multiple, plane };

/// The transforms of one shape: `n` points, in `nseq` sequences or along the second axis of `m` by `n`.
/// The elements of a sequence lie `inc` apart, and `gap` elements more lie between sequences.
struct Shape {
  Kind kind;
  I n, m = 1, nseq = 1;
  bool transposed = false;
  I inc = 1, gap = 0;

  I elements() const { return kind == Kind::one ? n : kind == Kind::multiple ? n * nseq : n * m; }
  /// From one line to the next, where a line has `length` elements.
  I line(I length) const { return inc * length + gap; }
  /// The elements that the input or the result spans.
  I storage() const {
    if (kind == Kind::one) return inc == 1 ? n : line(n);
    if (kind == Kind::multiple) return line(n) * nseq;
    return std::max(line(m) * n, transposed ? line(m) * n : line(n) * m);
  }
  I comm_reals() const { return 2 * (12 * elements() + 8 * (n + m) + 400); }
};

/// One call of the transform of `shape` in `build`; Y is the result unless in place.
template <class R>
I call(const Library& build, const Shape& shape, I mode, R scale, bool in_place, R* x, R* y, R* comm) {
  I info = 0, inc = shape.inc, place = in_place, transposed = shape.transposed, n = shape.n, m = shape.m;
  bool single = sizeof(R) == 4;
  if (shape.kind == Kind::one) {
    build.find<OneD<R>>(single ? "CFFT1DX" : "ZFFT1DX")(&mode, &scale, &place, &n, x, &inc, y, &inc, comm,
                                                        &info);
  } else if (shape.kind == Kind::multiple) {
    I line = shape.line(n);
    build.find<Lines<R>>(single ? "CFFT1MX" : "ZFFT1MX")(&mode, &scale, &place, &shape.nseq, &n, x, &inc,
                                                         &line, y, &inc, &line, comm, &info);
  } else {
    I from_line = shape.line(m), to_line = shape.line(transposed ? m : n);
    build.find<Plane<R>>(single ? "CFFT2DX" : "ZFFT2DX")(&mode, &scale, &transposed, &place, &m, &n, x, &inc,
                                                         &from_line, y, &inc, &to_line, comm, &info);
  }
  return info;
}

/// The plan that `build` writes for `shape` in `mode`.
template <class R>
std::vector<R> plan_of(const Library& build, const Shape& shape, I mode) {
  std::size_t reals = 2 * shape.storage();
  Buffer<R> comm(shape.comm_reals()), x(reals), y(reals);
  std::fill_n(comm.p, shape.comm_reals(), R(0));
  call<R>(build, shape, mode, R(1), false, x.p, y.p, comm.p);
  return {comm.p, comm.p + shape.comm_reals()};
}

/// Whether a length needs no plan, and so has no table or list.
constexpr bool is_short(I n) { return n <= 5 || n == 7 || n == 8 || n == 11 || n == 13 || n == 16; }

/// The plan with zeros in the words of its record: those between its header and its first table, which its
/// layout leaves unused, and the words of the rooms of its lists beyond the reach of any list, from the 64th
/// on, where the record of a plan of one word before its table goes on. One plane has its header of three
/// words and the place of its first table in the third, and lists of 64 reals; one sequence the algorithm
/// number, in double two words more, its first table on the next 16 bytes of the buffer, then room for 2n
/// reals of data, and a list of 66 reals.
template <class R>
std::vector<R> without_record(std::vector<R> plan, const Shape& shape) {
  bool single = sizeof(R) == 4, plane = shape.kind == Kind::plane;
  std::size_t first = plane ? 3 : 1, header = plane ? 3 : single ? 1 : 3;
  std::size_t start =
      plane ? std::size_t(plan[2]) - 1 : header + (16 - (sizeof(R) * (1 + header)) % 16) % 16 / sizeof(R);
  for (std::size_t i = first; i < std::min(start, plan.size()); ++i) plan[i] = 0;
  auto table = [&](I n) { return is_short(n) ? 0 : (single ? 8 : 4) * n; };
  I lists = I(start) + (plane ? table(shape.m) + table(shape.n) : table(shape.n) + 2 * shape.n);
  I room = plane ? 64 : 66;
  for (I list = 0; list < (plane ? 2 : 1); ++list)
    for (I i = 63; i < room; ++i)
      if (std::size_t(lists + list * room + i) < plan.size()) plan[lists + list * room + i] = 0;
  return plan;
}

struct Run {
  I direction;
  bool in_place;
  double scale;
};

std::string describe(const Shape& shape, I plan_mode) {
  const char* kinds[] = {"1DX", "1MX", "2DX"};
  std::string text = std::string(kinds[int(shape.kind)]) + " n " + std::to_string(shape.n);
  if (shape.kind == Kind::multiple) text += " nseq " + std::to_string(shape.nseq);
  if (shape.kind == Kind::plane)
    text += " m " + std::to_string(shape.m) + (shape.transposed ? " transposed" : "");
  if (shape.inc != 1 || shape.gap != 0)
    text += " inc " + std::to_string(shape.inc) + " gap " + std::to_string(shape.gap);
  return text + " plan " + std::to_string(plan_mode);
}

/// Plans `shape` in NEW, runs every run and input in both builds on that plan, and compares the results;
/// compares the default plans of the two builds.
template <class R>
void compare(const Shape& shape, I plan_mode, std::initializer_list<Run> runs) {
  const char* precision = sizeof(R) == 4 ? "single " : "double ";
  std::string what = precision + describe(shape, plan_mode);
  std::vector<R> plans[2] = {plan_of<R>(builds[1], shape, plan_mode),
                             plan_of<R>(builds[0], shape, plan_mode)};
  if (plan_mode == 0) tally.plan(without_record(plans[1], shape), without_record(plans[0], shape), what);
  std::size_t reals = 2 * shape.storage();
  for (int planner : {1, 0}) {
    // Each build runs every call on one COMM, in turn, as a program would: the later calls take the plan
    // that the first read.
    const std::vector<R>& plan = plans[1 - planner];
    Buffer<R> comms[2] = {Buffer<R>(shape.comm_reals()), Buffer<R>(shape.comm_reals())};
    for (Buffer<R>& comm : comms) std::copy(plan.begin(), plan.end(), comm.p);
    for (Run run : runs)
      for (Input kind : inputs) {
        std::vector<R> x0 = input_of<R>(kind, reals, unsigned(shape.n * 7 + shape.m + shape.nseq));
        std::vector<R> results[2];
        I infos[2];
        for (int b = 0; b < 2; ++b) {
          Buffer<R>& comm = comms[b];
          Buffer<R> x(reals), y(reals);
          std::copy(x0.begin(), x0.end(), x.p);
          std::fill_n(y.p, reals, std::numeric_limits<R>::quiet_NaN());
          infos[b] = call<R>(builds[b], shape, run.direction, R(run.scale), run.in_place, x.p, y.p, comm.p);
          R* result = run.in_place ? x.p : y.p;
          results[b].assign(result, result + reals);
        }
        tally.results(results[0].data(), results[1].data(), reals, infos[0], infos[1],
                      what + (planner == 0 ? " planned by OLD" : "") + " dir " +
                          std::to_string(run.direction) + (run.in_place ? " in place" : "") + " scale " +
                          std::to_string(run.scale) + ", " + name_of(kind));
      }
  }
}

/// Both directions in and out of place, a scaled forward transform out of place and a scaled backward one in
/// place.
template <class R>
void lengths(I n, I plan_mode = 0) {
  compare<R>(
      {Kind::one, n}, plan_mode,
      {{-1, false, 1}, {-1, true, 1}, {1, false, 1}, {1, true, 1}, {-1, false, 0.25}, {1, true, 1.0 / 3}});
}

/// As `lengths` does, with the elements `inc` apart.
template <class R>
void strided(I n, I inc) {
  compare<R>(
      {Kind::one, n, 1, 1, false, inc, 0}, 0,
      {{-1, false, 1}, {-1, true, 1}, {1, false, 1}, {1, true, 1}, {-1, false, 0.25}, {1, true, 1.0 / 3}});
}

/// As `lengths` does; the elements of the sequences lie `inc` apart, with `gap` more between sequences.
template <class R>
void multiple(I n, I nseq, I inc = 1, I gap = 0) {
  compare<R>(
      {Kind::multiple, n, 1, nseq, false, inc, gap}, 0,
      {{-1, false, 1}, {-1, true, 1}, {1, false, 1}, {1, true, 1}, {-1, false, 0.25}, {1, true, 1.0 / 3}});
}

template <class R>
void plane(I m, I n, bool transposed, I inc = 1, I gap = 0) {
  compare<R>(
      {Kind::plane, n, m, 1, transposed, inc, gap}, 0,
      {{-1, false, 1}, {-1, true, 1}, {1, false, 1}, {1, true, 1}, {-1, false, 0.25}, {1, true, 1.0 / 3}});
}

/// Calls that repeat on the same arrays, as a program's do: each build runs the runs of `lengths` round after
/// round on one COMM and one pair of arrays of its own, with new data at each call, so that a call that
/// repeats the last of its direction on those arrays is compared too.
template <class R>
void repeated(const Shape& shape) {
  std::string what = (sizeof(R) == 4 ? "single " : "double ") + describe(shape, 0) + " repeated";
  std::vector<R> plan = plan_of<R>(builds[1], shape, 0);
  std::size_t reals = 2 * shape.storage();
  struct Own {
    Buffer<R> comm, x, y;
  };
  std::vector<Own> own;
  for (int b = 0; b < 2; ++b) {
    own.push_back({Buffer<R>(shape.comm_reals()), Buffer<R>(reals), Buffer<R>(reals)});
    std::copy(plan.begin(), plan.end(), own.back().comm.p);
  }
  const struct {
    I direction;
    bool in_place;
    double scale;
  } runs[] = {{-1, false, 1},    {1, false, 1},     {-1, false, 1},     {-1, true, 1}, {1, true, 1},
              {-1, false, 0.25}, {-1, false, 0.25}, {1, true, 1.0 / 3}, {1, false, 1}};
  for (int round = 0; round < 2; ++round)
    for (auto run : runs)
      for (Input kind : inputs) {
        std::vector<R> x0 = input_of<R>(kind, reals, unsigned(shape.n * 5 + shape.m + round));
        std::vector<R> results[2];
        I infos[2];
        for (int b = 0; b < 2; ++b) {
          std::copy(x0.begin(), x0.end(), own[b].x.p);
          std::fill_n(own[b].y.p, reals, std::numeric_limits<R>::quiet_NaN());
          infos[b] = call<R>(builds[b], shape, run.direction, R(run.scale), run.in_place, own[b].x.p,
                             own[b].y.p, own[b].comm.p);
          R* result = run.in_place ? own[b].x.p : own[b].y.p;
          results[b].assign(result, result + reals);
        }
        tally.results(results[0].data(), results[1].data(), reals, infos[0], infos[1],
                      what + " round " + std::to_string(round) + " dir " + std::to_string(run.direction) +
                          (run.in_place ? " in place" : "") + " scale " + std::to_string(run.scale) + ", " +
                          name_of(kind));
      }
}

void both_lengths(I n, I plan_mode = 0) {
  lengths<float>(n, plan_mode);
  lengths<double>(n, plan_mode);
}

/// One call of a form by address, on contiguous arrays of the case's lengths; Y is the result unless in
/// place, or unless the form has no Y.
template <class R>
struct FormCall {
  const char* name;  ///< the entry without its precision letter
  I rank;
  bool scaled, in_place, transposed;
  I (*call)(const Library&, const FormCall&, const I*, I, R, R*, R*, R*);
};

/// The entry of this precision.
template <class R>
void* entry(const Library& build, const char* stem) {
  return build.find(std::string(sizeof(R) == 4 ? "C" : "Z") + stem);
}

template <class R>
std::vector<FormCall<R>> every_form() {
  using F = FormCall<R>;
  return {
      {"FFT1D", 1, false, true, false,
       [](const Library& b, const F&, const I* n, I mode, R, R* x, R*, R* comm) {
         I info = 0;
         reinterpret_cast<void (*)(const I*, const I*, void*, void*, I*)>(entry<R>(b, "FFT1D"))(
             &mode, &n[0], x, comm, &info);
         return info;
       }},
      {"FFT1DX", 1, true, false, false,
       [](const Library& b, const F& f, const I* n, I mode, R scale, R* x, R* y, R* comm) {
         I info = 0, place = f.in_place, one = 1;
         b.find<OneD<R>>(sizeof(R) == 4 ? "CFFT1DX" : "ZFFT1DX")(&mode, &scale, &place, &n[0], x, &one, y,
                                                                 &one, comm, &info);
         return info;
       }},
      {"FFT1M", 2, false, true, false,
       [](const Library& b, const F&, const I* n, I mode, R, R* x, R*, R* comm) {
         I info = 0;
         reinterpret_cast<void (*)(const I*, const I*, const I*, void*, void*, I*)>(entry<R>(b, "FFT1M"))(
             &mode, &n[1], &n[0], x, comm, &info);
         return info;
       }},
      {"FFT1MX", 2, true, false, false,
       [](const Library& b, const F& f, const I* n, I mode, R scale, R* x, R* y, R* comm) {
         I info = 0, place = f.in_place, one = 1;
         b.find<Lines<R>>(sizeof(R) == 4 ? "CFFT1MX" : "ZFFT1MX")(&mode, &scale, &place, &n[1], &n[0], x,
                                                                  &one, &n[0], y, &one, &n[0], comm, &info);
         return info;
       }},
      {"FFT2D", 2, false, true, false,
       [](const Library& b, const F&, const I* n, I mode, R, R* x, R*, R* comm) {
         I info = 0;
         reinterpret_cast<void (*)(const I*, const I*, const I*, void*, void*, I*)>(entry<R>(b, "FFT2D"))(
             &mode, &n[0], &n[1], x, comm, &info);
         return info;
       }},
      {"FFT2DX", 2, true, false, false,
       [](const Library& b, const F& f, const I* n, I mode, R scale, R* x, R* y, R* comm) {
         I info = 0, place = f.in_place, normal = f.transposed ? 0 : -1, one = 1,
           to = f.transposed ? n[1] : n[0];
         b.find<Plane<R>>(sizeof(R) == 4 ? "CFFT2DX" : "ZFFT2DX")(
             &mode, &scale, &normal, &place, &n[0], &n[1], x, &one, &n[0], y, &one, &to, comm, &info);
         return info;
       }},
      {"FFT3D", 3, false, true, false,
       [](const Library& b, const F&, const I* n, I mode, R, R* x, R*, R* comm) {
         I info = 0;
         reinterpret_cast<void (*)(const I*, const I*, const I*, const I*, void*, void*, I*)>(
             entry<R>(b, "FFT3D"))(&mode, &n[0], &n[1], &n[2], x, comm, &info);
         return info;
       }},
      {"FFT3DX", 3, true, false, false,
       [](const Library& b, const F& f, const I* n, I mode, R scale, R* x, R* y, R* comm) {
         I info = 0, place = f.in_place, normal = f.transposed ? 0 : -1;
         reinterpret_cast<void (*)(const I*, const R*, const I*, const I*, const I*, const I*, const I*,
                                   void*, void*, void*, I*)>(entry<R>(b, "FFT3DX"))(
             &mode, &scale, &normal, &place, &n[0], &n[1], &n[2], x, y, comm, &info);
         return info;
       }},
      {"FFT3DY", 3, true, false, false,
       [](const Library& b, const F& f, const I* n, I mode, R scale, R* x, R* y, R* comm) {
         I info = 0, place = f.in_place, one = 1, plane = n[0] * n[1],
           lcomm = (sizeof(R) == 4 ? 4 : 3) * (n[0] + n[1] + n[2]) + 150;
         reinterpret_cast<void (*)(const I*, const R*, const I*, const I*, const I*, const I*, void*,
                                   const I*, const I*, const I*, void*, const I*, const I*, const I*, void*,
                                   const I*, I*)>(entry<R>(b, "FFT3DY"))(
             &mode, &scale, &place, &n[0], &n[1], &n[2], x, &one, &n[0], &plane, y, &one, &n[0], &plane, comm,
             &lcomm, &info);
         return info;
       }},
  };
}

/// Every form on a dozen COMMs or more, more than a thread keeps, each planned once by one build and then
/// run in turn, round after round, in both directions, in and out of place and scaled where the form has
/// these: each build runs every call on its own copies of those COMMs, as a program that keeps a few plans
/// would, so that calls from kept plans are compared with those that read their plan.
template <class R>
void in_turn() {
  struct Case {
    FormCall<R> form;
    std::array<I, 3> n;
    I elements() const { return n[0] * (form.rank > 1 ? n[1] : 1) * (form.rank > 2 ? n[2] : 1); }
  };
  std::vector<Case> cases;
  for (FormCall<R> form : every_form<R>()) {
    const std::vector<std::array<I, 3>> of_rank[] = {
        {{64, 1, 1}, {100, 1, 1}, {64, 1, 1}, {1024, 1, 1}, {17, 1, 1}},
        {{64, 4, 1}, {16, 16, 1}, {100, 30, 1}, {128, 128, 1}},
        {{6, 4, 10}, {16, 16, 16}, {12, 9, 2}, {32, 32, 16}}};
    for (std::array<I, 3> n : of_rank[form.rank - 1]) {
      std::vector<bool> places = form.scaled ? std::vector<bool>{false, true} : std::vector<bool>{true};
      std::vector<bool> orders = form.rank > 1 && form.scaled && form.name != std::string("FFT1MX")
                                     ? std::vector<bool>{false, true}
                                     : std::vector<bool>{false};
      for (bool place : places)
        for (bool transposed : orders) {
          FormCall<R> f = form;
          f.in_place = place, f.transposed = transposed;
          cases.push_back({f, n});
        }
    }
  }
  auto comm_reals = [](const Case& c) {
    return 2 * (3 * c.elements() + 4 * (c.n[0] + c.n[1] + c.n[2]) + 300);
  };
  auto describe = [](const Case& c) {
    std::string text = std::string(sizeof(R) == 4 ? "single " : "double ") + c.form.name + " of";
    for (I i = 0; i < c.form.rank; ++i) text += " " + std::to_string(c.n[i]);
    return text + (c.form.in_place && c.form.scaled ? " in place" : "") +
           (c.form.transposed ? " transposed" : "");
  };
  const struct {
    I mode;
    double scale;
  } runs[] = {{-1, 1}, {1, 1}, {-1, 0.25}, {1, 1.0 / 3}};
  for (int planner : {1, 0}) {
    // comms[b][i]: case i's COMM as build b uses it, planned by `planner`.
    std::vector<Buffer<R>> comms[2];
    for (const Case& c : cases) {
      Buffer<R> planned(comm_reals(c)), x(2 * c.elements()), y(2 * c.elements());
      std::fill_n(planned.p, comm_reals(c), R(0));
      c.form.call(builds[planner], c.form, c.n.data(), 0, R(1), x.p, y.p, planned.p);
      for (auto& of_build : comms) {
        of_build.emplace_back(comm_reals(c));
        std::copy_n(planned.p, comm_reals(c), of_build.back().p);
      }
    }
    for (int round = 0; round < 3; ++round)
      for (std::size_t k = 0; k < cases.size(); ++k) {
        std::size_t i = round == 1 ? cases.size() - 1 - k : k;
        const Case& c = cases[i];
        for (auto run : runs) {
          if (!c.form.scaled && run.scale != 1) continue;
          for (Input kind : inputs) {
            std::size_t reals = 2 * c.elements();
            std::vector<R> x0 = input_of<R>(kind, reals, unsigned(i * 31 + round));
            std::vector<R> results[2];
            I infos[2];
            for (int b = 0; b < 2; ++b) {
              Buffer<R> x(reals), y(reals);
              std::copy(x0.begin(), x0.end(), x.p);
              std::fill_n(y.p, reals, std::numeric_limits<R>::quiet_NaN());
              infos[b] =
                  c.form.call(builds[b], c.form, c.n.data(), run.mode, R(run.scale), x.p, y.p, comms[b][i].p);
              results[b].assign(x.p, x.p + reals);
              results[b].insert(results[b].end(), y.p, y.p + reals);
            }
            tally.results(results[0].data(), results[1].data(), 2 * reals, infos[0], infos[1],
                          describe(c) + (planner == 0 ? " planned by OLD" : "") + ", round " +
                              std::to_string(round) + " dir " + std::to_string(run.mode) + " scale " +
                              std::to_string(run.scale) + ", " + name_of(kind));
          }
        }
      }
  }
}

void progress(const char* part) {
  std::fprintf(stderr, "%s: %ld cases, %ld differ, %ld plans differ\n", part, tally.cases, tally.differ,
               tally.plans_differ);
}

}  // namespace

int main(int argc, char** argv) {
  open_builds(argc, argv, builds,
              "[short|long|multi|strided|in-turn|repeated|timed|sample|all] [tables-changed]");
  std::string part = argc > 3 && std::string(argv[3]) != "tables-changed" ? argv[3] : "all";
  bool all = part == "all";
  if (all || part == "short") {
    for (I n = 1; n <= 4096; ++n) both_lengths(n);
    progress("1D to 4096");
  }
  if (part == "sample") {
    for (I n = 1; n <= 300; ++n) both_lengths(n);
    for (I n : {384, 512, 640, 1000, 1024, 2048, 3000, 4096, 8192, 65536}) both_lengths(n);
    for (I n : {16, 64, 256, 1024}) multiple<float>(n, 8), multiple<double>(n, 8);
    plane<float>(64, 64, false), plane<double>(64, 64, false);
    progress("sample");
  }
  if (all || part == "long") {
    // 3,899,392 is the shortest length whose default plan runs a 32 by rows.
    for (I n : {4100, 5000, 6144, 8192, 10000, 12288, 16384, 19683, 30030, 32768, 65536, 78125, 100000,
                131072, 262144, 1048576, 1000000, 4194304, 3899392})
      both_lengths(n);
    progress("long");
  }
  if (all || part == "multi") {
    for (I n : {2, 3, 5, 6, 8, 13, 16, 17, 32, 64, 100, 128, 256, 243, 1000, 1024, 4096, 9000})
      for (I nseq : {1, 3, 8, 64}) multiple<float>(n, nseq), multiple<double>(n, nseq);
    for (auto [m, n] : std::initializer_list<std::pair<I, I>>{{4, 4},
                                                              {8, 8},
                                                              {32, 32},
                                                              {8, 32},
                                                              {20, 12},
                                                              {64, 64},
                                                              {256, 256},
                                                              {2, 128},
                                                              {128, 2},
                                                              {3, 5},
                                                              {16, 16},
                                                              {100, 30},
                                                              {1024, 8},
                                                              {7, 512},
                                                              {512, 60},
                                                              // small arrays, whose passes are listed
                                                              {4, 8},
                                                              {8, 4},
                                                              {5, 5},
                                                              {6, 10},
                                                              {9, 9},
                                                              {12, 12},
                                                              {16, 64},
                                                              {24, 24},
                                                              {27, 27},
                                                              {32, 16},
                                                              {40, 40},
                                                              {48, 48},
                                                              {60, 60},
                                                              {96, 80},
                                                              {128, 64}})
      for (bool transposed : {false, true}) plane<float>(m, n, transposed), plane<double>(m, n, transposed);
    for (auto [inc, gap] : std::initializer_list<std::pair<I, I>>{{1, 3}, {2, 0}, {3, 5}}) {
      for (I n : {4, 16, 32, 48, 64, 128, 256, 1024})
        for (I nseq : {3, 64}) multiple<float>(n, nseq, inc, gap), multiple<double>(n, nseq, inc, gap);
      // A result in reversed order must be contiguous.
      for (auto [m, n] : std::initializer_list<std::pair<I, I>>{{64, 64}, {128, 128}, {48, 80}, {256, 32}})
        plane<float>(m, n, true, inc, gap), plane<double>(m, n, true, inc, gap);
    }
    progress("multiple and 2D");
  }
  if (all || part == "strided") {
    for (I inc : {2, 3}) {
      for (I n = 1; n <= 300; ++n) strided<float>(n, inc), strided<double>(n, inc);
      for (I n : {384, 512, 640, 1000, 1024, 2048, 4096, 8192})
        strided<float>(n, inc), strided<double>(n, inc);
    }
    progress("1D strided");
  }
  if (all || part == "repeated") {
    for (auto [m, n] : std::initializer_list<std::pair<I, I>>{{4, 4},
                                                              {8, 8},
                                                              {16, 16},
                                                              {4, 8},
                                                              {8, 16},
                                                              {5, 5},
                                                              {12, 12},
                                                              {32, 32},
                                                              {24, 24},
                                                              {64, 64},
                                                              {3, 5}})
      for (bool transposed : {false, true})
        for (I inc : {I(1), I(2)})
          for (I gap : {I(0), I(3)}) {
            if (!transposed && (inc != 1 || gap != 0)) continue;  // a reversed result must be contiguous
            Shape shape{Kind::plane, n, m, 1, transposed, inc, gap};
            repeated<float>(shape), repeated<double>(shape);
          }
    for (I n : {2, 3, 4, 5, 7, 8, 11, 13, 16, 32, 64})
      for (I nseq : {1, 2, 4, 8, 16, 24}) {
        repeated<float>({Kind::multiple, n, 1, nseq}), repeated<double>({Kind::multiple, n, 1, nseq});
        repeated<float>({Kind::multiple, n, 1, nseq, false, 1, 3});
        repeated<double>({Kind::multiple, n, 1, nseq, false, 1, 3});
      }
    progress("repeated on the same arrays");
  }
  if (all || part == "in-turn") {
    in_turn<float>(), in_turn<double>();
    progress("every form in turn");
  }
  if (all || part == "timed") {
    for (I n : {12, 24, 64, 96, 128, 200, 256, 360, 512, 1000, 1024, 2048, 4096}) both_lengths(n, 100);
    progress("timed plans");
  }
  return tally.report(given(argc, argv, "tables-changed"));
}
