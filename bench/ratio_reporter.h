// The console table of a benchmark program, followed by each of its pairs compared: a
// benchmark's real time over the one it is measured against, and the same for each counter
// (bytes written, say) that both report. With repetitions the medians are compared.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Both names must equal the stored names, which have lost their timing suffix; a pair with either
// one missing prints "not measured".
struct Pair {
  std::string ours, reference;  // the benchmarks' names as they are registered
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own console output does by default.
  RatioReporter(std::string heading, std::vector<Pair> pairs)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
        heading_(std::move(heading)),
        pairs_(std::move(pairs)) {}

  // Prints the runs as usual, then keeps their figures by name, so print_ratios() has something to
  // compare only after the benchmarks have run.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Means, deviations and other aggregates are passed over; only single repetitions and
      // medians go on.
      if (!median && run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.str();
      // The order matters: "x/process_time/real_time" loses "/real_time" first, which leaves
      // "/process_time" at the end to be cut in its turn.
      for (const std::string_view suffix : {"/real_time", "/process_time"}) {
        if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
      }
      Figures& figures = figures_[name];
      // A median replaces what single repetitions left, and no later repetition replaces a median.
      // Without one, the last repetition stands.
      if (median || !figures.from_median) {
        figures.time_ns = run.GetAdjustedRealTime() * to_nanoseconds(run.time_unit);
        figures.from_median = median;
        // Counters of the run being replaced must not survive beside the new time.
        figures.counters.clear();
        for (const auto& [counter, value] : run.counters) figures.counters[counter] = value;
      }
    }
  }

  void print_ratios() const {
    std::ostream& out = GetOutputStream();
    out << "\n" << heading_ << ":\n";
    for (const Pair& pair : pairs_) {
      const auto ours = figures_.find(pair.ours);
      const auto reference = figures_.find(pair.reference);
      if (ours == figures_.end() || reference == figures_.end()) {
        out << "  " << pair.ours << " beside " << pair.reference << ": not measured\n";
        continue;
      }
      // The reference picks the unit for both sides: 2,000,000 ns against 500,000 ns prints as
      // 2.00ms and 0.50ms, ratio 0.250.
      const bool long_runs = reference->second.time_ns >= 1e6;
      const double unit_ns = long_runs ? 1e6 : 1e3;
      line(out, pair, "time", ours->second.time_ns / unit_ns, reference->second.time_ns / unit_ns,
           long_runs ? "ms" : "us");
      // A counter that only one side reports has nothing to be divided by and is left out.
      for (const auto& [counter, value] : ours->second.counters) {
        const auto other = reference->second.counters.find(counter);
        if (other != reference->second.counters.end()) {
          line(out, pair, counter.c_str(), value, other->second, "");
        }
      }
    }
  }

 private:
  struct Figures {
    double time_ns = 0;
    // False at first, so a name's first accepted run is always stored.
    bool from_median = false;
    std::map<std::string, double> counters;
  };

  static void line(std::ostream& out, const Pair& pair, const char* what, double ours,
                   double reference, const char* unit) {
    char text[240];
    // A reference of zero gives a ratio of 0.000 instead of a division by zero.
    std::snprintf(text, sizeof text, "  %-12s %-28s %12.2f%-3s %-28s %12.2f%-3s ratio %6.3f\n",
                  what, pair.ours.c_str(), ours, unit, pair.reference.c_str(), reference, unit,
                  reference != 0 ? ours / reference : 0.0);
    out << text;
  }

  // Nanoseconds are the common measure, so benchmarks registered with different units still
  // compare: 2.5 us is stored as 2500.
  static double to_nanoseconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kSecond:
        return 1e9;
    }
    return 1;
  }

  std::string heading_;
  std::vector<Pair> pairs_;
  std::map<std::string, Figures> figures_;
};

}  // namespace bench
