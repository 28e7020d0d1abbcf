#include <chrono>
#include <memory>
#include <thread>

#include "blas/gemm/cgemm/kernels.h"
#include "blas/gemm/cgemm/region.h"
#include "frame/isa.h"
#include "frame/platform/platform.h"

namespace vorn::blas::cgemm {
namespace {

alignas(cache_line_bytes) Complex32 reserve_room[Reserve::elements];

/// The mark of the process whose region holds the reserve, or 0. A child of a fork, where no region runs,
/// sees 0 where the system clears the memory for it, and else its parent's mark, which it takes for free.
std::atomic<std::uint64_t>& reserve_held() {
  static constinit std::atomic<std::uint64_t> fallback = 0;
  static std::atomic<std::uint64_t>* held = [] {
    void* page = platform::zeroed_in_children(sizeof(std::atomic<std::uint64_t>));
    return page != nullptr ? std::construct_at(static_cast<std::atomic<std::uint64_t>*>(page)) : &fallback;
  }();
  return *held;
}

}  // namespace

Reserve::Reserve() : data_(reserve_room) {
  const std::uint64_t self = platform::process_mark();
  std::atomic<std::uint64_t>& held = reserve_held();
  for (;;) {
    std::uint64_t holder = held.load(std::memory_order_relaxed);
    if (holder != self && held.compare_exchange_weak(holder, self, std::memory_order_acquire)) return;
    if (holder == self) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

Reserve::~Reserve() { reserve_held().store(0, std::memory_order_release); }

TileKernels::TileKernels()
    : copy_(with_unfused_isa([]<class Isa>(Isa) { return &copy_kernel<Isa>; })),
      pack_b_block_(with_unfused_isa([]<class Isa>(Isa) { return &pack_b_kernel<Isa>; })),
      best_(with_best_isa([]<class Isa>(Isa) { return &kernel<Isa>; })),
      unfused_(with_unfused_isa([]<class Isa>(Isa) { return &kernel<Isa>; })) {}

void TileKernels::scale_tile(Complex32 factor, const Source& from, Matrix<Complex32> to) const {
  if (factor == Complex32(0)) return fill(to, 0);
  copy_changed(from, multiplied_by(factor), to);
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
