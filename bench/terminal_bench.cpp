// The terminal front-end's picture of the demo's first 300 frames at 160x50 cells (a tmux
// window of that size), in 24-bit colour and in the 256-colour palette: the bytes a second
// it writes while the frames show for their pauses, and the processor time a frame takes,
// as a share of one core. Each frame is shown once, as on the real clock, where every pause
// is longer than the front-end's refresh interval.
//
// The peer, a terminal image viewer showing the same frames as a GIF at the same size,
// wrote 107 kB/s and took 12-27% of a core; it is not run here, its figures are quoted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <numeric>
#include <string>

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
  benchmark::RunSpecifiedBenchmarks();
  std::printf(
      "\npeer (quoted, not run here): a terminal image viewer, %.0f kB_per_s, 12-27%% "
      "of a core\n",
      kPeerKilobytesPerSecond);
  benchmark::Shutdown();
  return 0;
}
