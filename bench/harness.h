// Every case is a rate, held against the rate of a yardstick that the same run measures.
//
// Each area has a file name_bench.cpp that lists its cases:
//
//     const Cases cases([] { compare({"dgemm/2000", 1, [] { return gemm_job(2000); }}, peak<double>(1),
//     0.85); });
//
// `vorn_bench --benchmark_filter=REGEX` runs some of them.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/scalar.h"

namespace vorn::bench {

struct Job {
  double work;  ///< of one run, in the unit of its yardstick: operations, bytes, values or calls
  std::function<void()> run;
  std::function<void()> reset = nullptr;  ///< restores the inputs before each run, untimed
};

/// Something to time. Its data is made only when it runs, with the thread count already set.
struct Subject {
  std::string name;
  int threads;
  std::function<Job()> make;
};

/// Adds a case: the rate of `subject` should be at least `target` times that of `yardstick`.
/// Subjects of one name and thread count are measured once.
void compare(const Subject& subject, const Subject& yardstick, double target);

struct Cases {
  explicit Cases(void (*add)()) { add(); }
};

/// Operations a second in a loop of independent 256-bit fused multiply-adds.
template <Scalar T>
Subject peak(int threads);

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

/// A routine's name in precision T, such as "dgemm".
template <Scalar T>
std::string named(const std::string& stem) {
  return by_precision<T>("s", "d", "c", "z") + stem;
}

}  // namespace vorn::bench
