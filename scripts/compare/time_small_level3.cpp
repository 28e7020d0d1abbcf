// Times the bench's small level-3 calls in two builds of the library and in a third BLAS with 64-bit
// integers (a yardstick), turn about on one thread, and prints each one's time over the new build's: above 1
// the new build is faster.
//
//     cmake --build build --target script_time_small_level3
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/time_small_level3 OLD/libvorn.so NEW/libvorn.so OTHER.so 9
//         dtrsmL strmmR csyrk ...
//
// The fourth argument is the number of rounds; each round times every library in an order that turns from
// round to round, and keeps the best time of batches of calls; a line gives the medians over the rounds. A
// routine is xTRSM or xTRMM with its side (dtrsmL, ctrmmR ...), lower, not transposed, not unit, alpha 1,
// xSYRK or xHERK lower and not transposed with alpha 1/64 and beta 1, or xPOTRF with its triangle (dpotrfU,
// zpotrfL ...) of the solves' triangular matrix, which is positive definite: the bench's cases, of orders 4
// to 64 or those that ORDERS lists (ORDERS=12,48). The three libraries share one set of arrays, and B or C is
// put back (POTRF's A copied into B) before each call, so that repeated calls stay in range; the copy is
// timed with each.
#include <algorithm>
#include <complex>
#include <functional>
#include <memory>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

using Call = std::function<void()>;

/// The arrays of one case, which every library's call reads and writes.
template <class T>
struct Arrays {
  std::vector<T> a, given, b;
};

template <class T>
std::shared_ptr<Arrays<T>> arrays_of(Int n) {
  auto values = [&](unsigned seed) {
    std::vector<Real<T>> reals = input_of<Real<T>>(Input::random, (is_complex<T> ? 2 : 1) * n * n, seed);
    std::vector<T> v(n * n);
    std::memcpy(static_cast<void*>(v.data()), reals.data(), reals.size() * sizeof(Real<T>));
    return v;
  };
  auto arrays = std::make_shared<Arrays<T>>(Arrays<T>{values(1), values(2), {}});
  // A triangle far from singular: the diagonal near 1.125 and small elements off it.
  for (Int j = 0; j < n; ++j)
    for (Int i = 0; i < n; ++i) {
      T& x = arrays->a[i + j * n];
      x = i == j ? T(1.125) + x / Real<T>(8) : x / Real<T>(4 * n);
    }
  arrays->b = arrays->given;
  return arrays;
}

template <class T>
Call call_of(const Library& library, const std::string& routine, const std::shared_ptr<Arrays<T>>& arrays,
             Int n) {
  std::string stem = routine.substr(1, 4);
  if (stem == "syrk") {
    auto f = library.find<Rank<T, T>>(routine + "_");
    return [=] {
      const T alpha = T(1.0 / 64), one = T(1);
      std::copy(arrays->given.begin(), arrays->given.end(), arrays->b.begin());
      f("L", "N", &n, &n, &alpha, arrays->a.data(), &n, &one, arrays->b.data(), &n, 1, 1);
    };
  }
  if (stem == "herk") {
    auto f = library.find<Rank<T, Real<T>>>(routine + "_");
    return [=] {
      const Real<T> alpha = Real<T>(1.0 / 64), one = 1;
      std::copy(arrays->given.begin(), arrays->given.end(), arrays->b.begin());
      f("L", "N", &n, &n, &alpha, arrays->a.data(), &n, &one, arrays->b.data(), &n, 1, 1);
    };
  }
  if (stem == "potr") {
    auto f = library.find<Potrf<T>>(routine.substr(0, 6) + "_");
    const char uplo = routine.back();
    return [=] {
      Int info;
      std::copy(arrays->a.begin(), arrays->a.end(), arrays->b.begin());
      f(&uplo, &n, arrays->b.data(), &n, &info, 1);
    };
  }
  if (stem != "trsm" && stem != "trmm")
    std::fprintf(stderr, "unknown routine %s\n", routine.c_str()), std::exit(2);
  auto f = library.find<Triangular<T>>(routine.substr(0, 5) + "_");
  const char side = routine.back();
  return [=] {
    const T one = T(1);
    std::copy(arrays->given.begin(), arrays->given.end(), arrays->b.begin());
    f(&side, "L", "N", "N", &n, &n, &one, arrays->a.data(), &n, arrays->b.data(), &n, 1, 1, 1, 1);
  };
}

template <class T>
void time_case(const Library (&libraries)[3], int rounds, const std::string& routine, Int n) {
  auto arrays = arrays_of<T>(n);
  Call calls[3];
  for (int b = 0; b < 3; ++b) calls[b] = call_of<T>(libraries[b], routine, arrays, n);
  const std::array<double, 3> median = turn_about_medians(calls, rounds);
  std::printf("%-10s %5ld %10.1f %10.3f %10.3f\n", routine.c_str(), long(n), median[1] * 1e9,
              median[0] / median[1], median[2] / median[1]);
  std::fflush(stdout);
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
  const std::vector<Int> orders = listed_in("ORDERS", {4, 8, 12, 16, 24, 32, 48, 64});
  std::printf("%-10s %5s %10s %10s %10s\n", "routine", "n", "new ns", "old/new", "other/new");
  for (int r = 5; r < argc; ++r)
    for (Int n : orders) {
      const std::string routine = argv[r];
      switch (routine[0]) {
        case 's': time_case<float>(libraries, rounds, routine, n); break;
        case 'd': time_case<double>(libraries, rounds, routine, n); break;
        case 'c': time_case<std::complex<float>>(libraries, rounds, routine, n); break;
        default: time_case<std::complex<double>>(libraries, rounds, routine, n);
      }
    }
  return 0;
}
