/*
 * Maps zeroed memory that is unmapped with its last owner, and keeps the one list of samples,
 * built on first use so that static objects can enrol in any order.
 */
#include "trust/trial.h"

#include <sys/mman.h>

namespace vorn::test {

std::shared_ptr<void> sparse_memory(std::size_t bytes) {
  void* block =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // A huge page would make one touched element cost far more memory than a small page does.
  madvise(block, bytes, MADV_NOHUGEPAGE);
  return {block, [bytes](void* start) { munmap(start, bytes); }};
}

std::vector<Sample>& samples() {
  static std::vector<Sample> enrolled;
  return enrolled;
}

}  // namespace vorn::test
