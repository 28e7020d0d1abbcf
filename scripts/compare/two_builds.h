// What the comparison programs share: the two builds of the library that they load side by side, the inputs
// that they feed both, and the tally of what differs.
#pragma once

#include <dlfcn.h>
#include <unistd.h>
#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "timing.h"

/// The entries of the complex transforms, by address: xFFT1DX, xFFT1MX and xFFT2DX.
template <class R>
using OneD = void(const std::int64_t*, const R*, const std::int64_t*, const std::int64_t*, void*,
                  const std::int64_t*, void*, const std::int64_t*, void*, std::int64_t*);
template <class R>
using Lines = void(const std::int64_t*, const R*, const std::int64_t*, const std::int64_t*,
                   const std::int64_t*, void*, const std::int64_t*, const std::int64_t*, void*,
                   const std::int64_t*, const std::int64_t*, void*, std::int64_t*);
template <class R>
using Plane = void(const std::int64_t*, const R*, const std::int64_t*, const std::int64_t*,
                   const std::int64_t*, const std::int64_t*, void*, const std::int64_t*, const std::int64_t*,
                   void*, const std::int64_t*, const std::int64_t*, void*, std::int64_t*);

struct Library {
  void* handle;

  void* find(const std::string& name) const {
    void* symbol = dlsym(handle, name.c_str());
    if (!symbol) std::fprintf(stderr, "no %s\n", name.c_str()), std::exit(2);
    return symbol;
  }
  template <class F>
  F* find(const std::string& name) const {
    return reinterpret_cast<F*>(find(name));
  }
};

/// The entry `symbol` of each library that the arguments name from the first up to the first number, which
/// `first_number` is left at.
template <class F>
std::vector<F*> entries_named(int argc, char** argv, const char* symbol, int& first_number) {
  std::vector<F*> entries;
  for (first_number = 1; first_number < argc && std::atol(argv[first_number]) == 0; ++first_number) {
    void* library = dlopen(argv[first_number], RTLD_NOW | RTLD_LOCAL);
    if (!library) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
    entries.push_back(reinterpret_cast<F*>(dlsym(library, symbol)));
  }
  return entries;
}

/// The old and new builds and another library, from the first three arguments, into the first three of
/// `libraries`, or a report and false; the other library binds its own symbols first, so that its internal
/// calls do not reach ours.
template <std::size_t N>
bool open_old_new_other(Library (&libraries)[N], char** argv) {
  static_assert(N >= 3);
  for (int b = 0; b < 3; ++b) {
    libraries[b].handle = dlopen(argv[1 + b], RTLD_NOW | RTLD_LOCAL | (b == 2 ? RTLD_DEEPBIND : 0));
    if (!libraries[b].handle) return std::fprintf(stderr, "%s\n", dlerror()), false;
  }
  if (std::strstr(argv[3], "openblas")) std::printf("%s\n", openblas_kernels.c_str());
  // The loader hands back the library it has already, so one file named twice would be timed against itself.
  if (libraries[0].handle == libraries[1].handle)
    return std::fprintf(stderr, "%s and %s are the same build: copy one\n", argv[1], argv[2]), false;
  return true;
}

/// A second copy of the build at `path`, loaded at another address, or a report and false. Timed against the
/// build itself it shows what the place of the code alone makes of a call's time. The file is a temporary
/// one, removed once it is open.
inline bool open_copy(Library& copy, const char* path) {
  char name[] = "/tmp/vorn-copy-XXXXXX.so";
  int file = mkstemps(name, 3);
  if (file < 0) return std::perror("mkstemps"), false;
  close(file);
  std::error_code error;
  std::filesystem::copy_file(path, name, std::filesystem::copy_options::overwrite_existing, error);
  copy.handle = error ? nullptr : dlopen(name, RTLD_NOW | RTLD_LOCAL);
  std::remove(name);
  if (!copy.handle)
    return std::fprintf(stderr, "no copy of %s: %s\n", path, error ? error.message().c_str() : dlerror()),
           false;
  return true;
}

/// Libraries to time side by side, each opened from an argument with a '/' in it and binding its own symbols
/// first, their names lib1, lib2, ..., and the orders that the other arguments give (`orders` if none does).
struct LibrariesAndOrders {
  std::vector<Library> libraries;
  std::vector<std::string> names;
  std::vector<std::int64_t> orders;
};

/// Those of the arguments, or a report and an empty list of libraries.
inline LibrariesAndOrders libraries_and_orders(int argc, char** argv, std::vector<std::int64_t> orders) {
  LibrariesAndOrders given;
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], '/')) {
      void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
      if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), LibrariesAndOrders{};
      if (std::strstr(argv[i], "openblas")) std::printf("%s\n", openblas_kernels.c_str());
      given.libraries.push_back({handle});
      given.names.push_back("lib" + std::to_string(given.libraries.size()));
    } else {
      given.orders.push_back(std::atoll(argv[i]));
    }
  }
  if (given.libraries.empty())
    std::fprintf(stderr, "usage: %s build/libvorn.so [OTHER.so]... [N]...\n", argv[0]);
  if (given.orders.empty()) given.orders = std::move(orders);
  return given;
}

/// Opens the builds that the first two arguments name, or prints the usage line, whose `options` follow
/// them. Exits with 2 if either build cannot be opened. A refused call returns with its INFO, which the
/// programs compare, instead of ending the program.
inline void open_builds(int argc, char** argv, Library (&libraries)[2], const char* options) {
  if (argc < 3 || argv[1][0] == '-')
    std::fprintf(stderr, "usage: %s OLD/libvorn.so NEW/libvorn.so %s\n", argv[0], options), std::exit(2);
  setenv("VORNTESTING", "LAPACK", 1);
  for (int b = 0; b < 2; ++b) {
    libraries[b].handle = dlopen(argv[1 + b], RTLD_NOW | RTLD_LOCAL);
    if (!libraries[b].handle) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  }
  // The loader hands back the library it has already, so one file named twice would be compared with itself.
  if (libraries[0].handle == libraries[1].handle)
    std::fprintf(stderr, "%s and %s are the same build: copy one\n", argv[1], argv[2]), std::exit(2);
#ifdef _OPENMP
  // With AFTER_A_REGION set, a region of the program's own whose leader asks both builds for their counts
  // comes first: the runtime keeps its threads for the builds' teams, which then run on them also where
  // fewer cores than threads are left (run under taskset).
  if (std::getenv("AFTER_A_REGION") != nullptr) {
#pragma omp parallel
    if (omp_get_thread_num() == 0)
      for (const Library& library : libraries) library.find<std::int64_t()>("vorngetnumthreads")();
  }
#endif
}

/// Whether a word among the options follows the two builds.
inline bool given(int argc, char** argv, const std::string& word) {
  for (int i = 3; i < argc; ++i)
    if (word == argv[i]) return true;
  return false;
}

/// The best seconds of `call()`, over batches of calls for about `budget` seconds, after two calls.
template <class Call>
double best_of_batches(Call call, double budget) {
  call();
  call();
  double best = 1e9, start = now();
  for (long runs = 1; now() - start < budget;) {
    double t = seconds_of([&] {
      for (long r = 0; r < runs; ++r) call();
    });
    best = std::min(best, t / double(runs));
    if (t < 2e-4) runs *= 2;
  }
  return best;
}

/// The median over `rounds` rounds of the best seconds of each call, each round timing every call in an order
/// that turns from round to round.
template <class Call, std::size_t N>
std::array<double, N> turn_about_medians(const Call (&calls)[N], int rounds, double budget = 0.01) {
  std::array<std::vector<double>, N> times;
  for (int round = 0; round < rounds; ++round)
    for (std::size_t k = 0; k < N; ++k) {
      std::size_t b = (k + round) % N;
      times[b].push_back(best_of_batches(calls[b], budget));
    }
  std::array<double, N> median{};
  for (std::size_t b = 0; b < N; ++b) {
    std::sort(times[b].begin(), times[b].end());
    median[b] = times[b][times[b].size() / 2];
  }
  return median;
}

/// The numbers that the environment variable `name` lists, one character apart (ORDERS=12,48), or
/// `otherwise`.
inline std::vector<std::int64_t> listed_in(const char* name, std::vector<std::int64_t> otherwise) {
  const char* listed = std::getenv(name);
  if (!listed) return otherwise;
  std::vector<std::int64_t> numbers;
  for (const char* p = listed; *p;) {
    char* end;
    numbers.push_back(std::strtoll(p, &end, 10));
    p = *end ? end + 1 : end;
  }
  return numbers;
}

/// The inputs of every case: random numbers with some -0 among them; the same with a +NaN, a +Inf and a -Inf;
/// and signed zeros around a single 1, whose results hold exact zeros whose signs tell the order of the sums.
enum class Input { random, nonfinite, zeros, subnormal };
inline constexpr Input inputs[] = {Input::random, Input::nonfinite, Input::zeros};
/// Those with a fourth, for the programs that ask for it: random numbers below the least normal number, a
/// few of them the least normal number itself, the least subnormal, or -0.
inline constexpr Input inputs_with_subnormals[] = {Input::random, Input::nonfinite, Input::zeros,
                                                   Input::subnormal};

/// `count` reals of one input; a complex element is two of them.
template <class R>
std::vector<R> input_of(Input kind, std::size_t count, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<R> x(count);
  if (count == 0) return x;
  for (std::size_t i = 0; i < count; ++i) {
    R zero = engine() % 2 ? R(0) : -R(0);
    x[i] = kind == Input::zeros ? zero : i % 11 == 3 ? -R(0) : R(uniform(engine));
  }
  if (kind == Input::zeros) x[count / 2 & ~std::size_t{1}] = 1;
  if (kind == Input::subnormal) {
    const R least = std::numeric_limits<R>::min(), tiniest = std::numeric_limits<R>::denorm_min();
    for (std::size_t i = 0; i < count; ++i)
      x[i] = i % 13 == 5 ? least : i % 17 == 8 ? -tiniest : i % 11 == 3 ? -R(0) : R(uniform(engine)) * least;
  }
  if (kind == Input::nonfinite) {
    x[count / 3] = std::numeric_limits<R>::quiet_NaN();
    x[std::min(2 * count / 3 | 1, count - 1)] = std::numeric_limits<R>::infinity();
    x[count - 1 - count / 5] = -std::numeric_limits<R>::infinity();
  }
  return x;
}

/// The best of `time(build, case)` for each case and build over `rounds` rounds, by the cases' names; each
/// round times both builds, in the reverse order every other round, so that a clock or a core that changes
/// slows both alike.
template <class Case, class Time>
std::map<std::string, std::array<double, 2>> best_turn_about(const Library (&builds)[2], int rounds,
                                                             const std::vector<Case>& cases, Time time) {
  std::map<std::string, std::array<double, 2>> times;
  for (const Case& c : cases) times[c.name] = {1e9, 1e9};
  for (int round = 0; round < rounds; ++round)
    for (const Case& c : cases)
      for (int k = 0; k < 2; ++k) {
        int b = round % 2 == 0 ? k : 1 - k;
        times[c.name][b] = std::min(times[c.name][b], time(builds[b], c));
      }
  return times;
}

inline const char* name_of(Input kind) {
  return kind == Input::random      ? "random"
         : kind == Input::nonfinite ? "NaN and Inf"
         : kind == Input::zeros     ? "signed zeros"
                                    : "subnormal";
}

/// What differs between the builds. IEEE arithmetic leaves the sign of a NaN result open, and which of two
/// NaN operands an operation passes on, so results that differ only in the sign of a NaN, or only in which
/// NaN stands where a NaN stood, are counted apart and fail nothing.
struct Tally {
  long cases = 0, differ = 0, nan_signs = 0, nan_payloads = 0, of_plans = 0, plans = 0, plans_differ = 0;
  int shown = 0;

  /// Compares `count` reals of the two builds' results, and their INFO. A result that differs after the
  /// builds wrote different plans for it follows from those plans: `planned_alike` says they were the same.
  template <class R>
  void results(const R* a, const R* b, std::size_t count, long info_a, long info_b, const std::string& what,
               bool planned_alike = true) {
    ++cases;
    bool sign_only = false, payload = false;
    std::size_t first = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (identical(a[i], b[i])) continue;
      if (std::isnan(a[i]) && std::isnan(b[i])) {
        (same_but_sign(a[i], b[i]) ? sign_only : payload) = true;
        continue;
      }
      first = i;
      break;
    }
    if (first == count && info_a == info_b) {
      nan_signs += sign_only && !payload;
      nan_payloads += payload;
      return;
    }
    if (!planned_alike) {
      ++of_plans;
      return;
    }
    ++differ;
    if (shown++ < 40) {
      std::fprintf(stderr, "differ: %s: info %ld and %ld", what.c_str(), info_a, info_b);
      if (first < count)
        std::fprintf(stderr, ", first at real %zu: %a and %a", first, double(a[first]), double(b[first]));
      std::fprintf(stderr, "\n");
    }
  }

  /// Compares the plans that the builds wrote for the same call.
  template <class R>
  bool plan(const std::vector<R>& a, const std::vector<R>& b, const std::string& what) {
    ++plans;
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(R)) == 0) return true;
    if (plans_differ++ < 100) std::fprintf(stderr, "plans differ: %s\n", what.c_str());
    return false;
  }

  /// Prints the counts, and returns the exit code: 1 if a result differs, or a plan where the tables were to
  /// stay as they were.
  int report(bool tables_changed) const {
    std::printf("%ld cases, %ld differ, %ld more differ only in the sign of a NaN, %ld only in which NaN\n",
                cases, differ, nan_signs, nan_payloads);
    if (plans > 0) {
      std::printf("%ld plans, %ld differ%s", plans, plans_differ,
                  tables_changed ? ", as the tables changed" : "");
      if (of_plans > 0) std::printf("; %ld results differ where the plans do", of_plans);
      std::printf("\n");
    }
    return differ > 0 || (plans_differ > 0 && !tables_changed);
  }

 private:
  template <class R>
  static bool same_but_sign(R x, R y) {
    return identical(x, -y);
  }

  template <class R>
  static bool identical(R x, R y) {
    using Bits = std::conditional_t<sizeof(R) == 4, std::uint32_t, std::uint64_t>;
    static_assert(sizeof(Bits) == sizeof(R));
    return std::bit_cast<Bits>(x) == std::bit_cast<Bits>(y);
  }
};
