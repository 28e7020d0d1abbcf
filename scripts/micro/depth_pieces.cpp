// Times the multiply of one build when the depth of a product is cut into pieces, each a call of its own
// that adds to the same C, as the products of a blocked symmetric or triangular routine do: every piece
// packs its operands and delivers its tiles of C once. It prints each piece's rate against that of the
// whole product, and the share that a routine reaches whose multiply-adds are spread over those pieces as
// the weights say.
//
//     cmake --build build --target script_depth_pieces
//     OMP_NUM_THREADS=1 taskset -c 13 build/scripts/depth_pieces LIB/libvorn.so d 2000 2000 SHAPES
//     SHAPES=128x128:6.5,128x384:19.6,512x512:26,1000x1000:48
//
// The arguments are the precision (s or d), the rows and columns of C, and pieces, each ROWSxDEPTH with the
// share of a routine's multiply-adds that it weighs. A piece is a call that adds to ROWS rows of C the
// product of DEPTH steps; the pieces of a kind tile all of C and all of its depth. The example is the
// symmetric multiply from the left of order 2000: 16 diagonal blocks of 128, their couplings within blocks
// of 512, 384 deep, those of the blocks of 512, and those of the two blocks of 1000. The whole product is
// as deep as C has rows. Each figure is the best of five rounds.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "level3_faces.h"
#include "timing.h"

namespace {

template <class T>
struct Bench {
  Gemm<T>* gemm;
  Int m, n;
  std::vector<T> a, b, c;

  Bench(void* library, Int m, Int n) : m(m), n(n), a(m * m), b(m * n), c(m * n) {
    gemm = reinterpret_cast<Gemm<T>*>(dlsym(library, prefix<T> == 's' ? "sgemm_" : "dgemm_"));
    if (!gemm) std::fprintf(stderr, "no multiply\n"), std::exit(2);
    unsigned long state = 1;
    for (std::vector<T>* v : {&a, &b, &c})
      for (T& x : *v) {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        x = T(double(state >> 11) / double(1UL << 53) - 0.5);
      }
  }

  /// All of C and of the depth in pieces of `rows` by `piece` steps, in multiply-adds per second.
  double rate(Int rows, Int piece) {
    const T one = 1;
    rows = std::min(rows, m);
    double best = best_of(5, [&] {
      for (Int first_row = 0; first_row < m; first_row += rows) {
        Int height = std::min(rows, m - first_row);
        for (Int step = 0; step < m; step += piece) {
          Int depth = std::min(piece, m - step);
          gemm("N", "N", &height, &n, &depth, &one, &a[first_row + step * m], &m, &b[step], &m, &one,
               &c[first_row], &m, 1, 1);
        }
      }
    });
    return double(m) * double(m) * double(n) / best;
  }
};

struct Piece {
  Int rows, depth;
  double weight;
};

template <class T>
void run(void* library, Int m, Int n, const std::vector<Piece>& pieces) {
  Bench<T> bench(library, m, n);
  const double whole = bench.rate(m, m);
  std::printf("%cgemm %ld by %ld, depth %ld whole: %.1f GFLOP/s\n", prefix<T>, long(m), long(n), long(m),
              2e-9 * whole);
  double weights = 0, time = 0;
  for (auto [rows, depth, weight] : pieces) {
    double rate = bench.rate(rows, depth);
    std::printf("  pieces %5ld by %5ld deep: %.1f GFLOP/s, %.3f of the whole\n", long(rows), long(depth),
                2e-9 * rate, rate / whole);
    weights += weight;
    time += weight * whole / rate;
  }
  if (weights > 0)
    std::printf("  weighted by the routine's multiply-adds: %.3f of the whole\n", weights / time);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s LIB s|d ROWS COLS ROWSxDEPTH:WEIGHT,...\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  const Int m = std::atoll(argv[3]), n = std::atoll(argv[4]);
  std::vector<Piece> pieces;
  for (std::string list = argv[5]; !list.empty();) {
    std::size_t comma = std::min(list.find(','), list.size()), by = list.find('x'), colon = list.find(':');
    pieces.push_back({std::atoll(list.substr(0, by).c_str()), std::atoll(list.substr(by + 1, colon).c_str()),
                      std::atof(list.substr(colon + 1).c_str())});
    list = comma < list.size() ? list.substr(comma + 1) : "";
  }
  if (argv[2][0] == 's')
    run<float>(library, m, n, pieces);
  else
    run<double>(library, m, n, pieces);
}
