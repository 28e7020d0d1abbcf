// The real matrix multiply: how the threads share it.
#include "blas/gemm/gemm.h"

#include "blas/gemm/serial.h"

namespace vorn::blas {
namespace {

using namespace real_gemm;

template <Real T>
Index threads_for(const Engine<T>& engine, const Product<T>& p) {
  return double(p.m()) * double(p.n()) * double(p.k()) > gemm_parthresh<T>(engine.processor_class) ? ompaaz()
                                                                                                   : 1;
}

template <Real T>
Product<T> share_of(const Engine<T>& engine, const Product<T>& p, Index rank, Index threads) {
  if (threads == 1) return p;
  auto [rows, cols] = thread_grid(threads, p.m(), p.n(), engine.traits.ample).block(rank, p.m(), p.n());
  return p.block(rows, cols);
}

}  // namespace

template <Real T>
void multiply(const Product<T>& p, std::span<T> work) {
  if (!p.has_terms()) return scale(p.beta, p.c);
  Engine<T> chosen = engine<T>();
  parallel(threads_for(chosen, p), [&](Team team) {
    gemm_serial(chosen, share_of(chosen, p, team.rank(), team.size()), team.leads() ? work : std::span<T>{});
  });
}
template void multiply(const Product<float>&, std::span<float>);
template void multiply(const Product<double>&, std::span<double>);

template <Real T>
Index workspace_wanted(const Product<T>& p) {
  if (!p.has_terms()) return 1;
  Engine<T> chosen = engine<T>();
  return gemm_workspace(chosen, share_of(chosen, p, 0, threads_for(chosen, p)));
}
template Index workspace_wanted(const Product<float>&);
template Index workspace_wanted(const Product<double>&);

}  // namespace vorn::blas
