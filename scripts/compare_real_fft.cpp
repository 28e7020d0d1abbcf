// Runs the real transforms of two builds of the library on the same inputs and compares every bit of their
// results and of the plans that they leave in COMM.
//
//     g++ -std=c++20 -O2 scripts/compare_real_fft.cpp -ldl -o compare_real_fft
//     ./compare_real_fft OLD/libvorn.so NEW/libvorn.so [quick]
//
// Every length to 4096 and a sample of longer ones, both directions and precisions, the packed, multiple,
// complex-storage and two-dimensional forms, with the default plan (MODE 2, then MODE 1 on that plan) and
// with a plan found by timing in the second build, which both then run. Prints each difference; the exit
// code is 1 if there was one. The timing of plans prints its reports on the standard output.
#include "two_builds.h"

#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Int = std::int64_t;

int differences = 0;

template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class T>
void expect_same(const std::vector<T>& a, const std::vector<T>& b, const std::string& what) {
  if (same(a, b)) return;
  if (++differences <= 50) std::fprintf(stderr, "differ: %s\n", what.c_str());
}

template <class T>
std::vector<T> random_reals(Int size, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<T> uniform(-1, 1);
  std::vector<T> x(size);
  for (T& v : x) v = uniform(engine);
  return x;
}

template <class T>
struct Names {
  static constexpr bool single = sizeof(T) == 4;
  std::string forward(const std::string& form) const { return (single ? "scfft" : "dzfft") + form; }
  std::string backward(const std::string& form) const { return (single ? "csfft" : "zdfft") + form; }
  std::string of(bool is_forward, const std::string& form) const {
    return is_forward ? forward(form) : backward(form);
  }
};

template <class T>
using Packed = void(Int mode, Int n, T* x, T* comm, Int* info);
template <class T>
using Multiple = void(Int nseq, Int n, T* x, T* comm, Int* info);
template <class T>
using Lines = void(Int mode, Int nseq, Int n, const void* x, void* y, T* comm, Int* info);
template <class T>
using Array = void(Int mode, Int m, Int n, const void* x, void* y, T* comm, Int* info);

std::string label(const std::string& routine, Int n, const std::string& more = "") {
  return routine + " n=" + std::to_string(n) + more;
}

/// The packed form: MODE 2, then MODE 1 on the plan it left; and MODE 1 on a given plan, if there is one.
template <class T>
void packed(const Library (&libraries)[2], bool forward, Int n, const std::vector<T>* plan) {
  std::string name = Names<T>().of(forward, "");
  std::vector<T> x = random_reals<T>(n, unsigned(n)), results[2][3], comms[2];
  for (int b = 0; b < 2; ++b) {
    auto transform = reinterpret_cast<Packed<T>*>(libraries[b].find(name));
    std::vector<T> comm(3 * n + 100, T(0)), y = x;
    Int info = 0;
    transform(2, n, y.data(), comm.data(), &info);
    results[b][0] = y;
    transform(1, n, y.data(), comm.data(), &info);
    results[b][1] = y;
    // The work area may start in the room that the factor list leaves unused.
    Int listed = n == 1 ? 0 : 1 + Int(comm[2 * n]);
    comms[b] = std::vector<T>(comm.begin(), comm.begin() + 2 * n + listed);
    if (plan) {
      std::vector<T> given = *plan;
      y = x;
      transform(1, n, y.data(), given.data(), &info);
      results[b][2] = y;
    }
  }
  expect_same(results[0][0], results[1][0], label(name, n, " mode 2"));
  expect_same(results[0][1], results[1][1], label(name, n, " mode 1"));
  expect_same(results[0][2], results[1][2], label(name, n, " timed plan"));
  expect_same(comms[0], comms[1], label(name, n, " plan"));
}

template <class T>
void multiple(const Library (&libraries)[2], bool forward, Int n, Int count) {
  std::string name = Names<T>().of(forward, "m");
  std::vector<T> x = random_reals<T>(n * count, unsigned(n + 7)), results[2];
  for (int b = 0; b < 2; ++b) {
    auto transform = reinterpret_cast<Multiple<T>*>(libraries[b].find(name));
    std::vector<T> comm(3 * n + 100, T(0));
    results[b] = x;
    Int info = 0;
    transform(count, n, results[b].data(), comm.data(), &info);
  }
  expect_same(results[0], results[1], label(name, n, " x" + std::to_string(count)));
}

/// The complex-storage forms of `count` lines, as the 1D form if `count` is 0.
template <class T>
void lines(const Library (&libraries)[2], bool forward, Int n, Int count, const std::vector<T>* plan) {
  Int lines = count == 0 ? 1 : count, half = n / 2 + 1;
  std::string name = Names<T>().of(forward, count == 0 ? "1d" : "1m");
  std::vector<T> x = random_reals<T>((forward ? n : 2 * half) * lines, unsigned(n + 11)), results[2][2];
  for (int b = 0; b < 2; ++b) {
    void* symbol = libraries[b].find(name);
    std::vector<T> comm(4 * n + 100, T(0)), y((forward ? 2 * half : n) * lines, T(0));
    Int info = 0;
    for (int mode : {2, 1}) {
      if (count == 0) {
        reinterpret_cast<void (*)(Int, Int, const void*, void*, T*, Int*)>(symbol)(
            mode, n, x.data(), y.data(), comm.data(), &info);
      } else {
        reinterpret_cast<Lines<T>*>(symbol)(mode, count, n, x.data(), y.data(), comm.data(), &info);
      }
    }
    results[b][0] = y;
    if (plan) {
      std::copy(plan->begin(), plan->begin() + 2 * n + 66, comm.begin());
      if (count == 0) {
        reinterpret_cast<void (*)(Int, Int, const void*, void*, T*, Int*)>(symbol)(1, n, x.data(), y.data(),
                                                                                   comm.data(), &info);
      } else {
        reinterpret_cast<Lines<T>*>(symbol)(1, count, n, x.data(), y.data(), comm.data(), &info);
      }
      results[b][1] = y;
    }
  }
  std::string shape = count == 0 ? "" : " x" + std::to_string(count);
  expect_same(results[0][0], results[1][0], label(name, n, shape));
  expect_same(results[0][1], results[1][1], label(name, n, shape + " timed plan"));
}

template <class T>
void array(const Library (&libraries)[2], bool forward, Int m, Int n) {
  std::string name = Names<T>().of(forward, "2d");
  Int half = m / 2 + 1;
  std::vector<T> x = random_reals<T>((forward ? m : 2 * half) * n, unsigned(m * 31 + n)), results[2];
  for (int b = 0; b < 2; ++b) {
    auto transform = reinterpret_cast<Array<T>*>(libraries[b].find(name));
    std::vector<T> comm(4 * m + 10 * n + 300, T(0)), y((forward ? 2 * half : m) * n, T(0));
    Int info = 0;
    transform(2, m, n, x.data(), y.data(), comm.data(), &info);
    transform(1, m, n, x.data(), y.data(), comm.data(), &info);
    results[b] = y;
  }
  expect_same(results[0], results[1], label(name, m, " by " + std::to_string(n)));
}

/// The plan that timing chooses in the library `from`, for a direction.
template <class T>
std::vector<T> timed_plan(const Library& from, bool forward, Int n) {
  auto transform = reinterpret_cast<Packed<T>*>(from.find(Names<T>().of(forward, "")));
  std::vector<T> comm(3 * n + 100, T(0)), x(n, T(0));
  Int info = 0;
  transform(100, n, x.data(), comm.data(), &info);
  return comm;
}

template <class T>
void compare_precision(const Library (&libraries)[2], bool quick) {
  std::vector<Int> lengths;
  for (Int n = 1; n <= 4096; ++n) lengths.push_back(n);
  for (Int n : {4100,  4104,  4374,  5000,  6144,  7776,  8192,   10000,  12288,  15625,  16384,  16807,
                30030, 32768, 46656, 65536, 65537, 98304, 100000, 131072, 262144, 393216, 1 << 20})
    lengths.push_back(n);
  for (Int n : lengths) {
    if (quick && n > 300 && n % 64 != 0 && n % 17 != 0) continue;
    bool timed = n > 1 && (n <= 64 || n % 16 == 0 || n % 61 == 0) && n <= 65536;
    for (bool forward : {true, false}) {
      std::vector<T> plan;
      if (timed) plan = timed_plan<T>(libraries[1], forward, n);
      const std::vector<T>* given = timed ? &plan : nullptr;
      packed<T>(libraries, forward, n, given);
      if (n <= 4096) {
        lines<T>(libraries, forward, n, 0, given);
        if (n % 3 == 0 || n < 100 || n % 64 == 0) lines<T>(libraries, forward, n, 3, given);
        if (n % 5 == 0 || n < 100 || n % 64 == 0) multiple<T>(libraries, forward, n, n < 300 ? 5 : 2);
      }
    }
  }
  for (Int m : {1, 2, 3, 4, 7, 8, 12, 16, 30, 64, 100, 128, 256, 1000, 1024})
    for (Int n : {1, 2, 5, 16, 64, 96})
      for (bool forward : {true, false}) array<T>(libraries, forward, m, n);
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries);
  bool quick = argc > 3 && std::string(argv[3]) == "quick";
  compare_precision<double>(libraries, quick);
  compare_precision<float>(libraries, quick);
  std::fprintf(stderr, "%d differences\n", differences);
  return differences == 0 ? 0 : 1;
}
