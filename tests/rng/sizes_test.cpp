// Counts at the ends of the integer range, more numbers than any caller's array can hold: a legal call walks
// the caller's array as it promises, and so faults in it or in the page after it. It never faults elsewhere,
// on the library's stack or in its scratch, and never reports numbers that it did not make. Each call runs
// in a child with an address-space limit, on a small array that ends at a page that may not be touched.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "streams.h"
#include "support/child.h"
#include "support/guard_page.h"

namespace vorn::test {
namespace {

/// How a call in a child ended, as its exit status.
enum Outcome : int { walked_the_array, succeeded, refused, faulted_elsewhere };

/// Where a fault is the caller's: its array and the guard page after it.
std::uintptr_t reach_first = 0, reach_end = 0;

void on_fault(int, siginfo_t* info, void*) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  _exit(address >= reach_first && address < reach_end ? walked_the_array : faulted_elsewhere);
}

/// Runs `call(x, info)` in a child on an array of 512 words before a guard page, with its faults sorted on a
/// stack of their own, since one past the library's stack leaves none.
int outcome(const std::function<void(void* x, Index& info)>& call) {
  return limited_child([&] {
    static char fault_stack[1 << 16];
    stack_t alternate{.ss_sp = fault_stack, .ss_flags = 0, .ss_size = sizeof fault_stack};
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, nullptr);
    constexpr Index words = 512;
    BeforeGuardPage<double> x(words, 1, [](Index, Index) { return -7.0; });  // room for words too
    reach_first = reinterpret_cast<std::uintptr_t>(x.data());
    reach_end = reinterpret_cast<std::uintptr_t>(x.data() + words) + sysconf(_SC_PAGESIZE);
    Index info = -99;
    call(x.data(), info);
    return info == 0 ? succeeded : refused;
  });
}

struct Case {
  std::string what;
  std::function<void(void* x, Index& info)> call;
};

void expect_walks(const std::vector<Case>& cases) {
  for (const Case& each : cases) EXPECT_EQ(outcome(each.call), walked_the_array) << each.what;
}

const Index huge_counts[] = {Index{1} << 61, (Index{1} << 61) + 1, Index{1} << 62, (Index{1} << 62) + 1,
                             3 * (Index{1} << 61)};

VORN_TYPED_SUITE(Sizes, Reals);

// Every generator makes its numbers for every count, whatever its product with the size of a number, and so
// does every law whose values come straight from them, or whose parameters leave it a single value.
TYPED_TEST(Sizes, HugeCountsOfNumbersWalkTheArray) {
  using T = TypeParam;
  std::vector<Case> cases;
  for (Index n : huge_counts) {
    for (Index genid = congruential; genid <= blum_blum_shub; ++genid) {
      Words state = initialized<T>(genid, genid == blum_blum_shub ? Words{1, 7, 1, 11, 1, 3} : Words{1});
      auto add = [&](const char* law, auto draw) {
        cases.push_back(
            {std::string(law) + " of generator " + std::to_string(genid) + ", N " + std::to_string(n),
             [=](void* x, Index& info) mutable { draw(state.data(), static_cast<T*>(x), info); }});
      };
      add("uniform", [=](Index* s, T* x, Index& info) { f77::randuniform<T>(n, 0, 1, s, x, info); });
      if (genid == wichmann_hill || genid == mrg32k3a || genid == blum_blum_shub) {
        add("logistic", [=](Index* s, T* x, Index& info) { f77::randlogistic<T>(n, 0, 1, s, x, info); });
        add("triangular",
            [=](Index* s, T* x, Index& info) { f77::randtriangular<T>(n, 0, T(0.5), 1, s, x, info); });
      }
      if (genid == blum_blum_shub)
        add("raw values", [=](Index* s, T* x, Index& info) { f77::randblumblumshub<T>(n, s, x, info); });
    }
    Words state = initialized<T>(twister);
    auto single_value = [&](const char* law, auto draw) {
      cases.push_back({std::string(law) + " of one value, N " + std::to_string(n),
                       [=](void* x, Index& info) mutable { draw(state.data(), x, info); }});
    };
    using R = T*;
    using I = Index*;
    const T inf = std::numeric_limits<T>::infinity();
    single_value("uniform",
                 [=](Index* s, void* x, Index& info) { f77::randuniform<T>(n, 2, 2, s, R(x), info); });
    single_value("Gaussian",
                 [=](Index* s, void* x, Index& info) { f77::randgaussian<T>(n, 2, 0, s, R(x), info); });
    single_value("exponential",
                 [=](Index* s, void* x, Index& info) { f77::randexponential<T>(n, 0, s, R(x), info); });
    single_value("Weibull",
                 [=](Index* s, void* x, Index& info) { f77::randweibull<T>(n, inf, 1, s, R(x), info); });
    single_value("logistic",
                 [=](Index* s, void* x, Index& info) { f77::randlogistic<T>(n, 2, 0, s, R(x), info); });
    single_value("Cauchy",
                 [=](Index* s, void* x, Index& info) { f77::randcauchy<T>(n, 2, 0, s, R(x), info); });
    single_value("triangular",
                 [=](Index* s, void* x, Index& info) { f77::randtriangular<T>(n, 1, 1, 1, s, R(x), info); });
    single_value("von Mises",
                 [=](Index* s, void* x, Index& info) { f77::randvonmises<T>(n, inf, s, R(x), info); });
    single_value("binomial",
                 [=](Index* s, void* x, Index& info) { f77::randbinomial<T>(n, 5, 0, s, I(x), info); });
    single_value("Poisson",
                 [=](Index* s, void* x, Index& info) { f77::randpoisson<T>(n, 0, s, I(x), info); });
    single_value("geometric",
                 [=](Index* s, void* x, Index& info) { f77::randgeometric<T>(n, 1, s, I(x), info); });
    single_value("negative binomial", [=](Index* s, void* x, Index& info) {
      f77::randnegativebinomial<T>(n, 0, T(0.5), s, I(x), info);
    });
    single_value("hypergeometric", [=](Index* s, void* x, Index& info) {
      f77::randhypergeometric<T>(n, 10, 4, 0, s, I(x), info);
    });
    single_value("discrete uniform", [=](Index* s, void* x, Index& info) {
      f77::randdiscreteuniform<T>(n, 3, 3, s, I(x), info);
    });
  }
  expect_walks(cases);
}

// The discrete uniform counts its uniforms by blocks, however many variates are left: over a range of two
// pieces a candidate from the built-in generators, and over the whole range of integers from a user's.
TYPED_TEST(Sizes, HugeCountsOfDiscreteUniformsWalkTheArray) {
  using T = TypeParam;
  std::vector<Case> cases;
  for (Index n : {Index{1} << 61, Index{1} << 62, std::numeric_limits<Index>::max()}) {
    for (Index genid : {congruential, twister, mrg32k3a}) {
      Words state = initialized<T>(genid);
      cases.push_back({"generator " + std::to_string(genid) + ", N " + std::to_string(n),
                       [=](void* x, Index& info) mutable {
                         f77::randdiscreteuniform<T>(n, 0, 1 << 20, state.data(), static_cast<Index*>(x),
                                                     info);
                       }});
    }
    cases.push_back({"a user's generator, N " + std::to_string(n), [=](void* x, Index& info) {
                       Script<T> script;
                       f77::randdiscreteuniform<T>(n, std::numeric_limits<Index>::min(),
                                                   std::numeric_limits<Index>::max(), script.state.data(),
                                                   static_cast<Index*>(x), info);
                     }});
  }
  expect_walks(cases);
}

// A table's guide fills whatever room LREF states, up to any length.
TYPED_TEST(Sizes, HugeTablesWalkTheArray) {
  using T = TypeParam;
  std::vector<Case> cases;
  for (Index room = 0; room < 32; ++room) {
    Index lref = (Index{1} << (std::same_as<T, float> ? 62 : 61)) + room;
    cases.push_back({"binomial table, LREF " + std::to_string(lref), [=](void* ref, Index& info) mutable {
                       f77::randbinomialreference<T>(10, T(0.5), static_cast<T*>(ref), lref, info);
                     }});
  }
  expect_walks(cases);
}

}  // namespace
}  // namespace vorn::test
