// What the real triangular multiply and solve from the right (lower, not transposed, not unit, alpha 1, B
// square) cost at orders just past one diagonal block of 32, beside the pieces that they come to: the block
// of 32 on all the right-hand sides, the block of the order's remainder on all of them, and the one product
// that brings the remainder up to date, B(:, 0:r) += B(:, r:n) · A(r:n, 0:r) with r = n - 32, made by the
// library's xGEMM on the same operands. The same product of the other library is timed beside it, and so are
// the whole calls of both, turn about.
//
//     cmake --build build --target script_right_triangle_updates
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_triangle_updates OURS.so OTHER.so [N]...
//
// Without orders it takes 33, 36, 40 and 44. It prints nanoseconds a call; each call includes the copy that
// puts its output back.
#include <complex>
#include <functional>

#include "level3_faces.h"
#include "two_builds.h"

namespace {

template <class T>
void time_order(const Library (&libraries)[2], const std::string& routine, Int n) {
  const Int r = n - 32, block = 32;
  std::vector<T> a = input_of<T>(Input::random, n * n, 1), given = input_of<T>(Input::random, n * n, 2);
  for (Int j = 0; j < n; ++j)
    for (Int i = 0; i < n; ++i) {
      T& x = a[i + j * n];
      x = i == j ? T(1.125) + x / T(8) : x / T(4 * n);
    }
  std::vector<T> b = given;
  const T one = 1;
  auto triangular = [&](const Library& library, Int order, Int first) -> std::function<void()> {
    auto f = library.find<Triangular<T>>(routine.substr(0, 5) + "_");
    return [=, &a, &b, &given] {
      std::copy(given.begin(), given.end(), b.begin());
      f("R", "L", "N", "N", &n, &order, &one, &a[first + first * n], &n, &b[first * n], &n, 1, 1, 1, 1);
    };
  };
  auto product = [&](const Library& library) -> std::function<void()> {
    auto f = library.find<Gemm<T>>(std::string(1, prefix<T>) + "gemm_");
    return [=, &a, &b, &given] {
      std::copy(given.begin(), given.end(), b.begin());
      f("N", "N", &n, &r, &block, &one, &b[r * n], &n, &a[r], &n, &one, b.data(), &n, 1, 1);
    };
  };
  std::function<void()> calls[] = {triangular(libraries[0], n, 0), triangular(libraries[0], block, r),
                                   triangular(libraries[0], r, 0), product(libraries[0]),
                                   product(libraries[1]),          triangular(libraries[1], n, 0)};
  const auto median = turn_about_medians(calls, 15);
  std::printf(
      "%s %3ld: call %7.1f = block of 32 %7.1f + block of %2ld %6.1f + product %ldx%ldx32 %7.1f"
      " (other %7.1f)   other's call %7.1f\n",
      routine.c_str(), long(n), median[0] * 1e9, median[1] * 1e9, long(r), median[2] * 1e9, long(n), long(r),
      median[3] * 1e9, median[4] * 1e9, median[5] * 1e9);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return std::fprintf(stderr, "usage: %s OURS.so OTHER.so [N]...\n", argv[0]), 2;
  Library libraries[2];
  for (int i = 0; i < 2; ++i) {
    libraries[i].handle = dlopen(argv[1 + i], RTLD_NOW | RTLD_LOCAL | (i == 1 ? RTLD_DEEPBIND : 0));
    if (!libraries[i].handle) return std::fprintf(stderr, "%s\n", dlerror()), 2;
  }
  std::vector<Int> orders;
  for (int i = 3; i < argc; ++i) orders.push_back(std::atol(argv[i]));
  if (orders.empty()) orders = {33, 36, 40, 44};
  for (const char* routine : {"strmmR", "strsmR", "dtrmmR", "dtrsmR"})
    for (Int n : orders) {
      if (routine[0] == 's') {
        time_order<float>(libraries, routine, n);
      } else {
        time_order<double>(libraries, routine, n);
      }
    }
  return 0;
}
