// What the room on the stack costs the repeated one-sequence transforms of double 512 and 1024 points: their
// codelets want buffers of 24 and 40 KB, more than a call keeps on the stack, so a repeated ZFFT1DX runs
// their stages one by one, while the lines of ZFFT1MX and of arrays, which have scratch on the heap, run the
// codelet. It times one transform of each length, repeated on the calling thread over data that stays in
// the caches, out of place between arrays that start on a cache line: by the stages with their scratch, as
// a repeated call runs them, and by the codelet with its buffers in scratch; and checks that both give the
// same bits. Figures are the best of many calls, in cycles of a chain of dependent integer additions.
//
//     cmake --build build --target script_codelet_buffers
//     taskset -c 1 build/scripts/codelet_buffers
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "fft/complex/transform.h"
#include "timing.h"

namespace {

using namespace vorn;
using T = Complex64;

/// A cache-line-aligned array of `count` numbers.
struct Numbers {
  explicit Numbers(Index count) : data(new (std::align_val_t{64}) T[count]) {}
  ~Numbers() { ::operator delete[](data, std::align_val_t{64}); }
  T* data;
};

void compare(Index n) {
  fft::Plan<T> plan{n, fft::default_recipe<T>(n), nullptr};
  std::vector<double> table(fft::table_size<T>(n));
  fft::write_twiddles<T>(n, plan.recipe, table.data());
  plan.table = table.data();
  fft::Transform<T> stages(plan, fft::Direction::forward, 1), codelet(plan, fft::Direction::forward, 1);
  codelet.take_codelet_in_scratch();
  if (codelet.runner() != fft::Runner::codelet_in_scratch) std::printf("%ld has no codelet in scratch\n", n);

  Numbers x(n), y(n), z(n), stage_scratch(stages.scratch_size()), codelet_scratch(codelet.scratch_size());
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (Index i = 0; i < n; ++i) x.data[i] = {uniform(random), uniform(random)};
  stages.run(x.data, y.data, stage_scratch.data, 1);
  codelet.run(x.data, z.data, codelet_scratch.data, 1);
  bool same = std::memcmp(y.data, z.data, n * sizeof(T)) == 0;

  double cycle = cycle_seconds();
  long calls = 200'000 / n;
  double by_stages =
      cycles_per_call([&] { stages.run(x.data, y.data, stage_scratch.data, 1); }, calls, cycle);
  double by_codelet =
      cycles_per_call([&] { codelet.run(x.data, z.data, codelet_scratch.data, 1); }, calls, cycle);
  std::printf(
      "%5ld points: stages %7.0f cycles (%ld KB of scratch), codelet %7.0f (%ld KB), %.3f of the "
      "stages, %s bits\n",
      n, by_stages, stages.scratch_size() * Index(sizeof(T)) / 1024, by_codelet,
      codelet.scratch_size() * Index(sizeof(T)) / 1024, by_codelet / by_stages,
      same ? "the same" : "DIFFERENT");
}

}  // namespace

int main() {
  for (Index n : {512, 1024}) compare(n);
}
