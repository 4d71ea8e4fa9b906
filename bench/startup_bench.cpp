// What starting the demo costs, beside /bin/true's whole run in the same run. Every program is
// started by the launcher (bench/launcher.cpp), outside this process, held to one processor
// (this bench's first), with the same small environment, the demo headless; each round runs
// every program of a figure once, the order turned by one a round (the program started just
// after /bin/true ends takes longer), and the median of the rounds' ratios and their range
// are reported:
//   key_waiting        the demo's whole run with empty input: its end counts as a key, so the
//                      demo ends at its first look at the keys, before the first frame;
//   first_wait         from the demo's start to its first frame's wait, with input that stays
//                      open and empty: the launcher hears from the kernel (a seccomp user
//                      notification, nothing else of the process touched) when the process
//                      first sleeps, the wait after frame 1, and then kills it;
//   capture_one_frame  `lightning-capture --frames 1 --framecrc f`, whole, beside /bin/true
//                      and a C++ hello world (this build's, iostream); each capture starts
//                      without the files of the one before it.
// Another build's program may be named with --program=PATH, and its capture with
// --capture=PATH; --beside=PATH times another build's capture in the same rounds, for a
// before and after from one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/launch.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 15;

std::string lightning_program = LIGHTNING_PROGRAM;
std::string capture_program = LIGHTNING_CAPTURE;
std::string beside_capture;  // another build's, timed beside this one when named

// The plan every figure shares: its rounds, one processor, the demo headless and nothing
// else in the environment.
bench::LaunchPlan plan_of(std::vector<bench::LaunchPlan::Command> commands) {
  bench::LaunchPlan plan;
  plan.commands = std::move(commands);
  plan.rounds = kRounds;
  plan.environment = {"PC_FRONTEND=headless"};
  return plan;
}

// Runs the plan once, as the benchmark's one iteration: the time is `timed`'s median, and
// for each pair {command, over} the counters `<label>` (the median ratio) and
// `<label>_least`, `<label>_most`; `<name>_us` is each other command's median.
void measure(
    benchmark::State& state, const bench::LaunchPlan& plan, const std::string& timed,
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& ratios) {
  bench::Launched launched;
  if (!bench::launch_as_iteration(state, plan, timed, launched)) return;
  for (const auto& [name, figure] : launched.time) {
    if (name != timed) state.counters[name + "_us"] = figure.median * 1e6;
  }
  for (const auto& [label, pair] : ratios) {
    const bench::Launched::Figure ratio = launched.ratio[pair];
    state.counters[label] = ratio.median;
    state.counters[label + "_least"] = ratio.least;
    state.counters[label + "_most"] = ratio.most;
  }
}

void key_waiting(benchmark::State& state) {
  measure(state, plan_of({{"true", {"/bin/true"}}, {"demo", {lightning_program}}}), "demo",
          {{"ratio", {"demo", "true"}}});
}

void first_wait(benchmark::State& state) {
  bench::LaunchPlan::Command demo{"demo", {lightning_program}};
  demo.first_sleep = true;
  measure(state, plan_of({{"true", {"/bin/true"}}, demo}), "demo", {{"ratio", {"demo", "true"}}});
}

void capture_one_frame(benchmark::State& state) {
  std::vector<bench::LaunchPlan::Command> commands = {{"true", {"/bin/true"}},
                                                      {"hello", {HELLO_PROGRAM}}};
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> ratios = {
      {"ratio", {"capture", "true"}}, {"hello_ratio", {"capture", "hello"}}};
  for (const auto& [name, program] :
       {std::pair{"capture", capture_program}, std::pair{"beside", beside_capture}}) {
    if (program.empty()) continue;
    bench::LaunchPlan::Command capture{name, {program, "--frames", "1", "--framecrc", "f"}};
    capture.empty = {"f", "log.txt"};
    commands.push_back(capture);
  }
  if (!beside_capture.empty()) {
    ratios.push_back({"beside_ratio", {"beside", "capture"}});
    ratios.push_back({"beside_true_ratio", {"beside", "true"}});
  }
  measure(state, plan_of(commands), "capture", ratios);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--program=")) {
      lightning_program = fs::absolute(std::string(arg.substr(10))).string();
    } else if (arg.starts_with("--capture=")) {
      capture_program = fs::absolute(std::string(arg.substr(10))).string();
    } else if (arg.starts_with("--beside=")) {
      beside_capture = fs::absolute(std::string(arg.substr(9))).string();
    } else {
      std::fprintf(stderr, "startup_bench: unknown argument %s\n", argv[i]);
      return 1;
    }
  }
  for (const auto& [name, figure] :
       {std::pair{"key_waiting", &key_waiting}, std::pair{"first_wait", &first_wait},
        std::pair{"capture_one_frame", &capture_one_frame}}) {
    benchmark::RegisterBenchmark(name, figure)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  }

  // The demo writes log.txt into its working directory, and the capture its checksums: a
  // scratch folder, removed at the end.
  std::string scratch = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("startup_bench: scratch folder");
    return 1;
  }
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(home);
  fs::remove_all(scratch);
  return 0;
}
