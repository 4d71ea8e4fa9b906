// The terminal front-end's picture of the demo's first 300 frames at 160x50 cells (a tmux
// window of that size), in 24-bit colour and in the 256-colour palette: the bytes a second
// it writes while the frames show for their pauses, and the processor time a frame takes,
// as a share of one core. Each frame is shown once, as on the real clock, where every pause
// is longer than the front-end's refresh interval.
//
// And the whole program, lightning in a terminal of 160x50 cells (a pseudo-terminal whose
// output is read as fast as it comes), on the real clock: its processor time over the wall
// time of a stretch of its run that leaves out its start and end, as a share of one core.
//
// The peer, a terminal image viewer showing the same frames as a GIF at the same size,
// wrote 107 kB/s and took 12-27% of a core; it is not run here, its figures are quoted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/capture_support.h"
#include "front/half_block.h"

namespace {

constexpr uint64_t kFrames = 300;
constexpr int kCols = 160, kRows = 50;
constexpr double kPeerKilobytesPerSecond = 107;

const bench::RunFrames& frames() {
  static const bench::RunFrames run = bench::record_frames(kFrames);
  return run;
}

void terminal(benchmark::State& state, front::TerminalColours colours) {
  const bench::RunFrames& run = frames();
  const double seconds = std::accumulate(run.pause_ms.begin(), run.pause_ms.end(), 0.0) / 1e3;
  front::HalfBlockPicture once(colours);
  double bytes = 0;
  for (const auto& pixels : run.pixels) {
    bytes +=
        static_cast<double>(once.update(pixels.data(), run.width, run.height, kCols, kRows).size());
  }

  front::HalfBlockPicture picture(colours);
  size_t next = 0;
  const double cpu_before = bench::cpu_seconds(RUSAGE_SELF);
  for (auto _ : state) {
    const std::string out =
        picture.update(run.pixels[next].data(), run.width, run.height, kCols, kRows);
    benchmark::DoNotOptimize(out.data());
    next = (next + 1) % run.pixels.size();
  }
  state.counters["kB_per_s"] = bytes / seconds / 1e3;
  state.counters["bytes_per_frame"] = bytes / static_cast<double>(run.pixels.size());
  // Processor time a frame over the frame's mean time on screen, in per cent.
  const double cpu_per_frame =
      (bench::cpu_seconds(RUSAGE_SELF) - cpu_before) / static_cast<double>(state.iterations());
  state.counters["core_percent"] =
      100 * cpu_per_frame / (seconds / static_cast<double>(run.pixels.size()));
}

// The processor time the process `pid` has used so far, in seconds, as the scheduler
// counts it (to the nanosecond, not in clock ticks); negative when it cannot be read.
double cpu_seconds_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  stat >> ns;
  return ns < 0 ? -1 : ns / 1e9;
}

// One run of the program in a pseudo-terminal of 160x50 cells: the share of a core it takes
// from its second second to its last, in per cent; negative with `error` when it fails.
double live_terminal(front::TerminalColours colours, double seconds, std::string& error) {
  // The environment is made before the process is, which then only starts the program.
  std::vector<std::string> variables = {"TERM=xterm-256color", "PC_FRONTEND=terminal"};
  if (colours == front::TerminalColours::true_colour) variables.emplace_back("COLORTERM=truecolor");
  if (const char* path = std::getenv("PATH")) variables.push_back(std::string("PATH=") + path);
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  char program[] = LIGHTNING_PROGRAM;
  char* const argv[] = {program, nullptr};
  int master = -1;
  winsize size{};
  size.ws_col = kCols;
  size.ws_row = kRows;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    error = "forkpty failed";
    return -1;
  }
  if (pid == 0) {
    execve(program, argv, environment.data());
    _exit(127);
  }
  // The terminal's side: everything the program writes is read, until it closes.
  std::thread reader([master] {
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
  });
  using namespace std::chrono_literals;
  std::this_thread::sleep_for(1s);
  const double cpu_before = cpu_seconds_of(pid);
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu_after = cpu_seconds_of(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const char key = 'q';
  if (write(master, &key, 1) != 1) kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);  // the reader sees the end, if it had not yet
  reader.join();
  if (cpu_before < 0 || cpu_after < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the program's run in a terminal failed";
    return -1;
  }
  return 100 * (cpu_after - cpu_before) / wall;
}

void live(benchmark::State& state, front::TerminalColours colours) {
  double percent = 0;
  for (auto _ : state) {
    std::string error;
    const double run = live_terminal(colours, 5, error);
    if (run < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    percent += run;
  }
  state.counters["core_percent"] = percent / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::ScratchDirectory scratch;
  benchmark::RegisterBenchmark("terminal/true_colour", terminal,
                               front::TerminalColours::true_colour)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("terminal/palette", terminal, front::TerminalColours::palette)
      ->Unit(benchmark::kMicrosecond);
  for (const auto& [name, colours] :
       {std::pair{"live/true_colour", front::TerminalColours::true_colour},
        std::pair{"live/palette", front::TerminalColours::palette}}) {
    benchmark::RegisterBenchmark(name, live, colours)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "\npeer (quoted, not run here): a terminal image viewer, %.0f kB_per_s, 12-27%% "
      "of a core\n",
      kPeerKilobytesPerSecond);
  benchmark::Shutdown();
  return 0;
}
