// Times what an unfused real product beside a few rows pays where its packed B would outgrow the stack:
// made without a workspace, B is packed on the stack in narrower chunks of whole panels and each chunk
// takes a call of the kernel, against the one wide chunk that its buffers take in a workspace of the size
// that its query answers, and against that workspace taken from the heap and given back at each call, as a
// product without one took it before. The three give the same bits; they are timed turn about on one
// thread, on operands in the first-level cache, with the processor's own table, so under VORN_FMA=0 for
// the unfused kernels of FMA3.
//
//     cmake --build build --target script_narrowed_chunks
//     VORN_FMA=0 OMP_NUM_THREADS=1 taskset -c 3 build/scripts/narrowed_chunks [ROWS ORDER]...
//
// Without shapes it takes 4 and 8 rows by orders 100, 120 and 136 (C of ROWS by ORDER, B the square), as
// SYMM from the right multiplies its square written out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blas/gemm/plan.h"
#include "blas/gemm/serial.h"
#include "frame/workspace.h"
#include "timing.h"

using namespace vorn;
using namespace vorn::blas::real_gemm;

namespace {

template <Real T>
void time_shape(Index rows, Index order) {
  std::vector<T> a(rows * order, T(0.5)), b(order * order, T(0.25)), c(rows * order, T(1));
  const blas::Product<T> p{T(1),
                           {Matrix<const T>{a.data(), rows, order, rows}},
                           {Matrix<const T>{b.data(), order, order, order}},
                           T(1),
                           {c.data(), rows, order, rows}};
  const Engine<T> chosen = engine<T>();
  const Index wanted = gemm_workspace(chosen, p);
  std::vector<T> work(wanted);
  auto narrowed = [&] { gemm_serial(chosen, p, {}); };
  auto wide = [&] { gemm_serial(chosen, p, std::span(work)); };
  auto wide_on_heap = [&] {
    const Workspace<T, 0> block(wanted);
    gemm_serial(chosen, p, {block.data(), std::size_t(wanted)});
  };
  const std::vector<double> best = best_in_turn(3, 5, [&](std::size_t i) {
    return [&, i] { i == 0 ? narrowed() : i == 1 ? wide() : wide_on_heap(); };
  });
  std::printf(
      "%cgemm %ld by %ld by %ld (%s kernels): narrowed on the stack %.0f ns, one wide chunk in a "
      "workspace %.0f, the same taken from the heap %.0f (%ld KB)\n",
      is_single<T> ? 's' : 'd', long(rows), long(order), long(order),
      chosen.traits.fused ? "fused" : "unfused", best[0], best[1], best[2],
      long(wanted * Index{sizeof(T)} >> 10));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<Index, Index>> shapes;
  for (int i = 1; i + 1 < argc; i += 2) shapes.emplace_back(std::atol(argv[i]), std::atol(argv[i + 1]));
  if (shapes.empty())
    for (Index rows : {4, 8})
      for (Index order : {100, 120, 136}) shapes.emplace_back(rows, order);
  for (auto [rows, order] : shapes) time_shape<float>(rows, order);
  for (auto [rows, order] : shapes) time_shape<double>(rows, order);
}
