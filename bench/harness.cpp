#include "harness.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <bit>
#include <cstdio>
#include <map>

#include "frame/processor.h"
#include "frame/timer.h"

namespace vorn::bench {
namespace {

constexpr double shortest_sample = 2e-3;

/// Long runs are steady, and one or two of them will do.
bool sampled_enough(int samples, double seconds) {
  constexpr int fewest_samples = 3;
  constexpr double least_seconds = 0.15, most_seconds = 1.5;
  return seconds >= (samples < fewest_samples ? most_seconds : least_seconds);
}

double seconds_for(const Job& job, Index runs) {
  if (!job.reset) {
    double start = wallclock();
    for (Index run = 0; run < runs; ++run) job.run();
    return wallclock() - start;
  }
  double seconds = 0;
  for (Index run = 0; run < runs; ++run) {
    job.reset();
    double start = wallclock();
    job.run();
    seconds += wallclock() - start;
  }
  return seconds;
}

struct Timing {
  double seconds;
  Work work;

  double rate() const { return work.amount / seconds; }
};

/// The best sample: whatever else the machine does can only make one slower.
Timing measure(const Subject& subject) {
  omp_set_num_threads(subject.threads);
  Job job = subject.make();
  double start = wallclock();
  double best = INFINITY;
  Index runs = 1;
  for (int samples = 0; samples == 0 || !sampled_enough(samples, wallclock() - start); ++samples) {
    double seconds = seconds_for(job, runs);
    best = std::min(best, seconds / double(runs));
    if (seconds < shortest_sample) runs *= 2;
  }
  return {best, job.work};
}

std::string title(const Subject& subject) { return subject.name + "/t" + std::to_string(subject.threads); }

Timing timing_of(const Subject& subject) {
  static std::map<std::string, Timing> known;
  auto [place, is_new] = known.try_emplace(title(subject));
  if (is_new) place->second = measure(subject);
  return place->second;
}

/// Such as "43.1 Gflop/s".
std::string readable_rate(const Timing& timing) {
  const char* prefixes[] = {"", "k", "M", "G", "T"};
  double rate = timing.rate();
  std::size_t power = 0;
  for (; rate >= 1000 && power + 1 < std::size(prefixes); ++power) rate /= 1000;
  char number[32];
  std::snprintf(number, sizeof number, "%6.1f ", rate);
  return std::string(number) + prefixes[power] + timing.work.unit + "/s";
}

/// A line of the table from the rate on.
std::string verdict(const Timing& timing, const Subject& yardstick, std::optional<double> target) {
  double share = timing.rate() / timing_of(yardstick).rate();
  char goal[32] = "-", line[64];
  if (target) std::snprintf(goal, sizeof goal, "%.3g", *target);
  std::snprintf(line, sizeof line, "%-16s %7.3f %7.7s %-5s ", readable_rate(timing).c_str(), share, goal,
                target && share < *target ? "MISS" : "");
  return line + title(yardstick);
}

class Table : public benchmark::BenchmarkReporter {
  bool ReportContext(const Context&) override {
    std::printf("%-36s %10s %-16s %7s %7s       %s\n", "case", "seconds", "  rate", "share", "target", "of");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      std::printf("%-36s %10.3g %s\n", run.run_name.function_name.c_str(), run.real_accumulated_time,
                  run.report_label.c_str());
    std::fflush(stdout);
  }
};

void install(const Processor& table) {
  auto entries = std::bit_cast<std::array<Index, sizeof(Processor) / sizeof(Index)>>(table);
  cpuinfo_query(entries.data(), std::ssize(entries), true);
}

}  // namespace

Subject on_class(Index processor_class, const Subject& subject, bool sse_only) {
  return {subject.name + "/class" + std::to_string(processor_class) + (sse_only ? "/sse" : ""),
          subject.threads, [=] {
            Processor own = processor(), other = own;
            other.processor_class = processor_class;
            if (sse_only) other.avx = other.fma = 0;
            Job job = subject.make();
            job.run = [=, run = job.run] {
              install(other);
              run();
              install(own);
            };
            return job;
          }};
}

void compare(const Subject& subject, const Subject& yardstick, std::optional<double> target) {
  auto run = [=](benchmark::State& state) {
    for ([[maybe_unused]] auto once : state) {
      Timing timing = timing_of(subject);
      state.SetIterationTime(timing.seconds);
      state.SetLabel(verdict(timing, yardstick, target));
    }
  };
  benchmark::RegisterBenchmark(title(subject).c_str(), run)->Iterations(1)->UseManualTime();
}

}  // namespace vorn::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vorn::bench::Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
}
