// Every case is a rate, held against the rate of a yardstick that the same run measures.
//
// Each area has a file name_bench.cpp that lists its cases:
//
//     const RealPrecisions cases([]<Real T> { compare(gemm<T>(square(256)), peak<T>(1), 0.75); });
//
// A case is named routine/options/size/threads. `vorn_bench --benchmark_filter=REGEX` runs some of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "frame/scalar.h"

namespace vorn::bench {

/// What one run does. A subject and its yardstick count in the same unit.
struct Work {
  double amount;
  const char* unit;
};

constexpr Work operations(double count) { return {count, "flop"}; }
constexpr Work bytes(double count) { return {count, "B"}; }
constexpr Work values(double count) { return {count, "value"}; }
constexpr Work calls(double count) { return {count, "call"}; }

template <Scalar T>
constexpr Work multiply_adds(double count) {
  return operations((is_complex<T> ? 8 : 2) * count);
}

struct Job {
  Work work;
  std::function<void()> run;
  std::function<void()> reset = nullptr;  ///< restores the inputs before each run, untimed
};

/// Something to time. Its data is made only when it runs, with the thread count already set.
struct Subject {
  std::string name;
  int threads;
  std::function<Job()> make;
  std::vector<Subject> parts = {};  ///< if there are any, the subject is their sum, each timed on its own
};

/// The target of a case that is only there to be watched.
inline constexpr std::optional<double> no_target;

/// Adds a case: the rate of `subject` should be at least `target` times that of `yardstick`.
/// Subjects of one name and thread count are measured once.
void compare(const Subject& subject, const Subject& yardstick, std::optional<double> target);

/// Adds a case as `compare` does, but times the subject and the yardstick turn about, in `rounds` rounds of
/// short samples, and gives the median of their shares over the rounds. For cases that vary from one moment
/// to the next more than the two differ, such as threads of the program that share the cores. Neither is kept
/// for other cases.
void compare_turn_about(const Subject& subject, const Subject& yardstick, std::optional<double> target,
                        int rounds = 15);

/// Adds a case as `compare` does, whose share also counts in the geometric mean of the shares of the cases of
/// `group`. That mean is a case of its own at the end of the table, which should reach `mean_target`.
void compare_in(const std::string& group, double mean_target, const Subject& subject,
                const Subject& yardstick, std::optional<double> target);

/// The seconds and the work of `parts` added up, each measured alone: what a pattern that makes these calls
/// in turn would take at the speed of each repeated call.
Subject each_alone(const std::string& name, const std::vector<Subject>& parts);

/// Calls `add()`, or `add<T>()` for each of the precisions if there are any, before the program starts.
template <Scalar... T>
struct CasesIn {
  explicit CasesIn(auto add) {
    if constexpr (sizeof...(T) == 0) add();
    (add.template operator()<T>(), ...);
  }
};

using Cases = CasesIn<>;
using RealPrecisions = CasesIn<float, double>;
using ComplexPrecisions = CasesIn<Complex32, Complex64>;
using EveryPrecision = CasesIn<float, double, Complex32, Complex64>;

/// The subject as a processor of this class runs it: with this one's instructions, or with SSE alone.
Subject on_class(Index processor_class, const Subject& subject, bool sse_only = false);

/// Operations a second in a loop of independent 256-bit fused multiply-adds.
template <Scalar T>
Subject peak(int threads);

/// Operations a second in a loop of independent 128-bit multiplies and additions, as many of each.
Subject unfused_peak();

/// Bytes a second, read and written, in a plain loop over arrays larger than the caches.
Subject stream(int threads);

/// Arrays that the closures of a job share.
template <class T>
using Array = std::shared_ptr<T[]>;

/// Zeros, aligned to a cache line.
template <class T>
Array<T> zeros(Index size) {
  constexpr std::align_val_t line{64};
  return {new (line) T[size](), [](T* data) { ::operator delete[](data, line); }};
}

/// Each part lies in (-1, 1).
template <Scalar T>
Array<T> random_array(Index size, unsigned seed = 1) {
  Array<T> array = zeros<T>(size);
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<RealOf<T>> uniform(-1, 1);
  std::generate_n(as_reals(array.get()), is_complex<T> ? 2 * size : size, [&] { return uniform(engine); });
  return array;
}

/// A job whose `run(data)` overwrites its data, and so gets a fresh copy of `size` given elements each time.
template <class T>
Job overwriting(Work work, Array<T> given, Index size, auto run) {
  Array<T> data = zeros<T>(size);
  return {work, [=] { run(data.get()); }, [=] { std::copy_n(given.get(), size, data.get()); }};
}

/// A routine's name in precision T, such as "dgemm".
template <Scalar T>
std::string named(const std::string& stem) {
  return by_precision<T>("s", "d", "c", "z") + stem;
}

}  // namespace vorn::bench
