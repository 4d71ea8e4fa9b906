// Measures a run of the demo on the real clock in one front-end (headless, terminal or
// window): processor time per wall second and how late each pause ends. A tool for
// people, not a test: `measure_run terminal 10` from a terminal, figures on stdout.
#include <cstdio>
#include <cstring>
#include <string>

#include "demo/run.h"
#include "front/environment.h"
#include "tests/e2e/timing_front_end.h"

int main(int argc, char** argv) {
  const std::string kind_name = argc > 1 ? argv[1] : "headless";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  front::FrontEndKind kind = front::FrontEndKind::headless;
  if (kind_name == "window") kind = front::FrontEndKind::window;
  if (kind_name == "terminal") kind = front::FrontEndKind::terminal;

  pc::MachineConfig config;
  auto timing = std::make_unique<e2e::TimingFrontEnd>(front::make_front_end(kind, "lightning"),
                                                      static_cast<uint64_t>(seconds * 1e9));
  const e2e::TimingFrontEnd& measured = *timing;
  config.front_end = std::move(timing);
  pc::Machine machine(std::move(config));
  const double cpu_before = e2e::cpu_seconds();
  const int status = demo_main();
  const double wall = machine.clock().now_ns() / 1e9;
  const double cpu = e2e::cpu_seconds() - cpu_before;
  machine.finish(status);

  std::vector<double> late, period_excess;
  const auto& waits = measured.waits();
  for (size_t i = 0; i < waits.size(); ++i) {
    late.push_back(waits[i].late_ns() / 1e6);
    if (i + 1 < waits.size()) {
      const double period = (waits[i + 1].started_ns - waits[i].started_ns) / 1e6;
      period_excess.push_back(period - waits[i].asked_ms);
    }
  }
  std::printf("\n%s: %zu frames in %.2f s; processor %.3f s = %.2f%% of one core\n",
              kind_name.c_str(), waits.size(), wall, cpu, 100 * cpu / wall);
  std::printf("pause late by (ms): min %.3f median %.3f p90 %.3f max %.3f\n",
              e2e::quantile(late, 0), e2e::quantile(late, 0.5), e2e::quantile(late, 0.9),
              e2e::quantile(late, 1));
  std::printf("frame period beyond its pause (ms): median %.3f p90 %.3f max %.3f\n",
              e2e::quantile(period_excess, 0.5), e2e::quantile(period_excess, 0.9),
              e2e::quantile(period_excess, 1));
  return status;
}
