#include "blas/gemm/serial.h"

#include "blas/gemm/paths.h"
#include "blas/gemm/tuning.h"
#include "frame/alignment.h"
#include "frame/processor.h"
#include "frame/workspace.h"

namespace vorn::blas::real_gemm {
namespace {

/// Buffers of up to this size lie on the stack; the lesser size serves the small products inside other
/// routines, which may have scratch of their own on the stack.
constexpr Index stack_bytes = multiply_stack_bytes, lesser_stack_bytes = stack_scratch_bytes;

/// The buffers are counted in whole first-level caches, with one more for their alignment.
template <Real T>
Index total_of(BufferSizes sizes, Index skews) {
  if (sizes == BufferSizes{}) return 1;
  Index unit = max(processor().l1_bytes / Index{sizeof(T)}, tuning<T>.allowance.least_unit);
  Index total = skews + unit + 1;
  for (Index size : sizes) total += next_multiple(size, unit);
  return total;
}

/// Calls `run(block)` with a block of `Bytes` on the stack, which only this frame holds.
template <Real T, Index Bytes>
[[gnu::noinline]] void on_stack(const auto& run) {
  alignas(cache_line_bytes) T block[Bytes / sizeof(T)];
  run(block);
}

/// A block of the heap that products made one after another take turns at.
template <Real T>
class KeptBlock {
 public:
  /// Room for `count` elements: the block as it is, if that is large enough. Null if there is no memory.
  T* room(Index count) {
    if (count > size_) size_ = block_.reserve(count) ? count : 0;
    return size_ > 0 ? block_.data() : nullptr;
  }

 private:
  Workspace<T, 0> block_;
  Index size_ = 0;
};

/// Runs `path(buffers)` with each buffer on a cache line of its own. False if there is no memory for them.
/// Only buffers that fit take the stack, so that the large paths leave it to the routines that they call.
/// Those that do not take `kept`, if there is one, else a block of their own.
template <Real T>
bool with_buffers(const BufferSizes& needs, T* work, auto path, KeptBlock<T>* kept = nullptr) {
  BufferSizes sizes;
  for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = round_up(needs[i], cache_line<T>);
  auto run = [&](T* first) { path(Buffers<T>{first, first + sizes[0], first + sizes[0] + sizes[1]}); };

  Index total = sizes[0] + sizes[1] + sizes[2];
  if (work != nullptr) {
    run(work + before_boundary(work, cache_line_bytes));
  } else if (total <= lesser_stack_bytes / Index{sizeof(T)}) {
    on_stack<T, lesser_stack_bytes>(run);
  } else if (total <= stack_bytes / Index{sizeof(T)}) {
    on_stack<T, stack_bytes>(run);
  } else if (kept != nullptr) {
    T* room = kept->room(total);
    if (room == nullptr) return false;
    run(room);
  } else {
    Workspace<T, 0> own(total);
    if (!own) return false;
    run(own.data());
  }
  return true;
}

/// The stack blocks of a product whose buffers cannot be had, the least first; the first two take no more
/// than the thin path keeps on the stack. Calls `run(block)` with the least that holds `count` elements, and
/// is false if none does.
template <Real T>
bool on_least_stack(Index count, const auto& run) {
  auto in = [&]<Index Bytes>(std::integral_constant<Index, Bytes>) {
    if (count > Bytes / Index{sizeof(T)}) return false;
    on_stack<T, Bytes>([&](T* block) { run(std::span<T>(block, Bytes / sizeof(T))); });
    return true;
  };
  return in(std::integral_constant<Index, lesser_stack_bytes>{}) ||
         in(std::integral_constant<Index, thin_multiply_stack_bytes>{}) ||
         in(std::integral_constant<Index, stack_bytes>{});
}

/// The room that `with_buffers` takes of a block that begins on a cache line.
template <Real T>
Index room_of(BufferSizes sizes) {
  Index total = 0;
  for (Index size : sizes) total += round_up(size, cache_line<T>);
  return total;
}

/// The small path in narrower chunks of columns, whose sums do not depend on them.
template <Real T>
bool small_on_stack(const Engine<T>& engine, Extent chunk, const Product<T>& p) {
  auto with_cols = [&](Index cols) { return Extent{chunk.m, cols, chunk.k}; };
  return on_least_stack<T>(room_of<T>(small_needs(with_cols(1), p)), [&](std::span<T> block) {
    Index cols = chunk.n;
    while (cols > 1 && room_of<T>(small_needs(with_cols(cols), p)) > std::ssize(block))
      cols = ceil_div(cols, 2);
    with_buffers(small_needs(with_cols(cols), p), block.data(),
                 [&](Buffers<T> buffers) { gemm_small(engine, with_cols(cols), p, buffers); });
  });
}

/// The small path, in buffers of `work` if it is not null, else in those that `kept` keeps, else on the
/// stack; false if there is no memory for any.
template <Real T>
bool small_in(const Engine<T>& engine, Extent chunk, const Product<T>& p, T* work, KeptBlock<T>* kept) {
  bool done = with_buffers(
      small_needs(chunk, p), work, [&](Buffers<T> buffers) { gemm_small(engine, chunk, p, buffers); }, kept);
  return done || small_on_stack(engine, chunk, p);
}

template <Real T>
bool blocked_on_stack(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p) {
  return on_least_stack<T>(least_room_for_pieces(engine, cuts),
                           [&](std::span<T> room) { gemm_blocked_in_pieces(engine, cuts, p, room); });
}

/// The blocks of `cuts` in chunks of fewer columns, whole panels but the last, where the unfused blocked
/// path's buffers for `p`, of one chunk of its rows and of its columns, outgrow the stack and those fit it:
/// A is packed once as before, and B a chunk at a time, each element summed as in the one wide chunk, where
/// the heap would be taken at each call. Nothing elsewhere.
template <Real T>
std::optional<Blocking> narrowed_to_stack(const Engine<T>& engine, const Blocking& cuts,
                                          const Product<T>& p) {
  const Extent size = extent_of(p);
  const Index most = stack_bytes / Index{sizeof(T)}, panel = engine.packed.shape.cols;
  if (engine.traits.fused || p.m() > cuts.plan.chunk.m || p.n() > cuts.plan.chunk.n) return {};
  const BufferSizes needs = blocked_needs(engine, cuts, size);
  const Index total = room_of<T>(needs), a = room_of<T>({needs[0], 0, 0});
  if (total <= most || p.n() <= panel) return {};
  // B and the tiles grow with the columns; A may grow too, to all its depth, once B takes several chunks.
  Blocking narrowed = cuts;
  narrowed.plan.balanced_cols = false;
  Index cols = max(round_down(p.n() * max(most - a, 0) / (total - a), panel), panel);
  for (; cols >= panel; cols -= panel) {
    narrowed.plan.chunk.n = cols;
    if (room_of<T>(blocked_needs(engine, narrowed, size)) <= most) return narrowed;
  }
  return {};
}

}  // namespace

namespace {

/// The answer to a workspace query for a product that `cuts` plans; its blocks count only on the blocked
/// path.
template <Real T>
Index workspace_of(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p) {
  const Plan& plan = cuts.plan;
  if (plan.path == Path::thin) return 1;
  if (plan.path == Path::small) return total_of<T>(small_allowance(plan.chunk, p), plan.skews);
  return total_of<T>(blocked_allowance(engine, cuts, extent_of(p)), plan.skews);
}

/// The part of `work` that a product planned as `cuts` may use, if any.
template <Real T>
T* usable(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p, std::span<T> work) {
  Index wanted = work.empty() ? 1 : workspace_of(engine, cuts, p);
  return wanted > 1 && wanted <= std::ssize(work) ? work.data() : nullptr;
}

template <Real T>
T* usable(const Engine<T>& engine, const Product<T>& p, std::span<T> work) {
  return work.empty() ? nullptr : usable(engine, plan_of(engine, extent_of(p)), p, work);
}

}  // namespace

template <Real T>
Index gemm_workspace(const Engine<T>& engine, const Product<T>& p) {
  return workspace_of(engine, plan_of(engine, extent_of(p)), p);
}
VORN_INSTANTIATE_REAL(gemm_workspace);

template <Real T>
bool gemm_takes_heap(const Engine<T>& engine, const Product<T>& p) {
  const Extent size = extent_of(p);
  const Plan plan = gemm_blocks(engine, size);
  if (plan.path == Path::thin || (plan.path == Path::small && p.m() < SmallShape::least_height)) return false;
  BufferSizes needs{};
  if (plan.path == Path::small) {
    needs = small_needs(plan.chunk, p);
  } else {
    const Blocking cuts = blocking(engine.traits, plan, size);
    if (const InPlaceNeeds in_place = in_place_needs(engine, cuts, p);
        in_place.made() && room_of<T>({in_place.a, in_place.b, 0}) <= lesser_stack_bytes / Index{sizeof(T)})
      return false;
    if (narrowed_to_stack(engine, cuts, p)) return false;
    needs = blocked_needs(engine, cuts, size);
  }
  return room_of<T>(needs) > stack_bytes / Index{sizeof(T)};
}
VORN_INSTANTIATE_REAL(gemm_takes_heap);

namespace {

template <Real T>
void serial_in(const Engine<T>& engine, const Product<T>& p, std::span<T> work, KeptBlock<T>* kept,
               const Plan* known = nullptr) {
  const Extent size = extent_of(p);
  const Plan plan = known != nullptr ? *known : gemm_blocks(engine, size);
  // The shortest products go to the thin path, which keeps its own buffer: only one of the two is on the
  // stack.
  if (plan.path == Path::thin || (plan.path == Path::small && p.m() < SmallShape::least_height))
    return gemm_thin(engine.thin, p);

  bool done = false;
  if (plan.path == Path::small) {
    if (gemm_small_at_once(engine, plan.chunk, p)) return;
    T* usable_work = work.empty() ? nullptr : usable(engine, Blocking{plan, {}, {}}, p, work);
    done = small_in(engine, plan.chunk, p, usable_work, kept);
  } else {
    const Blocking cuts = blocking(engine.traits, plan, size);
    // A product made in place in one block takes just the buffers that it uses, where they fit the lesser
    // stack block: the blocked path's walk and its buffers' sizes cost more than a one-step product's sums.
    if (work.empty())
      if (const InPlaceNeeds in_place = in_place_needs(engine, cuts, p); in_place.made()) {
        const BufferSizes needs{in_place.a, in_place.b, 0};
        if (room_of<T>(needs) <= lesser_stack_bytes / Index{sizeof(T)})
          return (void)with_buffers(needs, static_cast<T*>(nullptr), [&](Buffers<T> buffers) {
            gemm_in_place(engine, p, buffers[0], buffers[1]);
          });
      }
    if (work.empty() && kept == nullptr)
      if (const std::optional<Blocking> narrowed = narrowed_to_stack(engine, cuts, p))
        return (void)with_buffers(blocked_needs(engine, *narrowed, size), static_cast<T*>(nullptr),
                                  [&](Buffers<T> buffers) { gemm_blocked(engine, *narrowed, p, buffers); });
    done = with_buffers(
        blocked_needs(engine, cuts, size), usable(engine, cuts, p, work),
        [&](Buffers<T> buffers) { gemm_blocked(engine, cuts, p, buffers); }, kept);
    done = done || blocked_on_stack(engine, cuts, p);
  }
  // A product whose pieces would outgrow the stack blocks goes the thin way too: only a first-level cache far
  // larger than any yet made asks for that.
  if (!done) gemm_thin(engine.thin, p);
}

}  // namespace

template <Real T>
void gemm_serial(const Engine<T>& engine, const Product<T>& p, std::span<T> work) {
  serial_in<T>(engine, p, work, nullptr);
}
VORN_INSTANTIATE_REAL(gemm_serial);

template <Real T>
void gemm_serial_planned(const Engine<T>& engine, const Plan& plan, const Product<T>& p) {
  serial_in<T>(engine, p, {}, nullptr, &plan);
}
VORN_INSTANTIATE_REAL(gemm_serial_planned);

namespace {

/// Makes the block columns of `in_turn` with A packed once, as `Sharing::one_a` says. False, with nothing
/// done, if there is no memory.
template <Real T>
bool columns_on_one_a(const Engine<T>& engine, const Product<T>& p, const Sharing& shared, std::span<T> work,
                      KeptBlock<T>& kept) {
  ThreadGrid grid = shared.in_turn;
  BufferSizes most{};
  for (Index rank = 0; rank < grid.cols; ++rank) {
    Extent size{p.m(), grid.block(rank, p.m(), p.n()).cols.size(), p.k()};
    BufferSizes needs = blocked_needs(engine, {{Path::blocked, shared.one_a}, size, size}, size);
    for (std::size_t i = 0; i < needs.size(); ++i) most[i] = max(most[i], needs[i]);
  }
  Index total = cache_line<T>;
  for (Index size : most) total += round_up(size, cache_line<T>);
  bool in_work = total <= std::ssize(work);
  return with_buffers(
      most, in_work ? work.data() : nullptr,
      [&](Buffers<T> buffers) { gemm_blocked_columns(engine, shared.one_a, p, grid, buffers); }, &kept);
}

}  // namespace

template <Real T>
void gemm_serial_in_turn(const Engine<T>& engine, const Product<T>& p, const Sharing& shared,
                         std::span<T> work) {
  KeptBlock<T> kept;
  if (shared.one_a != Extent{} && columns_on_one_a(engine, p, shared, work, kept)) return;
  ThreadGrid grid = shared.in_turn;
  const Blocking small{small_plan<T>, {}, {}};
  for (Index rank = 0; rank < grid.rows * grid.cols; ++rank) {
    auto [rows, cols] = grid.block(rank, p.m(), p.n());
    const Product<T> block = p.block(rows, cols);
    if (!shared.small)
      serial_in(engine, block, work, &kept);
    else if (!small_in(engine, small.plan.chunk, block, usable(engine, small, block, work), &kept))
      gemm_thin(engine.thin, block);
  }
}
VORN_INSTANTIATE_REAL(gemm_serial_in_turn);

template <Real T>
bool gemm_serial_on_packed_b(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p, T* packed_b,
                             Laid laid, std::span<T> work) {
  const KernelShape& shape = engine.packed.shape;
  BufferSizes needs = blocked_needs(engine, cuts, extent_of(p));
  needs[1] = shape.b_format().step_size(p.n() % shape.cols) * min(p.k(), cuts.plan.chunk.k);
  return with_buffers(needs, usable(engine, p, work), [&](Buffers<T> buffers) {
    gemm_on_packed_b(engine, cuts.plan.chunk, p, packed_b, laid, buffers);
  });
}
VORN_INSTANTIATE_REAL(gemm_serial_on_packed_b);

template <Real T>
bool gemm_serial_on_packed_a(const Engine<T>& engine, const Blocking& cuts, const Product<T>& p,
                             const T* packed_a, Laid laid, std::span<T> work) {
  const Extent chunk = cuts.plan.chunk;
  BufferSizes needs = blocked_needs(engine, cuts, extent_of(p));
  needs[0] = 0;
  needs[1] = 0;
  for (Range steps : chunks(p.k(), chunk.k))
    needs[1] += packed_b_spacing<T>(engine.packed.shape, p.n(), steps.size());
  return with_buffers(needs, usable(engine, p, work), [&](Buffers<T> buffers) {
    gemm_on_packed_a(engine, chunk, p, packed_a, laid, buffers);
  });
}
VORN_INSTANTIATE_REAL(gemm_serial_on_packed_a);

}  // namespace vorn::blas::real_gemm
