/*
 * Changes shared settings for the length of a scope, and runs calls under such scopes to see what
 * they print, report or use up. A constructor installs a new setting and the destructor puts the
 * saved one back, except for the cores, where it passes 0. The runners open one scope for each
 * table or thread count, so a body sees a single setting at a time. Since the state lies outside
 * the objects, scopes of one kind must end in the reverse order of their making.
 */
#include "support/settings.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <bit>
#include <cstdlib>

#include "frame/threads.h"
#include "frame/workspace.h"

namespace vorn::test {
namespace {

// The bit_cast compiles only if the words cover Processor exactly, so its size must stay a whole
// number of Index.
void set_table(const Processor& table) {
  auto words = std::bit_cast<std::array<Index, sizeof(Processor) / sizeof(Index)>>(table);
  cpuinfo_query(words.data(), std::ssize(words), true);
}

}  // namespace

ScopedThreads::ScopedThreads(int count) : before_(omp_get_max_threads()) { omp_set_num_threads(count); }
ScopedThreads::~ScopedThreads() { omp_set_num_threads(before_); }

ScopedCores::ScopedCores(Index cores) { set_cores_for_teams(cores); }
ScopedCores::~ScopedCores() { set_cores_for_teams(0); }

ScopedWaitPolicy::ScopedWaitPolicy(bool sleep) : before_(teams_sleep()) { set_teams_sleep(sleep); }
ScopedWaitPolicy::~ScopedWaitPolicy() { set_teams_sleep(before_); }

ScopedProcessor::ScopedProcessor(const Processor& table) : before_(processor()) { set_table(table); }
ScopedProcessor::~ScopedProcessor() { set_table(before_); }

ScopedMemoryLimit::ScopedMemoryLimit(Index bytes) : before_(workspace_limit.exchange(bytes)) {}
ScopedMemoryLimit::~ScopedMemoryLimit() { workspace_limit = before_; }

ScopedVariable::ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
  // The value is copied because setenv may invalidate the pointer from getenv. If the variable was
  // unset, before_ stays empty and the destructor removes the variable.
  if (const char* before = std::getenv(name_.c_str())) before_ = before;
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
  if (before_) {
    setenv(name_.c_str(), before_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

Processor with_caches(Processor table, Index l1_bytes, Index l2_bytes) {
  table.l1_bytes = l1_bytes;
  table.l2_bytes = l2_bytes;
  return table;
}

std::vector<Processor> processors(std::span<const Index> classes) {
  std::vector<Processor> tables;
  for (Index processor_class : classes) {
    // Each table starts as a copy of the one in force, so its other fields, such as the cache
    // sizes, are kept.
    auto add = [&](bool avx, Index fma) {
      Processor& table = tables.emplace_back(processor());
      table.processor_class = processor_class;
      table.avx = avx;
      table.fma = fma;
    };
    if (std::getenv("VORN_TEST_FMA4") != nullptr) {
      add(true, fma4_bit);
      continue;
    }
    // On a machine with AVX and FMA, classes {1, 3} give six tables, and the first of each class
    // is without AVX.
    add(false, 0);
    if (__builtin_cpu_supports("avx")) add(true, 0);
    if (__builtin_cpu_supports("fma")) add(true, fma3_bit);
  }
  return tables;
}

void on_each_processor(std::span<const Index> classes, const std::function<void()>& body) {
  for (const Processor& table : processors(classes)) {
    SCOPED_TRACE(testing::Message() << "class " << table.processor_class << ", AVX " << table.avx
                                    << ", FMA word " << table.fma);
    ScopedProcessor scope(table);
    body();
  }
}

void on_threads(std::initializer_list<int> counts, const std::function<void()>& body) {
  for (int count : counts) {
    SCOPED_TRACE(testing::Message() << count << " threads");
    ScopedThreads scope(count);
    body();
  }
}

std::string printed(const std::function<void()>& call) {
  // GoogleTest allows one capture of stdout at a time, so `call` must not use printed itself.
  testing::internal::CaptureStdout();
  call();
  return testing::internal::GetCapturedStdout();
}

Report reported(const std::function<void()>& call) {
  ScopedVariable mode("VORNTESTING", "LAPACK");
  ScopedVariable name("VORNTESTLAPACKENVSRNAME", "");
  ScopedVariable position("VORNTESTLAPACKENVINFO", "0");
  call();
  // The result is built before the three scopes end, while the variables still hold what the call
  // left.
  return {std::getenv("VORNTESTLAPACKENVSRNAME"), std::atol(std::getenv("VORNTESTLAPACKENVINFO"))};
}

Footprint footprint(const std::function<void()>& call) {
  // The counters are running totals, so the call's share is the difference.
  Footprint before{regions_opened, heap_blocks_taken, heap_bytes_taken};
  call();
  return {regions_opened - before.regions, heap_blocks_taken - before.heap_blocks,
          heap_bytes_taken - before.heap_bytes};
}

}  // namespace vorn::test
