// The threads, WORK and memory with which a QR routine is called.
#pragma once

#include "f77/orthogonal.h"
#include "lapack/reflections.h"
#include "support/settings.h"

namespace vorn::test {

/// In units of roundoff. The largest errors seen are about a third of it.
inline constexpr double tolerance = 60;

/// The ways in which a call may be provided for.
struct Provision {
  int threads;
  bool least_work;  ///< else the length that a query answers
  bool memory;
};

inline constexpr Provision provisions[] = {{1, false, true}, {3, true, true},   {8, false, true},
                                           {8, true, true},  {3, false, false}, {1, true, false}};

/// Runs `call(work, lwork)` as a query and then in earnest, and checks what it leaves in WORK. `mark` is what
/// WORK(2) should hold when there is memory; NaN for a routine that leaves none.
template <Scalar T>
void run_provided(Provision provision, Index least_lwork, double mark,
                  const std::function<void(T*, Index)>& call) {
  ScopedThreads threads(provision.threads);
  Guarded<T> answer(1);
  call(answer.data(), -1);
  Guarded<T> work(provision.least_work ? max(1, least_lwork) : Index(real(answer[0])), nan<T>);
  std::optional<ScopedMemoryLimit> limit;
  if (!provision.memory) limit.emplace();
  call(work.data(), work.size());
  EXPECT_EQ(work[0], answer[0]);
  if (work.size() >= 2 && !std::isnan(mark)) {
    EXPECT_EQ(work[1], scalar<T>(provision.memory ? mark : 0.5, 0));
  }
}

inline void for_each_provision(const std::function<void(Provision)>& body) {
  for (Provision p : provisions) {
    SCOPED_TRACE(testing::Message() << p.threads << " threads, " << (p.least_work ? "least" : "queried")
                                    << " work, " << (p.memory ? "with" : "no") << " memory");
    body(p);
  }
}

}  // namespace vorn::test
