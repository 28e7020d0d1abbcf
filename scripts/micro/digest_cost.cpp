// What the proof of a plan in COMM costs: the digest of its words, which a call that reads the plan forms,
// against the time that the same words take to be only summed, as fast as the loads go. It plans one complex
// sequence and one real sequence of each length into COMM on 16 bytes, then times, on data that stays in the
// caches, the proof of the complex plan (Comm::proof), the reading of the real plan as MODE 1 does it
// (Plan::read_from), and a plain sum of the words of the complex plan's table in vectors of 64-bit lanes.
// Figures are the best of the rounds, in nanoseconds and in bytes a cycle of a chain of dependent integer
// additions.
//
//     cmake --build build --target script_digest_cost
//     taskset -c 1 build/scripts/digest_cost [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft/complex/comm.h"
#include "fft/real/plan.h"
#include "timing.h"

namespace {

using namespace vorn;

/// The sum of the 64-bit words of `count` reals, four vectors of two lanes at a time, in named locals that
/// stay in registers: what the loads alone allow.
template <Real R>
[[gnu::noinline]] std::uint64_t plain_sum(const R* words, Index count) {
  typedef std::uint64_t Lanes __attribute__((vector_size(16)));
  Lanes a{}, b{}, c{}, d{};
  std::size_t bytes = std::size_t(count) * sizeof(R);
  const auto* from = reinterpret_cast<const unsigned char*>(words);
  auto load = [from](std::size_t at) {
    Lanes lanes;
    std::memcpy(&lanes, from + at, sizeof(Lanes));
    return lanes;
  };
  for (std::size_t i = 0; i + 4 * sizeof(Lanes) <= bytes; i += 4 * sizeof(Lanes))
    a += load(i), b += load(i + 16), c += load(i + 32), d += load(i + 48);
  Lanes all = a + b + c + d;
  return all[0] + all[1];
}

volatile std::uint64_t sink;

template <Scalar T>
void time_length(Index n, int rounds, double cycle) {
  using R = RealOf<T>;
  // Room for either plan, on 16 bytes.
  std::vector<R> storage(12 * n + 4096);
  R* comm = storage.data() + before_boundary(storage.data());
  fft::Plan<T> plan{n, fft::default_recipe<T>(n), nullptr};
  fft::Comm<T> layout(comm, {&n, 1});
  layout.write(0, plan);
  std::vector<R> real_comm(4 * n + 200);
  R* real = real_comm.data() + before_boundary(real_comm.data());
  using RealPlan = fft::real::Plan<R, fft::Direction::forward>;
  RealPlan(n, fft::real::default_factors<R, fft::Direction::forward>(n), real);

  if (layout.proof() != fft::Proof::recorded || !RealPlan::read_from(n, real)) {
    std::printf("%s %ld: a plan is not taken\n", is_single<T> ? "single" : "double", n);
    return;
  }
  double proof = INFINITY, read = INFINITY, sum = INFINITY, digest = INFINITY;
  long calls = std::max<long>(20, 400'000 / n);
  for (int round = 0; round < rounds; ++round) {
    proof = std::min(proof, cycles_per_call(
                                [&] {
                                  (void)fft::Comm<T>(comm, {&n, 1}).proof();
                                },
                                calls, cycle));
    read = std::min(read, cycles_per_call([&] { (void)RealPlan::read_from(n, real); }, calls, cycle));
    sum = std::min(sum, cycles_per_call([&] { sink = plain_sum(plan.table, fft::table_size<T>(n).value()); },
                                        calls, cycle));
  }
  for (int round = 0; round < rounds; ++round)
    digest = std::min(digest, cycles_per_call(
                                  [&] {
                                    fft::Digest words(0);
                                    words.add(plan.table, fft::table_size<T>(n).value());
                                    sink = words.value();
                                  },
                                  calls, cycle));
  double table_bytes = double(fft::table_size<T>(n).value() * Index(sizeof(R)));
  std::printf(
      "%-6s %5ld   complex proof %8.0f ns %5.1f B/cycle   real read %8.0f ns   plain sum %8.0f ns %5.1f "
      "B/cycle   digest alone %8.0f ns\n",
      is_single<T> ? "single" : "double", n, proof * cycle * 1e9, table_bytes / proof, read * cycle * 1e9,
      sum * cycle * 1e9, table_bytes / sum, digest * cycle * 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  double probe = shared_core_probe(), cycle = cycle_seconds();
  std::printf("cycle %.3f ns, shared-core probe %.2f\n", cycle * 1e9, probe);
  for (Index n : {64, 1024, 4096, 65536}) {
    time_length<Complex32>(n, rounds, cycle);
    time_length<Complex64>(n, rounds, cycle);
  }
}
