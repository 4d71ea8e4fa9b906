// Frames per second of a 1,000-frame capture, with only the checksums, with the GIF too and
// with a film too (FFV1, and H.264 at scale 3), beside the bare effect's own (clear, render,
// pack, present) in the same run; and how fast the film of 2,000 frames is written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "demo/run.h"
#include "front/capture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFrames = 1000;

void bare_effect(benchmark::State& state) {
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  std::vector<uint32_t> frame_buffer(kScreenFrameBytes / 4);
  demo_seed(953);
  for (auto _ : state) {
    std::memset(work.get(), 0, sizeof(WorkFrame));
    const BoltParams params = render_bolt_frame(work.get());
    pack_rgb565(work.get(), screen.get());
    present_frame(screen.get(), frame_buffer.data());
    benchmark::DoNotOptimize(params);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The demo's farewell goes to /dev/null while a capture runs, not into the report.
class QuietOutput {
 public:
  QuietOutput() : saved_(dup(1)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietOutput() {
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

bool has_output(std::string_view option) {
  for (const front::CaptureOutput& output : front::capture_outputs()) {
    if (option == output.option) return output.kind != nullptr;
  }
  return false;
}

// The run's length in ms: the sum of the pauses in the checksum list.
uint64_t run_ms(const char* checksums) {
  std::ifstream lines(checksums);
  uint64_t index = 0, pause = 0, total = 0;
  std::string crc;
  while (lines >> index >> pause >> crc) total += pause;
  return total;
}

// `frames` frames into the checksum list and the output `option` (none when empty) at
// `scale`. Besides frames per second, a film's capture reports how many times faster than
// the film runs it was written.
void capture(benchmark::State& state, uint64_t frames, const char* option, const char* value,
             int scale) {
  front::CaptureOptions options;
  options.frames = frames;
  options.scale = scale;
  options.outputs["--framecrc"] = "crc.txt";
  if (option[0] != '\0') {
    if (!has_output(option)) {
      state.SkipWithError((std::string("this build has no ") + option).c_str());
      return;
    }
    options.outputs[option] = value;
  }
  for (auto _ : state) {
    std::fflush(stdout);
    QuietOutput quiet;
    const front::CaptureResult result = front::run_capture(options, demo_main);
    if (result.status != 0) state.SkipWithError(result.error.c_str());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                             benchmark::Counter::kIsRate);
  if (std::string_view(option) == "--video") {
    state.counters["film_seconds"] =
        benchmark::Counter(static_cast<double>(state.iterations() * run_ms("crc.txt")) / 1000,
                           benchmark::Counter::kIsRate);
  }
}

}  // namespace

BENCHMARK(bare_effect)->UseRealTime();
BENCHMARK_CAPTURE(capture, framecrc, kFrames, "", "", 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, framecrc_and_gif, kFrames, "--gif", "run.gif", 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, framecrc_and_mkv, kFrames, "--video", "run.mkv", 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, framecrc_and_mp4_scale3, kFrames, "--video", "run.mp4", 3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The film of the demo's first 2,000 frames, about two minutes of it.
BENCHMARK_CAPTURE(capture, film_2000_mkv, 2000, "--video", "run.mkv", 1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, film_2000_mp4_scale3, 2000, "--video", "run.mp4", 3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The demo writes log.txt into the working directory, and the captures their outputs: both
// go to a scratch directory that is removed at the end.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string scratch = (fs::temp_directory_path() / "capture-bench-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("capture_bench: scratch directory");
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
