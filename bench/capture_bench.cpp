// Frames per second of a 1,000-frame capture, with only the checksums and with the GIF too,
// beside the bare effect's own (clear, render, pack, present) in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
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

void capture(benchmark::State& state, const char* gif) {
  front::CaptureOptions options;
  options.frames = kFrames;
  options.outputs["--framecrc"] = "crc.txt";
  if (gif[0] != '\0') options.outputs["--gif"] = gif;
  for (auto _ : state) {
    std::fflush(stdout);
    QuietOutput quiet;
    const front::CaptureResult result = front::run_capture(options, demo_main);
    if (result.status != 0) state.SkipWithError(result.error.c_str());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * kFrames),
                                             benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(bare_effect)->UseRealTime();
BENCHMARK_CAPTURE(capture, framecrc, "")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(capture, framecrc_and_gif, "run.gif")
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
