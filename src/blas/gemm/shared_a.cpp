// Products that read rows of one A, run as a single pass of the fused blocked path.
//
// Under the fused kernels an element's rounding depends on its column's place among the panels of B and on
// the chunks of the depth, never on the rows that a call holds. So products whose blocking agrees can take
// their rows from one packing of A, cut in chunks of its own, and keep every bit that they have alone.
#include <optional>
#include <utility>
#include <vector>

#include "blas/gemm/gemm.h"
#include "blas/gemm/paths.h"
#include "blas/gemm/sharing_a.h"
#include "frame/alignment.h"
#include "frame/checked.h"
#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::blas::real_gemm {
namespace {

/// What a pass keeps for each member: room for all of its packed B and for its carried sums.
template <Real T>
struct Buffers {
  T* b = nullptr;
  T* tile_buffer = nullptr;
  T* next_b = nullptr;  ///< walks B chunk by chunk of the depth
};

template <Real T>
using Member = SharingMember<T, Buffers<T>>;

/// The slice `depth` of every member, which is one block of it. A is packed one chunk of rows and steps at
/// a time, and each member multiplies the rows of it that it holds. A member packs its B in the first chunk
/// of rows that it meets, and keeps it for the others.
template <Real T>
void one_depth_block(const Engine<T>& engine, Extent chunk, Operand<T> a, Range united, Range depth,
                     std::span<Member<T>> members, T* packed_a) {
  const PackedKernel<T>& kernel = engine.packed;
  const Index copies = kernel.shape.a_copies;
  for (Range rows : chunks(united.size(), chunk.m, false)) {
    rows = {united.first + rows.first, united.first + rows.end};
    for (Member<T>& m : members) m.own.next_b = m.own.b;
    for (Range steps : chunks(depth.size(), chunk.k)) {
      kernel.pack_a(1, a(rows, {depth.first + steps.first, depth.first + steps.end}), packed_a);
      for (Member<T>& m : members) {
        const Product<T> p = m.whole.slice(depth);
        if (Range mine = intersection(rows, m.rows); !mine.empty()) {
          if (mine.first == m.rows.first) kernel.pack_b(p.alpha, transpose_of(p.b(steps, all)), m.own.next_b);
          T* tiles = packed_a + (mine.first - rows.first) * copies * steps.size();
          Range local{mine.first - m.rows.first, mine.end - m.rows.first};
          kernel.multiply(kernel_call(p.block(local, {0, p.n()}), steps, chunk,
                                      {tiles, m.own.next_b, m.own.tile_buffer}));
        }
        m.own.next_b += packed_b_spacing<T>(kernel.shape, p.n(), steps.size());
      }
    }
  }
}

/// The room of every buffer, in elements, each from a cache line of its own: packed A first, then the B and
/// the carried sums of each member. `sizes` has room for them all.
template <Real T>
void pass_needs(const Engine<T>& engine, const Blocking& cuts, Range united,
                std::span<const Member<T>> members, std::vector<Index>& sizes) {
  const KernelShape& shape = engine.packed.shape;
  const Extent chunk = cuts.plan.chunk;
  const Index depth = cuts.block.k;
  sizes.push_back(shape.a_format().step_size(min(chunk.m, united.size())) * min(chunk.k, depth));
  // The last block of the depth may take more room than the others, because its chunks are rounded apart.
  auto packed_b = [&](Index n, Index block_depth) {
    Index b = 0;
    for (Range steps : chunks(block_depth, chunk.k)) b += packed_b_spacing<T>(shape, n, steps.size());
    return b;
  };
  for (const Member<T>& m : members) {
    sizes.push_back(max(packed_b(m.whole.n(), depth), packed_b(m.whole.n(), m.whole.k() % depth)));
    sizes.push_back(uses_tile_buffer(depth, chunk.k) ? min(chunk.m, m.whole.m()) * m.whole.n() : 0);
  }
  for (Index& size : sizes) size = round_up(size, cache_line<T>);
}

/// False if there is no memory for the pass.
template <Real T>
bool run_pass(const Engine<T>& engine, const Blocking& cuts, Operand<T> a, Range united,
              std::span<Member<T>> members) {
  std::vector<Index> sizes;
  if (!reserve(sizes, 1 + 2 * std::ssize(members))) return false;
  pass_needs<T>(engine, cuts, united, members, sizes);
  Index total = cache_line<T>;
  for (Index size : sizes) total += size;
  Workspace<T, 0> own(total);
  if (!own) return false;

  T* next = own.data() + before_boundary(own.data(), cache_line_bytes);
  T* packed_a = std::exchange(next, next + sizes[0]);
  for (Index i = 0; i < std::ssize(members); ++i) {
    members[i].own.b = std::exchange(next, next + sizes[1 + 2 * i]);
    members[i].own.tile_buffer = std::exchange(next, next + sizes[2 + 2 * i]);
  }
  for (auto [depth, later] : blocks(a.cols(), cuts.block.k))
    one_depth_block(engine, cuts.plan.chunk, a, united, depth, members, packed_a);
  return true;
}

/// Products take one pass where they have the same blocks of the depth and chunks, and their packed B fit
/// in a pass. A pass keeps all of its packed B, and no more of it than a single product may: fresh pages
/// cost more than packing A again.
template <Real T>
struct Rules {
  using Plan = Blocking;
  using Own = Buffers<T>;

  const Engine<T>& engine;
  Operand<T> a;
  Index tile_rows = engine.packed.shape.rows;
  Index most_weight = most_kept_bytes / Index{sizeof(T)};

  std::optional<Blocking> plan(const Product<T>& whole) const { return one_block(engine, whole); }
  bool agree(const Blocking& x, const Blocking& y) const {
    return x.block.k == y.block.k && x.plan.chunk == y.plan.chunk;
  }
  /// Past what a pass holds a weight counts as just too much, so that no sum of weights wraps.
  Index weight(const Product<T>& whole) const {
    return min(product(whole.n(), whole.k()).value(), most_weight + 1);
  }
  bool run(const Blocking& cuts, Range united, std::span<Member<T>> members) const {
    return run_pass(engine, cuts, a, united, members);
  }
};

}  // namespace
}  // namespace vorn::blas::real_gemm

namespace vorn::blas {

using namespace real_gemm;

template <Real T>
Index multiply_sharing_a(T alpha, Operand<T> a, T beta, std::span<const RowsProduct<T>> products) {
  const Engine<T> chosen = engine<T>();
  return multiply_in_passes(alpha, a, beta, products, Rules<T>{chosen, a});
}
template Index multiply_sharing_a(float, Operand<float>, float, std::span<const RowsProduct<float>>);
template Index multiply_sharing_a(double, Operand<double>, double, std::span<const RowsProduct<double>>);

}  // namespace vorn::blas
