// How a team takes a sequence of reflectors: in stages of one block for each thread. The threads form the
// triangular factors of a stage side by side, and then all of them use each block in turn.
#pragma once

#include "frame/threads.h"
#include "lapack/direction.h"
#include "lapack/qr/driver.h"
#include "lapack/qr/reflectors.h"

namespace vorn::lapack::qr {

/// Indices dealt round a team in blocks of `width`, starting from 0.
struct Deal {
  Team team;
  Index width;

  Index owner(Range block) const { return block.first / width % team.size(); }
  bool is_mine(Range block) const { return owner(block) == team.rank(); }

  /// Visits what each of this thread's blocks has in common with `range`.
  void for_each_mine(Range range, auto visit) const {
    for (Index first = team.rank() * width; first < range.end; first += team.size() * width)
      if (Range common = intersection({first, first + width}, range); !common.empty()) visit(common);
  }
};

/// For each thread, room for a triangular factor and for the work of applying it.
template <Scalar T>
class StageBuffers {
 public:
  /// For blocks of up to `nb` reflectors, applied to `chunk` rows or columns at once.
  bool reserve(Index threads, Index nb, Index chunk) {
    factor_size_ = round_up(nb * nb, cache_line<T>);
    stride_ = factor_size_ + round_up(nb * chunk, cache_line<T>);
    return memory_.reserve(threads * stride_);
  }

  Matrix<T> t(Index rank, Range block) const {
    return {memory_.data() + rank * stride_, block.size(), block.size()};
  }
  T* work(Index rank) const { return memory_.data() + rank * stride_ + factor_size_; }

 private:
  Scratch<T> memory_;
  Index factor_size_ = 0, stride_ = 0;
};

/// Runs `body(buffers, deal)` on a team that is dealt blocks of `nb`. False if there is no memory for that.
template <Scalar T>
bool run_on_team(Index threads, Index nb, Index chunk, const auto& body) {
  StageBuffers<T> buffers;
  if (!buffers.reserve(threads, nb, chunk)) return false;
  parallel(threads, [&](Team team) { body(buffers, Deal{team, nb}); });
  return true;
}

/// Calls `form(block, t)` on the owner of each block of reflectors, and then `use(block, t)` on every thread,
/// block after block. A block of identities is passed over.
template <Scalar T>
void in_stages(Deal deal, Direction order, InVector<T> tau, const StageBuffers<T>& buffers, auto form,
               auto use) {
  for_each_block({0, tau.size()}, deal.team.size() * deal.width, order, [&](Range stage) {
    deal.for_each_mine(stage, [&](Range block) {
      if (!all_trivial(tau(block))) form(block, buffers.t(deal.team.rank(), block));
    });
    deal.team.barrier();
    for_each_block(stage, deal.width, order, [&](Range block) {
      if (!all_trivial(tau(block))) use(block, buffers.t(deal.owner(block), block));
    });
    deal.team.barrier();
  });
}

}  // namespace vorn::lapack::qr
