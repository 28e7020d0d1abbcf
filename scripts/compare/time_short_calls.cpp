// Times short level-1 and level-2 calls of two builds of the library and of a third BLAS with 64-bit integers
// (a yardstick), turn about on one thread, and prints each one's time over the new build's: above 1 the new
// build is faster.
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_short_calls.cpp -ldl -o time_short_calls
//     OMP_NUM_THREADS=1 taskset -c 3 ./time_short_calls OLD/libvorn.so NEW/libvorn.so OTHER.so 9 dnrm2 zaxpy
//
// The fourth argument is the number of rounds; each round times every library in an order that turns from
// round to round, and keeps the best time of batches of calls; a line gives the medians over the rounds.
// A routine is xNRM2 (snrm2, dnrm2, scnrm2, dznrm2), xSCAL, xAXPY, xGER (dger, zgeru, cgerc ...), xTRSV or
// xTRMV (dtrsvLN, ztrmvUT ...) or xGEMV N or T (dgemvN, cgemvT ...), of lengths 4 to 256, or those that
// LENGTHS lists (LENGTHS=200,512), on random data in [-1, 1], with the bench's scalars: alpha 0.5, xSCAL's
// -1, and xGEMV's beta 1 or BETA. Each library has arrays of its own, so that at a few megabytes their places
// in memory may time more than the code; with SHARED set they share them, so that where the arrays lie (a
// store that the loads of another array meet at the same place in a page, say) weighs alike on each. With
// LINE set every array starts on a cache line, as the bench's do; else where the allocator puts it, which
// for vectors of reals is mostly 16 bytes past a line, so that a whole register may span two.
#include <algorithm>
#include <complex>
#include <functional>
#include <map>
#include <memory>

#include "two_builds.h"

namespace {

using Int = std::int64_t;

/// Memory from the allocator, or on a cache line if LINE is set.
template <class R>
struct LineAllocator {
  using value_type = R;
  LineAllocator() = default;
  template <class U>
  LineAllocator(const LineAllocator<U>&) {}

  static bool on_line() { return std::getenv("LINE") != nullptr; }
  R* allocate(std::size_t n) {
    if (!on_line()) return std::allocator<R>{}.allocate(n);
    return static_cast<R*>(::operator new (n * sizeof(R), std::align_val_t{64}));
  }
  void deallocate(R* p, std::size_t n) {
    if (!on_line()) return std::allocator<R>{}.deallocate(p, n);
    ::operator delete (p, std::align_val_t{64});
  }
  friend bool operator==(const LineAllocator&, const LineAllocator&) { return true; }
};

template <class R>
using Norm = R(const Int*, const void*, const Int*);
using Axpy = void(const Int*, const void*, const void*, const Int*, void*, const Int*);
using Gemv = void(const char*, const Int*, const Int*, const void*, const void*, const Int*, const void*,
                  const Int*, const void*, void*, const Int*, std::size_t);

/// A call of one library, ready to repeat on its own copy of the data.
using Call = std::function<void()>;

/// Reals, on a cache line if LINE is set.
template <class R>
using Reals = std::vector<R, LineAllocator<R>>;

/// `count` random reals, or zeros, for one library, or for all of them if SHARED is set.
template <class R>
std::shared_ptr<Reals<R>> data_of(std::size_t count, unsigned seed, bool zeros = false) {
  static std::map<std::pair<std::size_t, unsigned>, std::shared_ptr<Reals<R>>> shared;
  auto made = [&] {
    std::vector<R> values = zeros ? std::vector<R>(count) : input_of<R>(Input::random, count, seed);
    return std::make_shared<Reals<R>>(values.begin(), values.end());
  };
  if (!std::getenv("SHARED")) return made();
  auto& kept = shared[{count, zeros ? ~0u : seed}];
  if (!kept) kept = made();
  return kept;
}

template <class R>
Call norm(const Library& library, const std::string& name, Int n, int per) {
  auto x = data_of<R>(per * n, 1);
  auto f = library.find<Norm<R>>(name + "_");
  return [=] {
    const Int one = 1;
    volatile R kept = f(&n, x->data(), &one);
    (void)kept;
  };
}

using Scal = void(const Int*, const void*, void*, const Int*);

template <class R>
Call scal(const Library& library, const std::string& name, Int n, int per) {
  auto x = data_of<R>(per * n, 1);
  auto f = library.find<Scal>(name + "_");
  return [=] {
    const Int one = 1;
    // The bench's factor, -1, keeps the values in range however often the call is repeated.
    const R alpha[2] = {R(-1), R(0)};
    f(&n, alpha, x->data(), &one);
  };
}

template <class R>
Call axpy(const Library& library, const std::string& name, Int n, int per) {
  auto x = data_of<R>(per * n, 1);
  auto y = data_of<R>(per * n, 0, true);
  auto f = library.find<Axpy>(name + "_");
  return [=] {
    const Int one = 1;
    const R alpha[2] = {R(0.5), R(0)};
    f(&n, alpha, x->data(), &one, y->data(), &one);
  };
}

template <class R>
Call gemv(const Library& library, const std::string& name, char trans, Int n, int per) {
  const double beta_is = std::getenv("BETA") ? std::atof(std::getenv("BETA")) : 1;
  auto a = data_of<R>(per * n * n, 1);
  auto x = data_of<R>(per * n, 2);
  auto y = data_of<R>(per * n, 0, true);
  auto f = library.find<Gemv>(name + "_");
  return [=] {
    const Int one = 1;
    const R alpha[2] = {R(0.5), R(0)}, beta[2] = {R(beta_is), R(0)};
    f(&trans, &n, &n, alpha, a->data(), &n, x->data(), &one, beta, y->data(), &one, 1);
  };
}

using Ger = void(const Int*, const Int*, const void*, const void*, const Int*, const void*, const Int*, void*,
                 const Int*);

/// A rank-one update of a square matrix, which grows by alpha·x·yᵀ at each call.
template <class R>
Call ger(const Library& library, const std::string& name, Int n, int per) {
  auto a = data_of<R>(per * n * n, 1);
  auto x = data_of<R>(per * n, 2), y = data_of<R>(per * n, 3);
  auto f = library.find<Ger>(name + "_");
  return [=] {
    const Int one = 1;
    const R alpha[2] = {R(0.5), R(0)};
    f(&n, &n, alpha, x->data(), &one, y->data(), &one, a->data(), &n);
  };
}

using Trsv = void(const char*, const char*, const char*, const Int*, const void*, const Int*, void*,
                  const Int*, std::size_t, std::size_t, std::size_t);

/// A solve by, or a product with, a triangle whose diagonal outweighs its rows, of a vector restored before
/// each call.
template <class R>
Call trsv(const Library& library, const std::string& name, char uplo, char trans, Int n, int per) {
  auto a = data_of<R>(per * n * n, 1);
  if (a.use_count() == 1)
    for (Int j = 0; j < n; ++j) (*a)[per * (j * n + j)] += R(n);
  auto b = data_of<R>(per * n, 2), x = std::make_shared<Reals<R>>(*b);
  auto f = library.find<Trsv>(name + "_");
  return [=] {
    const Int one = 1;
    std::copy(b->begin(), b->end(), x->begin());
    f(&uplo, &trans, "N", &n, a->data(), &n, x->data(), &one, 1, 1, 1);
  };
}

/// The call of `routine` at length n, where the routine is known.
Call call_of(const Library& library, const std::string& routine, Int n) {
  char p = routine[0];
  int per = p == 'c' || p == 'z' ? 2 : 1;
  bool single = p == 's' || p == 'c';
  std::string stem = routine.substr(1);
  if (routine.find("nrm2") != std::string::npos) {
    per = routine.size() == 6 ? 2 : 1;
    single = routine[0] == 's';
    return single ? norm<float>(library, routine, n, per) : norm<double>(library, routine, n, per);
  }
  if ((stem.starts_with("trsv") || stem.starts_with("trmv")) && stem.size() == 6) {
    std::string name = routine.substr(0, 5);
    return single ? trsv<float>(library, name, stem[4], stem[5], n, per)
                  : trsv<double>(library, name, stem[4], stem[5], n, per);
  }
  if (stem == "ger" || stem == "geru" || stem == "gerc")
    return single ? ger<float>(library, routine, n, per) : ger<double>(library, routine, n, per);
  if (stem == "scal")
    return single ? scal<float>(library, routine, n, per) : scal<double>(library, routine, n, per);
  if (stem == "axpy")
    return single ? axpy<float>(library, routine, n, per) : axpy<double>(library, routine, n, per);
  if (stem == "gemvN" || stem == "gemvT") {
    std::string name = routine.substr(0, routine.size() - 1);
    char trans = routine.back();
    return single ? gemv<float>(library, name, trans, n, per) : gemv<double>(library, name, trans, n, per);
  }
  std::fprintf(stderr, "unknown routine %s\n", routine.c_str());
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6)
    return std::fprintf(stderr, "usage: %s OLD/libvorn.so NEW/libvorn.so OTHER.so ROUNDS ROUTINE...\n",
                        argv[0]),
           2;
  Library libraries[3];
  if (!open_old_new_other(libraries, argv)) return 2;
  const int rounds = std::atoi(argv[4]);
  std::vector<Int> lengths = {4, 8, 16, 32, 64, 128, 256};
  if (const char* more = std::getenv("LENGTHS")) {
    lengths.clear();
    for (const char* p = more; *p;) {
      char* end;
      lengths.push_back(std::strtol(p, &end, 10));
      p = *end ? end + 1 : end;
    }
  }
  std::printf("%-10s %5s %10s %10s %10s\n", "routine", "n", "new ns", "old/new", "other/new");
  for (int r = 5; r < argc; ++r)
    for (Int n : lengths) {
      Call calls[3];
      for (int b = 0; b < 3; ++b) calls[b] = call_of(libraries[b], argv[r], n);
      std::vector<double> times[3];
      for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 3; ++k) {
          int b = (k + round) % 3;
          times[b].push_back(best_of_batches(calls[b], 0.01));
        }
      double median[3];
      for (int b = 0; b < 3; ++b) {
        std::sort(times[b].begin(), times[b].end());
        median[b] = times[b][times[b].size() / 2];
      }
      std::printf("%-10s %5ld %10.1f %10.3f %10.3f\n", argv[r], long(n), median[1] * 1e9,
                  median[0] / median[1], median[2] / median[1]);
    }
  return 0;
}
