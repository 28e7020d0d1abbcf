// Plans by timing and the timing routines where their trials can have no memory: under a limit of the address
// space too small for the trial, and at lengths whose trial no machine holds. Each call runs in a child,
// which must end by itself, with no signal, within the time that a refusal takes.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "f77/complex_fft.h"
#include "f77/real_fft.h"
#include "support/child.h"
#include "support/guard_page.h"
#include "support/settings.h"

namespace vorn::test {
namespace {

/// The bytes of address space that this process holds.
rlim_t address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

/// What a child gives when its checks held, and when they did not.
constexpr int held = 0, failed = 1;

/// Runs `call` in a child on one thread, whose address space may grow by no more than `growth` bytes once
/// `prepare` has run, and gives `held` if `call` says so.
int in_limited_child(rlim_t growth, const std::function<void()>& prepare, const std::function<bool()>& call) {
  return in_child(
      [&] {
        ScopedThreads one(1);
        prepare();
        rlimit limit{.rlim_cur = address_space() + growth, .rlim_max = RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return failed;
        return call() ? held : failed;
      },
      std::chrono::seconds(20));
}

/// Lengths whose trial no address space holds, the second past what the sizes of a trial reach in 64 bits.
constexpr Index huge_lengths[] = {Index{1} << 36, Index{1} << 62};

/// A trial of 2^20 points takes tens of megabytes beside the caller's arrays, and the limit leaves it one.
constexpr Index limited_length = Index{1} << 20;
constexpr rlim_t spare_bytes = 1 << 20;

#ifdef __SANITIZE_ADDRESS__
#define SKIP_UNDER_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "AddressSanitizer's allocator needs its own address space"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER()
#endif

template <class T>
class TimedComplexPlan : public testing::Test {};
using ComplexTypes = testing::Types<Complex32, Complex64>;
TYPED_TEST_SUITE(TimedComplexPlan, ComplexTypes);

/// The entries of MODE 100 on one sequence, many and one into another, and the position of COMM in each.
template <Scalar T>
struct TimedCall {
  const char* name;
  Index comm_position;
  void (*call)(Index n, T* x, T* y, T* comm, Index& info);
};

template <Scalar T>
const TimedCall<T> timed_calls[] = {
    {"FFT1D", 4, [](Index n, T* x, T*, T* comm, Index& info) { f77::fft1d(100, n, x, comm, info); }},
    {"FFT1DX", 9,
     [](Index n, T* x, T* y, T* comm, Index& info) {
       f77::fft1dx(100, RealOf<T>(1), false, n, x, 1, y, 1, comm, info);
     }},
    {"FFT1M", 5, [](Index n, T* x, T*, T* comm, Index& info) { f77::fft1m(100, 2, n, x, comm, info); }}};

// With no memory for its trial, MODE 100 reports COMM and leaves every array as it was: under a limit with
// arrays of their full sizes, and at lengths that no arrays reach, whose arrays end at a page that may not be
// touched, so that any write to them, or to a trial that wrapped, ends the child.
TYPED_TEST(TimedComplexPlan, WithoutMemoryForItsTrialReportsComm) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  using T = TypeParam;
  for (const TimedCall<T>& each : timed_calls<T>) {
    SCOPED_TRACE(each.name);
    for (Index n : huge_lengths) {
      SCOPED_TRACE(n);
      int ending = in_limited_child(
          Index{8} << 30, [] {},
          [&] {
            BeforeGuardPage<T> x(64, 1, [](Index i, Index) { return T(RealOf<T>(i)); }),
                y(64, 1, [](Index i, Index) { return T(RealOf<T>(-i)); }),
                comm(64, 1, [](Index i, Index) { return T(RealOf<T>(2 * i)); });
            Index info = 0;
            Report report = reported([&] { each.call(n, x.data(), y.data(), comm.data(), info); });
            bool unchanged = true;
            for (Index i = 0; i < 64; ++i)
              unchanged &= x(i, 0) == T(RealOf<T>(i)) && y(i, 0) == T(RealOf<T>(-i)) &&
                           comm(i, 0) == T(RealOf<T>(2 * i));
            return report == illegal<T>(each.name, each.comm_position) && info == -each.comm_position &&
                   unchanged;
          });
      EXPECT_EQ(ending, held);
    }

    constexpr Index n = limited_length;
    std::vector<T> x, y, comm, x_before, comm_before;
    int ending = in_limited_child(
        spare_bytes,
        [&] {
          for (Index i = 0; i < 2 * n; ++i) x.push_back(T(RealOf<T>(i % 7)));
          y.assign(2 * n, T(3));
          comm.assign(5 * n + 36, T(5));
          x_before = x, comm_before = comm;
        },
        [&] {
          Index info = 0;
          Report report = reported([&] { each.call(n, x.data(), y.data(), comm.data(), info); });
          return report == illegal<T>(each.name, each.comm_position) && info == -each.comm_position &&
                 x == x_before && comm == comm_before && std::ranges::count(y, T(3)) == 2 * n;
        });
    EXPECT_EQ(ending, held);
  }
}

/// Sound lists of factors of the huge lengths that every family has passes for, 4 first.
std::vector<Index> sound_factors(Index n) {
  std::vector<Index> factors{4};
  for (n /= 4; n % 16 == 0; n /= 16) factors.push_back(16);
  if (n > 1) factors.push_back(n);
  return factors;
}

/// A timing routine of either family, whose FLAG it may change.
using TimingRoutine = void (*)(Index iverb, Index& flag, Index n, Index nq, const Index* q, Index& ialg,
                               double& time);

const std::pair<const char*, TimingRoutine> timing_routines[] = {
    {"CFFTTIME", [](Index v, Index& f, Index n, Index nq, const Index* q, Index& a,
                    double& t) { f77::ffttime<Complex32>(v, f, n, nq, q, a, t); }},
    {"ZFFTTIME", [](Index v, Index& f, Index n, Index nq, const Index* q, Index& a,
                    double& t) { f77::ffttime<Complex64>(v, f, n, nq, q, a, t); }},
    {"SCFFTTIME", [](Index v, Index& f, Index n, Index nq, const Index* q, Index& a,
                     double& t) { f77::scffttime<float>(v, f, n, nq, q, a, t); }},
    {"DZFFTTIME", [](Index v, Index& f, Index n, Index nq, const Index* q, Index& a,
                     double& t) { f77::scffttime<double>(v, f, n, nq, q, a, t); }},
    {"CSFFTTIME", [](Index v, Index& f, Index n, Index nq, const Index* q, Index& a,
                     double& t) { f77::csffttime<float>(v, f, n, nq, q, a, t); }},
    {"ZDFFTTIME", [](Index v, Index& f, Index n, Index nq, const Index* q, Index& a, double& t) {
       f77::csffttime<double>(v, f, n, nq, q, a, t);
     }}};

// A timing routine without memory for its trial refuses the list with the time 1e9, and a list that it can
// time under no limit shows that the limit is what refuses it.
TEST(TimedPlans, TimingRoutinesWithoutMemoryRefuseTheList) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  for (auto [name, timer] : timing_routines) {
    SCOPED_TRACE(name);
    auto times = [timer](Index n, rlim_t growth, double expected) {
      return in_limited_child(
          growth, [] {},
          [=] {
            std::vector<Index> factors = sound_factors(n);
            Index flag = 1, algorithm = 0;
            double time = -10;
            timer(0, flag, n, std::ssize(factors), factors.data(), algorithm, time);
            return expected > 0 ? time == expected : time < 1e9;
          });
    };
    for (Index n : huge_lengths) EXPECT_EQ(times(n, Index{8} << 30, 1e9), held) << n;
    EXPECT_EQ(times(limited_length, spare_bytes, 1e9), held);
    EXPECT_EQ(times(limited_length, Index{1} << 30, 0), held);
  }
}

/// Lists that do not make their length: one whose product wraps to it, an empty one and one that NQ leaves
/// empty, factors of 1, negative factors whose product is the length, and a short product of a long length.
/// Every timing routine times none of them and answers 1e9; asked to check what it times, it prints nothing.
TEST(TimedPlans, ListsThatDoNotMakeTheLengthAreRefused) {
  struct List {
    Index n;
    std::vector<Index> factors;
    Index nq;
  };
  const Index wraps_to_one = (Index{1} << 62) + 1;  // 4 times it is 4 modulo 2^64
  const List lists[] = {{4, {4, wraps_to_one}, 2}, {4, {}, 0},       {4, {4}, -1},    {4, {1, 4, 1}, 3},
                        {4, {-2, -2}, 2},          {4, {-1, -4}, 2}, {64, {8, 4}, 2}, {60, {4, 3, 5, 1}, 4}};
  for (auto [name, timer] : timing_routines)
    for (const List& list : lists) {
      const Ending ending = printed_in_child(
          [&] {
            Index flag = 1, algorithm = -1;
            double time = -10;
            timer(0, flag, list.n, list.nq, list.factors.data(), algorithm, time);
            return time == 1e9 ? held : failed;
          },
          std::chrono::seconds(20));
      EXPECT_EQ(ending.status, held) << name << " of " << list.n << " with "
                                     << testing::PrintToString(list.factors) << " and NQ " << list.nq;
      EXPECT_EQ(ending.output, "") << name;
    }
}

template <class T>
class TimedRealPlan : public testing::Test {};
using RealTypes = testing::Types<float, double>;
TYPED_TEST_SUITE(TimedRealPlan, RealTypes);

// A real MODE 100 without memory for its trial makes the default plan, as MODE 0 does, at once.
TYPED_TEST(TimedRealPlan, WithoutMemoryForItsTrialMakesTheDefaultPlan) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  using T = TypeParam;
  constexpr Index n = limited_length;
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward);
    auto plan = [forward](Index mode, T* x, T* comm, Index& info) {
      forward ? f77::scfft(mode, n, x, comm, info) : f77::csfft(mode, n, x, comm, info);
    };
    std::vector<T> x, x_before, comm, by_default;
    int ending = in_limited_child(
        spare_bytes,
        [&] {
          for (Index i = 0; i < n; ++i) x.push_back(T(i % 7));
          x_before = x;
          comm.assign(3 * n + 100, T(5));
          by_default = comm;
          Index info = 0;
          plan(0, x.data(), by_default.data(), info);
        },
        [&] {
          Index info = -1;
          plan(100, x.data(), comm.data(), info);
          return info == 0 && x == x_before && comm == by_default;
        });
    EXPECT_EQ(ending, held);
  }
}

}  // namespace
}  // namespace vorn::test
