#include <chrono>
#include <memory>
#include <thread>

#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/cgemm/region.h"
#include "frame/isa.h"
#include "frame/per_process.h"

namespace vorn::blas::cgemm {
namespace {

alignas(cache_line_bytes) Complex32 reserve_room[Reserve::elements];

/// The thread of this process whose region holds the reserve, or null. A child of a fork, where no region
/// runs, finds it free.
PerProcess<std::atomic<const void*>> reserve_holder;

/// Names the calling thread among those of its process.
constinit thread_local const char this_thread = 0;

}  // namespace

Reserve::Reserve() : data_(reserve_room) {
  std::atomic<const void*>& holder = reserve_holder.here();
  for (;;) {
    const void* seen = nullptr;
    if (holder.compare_exchange_weak(seen, &this_thread, std::memory_order_acquire)) return;
    if (seen != nullptr) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

Reserve::~Reserve() { reserve_holder.here().store(nullptr, std::memory_order_release); }

TileKernels::TileKernels()
    : copy_(with_unfused_isa([]<class Isa>(Isa) { return &copy_kernel<Isa>; })),
      pack_b_block_(with_unfused_isa([]<class Isa>(Isa) { return &pack_b_kernel<Isa>; })),
      best_(with_best_isa([]<class Isa>(Isa) { return &kernel<Isa>; })),
      unfused_(with_unfused_isa([]<class Isa>(Isa) { return &kernel<Isa>; })) {}

void copy_by_columns(CopyKernel* copy, const Source& from, Change change, Matrix<Complex32> to) {
  // The first-level cache: the bytes of one of its ways, and how many ways it has. Columns d bytes apart put
  // the lines of a row in way_bytes / gcd(d, way_bytes) of its sets, where that gcd is the largest power of
  // two that divides d, or way_bytes.
  constexpr Index way_bytes = 4096, ways = 8;
  const Index bytes = to.ld() * Index{sizeof(Complex32)}, cols = to.cols();
  if (!from.is_transposed || cols <= ways || cols * min(bytes & -bytes, way_bytes) <= ways * way_bytes)
    return copy(from, change, to);
  for (auto [few, rest] : blocks(cols, ways)) copy(from({0, to.rows()}, few), change, to(all, few));
}

void TileKernels::scale_tile(Complex32 factor, const Source& from, Matrix<Complex32> to) const {
  if (factor == Complex32(0)) return fill(to, 0);
  copy_by_columns(copy_, from, multiplied_by(factor), to);
}

Matrix<Complex32> prepare_a_tile(Index rows, Index depth, Complex32* tile) {
  Matrix<Complex32> columns{tile, depth, rows, tile_size()};
  if (depth % 2 == 1)
    for (Index i = 0; i < rows; ++i) columns(depth, i) = 0;
  return columns;
}

void TileKernels::pack_a(const Source& a, Change change, Complex32* tile) const {
  copy_changed(a.transposed_if(true), change, prepare_a_tile(a.rows(), a.cols(), tile));
}

void TileKernels::pack_b(const Source& b, Complex32* to) const {
  Index u = tile_size();
  for (auto [steps, rest] : blocks(b.rows(), u))
    pack_b_block_(b(steps, {0, b.cols()}), Strip{to}.block(steps), 2 * u);
}

}  // namespace vorn::blas::cgemm
