// What the same calls cost in a build loaded from its own file and from byte-for-byte copies of that file:
// `ZFFT2DX` of modes ±2, which plans at every call, on planes of one row, of one column and of a few of
// each, `CFFT2D` of one column of 7, which plans in the call too, and `CFFT1DX` of 100 on a planned COMM.
// Each build named is loaded as it is and from COPIES fresh copies (3 by default), all turn about, each call
// the best of its batches over 5 rounds, on arrays that they all share (each COMM is its own); every scale is
// unitary, so that the data keep their size. It prints each call's nanoseconds in each build and its copies,
// in the order named, and at the end each library's geometric mean over the calls against the first's.
//
//     cmake --build build --target script_file_copies
//     OMP_NUM_THREADS=1 taskset -c 7 build/scripts/file_copies OLD/libvorn.so [NEW/libvorn.so] [COPIES]
//
// The library is mapped at a 2 MiB boundary, so its copies run the same code at the same low 21 bits of
// every address; what differs is where each lies above those bits, which moves from one process to the next
// (load_bases.cpp), and the physical memory under the file's pages, which the kernel chose when it
// read the file. On a core with AVX2 and FMA3 that shared its machine with other work, a build whose file had
// lain in memory for hours ran the planes at 0.83-0.94 of the time of each of three copies of it, copies that
// ran within 2% of one another, while the calls of single precision ran alike in the file and in its copies:
// a call that runs faster in one build's file than in another's is not faster code until their copies agree,
// and one that differs between builds in every copy differs by its code or where that code lies.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "timing.h"
#include "two_builds.h"

namespace {

using I = std::int64_t;

/// A plane planned in each call: MODE, M by N, transposed or not, in place or not.
struct PlaneCall {
  I mode, m, n;
  bool ltrans, in_place;
};

constexpr PlaneCall planes[] = {
    {-2, 1, 14, false, false}, {-2, 1, 9, false, true}, {-2, 1, 36, true, true},
    {-2, 27, 1, false, true},  {2, 30, 1, false, true}, {-2, 24, 1, false, false},
    {-2, 6, 2, true, true},    {2, 14, 2, false, true}, {-2, 15, 3, false, false}};

/// The arrays that every library's calls work on.
struct Arrays {
  std::vector<double> x = std::vector<double>(2 * 128), y = x;
  std::vector<float> s = std::vector<float>(2 * 100);
  Arrays() {
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = double(k % 7) * 0.25 - 0.5;
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = float(k % 5) * 0.25f - 0.5f;
  }
};

struct Call {
  std::string label;
  std::function<void()> run;
};

/// The calls of one library on the shared arrays, each with a COMM of its own.
std::vector<Call> calls_of(const Library& library, Arrays& w) {
  std::vector<Call> calls;
  auto* plane = library.find<Plane<double>>("ZFFT2DX");
  for (const PlaneCall& p : planes) {
    auto* comm = new std::vector<double>(2 * (p.m * p.n + 4 * (p.m + p.n)) + 1024);
    std::string label = "ZFFT2DX(" + std::to_string(p.mode) + ", " + (p.ltrans ? "T" : "F") + ", " +
                        (p.in_place ? "T" : "F") + ", " + std::to_string(p.m) + "," + std::to_string(p.n) +
                        ")";
    calls.push_back({label, [=, &w] {
                       const I one = 1, lt = p.ltrans ? -1 : 0, ip = p.in_place ? -1 : 0,
                               incy2 = p.ltrans ? p.m : p.n;
                       const double scale = 1 / std::sqrt(double(p.m * p.n));
                       I info;
                       plane(&p.mode, &scale, &lt, &ip, &p.m, &p.n, w.x.data(), &one, &p.m, w.y.data(), &one,
                             &incy2, comm->data(), &info);
                     }});
  }
  auto* column = library.find<void(const I*, const I*, const I*, float*, float*, I*)>("CFFT2D");
  auto* scratch = new std::vector<float>(2 * 7 * 4 + 1024);
  for (I mode : {-1, 1})
    calls.push_back({"CFFT2D(" + std::to_string(mode) + ", 7,1)", [=, &w] {
                       const I m = 7, n = 1;
                       I info;
                       column(&mode, &m, &n, w.s.data(), scratch->data(), &info);
                     }});
  auto* line = library.find<OneD<float>>("CFFT1DX");
  auto* comm = new std::vector<float>(2 * 100 * 8 + 1024);
  const I zero = 0, n = 100, one = 1, in_place = -1;
  const float scale = 0.1f;
  I info;
  line(&zero, &scale, &in_place, &n, w.s.data(), &one, w.s.data(), &one, comm->data(), &info);
  calls.push_back({"CFFT1DX(1, 0.1, T, 100)", [=, &w] {
                     const I mode = 1;
                     I status;
                     line(&mode, &scale, &in_place, &n, w.s.data(), &one, w.s.data(), &one, comm->data(),
                          &status);
                   }});
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  // The builds are the arguments with a '/' in them; a number after them is the count of copies.
  int builds = 1;
  while (builds < argc && std::strchr(argv[builds], '/')) ++builds;
  const int copies = builds < argc ? std::atoi(argv[builds]) : 3;
  if (--builds < 1 || copies < 0) return std::fprintf(stderr, "usage: %s BUILD... [COPIES]\n", argv[0]), 2;
  Arrays w;
  std::vector<std::string> names;
  std::vector<std::vector<Call>> libraries;
  for (int b = 0; b < builds; ++b)
    for (int c = 0; c <= copies; ++c) {
      Library library{nullptr};
      if (c == 0) {
        library.handle = dlopen(argv[1 + b], RTLD_NOW | RTLD_LOCAL);
        if (!library.handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
      } else if (!open_copy(library, argv[1 + b])) {
        return 2;
      }
      names.push_back("b" + std::to_string(b + 1) + (c ? "c" + std::to_string(c) : "  "));
      libraries.push_back(calls_of(library, w));
    }
  const std::size_t count = libraries.size();
  std::printf("%-26s", "ns a call");
  for (const std::string& name : names) std::printf(" %7s", name.c_str());
  std::printf("\n");
  std::vector<double> logs(count, 0);
  for (std::size_t c = 0; c < libraries[0].size(); ++c) {
    std::vector<double> best = best_in_turn(count, 5, [&](std::size_t l) { return libraries[l][c].run; });
    std::printf("%-26s", libraries[0][c].label.c_str());
    for (std::size_t l = 0; l < count; ++l)
      std::printf(" %7.1f", best[l]), logs[l] += std::log(best[l] / best[0]);
    std::printf("\n");
  }
  std::printf("%-26s", "time over the first's");
  for (double sum : logs) std::printf(" %7.3f", std::exp(sum / double(libraries[0].size())));
  std::printf("\n");
}
