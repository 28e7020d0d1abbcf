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

void driver(const Engine& engine, const Product& p, Work work) {
  // A small share has nothing more to plan.
  Path path = path_of(engine, p);
  if (path == Path::small) return small(p);
  if (path == Path::narrow && large_in_place(engine, p)) return;
  Plan plan = packing_plan_of(engine, p);
  if (plan.path == Path::narrow) return large_front(plan, p, work);
  medium_front(plan, p, work);
}

Index driver_work(const Engine& engine, const Product& p) { return work_of(plan_of(engine, p), p); }

}  // namespace vorn::blas::zgemm
