// What a repeated one-sequence transform of 512 and 1024 points gains by its codelet, whose buffers of 24 and
// 40 KB in double precision, and 24 KB for single 1024, outgrow the room that a call takes on the stack: a
// repeated xFFT1DX runs it in the scratch that its thread keeps, or else the stages one by one. It times one
// transform of each length, repeated on the calling thread over data that stays in the caches, out of place
// between arrays that start on a cache line, and in place: by the stages with their scratch, and by the
// codelet with its buffers in scratch, turn about in rounds; and checks that both give the same bits. Figures
// are the best of the rounds, in cycles of a chain of dependent integer additions.
//
//     cmake --build build --target script_codelet_buffers
//     taskset -c 1 build/scripts/codelet_buffers [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fft/complex/transform.h"
#include "timing.h"

namespace {

using namespace vorn;

/// A cache-line-aligned array of `count` numbers.
template <class T>
struct Numbers {
  explicit Numbers(Index count) : data(new (std::align_val_t{64}) T[count]) {}
  ~Numbers() { ::operator delete[](data, std::align_val_t{64}); }
  T* data;
};

template <Scalar T>
void compare(Index n, int rounds) {
  using R = RealOf<T>;
  fft::Plan<T> plan{n, fft::default_recipe<T>(n), nullptr};
  std::vector<R> table(fft::table_size<T>(n).value());
  fft::write_twiddles<T>(n, plan.recipe, table.data());
  plan.table = table.data();
  fft::Transform<T> stages(plan, fft::Direction::forward, 1), codelet(plan, fft::Direction::forward, 1);
  codelet.take_codelet_in_scratch();
  stages.forgo_codelet();
  const char* precision = is_single<T> ? "single" : "double";
  if (codelet.runner() != fft::Runner::codelet_in_scratch && codelet.runner() != fft::Runner::codelet) {
    std::printf("%s %ld has no codelet in scratch\n", precision, n);
    return;
  }

  Numbers<T> x(n), y(n), z(n), stage_scratch(stages.scratch_size()), codelet_scratch(codelet.scratch_size());
  std::mt19937_64 random(5);
  std::uniform_real_distribution<R> uniform(-1, 1);
  for (Index i = 0; i < n; ++i) x.data[i] = {uniform(random), uniform(random)};
  stages.run(x.data, y.data, stage_scratch.data, 1);
  codelet.run(x.data, z.data, codelet_scratch.data, 1);
  bool same = std::memcmp(y.data, z.data, n * sizeof(T)) == 0;

  double cycle = cycle_seconds();
  long calls = 100'000 / n;
  auto timed = [&](const fft::Transform<T>& transform, const T* from, T* to, T* scratch) {
    return cycles_per_call([&] { transform.run(from, to, scratch, 1); }, calls, cycle);
  };
  // In place the data take one array fewer, 8 or 16 KB less of the first-level cache.
  double by_stages = INFINITY, by_codelet = INFINITY, stages_in_place = INFINITY, codelet_in_place = INFINITY;
  for (int round = 0; round < rounds; ++round) {
    by_stages = std::min(by_stages, timed(stages, x.data, y.data, stage_scratch.data));
    by_codelet = std::min(by_codelet, timed(codelet, x.data, z.data, codelet_scratch.data));
    stages_in_place = std::min(stages_in_place, timed(stages, y.data, y.data, stage_scratch.data));
    codelet_in_place = std::min(codelet_in_place, timed(codelet, z.data, z.data, codelet_scratch.data));
  }
  std::printf(
      "%s %5ld points: stages %7.0f cycles (%ld KB of scratch), codelet %7.0f (%ld KB), %.3f of the "
      "stages, %s bits; in place %7.0f and %7.0f, %.3f\n",
      precision, n, by_stages, stages.scratch_size() * Index(sizeof(T)) / 1024, by_codelet,
      codelet.scratch_size() * Index(sizeof(T)) / 1024, by_codelet / by_stages,
      same ? "the same" : "DIFFERENT", stages_in_place, codelet_in_place, codelet_in_place / stages_in_place);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  for (Index n : {512, 1024}) compare<Complex64>(n, rounds);
  for (Index n : {512, 1024}) compare<Complex32>(n, rounds);
}
