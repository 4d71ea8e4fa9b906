// Measures a run of the demo on the real clock in one front-end (headless, terminal or
// window): processor time per wall second and how late each pause ends. A tool for
// people, not a test: `measure_run terminal 10` from a terminal, figures on stdout. The
// run ends by itself after the given seconds, or at a key typed before.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "demo/run.h"
#include "front/front_ends.h"
#include "front/headless.h"
#include "front/terminal.h"
#include "front/window.h"
#include "process/exit_status.h"
#include "tools/timing_front_end.h"

namespace {
constexpr const char* kUsage =
    "usage: measure_run [headless|terminal|window] [SECONDS]  (default: headless 10)\n";
}

int main(int argc, char** argv) {
  const std::string kind_name = argc > 1 ? argv[1] : "headless";
  char* end = nullptr;
  const double seconds = argc > 2 ? std::strtod(argv[2], &end) : 10;
  std::optional<front::FrontEndKind> kind;
  for (const front::FrontEndKind named : front::kFrontEndKinds) {
    if (kind_name == front::front_end_name(named)) kind = named;
  }
  if (!kind || argc > 3 || (argc > 2 && *end != '\0') || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > 3600) {
    std::fputs(kUsage, stderr);
    return process::exit_status::kBadSetting;
  }

  front::set_window_module(LIGHTNING_WINDOW_MODULE_PATH);  // this tool lies outside apps/
  std::unique_ptr<pc::FrontEnd> shown = front::make_front_end(*kind, {"lightning — any key ends"});
  // The front-end that runs, which is not the one asked for when that one gave way (a
  // terminal without one, a window without a display): the figures are its own.
  const char* used = dynamic_cast<front::HeadlessFrontEnd*>(shown.get()) != nullptr
                         ? front::front_end_name(front::FrontEndKind::headless)
                     : dynamic_cast<front::TerminalFrontEnd*>(shown.get()) != nullptr
                         ? front::front_end_name(front::FrontEndKind::terminal)
                         : front::front_end_name(front::FrontEndKind::window);
  // Headless takes its keys from standard input: unless that is a terminal, its end (or any
  // byte) would end the run at once, so the run then ends only when its time is up.
  const bool keys_from_input =
      dynamic_cast<front::HeadlessFrontEnd*>(shown.get()) == nullptr || isatty(STDIN_FILENO) != 0;
  if (!keys_from_input) {
    std::fprintf(stderr, "measure_run: standard input is no terminal: the run takes %g s\n",
                 seconds);
  }
  pc::MachineConfig config;
  auto timing = std::make_unique<tools::TimingFrontEnd>(
      std::move(shown), static_cast<uint64_t>(seconds * 1e9), keys_from_input);
  const tools::TimingFrontEnd& measured = *timing;
  config.front_end = std::move(timing);
  pc::Machine machine(std::move(config));
  const auto [status, wall, cpu] = tools::timed_demo_run(machine);

  const auto& waits = measured.waits();
  if (waits.size() < 2) {
    std::fprintf(stderr,
                 "\nmeasure_run: the run ended after %.2f s, before there was anything "
                 "to measure\n",
                 wall);
    return status != 0 ? status : process::exit_status::kFailure;
  }
  std::vector<double> late, period_excess;
  for (size_t i = 0; i < waits.size(); ++i) {
    late.push_back(waits[i].late_ns() / 1e6);
    if (i + 1 < waits.size()) {
      const double period = (waits[i + 1].started_ns - waits[i].started_ns) / 1e6;
      period_excess.push_back(period - waits[i].asked_ms);
    }
  }
  std::printf("\n%s: %zu frames in %.2f s; processor %.3f s = %.2f%% of one core\n", used,
              waits.size(), wall, cpu, 100 * cpu / wall);
  std::printf("pause late by (ms): min %.3f median %.3f p90 %.3f max %.3f\n",
              tools::quantile(late, 0), tools::quantile(late, 0.5), tools::quantile(late, 0.9),
              tools::quantile(late, 1));
  std::printf("frame period beyond its pause (ms): median %.3f p90 %.3f max %.3f\n",
              tools::quantile(period_excess, 0.5), tools::quantile(period_excess, 0.9),
              tools::quantile(period_excess, 1));
  return status;
}
