// Times SSYMM and DSYMM of shapes drawn from a seed in two builds of the library and in a third BLAS with
// 64-bit integers, turn about on one thread, and prints each call's time in the new build with the old
// build's and the other library's over it (above 1 the new build is faster), then each precision's median and
// least ratios and how many calls fall below 0.8 of the other library.
//
//     cmake --build build --target script_time_real_symm
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/time_real_symm OLD/libvorn.so NEW/libvorn.so OTHER.so
//         [calls=N] [seed=N] [rounds=N] [s|d] [below=X] [least=N most=N] [columns=N]
//
// The shapes are drawn as the sweep of small calls draws them: side and triangle, orders of 1 to 128 half the
// time evenly and half evenly over their logarithm, alpha 1, -1, 2 or 0.5, beta 0, 1, 0.5 or -1, and leading
// dimensions that fit, 1 to 3 more, or 64, 128 or 256. The libraries share the arrays. `below` lists only the
// calls whose ratio to the other library is below X; `least` and `most` draw A's order evenly between them.
#include <omp.h>

#include <functional>

#include "draws.h"
#include "level3_faces.h"
#include "two_builds.h"

namespace {

struct Shape {
  char side, uplo;
  Int m, n, lda, ldb, ldc;
  double alpha, beta;
};

/// The orders of A that `least=N most=N` keep, drawn evenly between them; none where `most` is 0. With
/// `columns=N` the right-hand sides are drawn evenly from 1 to N.
Int least_order = 1, most_order = 0, most_columns = 0;

/// A shape as the sweep draws it.
Shape shape_of(Draw& draw) {
  Shape s{};
  s.side = draw.pick({'L', 'R'});
  s.uplo = draw.pick({'U', 'L'});
  s.m = draw.order(128);
  s.n = draw.order(128);
  if (most_order > 0) (s.side == 'L' ? s.m : s.n) = draw.between(least_order, most_order);
  if (most_columns > 0) (s.side == 'L' ? s.n : s.m) = draw.between(1, most_columns);
  s.alpha = draw.pick({1.0, 1.0, -1.0, 2.0, 0.5});
  s.beta = draw.pick({0.0, 0.0, 1.0, 0.5, -1.0});
  s.lda = draw.leading(s.side == 'L' ? s.m : s.n);
  s.ldb = draw.leading(s.m);
  s.ldc = draw.leading(s.m);
  return s;
}

double option(int argc, char** argv, const char* name, double otherwise) {
  std::string prefix = std::string(name) + "=";
  for (int i = 4; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::atof(argv[i] + prefix.size());
  return otherwise;
}

template <class T>
void time_all(const Library (&libraries)[3], int count, std::uint64_t seed, int rounds, double below) {
  Draw draw(seed);
  std::vector<double> against_old, against_other;
  int low = 0;
  const std::string name = std::string(1, prefix<T>) + "symm_";
  for (int c = 0; c < count; ++c) {
    const Shape s = shape_of(draw);
    const Int na = s.side == 'L' ? s.m : s.n;
    std::vector<T> a = input_of<T>(Input::random, std::size_t(s.lda * na), 1 + c),
                   b = input_of<T>(Input::random, std::size_t(s.ldb * s.n), 2 + c),
                   out = input_of<T>(Input::random, std::size_t(s.ldc * s.n), 3 + c);
    const T alpha = T(s.alpha), beta = T(s.beta);
    std::function<void()> calls[3];
    for (int l = 0; l < 3; ++l) {
      auto f = libraries[l].find<Symm<T>>(name);
      calls[l] = [&, f] {
        f(&s.side, &s.uplo, &s.m, &s.n, &alpha, a.data(), &s.lda, b.data(), &s.ldb, &beta, out.data(), &s.ldc,
          1, 1);
      };
    }
    std::array<double, 3> t = turn_about_medians(calls, rounds, 0.004);
    double old_ratio = t[0] / t[1], other_ratio = t[2] / t[1];
    against_old.push_back(old_ratio);
    against_other.push_back(other_ratio);
    low += other_ratio < 0.8;
    if (other_ratio < below)
      std::printf("%csymm('%c','%c', %ld,%ld, %g, A,%ld, B,%ld, %g, C,%ld)  %8.0f ns  old %.2f  other %.2f\n",
                  prefix<T>, s.side, s.uplo, long(s.m), long(s.n), s.alpha, long(s.lda), long(s.ldb), s.beta,
                  long(s.ldc), t[1] * 1e9, old_ratio, other_ratio);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf(
      "%cSYMM over %d calls: old median %.3f least %.2f; other median %.3f least %.2f, %d below 0.8\n",
      std::toupper(prefix<T>), count, median(against_old), least(against_old), median(against_other),
      least(against_other), low);
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[3];
  if (argc < 4 || !open_old_new_other(libraries, argv)) {
    std::fprintf(stderr,
                 "usage: %s OLD.so NEW.so OTHER.so [calls=N] [seed=N] [rounds=N] [s|d] [below=X] [least=N "
                 "most=N] [columns=N]\n",
                 argv[0]);
    return 2;
  }
  omp_set_num_threads(1);
  int count = int(option(argc, argv, "calls", 200)), rounds = int(option(argc, argv, "rounds", 3));
  auto seed = std::uint64_t(option(argc, argv, "seed", 1));
  double below = option(argc, argv, "below", 2);
  least_order = Int(option(argc, argv, "least", 1)), most_order = Int(option(argc, argv, "most", 0));
  most_columns = Int(option(argc, argv, "columns", 0));
  bool single = given(argc, argv, "s"), twice = given(argc, argv, "d");
  if (single || !twice) time_all<float>(libraries, count, seed, rounds, below);
  if (twice || !single) time_all<double>(libraries, count, seed, rounds, below);
}
