// Takes ZHERK and ZHER2K of one order apart on a team, to show where their threads wait. ZHERK cuts its
// triangle into diagonal blocks of 32 and multiplies each rectangle beside them by one ZGEMM call of 32
// columns, and ZGEMM divides each of those among the team by its thread grid. The program times, the best of
// `rounds`:
//
//   herk      ZHERK LN of order n and depth n on the team;
//   rects     the same ZGEMM calls, one after another on the team: the rectangles alone;
//   blocks    the grid's blocks of those calls, each by ZGEMM on one thread, summed, and divided by the
//             team's size: the rectangles on a team that never waits;
//   widest    the largest block of each call, summed: the rectangles on a team that waits only for the
//             slowest thread of each call;
//   whole     the rectangles of 32 columns by ZGEMM on one thread, summed and divided by the team's size:
//             the rectangles if their columns were not divided;
//   her2k     ZHER2K LN of order n and depth n on the team, with diagonal blocks of 1024;
//   h2k-gemms the ZGEMM calls that it makes, one after another: each block's W, then its rectangle twice;
//   h2k-blocks, h2k-widest  the blocks of their grids, as for the rectangles above;
//   gemm      ZGEMM NN of order n on the team, and on one thread,
//
// each as a rate of n³ multiply-adds (the update's arithmetic counted as ZHERK's, the products' as theirs).
//
//     cmake --build build --target script_time_zherk_parts
//     taskset -c 7-14 build/scripts/time_zherk_parts BUILD/libvorn.so 2400 8 3
#include <dlfcn.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "level3_faces.h"
#include "timing.h"

namespace {

using Z = std::complex<double>;

struct Range {
  Int first, end;
  Int size() const { return end - first; }
};

/// Thread t of p takes q·t + min(r, t) onwards, q = n / p and r = n mod p.
Range partition(Int p, Int t, Int n) {
  Int q = n / p, r = n % p, first = q * t + std::min(r, t);
  return {first, first + q + (t < r ? 1 : 0)};
}

/// The double-complex multiply's grid of threads over an m by n C, as the library lays it out.
struct Grid {
  Int rows = 1, cols = 1;
  bool tall = true;
};

bool is_prime(Int n) {
  for (Int d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

Grid grid_of(Int threads, Int m, Int n) {
  const Int ample_rows = 128, ample_cols = 400, tall_block = 128, short_block = 96;
  double aspect = double(m) / double(n);
  if (is_prime(threads)) {
    bool tall = m / threads >= tall_block || aspect > 0.5;
    return tall ? Grid{threads, 1, true} : Grid{1, threads, false};
  }
  Grid grid;
  bool tall = true;
  Int factor = 1;
  for (int pass = 0; pass < 3; ++pass) {
    while (threads % factor != 0) ++factor;
    Int few = std::min(factor, threads / factor), many = threads / few;
    grid = tall ? Grid{many, few, true} : Grid{few, many, false};
    Int block_rows = m / grid.rows, block_cols = n / grid.cols;
    if (block_rows >= std::max(tall_block, ample_rows) && block_cols >= ample_cols) break;
    if (block_rows >= short_block || aspect > 0.2)
      ++factor;
    else
      tall = false;
  }
  return grid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5)
    std::fprintf(stderr, "usage: %s BUILD/libvorn.so ORDER THREADS ROUNDS\n", argv[0]), std::exit(2);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  auto zgemm = reinterpret_cast<Gemm<Z>*>(dlsym(library, "zgemm_"));
  auto zherk = reinterpret_cast<Rank<Z, double>*>(dlsym(library, "zherk_"));
  const Int n = std::atoll(argv[2]), threads = std::atoll(argv[3]);
  const int rounds = std::atoi(argv[4]);

  std::mt19937 engine(1);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<Z> a(n * n), c(n * n), b(n * n);
  for (Z& x : a) x = {uniform(engine), uniform(engine)};
  c = a;
  b = a;
  const Z one = 1;
  const double real_one = 1;

  // The rectangles of the lower triangle: block j0..j0+jb below its diagonal block, blocks from the bottom.
  struct Rectangle {
    Int first_row, first_col, rows, cols;
  };
  std::vector<Rectangle> rectangles;
  for (Int j1 = n; j1 > 0; j1 -= 32) {
    Int j0 = std::max<Int>(0, j1 - 32);
    if (j1 < n) rectangles.push_back({j1, j0, n - j1, j1 - j0});
  }
  auto product = [&](Int m, Int cols, Int row, Int col) {
    zgemm("N", "C", &m, &cols, &n, &one, &a[row], &n, &a[col], &n, &one, &c[row + col * n], &n, 1, 1);
  };

  omp_set_num_threads(int(threads));
  double herk = best_of(
      rounds, [&] { zherk("L", "N", &n, &n, &real_one, a.data(), &n, &real_one, c.data(), &n, 1, 1); });
  double rects = best_of(rounds, [&] {
    for (const Rectangle& r : rectangles) product(r.rows, r.cols, r.first_row, r.first_col);
  });
  // ZHER2K LN with blocks of 1024, and the same products alone: each block's W, then its rectangle twice.
  auto zher2k = reinterpret_cast<Rank2<Z, double>*>(dlsym(library, "zher2k_"));
  double her2k = best_of(rounds, [&] {
    zher2k("L", "N", &n, &n, &one, a.data(), &n, b.data(), &n, &real_one, c.data(), &n, 1, 1);
  });
  std::vector<Z> w(1024 * 1024);
  double her2k_products = best_of(rounds, [&] {
    const Z zero = 0;
    for (Int end = n; end > 0; end -= 1024) {
      Int first = std::max<Int>(0, end - 1024), jb = end - first, rows = n - end, ldw = 1024;
      zgemm("N", "C", &jb, &jb, &n, &one, &a[first], &n, &b[first], &n, &zero, w.data(), &ldw, 1, 1);
      if (rows == 0) continue;
      zgemm("N", "C", &rows, &jb, &n, &one, &a[end], &n, &b[first], &n, &one, &c[end + first * n], &n, 1, 1);
      zgemm("N", "C", &rows, &jb, &n, &one, &b[end], &n, &a[first], &n, &one, &c[end + first * n], &n, 1, 1);
    }
  });
  double gemm_team = best_of(rounds, [&] {
    zgemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1);
  });

  omp_set_num_threads(1);
  // Adds to `sum` the seconds of each block of the grid of a product on one thread, and to `widest` those
  // of its slowest block.
  auto time_blocks = [&](Int m, Int cols, Int first_row, Int first_col, double& sum, double& widest) {
    Grid grid = grid_of(threads, m, cols);
    double slowest = 0;
    for (Int t = 0; t < threads; ++t) {
      Int row = grid.tall ? t / grid.cols : t % grid.rows, col = grid.tall ? t % grid.cols : t / grid.rows;
      Range rows = partition(grid.rows, row, m), part = partition(grid.cols, col, cols);
      if (rows.size() == 0 || part.size() == 0) continue;
      double s = best_of(
          rounds, [&] { product(rows.size(), part.size(), first_row + rows.first, first_col + part.first); });
      sum += s;
      slowest = std::max(slowest, s);
    }
    widest += slowest;
  };
  double blocks = 0, widest = 0, whole = 0;
  for (const Rectangle& r : rectangles) {
    time_blocks(r.rows, r.cols, r.first_row, r.first_col, blocks, widest);
    whole += best_of(rounds, [&] { product(r.rows, r.cols, r.first_row, r.first_col); });
  }
  double her2k_blocks = 0, her2k_widest = 0;
  for (Int end = n; end > 0; end -= 1024) {
    Int first = std::max<Int>(0, end - 1024), jb = end - first, rows = n - end;
    time_blocks(jb, jb, first, first, her2k_blocks, her2k_widest);
    for (int twice = 0; twice < 2 && rows > 0; ++twice)
      time_blocks(rows, jb, end, first, her2k_blocks, her2k_widest);
  }
  double gemm_one = best_of(rounds, [&] {
    zgemm("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1);
  });

  double rect_work = 0;
  for (const Rectangle& r : rectangles) rect_work += double(r.rows) * double(r.cols) * double(n);
  const double cube = double(n) * double(n) * double(n), flop = 8e-9;
  auto line = [&](const char* name, double work, double seconds) {
    std::printf("%-10s %9.4f s %8.1f Gflop/s\n", name, seconds, work * flop / seconds);
  };
  line("herk", cube / 2, herk);
  line("rects", rect_work, rects);
  line("blocks", rect_work, blocks / double(threads));
  line("widest", rect_work, widest);
  line("whole", rect_work, whole / double(threads));
  line("her2k", cube, her2k);
  line("h2k-gemms", cube, her2k_products);
  line("h2k-blocks", cube, her2k_blocks / double(threads));
  line("h2k-widest", cube, her2k_widest);
  line("gemm", cube, gemm_team);
  line("gemm/1", cube, gemm_one);
}
