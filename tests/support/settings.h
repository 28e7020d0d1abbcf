// What surrounds a call under test: threads, processor, memory, environment and error reports.
// Each Scoped class puts back what it changed.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "frame/processor.h"

namespace vorn::test {

struct Scoped {
  Scoped() = default;
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
};

class ScopedThreads : Scoped {
 public:
  explicit ScopedThreads(int count);
  ~ScopedThreads();

 private:
  int before_;
};

/// Makes the library's teams share `cores` cores, as if the machine had so many.
class ScopedCores : Scoped {
 public:
  explicit ScopedCores(Index cores);
  ~ScopedCores();
};

/// Makes the library choose as if a team's threads slept between regions, or spun.
class ScopedWaitPolicy : Scoped {
 public:
  explicit ScopedWaitPolicy(bool sleep);
  ~ScopedWaitPolicy();

 private:
  bool before_;
};

class ScopedProcessor : Scoped {
 public:
  explicit ScopedProcessor(const Processor& table);
  ~ScopedProcessor();

 private:
  Processor before_;
};

/// Workspace requests above `bytes` fail; by default, all that are not empty.
class ScopedMemoryLimit : Scoped {
 public:
  explicit ScopedMemoryLimit(Index bytes = 0);
  ~ScopedMemoryLimit();

 private:
  Index before_;
};

class ScopedVariable : Scoped {
 public:
  ScopedVariable(std::string name, const std::string& value);
  ~ScopedVariable();

 private:
  std::string name_;
  std::optional<std::string> before_;
};

inline constexpr std::span<const Index> every_class = processor_classes;

Processor with_caches(Processor table, Index l1_bytes, Index l2_bytes);

/// Processor tables of these classes for every kind of kernel that can run here: without AVX, with AVX and
/// with FMA3. In the run under valgrind, with FMA4 instead. Classes 1 and 3 together reach every instruction
/// set.
std::vector<Processor> processors(std::span<const Index> classes);
inline std::vector<Processor> processors(std::initializer_list<Index> classes = {1, 3}) {
  return processors(std::span(classes.begin(), classes.size()));
}

/// Runs `body` under each of those tables, and names the table in any failure.
void on_each_processor(std::span<const Index> classes, const std::function<void()>& body);
inline void on_each_processor(std::initializer_list<Index> classes, const std::function<void()>& body) {
  on_each_processor(std::span(classes.begin(), classes.size()), body);
}

/// Runs `body` with each of these thread counts, and names the count in any failure.
void on_threads(std::initializer_list<int> counts, const std::function<void()>& body);

/// What `call` writes to the standard output, which it is kept from.
std::string printed(const std::function<void()>& call);

/// What XERBLA was told; by default, nothing.
struct Report {
  std::string name;
  Index position = 0;

  friend bool operator==(const Report&, const Report&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Report& report) {
    return out << '"' << report.name << "\" argument " << report.position;
  }
};

/// The last report that `call` makes.
Report reported(const std::function<void()>& call);

/// The report of an illegal argument under a precision letter and a stem, padded as BLAS and LAPACK pad it.
template <Scalar T>
Report illegal(const std::string& stem, Index position) {
  std::string name = precision_letter<T> + stem;
  name.resize(std::max<std::size_t>(name.size(), 6), ' ');
  return {name, position};
}

/// What a call took from the system.
struct Footprint {
  Index regions;
  Index heap_blocks;
  Index heap_bytes;
};

Footprint footprint(const std::function<void()>& call);

}  // namespace vorn::test
