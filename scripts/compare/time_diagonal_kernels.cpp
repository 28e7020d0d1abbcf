// Times the parts of the real level-3 routines that do not run in the multiply's fused tiles, for two builds
// of the library on one thread, round by round, and prints the rate of each in GFLOP/s (a multiply-add is
// two).
//
//     g++ -std=c++20 -O2 -Ibench scripts/compare/time_diagonal_kernels.cpp -ldl -o time_diagonal_kernels
//     OMP_NUM_THREADS=1 taskset -c 2 ./time_diagonal_kernels OLD/libvorn.so NEW/libvorn.so [ROUNDS]
//
// What each case isolates:
// - TRSM and TRMM of order 32, from the left on 2000 right-hand sides and from the right on 2000 rows: one
//   diagonal block, so the whole call is the unfused diagonal kernel with its copies in and out.
// - SYRK of order 64 and depth 256: one diagonal block of the rank-k update, in four chunks of 64.
// - GEMV of 256 by 128 with a strided x, as the unblocked Cholesky factorisation runs it on a diagonal block:
//   one multiply-add for each element of A that it reads.
// - GEMM 2000 x N x 224 for N = 32 and for the whole panels below it (30 in double, 24 in single): the
//   columns beyond those panels go through the strip kernel, unfused in double; "the leftover columns" is the
//   rate of the difference between the two.
// - GEMM 2000 x 2000 x 224 for the multiply's own rate.
// The best of several calls is kept in each round; the rounds alternate the builds.
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "level3_faces.h"
#include "timing.h"
#include "two_builds.h"

namespace {

template <class T>
using Gemv = void(const char*, const Int*, const Int*, const T*, const T*, const Int*, const T*, const Int*,
                  const T*, T*, const Int*, Length);
constexpr Int one_step = 1;

template <class T>
std::shared_ptr<std::vector<T>> values(Int count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  auto v = std::make_shared<std::vector<T>>(count);
  for (T& x : *v) x = T(uniform(generator));
  return v;
}

struct Case {
  std::string name;
  double flops;
  std::function<void(const Library&)> call;
  std::function<void(const Library&)> before = [](const Library&) {};  ///< untimed
};

/// A triangle of order k near the identity, so that products and solves repeated on the same B stay in range:
/// each product is followed by a solve with the same triangle, and only the routine named is timed.
template <class T>
Case triangular(const std::string& routine, const char* side, const char* trans, Int m, Int n) {
  const Int k = side[0] == 'L' ? m : n;
  auto a = values<T>(k * k, 1), b = values<T>(m * n, 2);
  for (T& x : *a) x /= T(4 * k);
  for (Int i = 0; i < k; ++i) (*a)[i + i * k] = 1;
  const std::string own = std::string(1, prefix<T>) + routine + "_";
  const std::string other = std::string(1, prefix<T>) + (routine == "trsm" ? "trmm" : "trsm") + "_";
  const std::string name =
      own.substr(0, 5) + " " + side + "L" + trans + " " + std::to_string(m) + "x" + std::to_string(n);
  auto call = [=](const std::string& symbol) {
    return [=](const Library& l) {
      const T one = 1;
      l.find<Triangular<T>>(symbol)(side, "L", trans, "N", &m, &n, &one, a->data(), &k, b->data(), &m, 1, 1,
                                    1, 1);
    };
  };
  return {name, double(m) * double(n) * double(k + 1), call(own), call(other)};
}

template <class T>
Case syrk(Int n, Int k) {
  auto a = values<T>(n * k, 1), c = values<T>(n * n, 2);
  const std::string symbol = std::string(1, prefix<T>) + "syrk_";
  return {symbol.substr(0, 5) + " LN " + std::to_string(n) + "x" + std::to_string(k),
          double(n) * double(n + 1) * double(k), [=](const Library& l) {
            const T alpha = T(1e-3), beta = 1;
            l.find<Rank<T, T>>(symbol)("L", "N", &n, &k, &alpha, a->data(), &n, &beta, c->data(), &n, 1, 1);
          }};
}

template <class T>
Case gemm(Int m, Int n, Int k) {
  auto a = values<T>(m * k, 1), b = values<T>(k * n, 2), c = values<T>(m * n, 3);
  const std::string symbol = std::string(1, prefix<T>) + "gemm_";
  return {
      symbol.substr(0, 5) + " NN " + std::to_string(m) + "x" + std::to_string(n) + "x" + std::to_string(k),
      2 * double(m) * double(n) * double(k), [=](const Library& l) {
        const T one = 1, zero = 0;
        l.find<Gemm<T>>(symbol)("N", "N", &m, &n, &k, &one, a->data(), &m, b->data(), &k, &zero, c->data(),
                                &m, 1, 1);
      }};
}

/// The best seconds of a call.
double best_time(const Case& c, const Library& l, int calls) {
  double best = 1e9;
  for (int i = 0; i < calls; ++i) {
    c.before(l);
    best = std::min(best, seconds_of([&] { c.call(l); }));
  }
  return best;
}

/// y = y - A·x with x strided, as the unblocked Cholesky factorisation takes each column of a diagonal block.
template <class T>
Case gemv(Int m, Int n, Int ld) {
  auto a = values<T>(ld * n, 1), x = values<T>(ld * n, 2), y = values<T>(m, 3);
  const std::string symbol = std::string(1, prefix<T>) + "gemv_";
  return {symbol.substr(0, 5) + " N " + std::to_string(m) + "x" + std::to_string(n),
          2 * double(m) * double(n), [=](const Library& l) {
            const T minus_one = -1, one = 1;
            l.find<Gemv<T>>(symbol)("N", &m, &n, &minus_one, a->data(), &ld, x->data(), &ld, &one, y->data(),
                                    &one_step, 1);
          }};
}

/// The whole panels of a multiply of 32 columns: five of six in double precision, two of twelve in single.
template <class T>
constexpr Int whole_panels = std::is_same_v<T, double> ? 30 : 24;

template <class T>
std::vector<Case> cases() {
  return {triangular<T>("trsm", "L", "N", 32, 2000),
          triangular<T>("trmm", "L", "N", 32, 2000),
          triangular<T>("trsm", "R", "T", 2000, 32),
          triangular<T>("trmm", "R", "T", 2000, 32),
          syrk<T>(64, 256),
          gemv<T>(256, 128, 3001),
          gemm<T>(2000, whole_panels<T>, 224),
          gemm<T>(2000, 32, 224),
          gemm<T>(2000, 2000, 224)};
}

}  // namespace

int main(int argc, char** argv) {
  Library libraries[2];
  open_builds(argc, argv, libraries, "[ROUNDS]");
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  for (int precision = 0; precision < 2; ++precision) {
    std::vector<Case> all = precision == 0 ? cases<double>() : cases<float>();
    std::vector<std::array<double, 2>> best(all.size(), {1e9, 1e9});
    for (int r = 0; r < rounds; ++r)
      for (std::size_t i = 0; i < all.size(); ++i)
        for (int j = 0; j < 2; ++j) {
          int build = r % 2 ? 1 - j : j;
          best[i][build] = std::min(best[i][build], best_time(all[i], libraries[build], 40));
        }
    for (std::size_t i = 0; i < all.size(); ++i) {
      double old_rate = all[i].flops / best[i][0] * 1e-9, new_rate = all[i].flops / best[i][1] * 1e-9;
      std::printf("%-24s old %6.1f  new %6.1f GFLOP/s  (%.3f)\n", all[i].name.c_str(), old_rate, new_rate,
                  new_rate / old_rate);
      if (all[i].name.find("x" + std::to_string(precision == 0 ? whole_panels<double> : whole_panels<float>) +
                           "x") != std::string::npos) {
        // The strip: the columns that the 32-column product adds to the one of whole panels.
        double extra = all[i + 1].flops - all[i].flops;
        std::printf("%-24s old %6.1f  new %6.1f GFLOP/s\n", "  the leftover columns",
                    extra / (best[i + 1][0] - best[i][0]) * 1e-9,
                    extra / (best[i + 1][1] - best[i][1]) * 1e-9);
      }
    }
  }
}
