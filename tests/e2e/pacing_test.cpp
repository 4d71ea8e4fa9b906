// The run on the real clock, headless and in a terminal: each pause ends on time (never
// early, the median within two milliseconds), and the process sleeps while it waits
// instead of spinning. The tool that measures it works with any standard input.
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <thread>

#include "demo/run.h"
#include "front/headless.h"
#include "front/terminal.h"
#include "tests/e2e/child.h"
#include "tests/front/pty.h"
#include "tests/working_directory.h"
#include "tools/timing_front_end.h"

namespace {

TEST(PacingTest, PausesEndOnTimeAndTheProcessSleepsWhileItWaits) {
  testsupport::OwnWorkingDirectory dir;  // where the run writes its log
  ASSERT_TRUE(dir.enter("pacing"));
  fronttest::Pty terminal(100, 40);
  std::jthread reader([&](std::stop_token stop) {  // the terminal shows what it is sent
    while (!stop.stop_requested()) terminal.read_until("", 20);
  });
  struct Pipe {  // the headless run's standard input, closed on every way out
    int fds[2] = {-1, -1};
    ~Pipe() {
      for (const int fd : fds) {
        if (fd >= 0) close(fd);
      }
    }
  } input;
  ASSERT_EQ(pipe(input.fds), 0);
  struct Row {
    const char* name;
    std::function<std::unique_ptr<pc::FrontEnd>()> make;
  };
  const Row rows[] = {
      {"headless", [&] { return std::make_unique<front::HeadlessFrontEnd>(input.fds[0]); }},
      {"terminal", [&] { return std::make_unique<front::TerminalFrontEnd>(dup(terminal.slave)); }},
  };
  for (const Row& row : rows) {
    constexpr uint64_t kRunNs = 1'500'000'000;
    pc::MachineConfig config;
    auto timing = std::make_unique<tools::TimingFrontEnd>(row.make(), kRunNs);
    tools::TimingFrontEnd& measured = *timing;
    config.front_end = std::move(timing);
    pc::Machine machine(std::move(config));
    const tools::TimedRun run = tools::timed_demo_run(machine);
    ASSERT_EQ(run.status, 0) << row.name;
    const double wall = run.wall_seconds, cpu = run.cpu_seconds;

    std::vector<double> late_ms;
    for (const auto& wait : measured.waits()) late_ms.push_back(wait.late_ns() / 1e6);
    ASSERT_GT(late_ms.size(), 10u) << row.name;
    EXPECT_GE(tools::quantile(late_ms, 0), 0.0) << row.name << ": a pause ended early";
    EXPECT_LT(tools::quantile(late_ms, 0.5), 2.0) << row.name << ": pauses end late";
    // A loop that spins while it waits takes a whole core; the run takes a few per cent.
    EXPECT_LT(cpu / wall, 0.3) << row.name << ": " << cpu << " s of processor in " << wall << " s";
  }
}

// Standard input at its end at once, as from a script: the run still takes its time.
TEST(MeasureRunTest, WithInputThatIsNoTerminalTheRunTakesItsTime) {
  testsupport::OwnWorkingDirectory dir;
  ASSERT_TRUE(dir.enter("measure"));
  const std::string pattern = dir.path().string();
  {
    e2e::Child measure(MEASURE_RUN, {}, pattern, {"headless", "0.5"});
    measure.end_input();
    EXPECT_EQ(measure.exit_status(), 0) << measure.errors();
    const std::string& figures = measure.output();
    const size_t at = figures.find("headless: ");
    ASSERT_NE(at, std::string::npos) << figures;
    EXPECT_GE(std::atoi(figures.c_str() + at + 10), 2) << figures;  // frames, not none
    EXPECT_NE(measure.errors().find("standard input is no terminal"), std::string::npos);

    // A terminal asked for where there is none gives way to headless, and the figures say
    // whose they are.
    e2e::Child gave_way(MEASURE_RUN, {}, pattern, {"terminal", "0.5"});
    gave_way.end_input();
    EXPECT_EQ(gave_way.exit_status(), 0) << gave_way.errors();
    EXPECT_NE(gave_way.output().find("\nheadless: "), std::string::npos) << gave_way.output();
    EXPECT_EQ(gave_way.output().find("terminal: "), std::string::npos) << gave_way.output();

    e2e::Child refused(MEASURE_RUN, {}, pattern, {"headles"});
    EXPECT_EQ(refused.exit_status(), 2);
    EXPECT_NE(refused.errors().find("usage: measure_run"), std::string::npos);
  }
}

}  // namespace
