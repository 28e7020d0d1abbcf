// Times short real products whose B holds a -0 at every eleventh element, as the sweep of small calls draws
// them, beside the same products on the same values without the zeros, in each library named, turn about:
// what the zero terms of B, which the library's sums leave out and another library's take, cost each call.
//
//     cmake --build build --target script_skipped_zeros
//     taskset -c 5 build/scripts/skipped_zeros LIBRARY... [P TA TB M N K ALPHA LDA LDB BETA LDC]...
//
// A call is its precision (s or d), its operations, orders, alpha, leading dimensions and beta; without
// one, the four that the sweep found slowest beside OpenBLAS among the short products with A as stored. It
// prints the median over 11 rounds of the best of three batches of at least 0.1 ms, in nanoseconds a call,
// for each library without the zeros and with them.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
template <class T>
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                  const Int*, const T*, const Int*, const T*, T*, const Int*, std::size_t, std::size_t);

struct Call {
  char precision, ta, tb;
  Int m, n, k;
  double alpha;
  Int lda, ldb;
  double beta;
  Int ldc;
};

template <class T>
void time_call(const std::vector<void*>& libraries, const std::vector<std::string>& names, const Call& call) {
  std::mt19937 engine(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  auto values = [&](Int count) {
    std::vector<T> v(static_cast<std::size_t>(count));
    for (T& x : v) x = T(uniform(engine));
    return v;
  };
  const std::vector<T> a = values(call.lda * (call.ta == 'N' ? call.k : call.m)),
                       b = values(call.ldb * (call.tb == 'N' ? call.n : call.k)),
                       c = values(call.ldc * call.n);
  std::vector<T> zeroed = b;
  for (std::size_t i = 10; i < zeroed.size(); i += 11) zeroed[i] = -T{0};
  const T alpha = T(call.alpha), beta = T(call.beta);
  std::printf("%cGEMM('%c','%c', %ld,%ld,%ld, %g, A,%ld, B,%ld, %g, C,%ld)\n",
              call.precision == 's' ? 'S' : 'D', call.ta, call.tb, long(call.m), long(call.n), long(call.k),
              call.alpha, long(call.lda), long(call.ldb), call.beta, long(call.ldc));
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    auto* gemm = reinterpret_cast<Gemm<T>*>(dlsym(libraries[l], call.precision == 's' ? "sgemm_" : "dgemm_"));
    double ns[2];
    for (int with_zeros = 0; with_zeros < 2; ++with_zeros) {
      const std::vector<T>& operand = with_zeros ? zeroed : b;
      std::vector<T> out = c;
      auto run = [&] {
        gemm(&call.ta, &call.tb, &call.m, &call.n, &call.k, &alpha, a.data(), &call.lda, operand.data(),
             &call.ldb, &beta, out.data(), &call.ldc, 1, 1);
      };
      long calls = 1;
      auto batch = [&] {
        for (long i = 0; i < calls; ++i) run();
      };
      while (seconds_of(batch) < 1e-4) calls *= 2;
      constexpr int round_count = 11;
      std::vector<double> rounds;
      rounds.reserve(round_count);
      for (int round = 0; round < round_count; ++round) rounds.push_back(best_of(3, batch) / double(calls));
      std::nth_element(rounds.begin(), rounds.begin() + round_count / 2, rounds.end());
      ns[with_zeros] = 1e9 * rounds[round_count / 2];
    }
    std::printf("  %-28s %8.1f without zeros %8.1f with them\n", names[l].c_str(), ns[0], ns[1]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<void*> libraries;
  std::vector<std::string> names;
  int i = 1;
  for (; i < argc && std::strchr(argv[i], '/') != nullptr; ++i) {
    void* library = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (library == nullptr) return std::fprintf(stderr, "%s\n", dlerror()), 2;
    libraries.push_back(library);
    names.emplace_back(std::strrchr(argv[i], '/') + 1);
  }
  if (libraries.empty() || (argc - i) % 11 != 0)
    return std::fprintf(stderr, "usage: %s LIBRARY... [P TA TB M N K ALPHA LDA LDB BETA LDC]...\n", argv[0]),
           2;
  std::vector<Call> calls;
  for (; i + 11 <= argc; i += 11)
    calls.push_back({argv[i][0], argv[i + 1][0], argv[i + 2][0], std::atoll(argv[i + 3]),
                     std::atoll(argv[i + 4]), std::atoll(argv[i + 5]), std::atof(argv[i + 6]),
                     std::atoll(argv[i + 7]), std::atoll(argv[i + 8]), std::atof(argv[i + 9]),
                     std::atoll(argv[i + 10])});
  if (calls.empty())
    calls = {{'s', 'N', 'N', 2, 74, 5, 2.0, 2, 5, 1.0, 4},
             {'s', 'N', 'N', 3, 84, 20, 1.0, 3, 20, 0.0, 3},
             {'s', 'N', 'N', 2, 49, 34, 0.5, 2, 36, 0.0, 2},
             {'d', 'N', 'T', 3, 43, 2, -1.0, 3, 64, 1.0, 3}};
  for (const Call& call : calls) {
    if (call.precision == 's') {
      time_call<float>(libraries, names, call);
    } else {
      time_call<double>(libraries, names, call);
    }
  }
}
