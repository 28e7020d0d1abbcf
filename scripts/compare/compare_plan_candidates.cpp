// Compares the candidates that FFTPLANTIME of two builds hands its timer, in order, for every length up to a
// bound whose prime factors are at most 7, every length up to 4096 and every power of two up to a second
// bound, for both rules of factors 2 and for largest factors from 0 to far above any length. The timer gives
// every candidate the same time, so that each search walks all of its candidates. It prints each search whose
// candidates differ, and the number of candidates that both builds timed.
//
//     cmake --build build --target compare_plan_candidates
//     taskset -c 5 build/scripts/compare_plan_candidates OLD/libvorn.so NEW/libvorn.so [SMOOTH [POWER]]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "two_builds.h"

namespace {

using I = std::int64_t;
using Timer = void(const I*, I*, const I*, const I*, const I*, I*, double*);
using Search = void(const I*, I*, const I*, const I*, const I*, Timer*, I*, I*, I*);

std::vector<I>* seen = nullptr;

/// Keeps each candidate, its length first, and times it as 1 s.
void record(const I*, I*, const I*, const I* nq, const I* q, I*, double* time) {
  seen->push_back(*nq);
  seen->insert(seen->end(), q, q + *nq);
  *time = 1;
}

std::vector<I> candidates(Search* search, I n, I itype, I largest) {
  std::vector<I> lists;
  seen = &lists;
  I quiet = 0, flag = 0, nq = 0, q[64], algorithm = 0;
  search(&quiet, &flag, &n, &itype, &largest, record, &nq, q, &algorithm);
  return lists;
}

/// The lengths up to `smooth` whose prime factors are 2, 3, 5 and 7, every length up to 4096, and the powers
/// of two above `smooth` up to `power`.
std::vector<I> lengths(I smooth, I power) {
  std::vector<I> all;
  for (I n = 1; n <= smooth; ++n) {
    I rest = n;
    for (I prime : {2, 3, 5, 7})
      while (rest % prime == 0) rest /= prime;
    if (rest == 1 || n <= 4096) all.push_back(n);
  }
  for (I k = 0; (I{1} << k) <= power; ++k)
    if ((I{1} << k) > smooth) all.push_back(I{1} << k);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  Library builds[2];
  open_builds(argc, argv, builds, "[SMOOTH [POWER]]");
  auto* old_search = builds[0].find<Search>("FFTPLANTIME");
  auto* new_search = builds[1].find<Search>("FFTPLANTIME");
  I smooth = argc > 3 ? std::atoll(argv[3]) : I{1} << 16, power = argc > 4 ? std::atoll(argv[4]) : I{1} << 22;
  I searches = 0, differ = 0, timed = 0;
  for (I n : lengths(smooth, power))
    for (I itype : {2, 4})
      for (I largest : {I{0}, I{2}, I{3}, I{4}, I{5}, I{8}, I{12}, I{16}, I{100}, I{512}, I{1} << 40}) {
        std::vector<I> before = candidates(old_search, n, itype, largest);
        std::vector<I> after = candidates(new_search, n, itype, largest);
        ++searches;
        timed += I(before.size());
        if (before != after) {
          ++differ;
          std::printf("N = %lld, ITYPE = %lld, MAXFAC = %lld: %zu words of candidates against %zu\n",
                      (long long)n, (long long)itype, (long long)largest, before.size(), after.size());
        }
      }
  std::printf("%lld searches, %lld differ; %lld words of candidates\n", (long long)searches,
              (long long)differ, (long long)timed);
  return differ == 0 ? 0 : 1;
}
