// What bounds a short single-precision transform on this core: the cycles that each kind of instruction in a
// codelet takes when nothing else runs, and a repeated CFFT1DX call of the length, in the same cycles.
//
//     cmake --build build --target script_fft_bounds
//     taskset -c 3 build/scripts/fft_bounds build/libvorn.so N $(scripts/micro/fft_mix.py build/libvorn.so N)
//
// The counts after N, of one call (stores, additions, multiplications, shuffles, loads, inserts from memory,
// others), are those that scripts/micro/fft_mix.py takes from callgrind. Given them, the program prints the
// least cycles that each kind alone would take at the rate measured here, and the additions, multiplications
// and shuffles together at the rate of a loop that mixes them, beside the call's own cycles. A cycle is the
// time of one dependent integer addition, which takes one on every x86-64 core, so the figures do not depend
// on the clock. Each rate is the best of seven runs of a loop of independent instructions on the first-level
// cache; the stores go to 16 lines in turn.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "timing.h"

namespace {

constexpr long repeats = 1 << 22;

/// The best time of seven runs of `body`, in nanoseconds per repeat.
template <class Body>
double best_ns(Body body, long count = repeats) {
  return 1e9 * best_of(7, [&] { body(count); }) / double(count);
}

alignas(64) float lines[16 * 16];

// Each loop body holds 16 instructions of one kind; the loop's own two are left in the figure, a small bias
// upwards that favours no kind.
#define SIXTEEN(x) x x x x x x x x x x x x x x x x

double integer_chain(long count) {
  return best_ns(
             [](long n) {
               long value = 0;
               for (long i = 0; i < n; ++i) asm volatile(SIXTEEN("add $1, %0\n\t") : "+r"(value));
             },
             count) /
         16;
}

#define KIND(name, setup, instruction)                                                                     \
  double name(long count) {                                                                                \
    return best_ns(                                                                                        \
               [](long n) {                                                                                \
                 asm volatile(setup ::"r"(lines)                                                           \
                              : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",    \
                                "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");   \
                 for (long i = 0; i < n; ++i)                                                              \
                   asm volatile(instruction::"r"(lines)                                                    \
                                : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",  \
                                  "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory"); \
               },                                                                                          \
               count) /                                                                                    \
           16;                                                                                             \
  }

#define CLEAR "vxorps %%ymm15, %%ymm15, %%ymm15\n\t"
// Eight independent sums of a constant: no chain is longer than two, so latency does not show.
#define ADDS(op)                                                                                           \
  op " %%ymm15, %%ymm0, %%ymm0\n\t" op " %%ymm15, %%ymm1, %%ymm1\n\t" op " %%ymm15, %%ymm2, %%ymm2\n\t" op \
     " %%ymm15, %%ymm3, %%ymm3\n\t" op " %%ymm15, %%ymm4, %%ymm4\n\t" op " %%ymm15, %%ymm5, %%ymm5\n\t" op \
     " %%ymm15, %%ymm6, %%ymm6\n\t" op " %%ymm15, %%ymm7, %%ymm7\n\t" op " %%ymm15, %%ymm8, %%ymm8\n\t" op \
     " %%ymm15, %%ymm9, %%ymm9\n\t" op " %%ymm15, %%ymm10, %%ymm10\n\t" op                                 \
     " %%ymm15, %%ymm11, %%ymm11\n\t" op " %%ymm15, %%ymm12, %%ymm12\n\t" op                               \
     " %%ymm15, %%ymm13, %%ymm13\n\t" op " %%ymm15, %%ymm14, %%ymm14\n\t" op " %%ymm15, %%ymm0, %%ymm1\n\t"
KIND(adds, CLEAR, ADDS("vaddps"))
KIND(multiplies, CLEAR, ADDS("vmulps"))
// Half additions and half multiplications, alternating: the rate of the arithmetic of a butterfly.
#define MIXED                                                                                                \
  "vaddps %%ymm15, %%ymm0, %%ymm0\n\t vmulps %%ymm15, %%ymm1, %%ymm1\n\t vaddps %%ymm15, %%ymm2, %%ymm2\n\t" \
  "vmulps %%ymm15, %%ymm3, %%ymm3\n\t vaddps %%ymm15, %%ymm4, %%ymm4\n\t vmulps %%ymm15, %%ymm5, %%ymm5\n\t" \
  "vaddps %%ymm15, %%ymm6, %%ymm6\n\t vmulps %%ymm15, %%ymm7, %%ymm7\n\t vaddps %%ymm15, %%ymm8, %%ymm8\n\t" \
  "vmulps %%ymm15, %%ymm9, %%ymm9\n\t vaddps %%ymm15, %%ymm10, %%ymm10\n\t vmulps %%ymm15, %%ymm11, "        \
  "%%ymm11\n\t"                                                                                              \
  "vaddps %%ymm15, %%ymm12, %%ymm12\n\t vmulps %%ymm15, %%ymm13, %%ymm13\n\t vaddps %%ymm15, %%ymm14, "      \
  "%%ymm14\n\t"                                                                                              \
  "vmulps %%ymm15, %%ymm0, %%ymm1\n\t"
KIND(mixed, CLEAR, MIXED)
// Half additions and half shuffles: whether the shuffles take the adders' pipes.
#define ADD_SHUFFLE(i, j) \
  "vaddps %%ymm15, %%ymm" #i ", %%ymm" #i "\n\t vshufps $0x44, %%ymm15, %%ymm14, %%ymm" #j "\n\t"
KIND(adds_and_shuffles, CLEAR,
     ADD_SHUFFLE(0, 8) ADD_SHUFFLE(1, 9) ADD_SHUFFLE(2, 10) ADD_SHUFFLE(3, 11) ADD_SHUFFLE(4, 12)
         ADD_SHUFFLE(5, 13) ADD_SHUFFLE(6, 8) ADD_SHUFFLE(7, 9))
#define MUL_SHUFFLE(i, j) \
  "vmulps %%ymm15, %%ymm" #i ", %%ymm" #i "\n\t vshufps $0x44, %%ymm15, %%ymm14, %%ymm" #j "\n\t"
KIND(multiplies_and_shuffles, CLEAR,
     MUL_SHUFFLE(0, 8) MUL_SHUFFLE(1, 9) MUL_SHUFFLE(2, 10) MUL_SHUFFLE(3, 11) MUL_SHUFFLE(4, 12)
         MUL_SHUFFLE(5, 13) MUL_SHUFFLE(6, 8) MUL_SHUFFLE(7, 9))
// Results to registers that nothing reads, from two that do not change.
KIND(shuffles, CLEAR, SIXTEEN("vshufps $0x44, %%ymm15, %%ymm14, %%ymm1\n\t"))
KIND(lane_crossings, CLEAR, SIXTEEN("vperm2f128 $0x21, %%ymm15, %%ymm14, %%ymm1\n\t"))
KIND(inserts, CLEAR, SIXTEEN("vinsertf128 $1, 16(%0), %%ymm14, %%ymm1\n\t"))
KIND(loads, CLEAR, SIXTEEN("vmovups 32(%0), %%ymm1\n\t"))
#define STORE(op, i) op " %%ymm15, " #i "(%0)\n\t"
// clang-format off
#define STORES(op) \
  STORE(op, 0) STORE(op, 64) STORE(op, 128) STORE(op, 192) STORE(op, 256) STORE(op, 320) STORE(op, 384) \
  STORE(op, 448) STORE(op, 512) STORE(op, 576) STORE(op, 640) STORE(op, 704) STORE(op, 768) STORE(op, 832) \
  STORE(op, 896) STORE(op, 960)
// clang-format on
KIND(whole_stores, CLEAR, STORES("vmovups"))
#define HALF_STORE(i) "vmovups %%xmm15, " #i "(%0)\n\t"
KIND(half_stores, CLEAR,
     HALF_STORE(0) HALF_STORE(64) HALF_STORE(128) HALF_STORE(192) HALF_STORE(256) HALF_STORE(320)
         HALF_STORE(384) HALF_STORE(448) HALF_STORE(512) HALF_STORE(576) HALF_STORE(640) HALF_STORE(704)
             HALF_STORE(768) HALF_STORE(832) HALF_STORE(896) HALF_STORE(960))
#define EXTRACT(i) "vextractf128 $1, %%ymm15, " #i "(%0)\n\t"
KIND(extract_stores, CLEAR,
     EXTRACT(0) EXTRACT(64) EXTRACT(128) EXTRACT(192) EXTRACT(256) EXTRACT(320) EXTRACT(384) EXTRACT(448)
         EXTRACT(512) EXTRACT(576) EXTRACT(640) EXTRACT(704) EXTRACT(768) EXTRACT(832) EXTRACT(896)
             EXTRACT(960))
KIND(scalar_ops, "", SIXTEEN("lea 1(%0), %%rax\n\t"))

using I = long;
using OneD = void(const I*, const float*, const I*, const I*, float*, const I*, float*, const I*, float*, I*);

/// Nanoseconds of one repeated out-of-place forward call of n points.
double call_ns(const char* library, I n) {
  setenv("VORNTESTING", "LAPACK", 1);
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "%s\n", dlerror()), std::exit(2);
  auto transform = reinterpret_cast<OneD*>(dlsym(handle, "CFFT1DX"));
  std::vector<float> x(2 * n), y(2 * n), comm(20 * n + 400);
  for (I i = 0; i < 2 * n; ++i) x[i] = float(i % 7) - 3;
  I plan = 0, forward = -1, one = 1, out_of_place = 0, info = 0;
  float scale = 1;
  transform(&plan, &scale, &out_of_place, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
  return best_ns(
      [&](long count) {
        for (long i = 0; i < count; ++i)
          transform(&forward, &scale, &out_of_place, &n, x.data(), &one, y.data(), &one, comm.data(), &info);
      },
      repeats / n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    std::fprintf(stderr, "usage: %s LIBRARY N [STORES ADDS MULTIPLIES SHUFFLES LOADS INSERTS OTHERS]\n",
                 argv[0]),
        std::exit(2);
  double cycle = integer_chain(repeats);
  struct Kind {
    const char* name;
    double cycles;
  };
  const Kind kinds[] = {
      {"256-bit stores", whole_stores(repeats) / cycle},
      {"vaddps ymm", adds(repeats) / cycle},
      {"vmulps ymm", multiplies(repeats) / cycle},
      {"vshufps ymm", shuffles(repeats) / cycle},
      {"256-bit loads", loads(repeats) / cycle},
      {"vinsertf128 from memory", inserts(repeats) / cycle},
      {"scalar (lea)", scalar_ops(repeats) / cycle},
      {"128-bit stores", half_stores(repeats) / cycle},
      {"vextractf128 to memory", extract_stores(repeats) / cycle},
      {"vperm2f128", lane_crossings(repeats) / cycle},
      {"vaddps and vmulps mixed", mixed(repeats) / cycle},
      {"vaddps and vshufps mixed", adds_and_shuffles(repeats) / cycle},
      {"vmulps and vshufps mixed", multiplies_and_shuffles(repeats) / cycle},
  };
  std::printf("one cycle: %.4f ns\n", cycle);
  for (const Kind& kind : kinds)
    std::printf("%-24s %.3f cycles each (%.2f a cycle)\n", kind.name, kind.cycles, 1 / kind.cycles);
  long n = std::atol(argv[2]);
  double call = call_ns(argv[1], n) / cycle;
  std::printf("CFFT1DX %ld, repeated, out of place: %.1f cycles a call\n", n, call);
  if (argc >= 10) {
    double most = 0;
    for (int i = 0; i < 7; ++i) {
      double count = std::atof(argv[3 + i]), bound = count * kinds[i].cycles;
      most = std::max(most, bound);
      std::printf("  %-24s %6.0f a call: at least %6.1f cycles\n", kinds[i].name, count, bound);
    }
    double arithmetic = (std::atof(argv[4]) + std::atof(argv[5]) + std::atof(argv[6])) * kinds[10].cycles;
    std::printf("  additions, multiplications and shuffles at the rate of the mixed loop: %.1f cycles\n",
                arithmetic);
    most = std::max(most, arithmetic);
    std::printf("  the call takes %.2f times its largest bound\n", call / most);
  }
}
