#include "harness.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <map>

#include "frame/timer.h"

namespace vorn::bench {
namespace {

constexpr double shortest_sample = 2e-3;
constexpr double seconds_for_each_subject = 0.3;
constexpr int fewest_samples = 3;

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
  double rate;
};

/// The best sample: whatever else the machine does can only make one slower.
Timing measure(const Subject& subject) {
  omp_set_num_threads(subject.threads);
  Job job = subject.make();
  double start = wallclock();
  double best = INFINITY;
  Index runs = 1;
  for (int samples = 0; samples < fewest_samples || wallclock() - start < seconds_for_each_subject;
       ++samples) {
    double seconds = seconds_for(job, runs);
    best = std::min(best, seconds / double(runs));
    if (seconds < shortest_sample) runs *= 2;
  }
  return {best, job.work / best};
}

std::string title(const Subject& subject) { return subject.name + "/t" + std::to_string(subject.threads); }

Timing timing_of(const Subject& subject) {
  static std::map<std::string, Timing> known;
  auto [place, is_new] = known.try_emplace(title(subject));
  if (is_new) place->second = measure(subject);
  return place->second;
}

class Table : public benchmark::BenchmarkReporter {
  bool ReportContext(const Context&) override {
    std::printf("%-44s %11s %11s %8s %7s       %s\n", "case", "seconds", "rate, G/s", "share", "target",
                "of");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      double rate = run.counters.at("rate"), share = run.counters.at("share"),
             target = run.counters.at("target");
      std::printf("%-44s %11.3g %11.4g %8.3f %7.3g %-5s %s\n", run.run_name.function_name.c_str(),
                  run.real_accumulated_time, rate / 1e9, share, target, share < target ? "MISS" : "",
                  run.report_label.c_str());
    }
    std::fflush(stdout);
  }
};

}  // namespace

void compare(const Subject& subject, const Subject& yardstick, double target) {
  auto run = [=](benchmark::State& state) {
    for ([[maybe_unused]] auto once : state) {
      Timing against = timing_of(yardstick), timing = timing_of(subject);
      state.SetIterationTime(timing.seconds);
      state.counters = {{"rate", timing.rate}, {"share", timing.rate / against.rate}, {"target", target}};
      state.SetLabel(title(yardstick));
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
