// The choice of ZGEMM's path for one thread's block, and the memory of the paths.
#include <memory>

#include "blas/gemm/tuning.h"
#include "blas/gemm/zgemm/paths.h"
#include "frame/processor.h"

namespace vorn::blas::zgemm {

Scratch::Scratch(Work work, Index count) {
  void* start = work.data();
  std::size_t room = work.size_bytes();
  data_ = static_cast<Complex64*>(std::align(cache_line_bytes, count * sizeof(Complex64), start, room));
  if (data_ != nullptr) return;
  // The stack block is refused as a block of the heap would be, so that tests can take both away.
  if (count * Index{sizeof(Complex64)} <= min(stack_bytes, workspace_limit.load(std::memory_order_relaxed))) {
    data_ = stack().data();
  } else if (heap_.reserve(count)) {
    data_ = heap_.data();
  }
}

Index work_for_buffers(Index a, Index b, Index c) {
  Index l1 = processor().l1_bytes / Index{sizeof(Complex64)};
  if (l1 <= 0) l1 = default_l1_elements;
  return next_multiple(a, l1) + next_multiple(b, l1) + next_multiple(c, l1) + l1 + 1;
}

void driver(const Engine& engine, const Product& p, Work work) {
  // A small share has nothing more to plan.
  if (path_of(engine, p) == Path::small) return small(p);
  Plan plan = packing_plan_of(engine, p);
  if (plan.path == Path::narrow) return large_front(plan, p, work);
  medium_front(plan, p, work);
}

Index driver_work(const Engine& engine, const Product& p) {
  Plan plan = plan_of(engine, p);
  if (plan.path == Path::small) return 1;
  return plan.path == Path::narrow ? large_work(plan, p) : medium_work(plan, p);
}

}  // namespace vorn::blas::zgemm
