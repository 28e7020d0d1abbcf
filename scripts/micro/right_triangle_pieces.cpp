// What CTRMM from the right (lower, not transposed, not unit, alpha 1, B square) costs beside the pieces that
// it comes to, at orders of one to two tiles. The call turns the problem so that T = Aᵀ is on the left of Bᵀ,
// and for each strip of right-hand sides (a tile of them, then what is left) and each row of tiles of T it
// multiplies the diagonal tile from the lines of B into the C tile, adds the product of the tile off the
// diagonal with the packed lines of its sources (a tile of lines by the strip, at the depth that the lines
// after the row leave; fused if only one extent is short), and copies the C tile back to B, each element
// multiplied by alpha. Before the strips it packs the source lines of B, and T once. This program times each
// of those pieces alone on the library's own kernels, with the operands in the first-level cache (of T's
// packing, only the tiles off the diagonal), and the call through the library linked in and through each
// other library given. For the tiles off the diagonal it gives nanoseconds a complex multiply-add, and the
// same for the products at the full depth of a tile.
//
//     cmake --build build --target script_right_triangle_pieces
//     OMP_NUM_THREADS=1 taskset -c 3 build/scripts/right_triangle_pieces [OTHER.so]... [N]...
//
// Without orders it takes 48 and 64. It prints nanoseconds a call.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blas/gemm/cgemm/tiles.h"
#include "blas/level3/tiled/diagonal_kernel.h"
#include "frame/isa.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::cgemm;

using Trmm = void(const char*, const char*, const char*, const char*, const std::int64_t*,
                  const std::int64_t*, const Complex32*, const Complex32*, const std::int64_t*, Complex32*,
                  const std::int64_t*, std::int64_t, std::int64_t, std::int64_t, std::int64_t);
extern "C" Trmm ctrmm_;

namespace {

void time_order(std::int64_t n, const std::vector<std::pair<std::string, Trmm*>>& others) {
  std::mt19937 generator(1);
  std::uniform_real_distribution<float> part(-1, 1);
  auto values = [&](std::int64_t count) {
    std::vector<Complex32> v(count);
    for (Complex32& x : v) x = {part(generator), part(generator)};
    return v;
  };
  std::vector<Complex32> a = values(n * n), kept = values(n * n), b = kept;
  const Complex32 alpha{1, 0};
  auto call = [&](Trmm* trmm) {
    return nanoseconds_a_call([&] {
      std::memcpy(static_cast<void*>(b.data()), kept.data(), b.size() * sizeof(Complex32));
      trmm("R", "L", "N", "N", &n, &n, &alpha, a.data(), &n, b.data(), &n, 1, 1, 1, 1);
    });
  };
  double put_back = nanoseconds_a_call(
      [&] { std::memcpy(static_cast<void*>(b.data()), kept.data(), b.size() * sizeof(Complex32)); });
  std::printf("ctrmmR %3ld: ours %6.0f", long(n), call(ctrmm_));
  for (auto& [name, trmm] : others) std::printf("  %s %6.0f", name.c_str(), call(trmm));
  std::printf("  (the copy that puts B back %4.0f)\n", put_back);

  const Index u = tile_size(), across = (n + u - 1) / u;
  alignas(64) static Complex32 triangle[64 * 64], off_tile[64 * 64], strip[2 * 64 * 128], c_tile[64 * 64];
  const TileKernels kernels;
  const Matrix<Complex32> whole{b.data(), n, n, n};
  // Rows `lines` of T are columns of A; the right-hand sides of a strip are rows of B.
  auto block = [&](Range strip_rows, Range lines) { return whole(strip_rows, lines); };
  auto strips = [&](const auto& body) {
    for (Index first = 0; first < n; first += u) body(Range{first, std::min<Index>(first + u, n)});
  };
  auto row_of_tiles = [&](Index row) { return Range{row * u, std::min<Index>(row * u + u, n)}; };
  for (Index i = 0; i < u; ++i)
    for (Index k = 0; k < u; ++k) triangle[k + i * u] = k >= i ? a[i + k * n] : Complex32(0);
  for (Complex32& x : off_tile) x = {part(generator), part(generator)};
  for (Complex32& x : strip) x = {part(generator), part(generator)};

  double diagonal = nanoseconds_a_call([&] {
    strips([&](Range s) {
      for (Index row = 0; row < across; ++row) {
        Range lines = row_of_tiles(row);
        const blas::level3::DiagonalTile t{
            {lines.size(), false}, {triangle, lines.size(), lines.size(), u}, Diag::non_unit};
        with_unfused_isa([&]<class Isa>(Isa) {
          blas::level3::multiply_diagonal_tile_into<Isa>(t, Side::right, block(s, lines),
                                                         {c_tile, lines.size(), s.size(), u});
        });
      }
    });
  });
  // The rows of tiles but the last have sources: the lines after them. `in_full` picks the strips of a full
  // tile of right-hand sides, or the others.
  auto off = [&](Index depth_of_full, bool in_full) {
    return nanoseconds_a_call([&] {
      strips([&](Range s) {
        if ((s.size() == u) != in_full) return;
        for (Index row = 0; row + 1 < across; ++row) {
          Index depth = depth_of_full ? depth_of_full : n - row_of_tiles(row + 1).first;
          kernels.add_product({{u, s.size(), std::min(depth, u)}, off_tile, strip, c_tile, off_tile});
        }
      });
    });
  };
  double off_full = off(0, true), off_rest = off(0, false), off_call = off_full + off_rest;
  double off_whole = off(u, true) + off(u, false);
  double copy_out = nanoseconds_a_call([&] {
    strips([&](Range s) {
      for (Index row = 0; row < across; ++row) {
        Range lines = row_of_tiles(row);
        kernels.scale_tile(alpha, {{c_tile, lines.size(), s.size(), u}, true}, block(s, lines));
      }
    });
  });
  double pack_lines = nanoseconds_a_call([&] {
    strips([&](Range s) {
      Range sources{u, n};
      kernels.pack_b({block(s, sources), true}, strip);
    });
  });
  double pack_off = nanoseconds_a_call([&] {
    for (Index row = 0; row + 1 < across; ++row) {
      Range lines = row_of_tiles(row), sources{lines.end, n};
      kernels.pack_a({Matrix<const Complex32>(a.data(), n, n, n)(sources, lines), true}, {}, off_tile);
    }
  });
  // Complex multiply-adds off the diagonal, as the call makes them and at a full depth.
  double made = 0, made_whole = 0;
  for (Index row = 0; row + 1 < across; ++row) {
    made += double(u) * double(n) * double(std::min(n - row_of_tiles(row + 1).first, u));
    made_whole += double(u) * double(n) * double(u);
  }
  std::printf(
      "  diagonal tiles %5.0f  off the diagonal %5.0f = %4.0f + %4.0f in the last strip (%.2f ns a "
      "multiply-add; "
      "at depth %ld %.2f)  C tile to B %4.0f  pack lines of B %4.0f  pack tiles of T off the diagonal %4.0f  "
      "sum %5.0f\n",
      diagonal, off_call, off_full, off_rest, off_call / made, long(u), off_whole / made_whole, copy_out,
      pack_lines, pack_off, diagonal + off_call + copy_out + pack_lines + pack_off);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, Trmm*>> others;
  std::vector<std::int64_t> orders;
  for (int i = 1; i < argc; ++i) {
    if (std::strchr(argv[i], '/')) {
      void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
      auto* trmm = handle ? reinterpret_cast<Trmm*>(dlsym(handle, "ctrmm_")) : nullptr;
      if (!trmm) return std::fprintf(stderr, "%s: no ctrmm_\n", argv[i]), 2;
      others.push_back({"lib" + std::to_string(others.size() + 1), trmm});
    } else {
      orders.push_back(std::atoll(argv[i]));
    }
  }
  if (orders.empty()) orders = {48, 64};
  for (std::int64_t n : orders)
    if (n > 2 * tile_size() || n <= tile_size())
      return std::fprintf(stderr, "orders of one to two tiles\n"), 2;
  for (std::int64_t n : orders) time_order(n, others);
  return 0;
}
