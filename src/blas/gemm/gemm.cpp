// The real matrix multiply: how the threads share it.
#include "blas/gemm/gemm.h"

#include "blas/gemm/serial.h"

namespace vorn::blas {
namespace {

using namespace real_gemm;

template <Real T>
Index threads_for(const Engine<T>& engine, const Product<T>& p) {
  return extent_of(p).multiply_adds() > gemm_parthresh<T>(engine.processor_class) ? ompaaz() : 1;
}

template <Real T>
ThreadGrid grid_for(const Engine<T>& engine, const Product<T>& p, Index threads) {
  return thread_grid(threads, p.m(), p.n(), engine.traits.ample);
}

template <Real T>
Product<T> share_of(const Product<T>& p, ThreadGrid grid, Index rank) {
  auto [rows, cols] = grid.block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

template <Real T>
bool worth_a_team(const Engine<T>& engine, const Product<T>& p) {
  return engine.traits.team(extent_of(p).multiply_adds(), teams_sleep());
}

/// Joins the shares wherever that keeps the way in which an element is summed. On the small path that does
/// not depend on its place, nor on the thin path but where `thin_sums_alike` says; under the fused blocked
/// kernels it depends only on its column.
template <Real T>
ThreadGrid joined(const Engine<T>& engine, const Product<T>& p, ThreadGrid grid) {
  Path whole = gemm_blocks(engine, extent_of(p)).path;
  if (whole == Path::thin) {
    for (Index rank = 0; rank < grid.rows * grid.cols; ++rank) {
      Product<T> share = share_of(p, grid, rank);
      if (share.has_terms() && !thin_sums_alike(engine.thin, p, share)) return grid;
    }
    return {};
  }
  Extent smallest{p.m() / grid.rows, p.n() / grid.cols, p.k()};
  if (gemm_blocks(engine, smallest).path != whole) return grid;
  if (whole == Path::small) return smallest.m >= SmallShape::least_height ? ThreadGrid{} : grid;
  return engine.traits.fused ? ThreadGrid{1, grid.cols} : grid;
}

/// A small product has the shares of its grid made one after another on the calling thread, joined where
/// that keeps the bits; they take turns at one set of buffers. On a team only the first share may use
/// `work`.
template <Real T>
void gemm_omp(const Engine<T>& engine, const Product<T>& p, Index threads, std::span<T> work) {
  if (!worth_a_team(engine, p))
    return gemm_serial_in_turn(engine, p, joined(engine, p, grid_for(engine, p, threads)), work);
  parallel(threads, [&](Team team) {
    gemm_serial(engine, share_of(p, grid_for(engine, p, team.size()), team.rank()),
                team.leads() ? work : std::span<T>{});
  });
}

}  // namespace

template <Real T>
void multiply(const Product<T>& p, std::span<T> work) {
  if (!p.has_terms()) return scale(p.beta, p.c);
  Engine<T> chosen = engine<T>();
  Index threads = threads_for(chosen, p);
  if (threads == 1) return gemm_serial(chosen, p, work);
  gemm_omp(chosen, p, threads, work);
}
template void multiply(const Product<float>&, std::span<float>);
template void multiply(const Product<double>&, std::span<double>);

template <Real T>
bool divide_alike(Extent whole, Extent part) {
  Engine<T> chosen = engine<T>();
  auto blocked = [&](Extent size) { return gemm_blocks(chosen, size).path == Path::blocked; };
  bool serial = whole.multiply_adds() <= gemm_parthresh<T>(chosen.processor_class) || ompaaz() == 1;
  return chosen.traits.fused && serial && blocked(whole) && blocked(part);
}
template bool divide_alike<float>(Extent, Extent);
template bool divide_alike<double>(Extent, Extent);

template <Real T>
Index workspace_wanted(const Product<T>& p) {
  if (!p.has_terms()) return 1;
  Engine<T> chosen = engine<T>();
  return gemm_workspace(chosen, share_of(p, grid_for(chosen, p, threads_for(chosen, p)), 0));
}
template Index workspace_wanted(const Product<float>&);
template Index workspace_wanted(const Product<double>&);

template <Real T>
Index workspace_on_one_thread(const Product<T>& p) {
  return p.has_terms() ? gemm_workspace(engine<T>(), p) : 1;
}
template Index workspace_on_one_thread(const Product<float>&);
template Index workspace_on_one_thread(const Product<double>&);

}  // namespace vorn::blas
