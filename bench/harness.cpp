#include "harness.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "frame/processor.h"
#include "timing.h"

namespace vorn::bench {
namespace {

double seconds_for(const Job& job, Index runs) {
  if (!job.reset)
    return seconds_of([&] {
      for (Index run = 0; run < runs; ++run) job.run();
    });
  double seconds = 0;
  for (Index run = 0; run < runs; ++run) {
    job.reset();
    seconds += seconds_of(job.run);
  }
  return seconds;
}

struct Timing {
  double seconds;
  Work work;
  bool only_shared;  ///< every sample ran on a core that another hardware thread was using

  double rate() const { return work.amount / seconds; }
};

/// The best sample on a core of its own: whatever else the machine does can only make one slower.
Timing measure(const Subject& subject) {
  omp_set_num_threads(subject.threads);
  Job job = subject.make();
  BestSample samples = sample([&](Index runs) { return seconds_for(job, runs); });
  return {samples.seconds(), job.work, samples.only_shared()};
}

std::string title(const Subject& subject) { return subject.name + "/t" + std::to_string(subject.threads); }

Timing timing_of(const Subject& subject) {
  if (!subject.parts.empty()) {
    Timing sum{0, {0, ""}, false};
    for (const Subject& part : subject.parts) {
      Timing timing = timing_of(part);
      sum.seconds += timing.seconds;
      sum.work = {sum.work.amount + timing.work.amount, timing.work.unit};
      sum.only_shared = sum.only_shared || timing.only_shared;
    }
    return sum;
  }
  static std::map<std::string, Timing> known;
  auto [place, is_new] = known.try_emplace(title(subject));
  if (is_new) place->second = measure(subject);
  return place->second;
}

/// The rate of `subject` and of `yardstick`, each sampled briefly in every round, in turn, the one that goes
/// first changing from round to round; the median of each, and of their shares over the rounds.
struct TurnAbout {
  Timing subject, yardstick;
  double share;
};

TurnAbout turn_about(const Subject& subject, const Subject& yardstick, int rounds) {
  const Subject* both[2] = {&subject, &yardstick};
  Job jobs[2];
  for (int i = 0; i < 2; ++i) {
    omp_set_num_threads(both[i]->threads);
    jobs[i] = both[i]->make();
  }
  constexpr Sampling brief{.fewest = 1, .least = 0.01, .most = 0.03, .give_up = 0.1};
  std::vector<double> seconds[2], shares;
  bool only_shared[2] = {true, true};
  for (int round = 0; round < rounds; ++round) {
    double timed[2];
    for (int turn = 0; turn < 2; ++turn) {
      const int i = (turn + round) % 2;
      omp_set_num_threads(both[i]->threads);
      BestSample samples = sample([&](Index runs) { return seconds_for(jobs[i], runs); }, brief);
      timed[i] = samples.seconds();
      seconds[i].push_back(timed[i]);
      only_shared[i] = only_shared[i] && samples.only_shared();
    }
    shares.push_back(jobs[0].work.amount / timed[0] / (jobs[1].work.amount / timed[1]));
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  return {{median(seconds[0]), jobs[0].work, only_shared[0]},
          {median(seconds[1]), jobs[1].work, only_shared[1]},
          median(shares)};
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

/// A line of the table from the rate on. A case whose subject or yardstick only ever ran on a shared core is
/// marked so: its share says nothing of the code.
std::string verdict(const Timing& timing, const Timing& standard, double share, const Subject& yardstick,
                    std::optional<double> target) {
  char goal[32] = "-", line[80];
  if (target) std::snprintf(goal, sizeof goal, "%.3g", *target);
  std::snprintf(line, sizeof line, "%-16s %7.3f %7.7s %-5s %-6s ", readable_rate(timing).c_str(), share, goal,
                target && share < *target ? "MISS" : "",
                timing.only_shared || standard.only_shared ? "shared" : "");
  return line + title(yardstick);
}

std::string verdict(const Timing& timing, const Subject& yardstick, std::optional<double> target) {
  const Timing& standard = timing_of(yardstick);
  return verdict(timing, standard, timing.rate() / standard.rate(), yardstick, target);
}

/// Cases whose shares are to reach a target together, by their geometric mean.
struct Group {
  double target;
  std::vector<std::pair<Subject, Subject>> cases;
};

std::map<std::string, Group>& groups() {
  static std::map<std::string, Group> all;
  return all;
}

/// The line of a group's mean, in the columns of a case: the seconds of its subjects added up, the mean of
/// their shares, and the cases that it stands for.
void report_mean(benchmark::State& state, const Group& group) {
  double seconds = 0, log_shares = 0;
  bool shared = false;
  for (const auto& [subject, yardstick] : group.cases) {
    Timing timing = timing_of(subject), standard = timing_of(yardstick);
    seconds += timing.seconds;
    log_shares += std::log(timing.rate() / standard.rate());
    shared = shared || timing.only_shared || standard.only_shared;
  }
  double mean = std::exp(log_shares / double(group.cases.size()));
  char line[96];
  std::snprintf(line, sizeof line, "%-16s %7.3f %7.3g %-5s %-6s geometric mean of %zu cases", "", mean,
                group.target, mean < group.target ? "MISS" : "", shared ? "shared" : "", group.cases.size());
  state.SetIterationTime(seconds);
  state.SetLabel(line);
}

/// Adds the case of each group's mean, after every other case.
void add_means() {
  for (const auto& [name, group] : groups()) {
    auto run = [&group](benchmark::State& state) {
      for ([[maybe_unused]] auto once : state) report_mean(state, group);
    };
    benchmark::RegisterBenchmark(name.c_str(), run)->Iterations(1)->UseManualTime();
  }
}

class Table : public benchmark::BenchmarkReporter {
  bool ReportContext(const Context&) override {
    std::printf("%-36s %10s %-16s %7s %7s %-5s %-6s %s\n", "case", "seconds", "  rate", "share", "target", "",
                "core", "of");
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

namespace {

/// The names of the cases so far, of every kind of case.
std::set<std::string>& case_names() {
  static std::set<std::string> named;
  return named;
}

/// A subject held against several yardsticks is a case for each, named for it.
void register_case(const Subject& subject, const Subject& yardstick, const auto& run) {
  std::string name = title(subject);
  if (!case_names().insert(name).second) name += "/against/" + title(yardstick);
  benchmark::RegisterBenchmark(name.c_str(), run)->Iterations(1)->UseManualTime();
}

}  // namespace

void compare(const Subject& subject, const Subject& yardstick, std::optional<double> target) {
  auto run = [=](benchmark::State& state) {
    for ([[maybe_unused]] auto once : state) {
      Timing timing = timing_of(subject);
      state.SetIterationTime(timing.seconds);
      state.SetLabel(verdict(timing, yardstick, target));
    }
  };
  register_case(subject, yardstick, run);
}

void compare_turn_about(const Subject& subject, const Subject& yardstick, std::optional<double> target,
                        int rounds) {
  auto run = [=](benchmark::State& state) {
    for ([[maybe_unused]] auto once : state) {
      TurnAbout timed = turn_about(subject, yardstick, rounds);
      state.SetIterationTime(timed.subject.seconds);
      state.SetLabel(verdict(timed.subject, timed.yardstick, timed.share, yardstick, target));
    }
  };
  register_case(subject, yardstick, run);
}

void compare_in(const std::string& group, double mean_target, const Subject& subject,
                const Subject& yardstick, std::optional<double> target) {
  compare(subject, yardstick, target);
  groups().try_emplace(group, Group{mean_target, {}}).first->second.cases.emplace_back(subject, yardstick);
}

Subject each_alone(const std::string& name, const std::vector<Subject>& parts) {
  return {name, parts.at(0).threads, nullptr, parts};
}

}  // namespace vorn::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vorn::bench::add_means();
  vorn::bench::Table table;
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
}
