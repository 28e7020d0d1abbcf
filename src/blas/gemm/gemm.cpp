// The real matrix multiply: the sharing that its plan chooses, on a team or in turn.
#include "blas/gemm/gemm.h"

#include "blas/gemm/serial.h"
#include "blas/gemm/small_kernel.h"
#include "blas/gemm/tiny.h"

namespace vorn::blas {
namespace {

using namespace real_gemm;

/// On a team only the first share may use `work`.
template <Real T>
void on_team(const Engine<T>& engine, const Product<T>& p, Index threads, std::span<T> work) {
  parallel(threads, [&](Team team) {
    gemm_serial(engine, share_of(p, grid_for(engine, p, team.size()), team.rank()),
                team.leads() ? work : std::span<T>{});
  });
}

}  // namespace

template <Real T>
void multiply(const Product<T>& p, std::span<T> work) {
  if (!p.has_terms()) return scale(p.beta, p.c);
  if (thin_alone<T>(extent_of(p))) return multiply_thin_alone(p);
  multiply_planned(p, work);
}
template void multiply(const Product<float>&, std::span<float>);
template void multiply(const Product<double>&, std::span<double>);

/// The engine and its plan would send such a product the thin way as well.
template <Real T>
void multiply_thin_alone(const Product<T>& p) {
  if (goes_in_tiny_chunks(p)) return gemm_tiny_in_chunks(p);
  gemm_thin(thin_engine<T>(), p);
}
template void multiply_thin_alone(const Product<float>&);
template void multiply_thin_alone(const Product<double>&);

template <Real T>
void multiply_planned(const Product<T>& p, std::span<T> work) {
  const Engine<T> chosen = engine<T>();
  if (threads_for(chosen, extent_of(p)) == 1) return gemm_serial(chosen, p, work);
  Sharing shared = sharing(chosen, p);
  if (shared.threads == 1) return gemm_serial(chosen, p, work);
  if (shared.team) return on_team(chosen, p, shared.threads, work);
  gemm_serial_in_turn(chosen, p, shared, work);
}
template void multiply_planned(const Product<float>&, std::span<float>);
template void multiply_planned(const Product<double>&, std::span<double>);

template <Real T>
Index workspace_wanted(const Product<T>& p) {
  if (!p.has_terms()) return 1;
  Engine<T> chosen = engine<T>();
  return gemm_workspace(chosen, share_of(p, grid_for(chosen, p, threads_for(chosen, extent_of(p))), 0));
}
template Index workspace_wanted(const Product<float>&);
template Index workspace_wanted(const Product<double>&);

template <Real T>
Index workspace_on_one_thread(const Product<T>& p) {
  return p.has_terms() ? gemm_workspace(engine<T>(), p) : 1;
}
template Index workspace_on_one_thread(const Product<float>&);
template Index workspace_on_one_thread(const Product<double>&);

template <Real T>
bool takes_heap_on_one_thread(const Product<T>& p) {
  return p.has_terms() && gemm_takes_heap(engine<T>(), p);
}
template bool takes_heap_on_one_thread(const Product<float>&);
template bool takes_heap_on_one_thread(const Product<double>&);

/// Calls `run(engine, plan)` where `copies_a_first` holds for `p`, and returns whether it does.
template <Real T>
[[gnu::always_inline]] inline bool where_a_is_copied_first(const Product<T>& p, const auto& run) {
  // What does not fill the least tile is thin. Beside fewer rows than the small path's least height the
  // blocked path's kernel read a copy of a transposed A faster than A where it lies, down vectors that reach
  // past the rows (`SSYMM` L 6 by 56 took 0.6 of the time so). Both are told before the engine is.
  const Extent size = extent_of(p);
  const DriverTraits& traits = processor().fma != 0 ? tuning<T>.fused : tuning<T>.unfused;
  if (!p.has_terms() || p.m() < SmallShape::least_height || !traits.least.within(size)) return false;
  const Engine<T> chosen = engine<T>();
  if (threads_for(chosen, size) != 1) return false;
  const Blocking cuts = plan_of(chosen, size);
  if (cuts.plan.path != Path::small &&
      !(cuts.plan.path == Path::blocked && size.within(cuts.block) && traits.least_block.within(size)))
    return false;
  run(chosen, cuts.plan);
  return true;
}

template <Real T>
bool copies_a_first(const Product<T>& p) {
  return where_a_is_copied_first(p, [](const Engine<T>&, const Plan&) {});
}
template bool copies_a_first(const Product<float>&);
template bool copies_a_first(const Product<double>&);

template <Real T>
bool multiply_symmetric_as_it_lies(const Product<T>& p) {
  return where_a_is_copied_first(p, [&](const Engine<T>& chosen, const Plan& plan) {
    gemm_serial_planned(chosen, plan, {p.alpha, {p.a.stored}, p.b, p.beta, p.c});
  });
}
template bool multiply_symmetric_as_it_lies(const Product<float>&);
template bool multiply_symmetric_as_it_lies(const Product<double>&);

template <Real T>
bool reads_in_place(const Product<T>& p, Index most_a_bytes) {
  if (!p.has_terms() || p.alpha != T(1) || p.a.is_transposed()) return false;
  const Extent size = extent_of(p);
  const Engine<T> chosen = engine<T>();
  if (threads_for(chosen, size) != 1) return false;
  const Blocking cuts = plan_of(chosen, size);
  return cuts.plan.path == Path::blocked && in_place_needs(chosen, cuts, p, most_a_bytes).made();
}
template bool reads_in_place(const Product<float>&, Index);
template bool reads_in_place(const Product<double>&, Index);

template <Real T>
void multiply_read_in_place(const Product<T>& p) {
  gemm_in_place<T>(engine<T>(), p, nullptr, nullptr);
}
template void multiply_read_in_place(const Product<float>&);
template void multiply_read_in_place(const Product<double>&);

}  // namespace vorn::blas
