// Times repeated, planned, out-of-place complex transforms of two builds of the library, round by round, on
// the calling thread, as `make bench` makes them: one sequence (1d), several contiguous ones (1m), the
// columns of an array whose rows are contiguous (1c: what the second pass of a plane does), lines of any
// strides (1s), or a plane in normal order (2d) or in place in either order (2i normal, 2t transposed); or
// one sequence by K COMMs in turn (1k), more than a thread may keep, or forward at the scales 1 and 1/N in
// turn (1a). Timing the passes of a plane apart shows what each costs.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_fft_builds.cpp -ldl -o time_fft_builds
//     OMP_NUM_THREADS=1 taskset -c 5 ./time_fft_builds OLD/libvorn.so NEW/libvorn.so 7
//         z 2d 64 64  z 1m 64 64  z 1c 64 64  z 1s 256 64 2 512  c 1d 4096 ...
//
// The third argument is the number of rounds; each round times both builds, in the reverse order every other
// round, and keeps the best time of batches of calls. A case is a precision (c or z), a form and its sizes:
// 1d N, 1a N, 1m N COUNT, 1c N COUNT, 1s N COUNT ELEMENT LINE (strides in elements), 2d, 2i or 2t M N, or
// 1k N K. The word `timed` before a case plans it by timing (MODE 100) instead of by default: only such a
// plan meets the algorithms that the search refuses by measurement. The planes in place are scaled by
// 1/sqrt(M·N), which keeps their size from call to call. The arrays start on a cache line, as the bench's do.
// Each build prints its best and median nanoseconds a call and its GFLOP/s at 5·n·log2(n) operations a
// transform of n points; the last column is the median time of NEW over OLD's.
#include <functional>
#include <memory>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;

struct Case {
  std::string name;
  double operations;
  std::function<void(const Library&, int build, I mode)> call;
  I planning = 0;  ///< the MODE that plans: 0, or 100 to plan by timing
};

/// A copy of `values` that starts on a cache line.
template <class R>
std::shared_ptr<R[]> aligned(const std::vector<R>& values) {
  constexpr std::align_val_t line{64};
  std::shared_ptr<R[]> copy(new (line) R[values.size()], [](R* p) { ::operator delete[](p, line); });
  std::copy(values.begin(), values.end(), copy.get());
  return copy;
}

template <class R>
Case make(const std::string& form, I n, I m, I element = 1, I line = 1) {
  std::string prefix = sizeof(R) == 4 ? "C" : "Z";
  if (form == "1m") element = 1, line = n;
  if (form == "1c") element = m, line = 1;
  I elements = form == "1d" || form == "1a" || form == "1k" ? n
               : form == "1s"                               ? (n - 1) * element + (m - 1) * line + 1
                                                            : n * m;
  // Aligned to a cache line, as the bench's arrays are.
  auto x = aligned<R>(input_of<R>(Input::random, 2 * elements, 7)),
       y = aligned<R>(std::vector<R>(2 * elements));
  // A COMM for each build, as each keeps its own plan there.
  std::size_t comm_reals = 2 * (12 * elements + 8 * (n + m) + 400);
  I in_turn = form == "1k" ? m : 1;
  auto comms = std::make_shared<std::vector<R>>(2 * comm_reals * std::size_t(in_turn));
  auto turn = std::make_shared<I>(0);
  std::string name = prefix + "FFT" +
                     (form == "1d"   ? "1DX "
                      : form == "2d" ? "2DX "
                      : form == "2i" ? "2DX in place "
                      : form == "2t" ? "2DX in place, transposed "
                      : form == "1k" ? "1DX in turn "
                      : form == "1a" ? "1DX two scales "
                      : form == "1m" ? "1MX "
                      : form == "1s" ? "1MX " + std::to_string(element) + "," + std::to_string(line) + " "
                                     : "1MX columns ") +
                     std::to_string(n) +
                     (form == "1d" || form == "1a" ? ""
                      : form == "1k"               ? " by " + std::to_string(m)
                                                   : "x" + std::to_string(m));
  double operations = 5.0 * double(elements) * std::log2(double(form[0] == '2' ? n * m : n));
  if (form == "1s") operations = 5.0 * double(n * m) * std::log2(double(n));
  // Each build's entry, found once: a search of the dynamic linker at every call would take longer than a
  // short transform.
  std::string entry = prefix + (form == "1d" || form == "1a" || form == "1k" ? "FFT1DX"
                                : form[0] != '2'                             ? "FFT1MX"
                                                                             : "FFT2DX");
  auto entries = std::make_shared<std::array<void*, 2>>();
  auto call = [=](const Library& library, int build, I mode) {
    void*& found = (*entries)[build];
    if (!found) found = library.find(entry);
    auto find = [&]<class F>() { return reinterpret_cast<F*>(found); };
    I info = 0, one = 1, place = 0, normal = 1, count = m, length = n;
    R scale = 1;
    void *from = x.get(), *to = y.get(), *comm = comms->data() + build * comm_reals;
    if (form == "1k") {
      using F = void(const I*, const R*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);
      bool plans = mode == 0 || mode == 100;
      for (I k = 0; k < (plans ? in_turn : 1); ++k) {
        I which = plans ? k : (*turn)++ % in_turn;
        comm = comms->data() + (2 * which + build) * comm_reals;
        find.template operator()<F>()(&mode, &scale, &place, &length, from, &one, to, &one, comm, &info);
      }
    } else if (form == "1d" || form == "1a") {
      if (form == "1a" && (*turn)++ % 2 == 1) scale = R(1) / R(n);
      using F = void(const I*, const R*, const I*, const I*, void*, const I*, void*, const I*, void*, I*);
      find.template operator()<F>()(&mode, &scale, &place, &length, from, &one, to, &one, comm, &info);
    } else if (form[0] != '2') {
      using F = void(const I*, const R*, const I*, const I*, const I*, void*, const I*, const I*, void*,
                     const I*, const I*, void*, I*);
      find.template operator()<F>()(&mode, &scale, &place, &count, &length, from, &element, &line, to,
                                    &element, &line, comm, &info);
    } else {
      using F = void(const I*, const R*, const I*, const I*, const I*, const I*, void*, const I*, const I*,
                     void*, const I*, const I*, void*, I*);
      if (form != "2d") {
        place = 1, to = from, scale = R(1 / std::sqrt(double(n * m)));
        normal = form == "2i";
      }
      find.template operator()<F>()(&mode, &scale, &normal, &place, &length, &count, from, &one, &length, to,
                                    &one, &length, comm, &info);
    }
    if (info != 0) std::fprintf(stderr, "%s: INFO %ld\n", name.c_str(), long(info)), std::exit(2);
  };
  return {name, operations, call};
}

/// Seconds a call: the best of a few batches of about 2 ms each.
double time_of(const Case& c, const Library& library, int build) {
  I calls = 1;
  auto batch = [&] {
    for (I i = 0; i < calls; ++i) c.call(library, build, -1);
  };
  while (seconds_of(batch) <= 2e-3) calls *= 2;
  return best_of(5, batch) / double(calls);
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(
      argc, argv, libraries,
      "ROUNDS [timed] {c|z} {1d N|1m N COUNT|1c N COUNT|1s N COUNT ELEMENT LINE|2d M N|2i M N|2t M N}...");
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<Case> cases;
  for (int i = 4; i < argc;) {
    bool timed = std::string(argv[i]) == "timed";
    i += timed;
    if (i >= argc) std::fprintf(stderr, "no case after timed\n"), std::exit(2);
    std::string precision = argv[i], form = i + 2 < argc ? argv[i + 1] : "";
    I n = i + 2 < argc ? std::atol(argv[i + 2]) : 0;
    I m = form == "1d" || form == "1a" ? 1 : i + 3 < argc ? std::atol(argv[i + 3]) : 0;
    if ((precision != "c" && precision != "z") ||
        (form != "1d" && form != "1a" && form != "1k" && form != "1m" && form != "1c" && form != "1s" &&
         form != "2d" && form != "2i" && form != "2t") ||
        n < 1 || m < 1)
      std::fprintf(stderr, "cannot read the case at %s\n", argv[i]), std::exit(2);
    I element = form == "1s" && i + 5 < argc ? std::atol(argv[i + 4]) : 1;
    I line = form == "1s" && i + 5 < argc ? std::atol(argv[i + 5]) : 1;
    cases.push_back(precision == "c" ? make<float>(form, n, m, element, line)
                                     : make<double>(form, n, m, element, line));
    if (timed) cases.back().planning = 100, cases.back().name += " timed";
    i += form == "1d" || form == "1a" ? 3 : form == "1s" ? 6 : 4;
  }
  std::printf("%-18s %28s %28s %7s\n", "case", "old: best median ns GFLOP/s", "new: best median ns GFLOP/s",
              "new/old");
  for (const Case& c : cases) {
    for (int b = 0; b < 2; ++b) c.call(libraries[b], b, c.planning);
    std::vector<double> times[2];
    for (int round = 0; round < rounds; ++round)
      for (int k = 0; k < 2; ++k) {
        int b = round % 2 == 0 ? k : 1 - k;
        times[b].push_back(time_of(c, libraries[b], b));
      }
    double median[2], best[2];
    for (int b = 0; b < 2; ++b) {
      std::sort(times[b].begin(), times[b].end());
      best[b] = times[b].front();
      median[b] = times[b][times[b].size() / 2];
    }
    std::printf("%-18s %10.0f %9.0f %7.2f %10.0f %9.0f %7.2f %7.3f\n", c.name.c_str(), best[0] * 1e9,
                median[0] * 1e9, c.operations / median[0] * 1e-9, best[1] * 1e9, median[1] * 1e9,
                c.operations / median[1] * 1e-9, median[1] / median[0]);
  }
}
