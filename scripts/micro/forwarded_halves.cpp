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

/// `steps` saves and reads of 16 bytes through `slot`, each read the next save's source.
[[gnu::noinline]] void whole16(long steps) {
  asm volatile(
      "xorps %%xmm0, %%xmm0\n"
      "1:\n"
      "movups %%xmm0, (%1)\n"
      "movups (%1), %%xmm0\n"
      "dec %0\n"
      "jnz 1b\n"
      : "+r"(steps)
      : "r"(slot)
      : "xmm0", "memory");
}

[[gnu::noinline]] void halves16(long steps) {
  asm volatile(
      "xor %%rax, %%rax\n"
      "xor %%rdx, %%rdx\n"
      "1:\n"
      "mov %%rax, (%1)\n"
      "mov %%rdx, 8(%1)\n"
      "mov (%1), %%rax\n"
      "mov 8(%1), %%rdx\n"
      "dec %0\n"
      "jnz 1b\n"
      : "+r"(steps)
      : "r"(slot)
      : "rax", "rdx", "memory");
}

[[gnu::noinline]] void joined16(long steps) {
  asm volatile(
      "xor %%rax, %%rax\n"
      "1:\n"
      "mov %%rax, (%1)\n"
      "mov %%rax, 8(%1)\n"
      "movups (%1), %%xmm0\n"
      "movq %%xmm0, %%rax\n"
      "dec %0\n"
      "jnz 1b\n"
      : "+r"(steps)
      : "r"(slot)
      : "rax", "xmm0", "memory");
}

/// The same for a complex single value: 8 bytes, halves of 4.
[[gnu::noinline]] void whole8(long steps) {
  asm volatile(
      "xor %%rax, %%rax\n"
      "1:\n"
      "mov %%rax, (%1)\n"
      "mov (%1), %%rax\n"
      "dec %0\n"
      "jnz 1b\n"
      : "+r"(steps)
      : "r"(slot)
      : "rax", "memory");
}

[[gnu::noinline]] void halves8(long steps) {
  asm volatile(
      "xor %%eax, %%eax\n"
      "xor %%edx, %%edx\n"
      "1:\n"
      "mov %%eax, (%1)\n"
      "mov %%edx, 4(%1)\n"
      "mov (%1), %%eax\n"
      "mov 4(%1), %%edx\n"
      "dec %0\n"
      "jnz 1b\n"
      : "+r"(steps)
      : "r"(slot)
      : "rax", "rdx", "memory");
}

[[gnu::noinline]] void joined8(long steps) {
  asm volatile(
      "xor %%eax, %%eax\n"
      "1:\n"
      "mov %%eax, (%1)\n"
      "mov %%eax, 4(%1)\n"
      "mov (%1), %%rax\n"
      "dec %0\n"
      "jnz 1b\n"
      : "+r"(steps)
      : "r"(slot)
      : "rax", "memory");
}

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
