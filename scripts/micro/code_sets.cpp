// What a short run of code costs by where its 64-byte lines fall within 4 KB: a chain of N blocks of code,
// each one line of fourteen 4-byte no-ops and a jump to the next, laid `stride` bytes apart, and called over
// and over. With a stride of 4 KB every block falls at the same place within 4 KB, so the first-level
// instruction cache and the decoded-instruction cache hold them all in one set of each; with 4 KB and one
// line more, in N sets. It prints the nanoseconds a block takes for each N at both strides and their ratio,
// so that the N at which the same instructions start to run slower shows how many lines at the same low 12
// bits of their addresses a core keeps decoded, and how many it keeps at all.
//
//     cmake --build build --target script_code_sets
//     taskset -c 7 build/scripts/code_sets [NO-OPS]
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timing.h"

namespace {

constexpr int most_blocks = 24;
constexpr std::size_t page = 4096, line = 64;
std::size_t nops_a_block = 14;

/// Lays the chain of `blocks` blocks in `code`, `stride` bytes apart; the last returns.
void lay(unsigned char* code, int blocks, std::size_t stride) {
  std::memset(code, 0xcc, (most_blocks + 1) * (page + line));
  for (int b = 0; b < blocks; ++b) {
    unsigned char* at = code + b * stride;
    constexpr unsigned char nop[4] = {0x0f, 0x1f, 0x40, 0x00};
    for (std::size_t k = 0; k < nops_a_block; ++k, at += 4) std::memcpy(at, nop, sizeof nop);
    if (b + 1 == blocks) {
      *at = 0xc3;
    } else {
      auto jump = std::int32_t(stride - (nops_a_block * 4 + 5));
      *at = 0xe9;
      std::memcpy(at + 1, &jump, 4);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) nops_a_block = std::clamp<std::size_t>(std::strtoul(argv[1], nullptr, 10), 1, 14);
  std::size_t bytes = (most_blocks + 1) * (page + line);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  auto* code = static_cast<unsigned char*>(memory);
  std::printf("blocks  ns a block, 4 KB apart  4 KB + 64 apart  ratio\n");
  for (int blocks = 1; blocks <= most_blocks; ++blocks) {
    double ns[2];
    for (int spread = 0; spread < 2; ++spread) {
      mprotect(code, bytes, PROT_READ | PROT_WRITE);
      lay(code, blocks, page + spread * line);
      mprotect(code, bytes, PROT_READ | PROT_EXEC);
      auto run = reinterpret_cast<void (*)()>(code);
      ns[spread] = 1e9 *
                   best_per_step(
                       [run](long calls) {
                         for (long i = 0; i < calls; ++i) {
                           run();
                           asm volatile("" ::: "memory");
                         }
                       },
                       100'000) /
                   blocks;
    }
    std::printf("%6d  %23.3f  %15.3f  %5.2f\n", blocks, ns[0], ns[1], ns[0] / ns[1]);
  }
  munmap(memory, bytes);
}
