// Times what a real product costs before its arithmetic: a call of order 1, whose one multiply-add is nothing
// beside the entry's checks, the plan and the dispatch, and the call of order 8 beside it, in both
// precisions, through the library's DGEMM and SGEMM and through the same entries of another build, turn
// about.
//
//     cmake --build build --target script_product_call_cost
//     taskset -c 3 build/scripts/product_call_cost build/libvorn.so OTHER/libblas.so [OPS] [ORDER...]
//
// OPS, such as TN, gives the options of A and B for the orders that follow it; without it they are NN.
// The second library is any that exports dgemm_ and sgemm_ with 64-bit integers, and is set to one thread if
// it says how. Each round times batches of 1,000 calls and keeps the best; the program prints the median over
// 15 rounds of nanoseconds a call, for the two libraries side by side. The difference at order 1 is the cost
// of the call itself; at order 8 (or the orders given) the arithmetic and the copies of the path come on top.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace {

using Int = std::int64_t;
template <class T>
using Gemm = void(const char*, const char*, const Int*, const Int*, const Int*, const T*, const T*,
                  const Int*, const T*, const Int*, const T*, T*, const Int*, std::size_t, std::size_t);

void* open_library(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (library == nullptr) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads")))
    set_threads(1);
  return library;
}

/// Nanoseconds a call of `entry` on C = A·B + C of order n, NN, the best batch of a round.
template <class T>
double call_nanoseconds(Gemm<T>* entry, Int n, const char* ops) {
  std::vector<T> a(n * n, T(0.5)), b(n * n, T(0.25)), c(n * n, T(1));
  const T one = 1;
  constexpr int batch = 1000;
  return best_of(20,
                 [&] {
                   for (int i = 0; i < batch; ++i)
                     entry(ops, ops + 1, &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1,
                           1);
                 }) /
         batch * 1e9;
}

template <class T>
void compare(void* const (&libraries)[2], const char* name, Int n, const char* ops) {
  std::vector<double> rounds[2];
  for (int round = 0; round < 15; ++round)
    for (int k = 0; k < 2; ++k) {
      int l = round % 2 == 0 ? k : 1 - k;
      rounds[l].push_back(call_nanoseconds(reinterpret_cast<Gemm<T>*>(dlsym(libraries[l], name)), n, ops));
    }
  double median[2];
  for (int l = 0; l < 2; ++l) {
    std::nth_element(rounds[l].begin(), rounds[l].begin() + 7, rounds[l].end());
    median[l] = rounds[l][7];
  }
  std::printf("%s %s order %ld: %7.1f ns and %7.1f ns a call\n", name, ops, long(n), median[0], median[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) std::fprintf(stderr, "usage: %s LIBRARY OTHER [ORDER...]\n", argv[0]), std::exit(2);
  void* const libraries[2] = {open_library(argv[1]), open_library(argv[2])};
  std::vector<std::pair<Int, const char*>> orders = {{1, "NN"}, {8, "NN"}};
  if (argc > 3) orders.assign(1, {1, "NN"});
  const char* ops = "NN";
  for (int i = 3; i < argc; ++i) {
    if (argv[i][0] >= 'A') {
      ops = argv[i];
    } else {
      orders.push_back({std::atoll(argv[i]), ops});
    }
  }
  for (auto [n, options] : orders) {
    compare<double>(libraries, "dgemm_", n, options);
    compare<float>(libraries, "sgemm_", n, options);
  }
}
