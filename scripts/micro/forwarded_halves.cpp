// What a value costs on a chain through memory when it is saved by halves and read back whole, as a view or
// a complex scalar is where the compiler saves its fields one by one and then copies them in 16-byte (or
// 8-byte) pieces: the read cannot take the value from the two stores, and waits until they reach the cache.
// Each step of a chain saves a value and reads it back: `whole` saves and reads 16 (or 8) bytes at once,
// `halves` saves two halves and reads them apart, `joined` saves two halves and reads the whole. It prints
// cycles a step, as timed by a chain of integer additions.
//
//     cmake --build build --target script_forwarded_halves
//     taskset -c 3 build/scripts/forwarded_halves
#include <cstdint>
#include <cstdio>

#include "timing.h"

namespace {

alignas(64) unsigned char slot[64];

/// A loop of `steps` saves through `slot`, each followed by the reads that give the next save its value.
#define CHAIN(name, setup, step, ...)                                                                     \
  [[gnu::noinline]] void name(long steps) {                                                               \
    asm volatile(setup "1:\n" step "dec %0\njnz 1b\n" : "+r"(steps) : "r"(slot) : __VA_ARGS__, "memory"); \
  }

CHAIN(whole16, "xorps %%xmm0, %%xmm0\n", "movups %%xmm0, (%1)\nmovups (%1), %%xmm0\n", "xmm0")
CHAIN(halves16, "xor %%rax, %%rax\nxor %%rdx, %%rdx\n",
      "mov %%rax, (%1)\nmov %%rdx, 8(%1)\nmov (%1), %%rax\nmov 8(%1), %%rdx\n", "rax", "rdx")
CHAIN(joined16, "xor %%rax, %%rax\n",
      "mov %%rax, (%1)\nmov %%rax, 8(%1)\nmovups (%1), %%xmm0\nmovq %%xmm0, %%rax\n", "rax", "xmm0")
// A complex single value: 8 bytes, halves of 4.
CHAIN(whole8, "xor %%rax, %%rax\n", "mov %%rax, (%1)\nmov (%1), %%rax\n", "rax")
CHAIN(halves8, "xor %%eax, %%eax\nxor %%edx, %%edx\n",
      "mov %%eax, (%1)\nmov %%edx, 4(%1)\nmov (%1), %%eax\nmov 4(%1), %%edx\n", "rax", "rdx")
CHAIN(joined8, "xor %%eax, %%eax\n", "mov %%eax, (%1)\nmov %%eax, 4(%1)\nmov (%1), %%rax\n", "rax")

}  // namespace

int main() {
  constexpr long steps = 1 << 16;
  const double cycle = cycle_seconds();
  struct Case {
    const char* name;
    void (*run)(long);
  } cases[] = {{"16 bytes whole", whole16}, {"16 bytes by halves", halves16}, {"16 bytes joined", joined16},
               {"8 bytes whole", whole8},   {"8 bytes by halves", halves8},   {"8 bytes joined", joined8}};
  std::printf("%-20s %12s\n", "save, then read", "cycles/step");
  for (const Case& c : cases) std::printf("%-20s %12.1f\n", c.name, best_per_step(c.run, steps) / cycle);
  return 0;
}
