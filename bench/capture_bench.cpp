// lightning-capture's outputs beside what they are measured against, in one run:
//   framecrc  a 1,000-frame capture with only the checksums beside the bare effect's own
//             1,000 frames (clear, render, pack, present);
//   png       a 300-frame capture's PNGs beside ffmpeg's PNG encoder, on one thread, making
//             PNGs of the same frames from their raw scan-out: time and bytes;
//   gif       a 300-frame capture's GIF beside `gifsicle -O3` re-optimising that GIF: the
//             capture's time beside gifsicle's alone, and the bytes of each.
// An output this build left out, or a peer not on PATH, is left out of the run and said so.
// cpu_ms counts the processor time of every thread of a capture, or of the peer's process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/capture_support.h"
#include "bench/ratio_reporter.h"
#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "demo/run.h"
#include "front/capture.h"

namespace {

constexpr uint64_t kChecksumFrames = 1000;
constexpr uint64_t kPictureFrames = 300;

bool has_output(const char* option) {
  for (const front::CaptureOutput& output : front::capture_outputs()) {
    if (std::strcmp(option, output.option) == 0) return output.kind != nullptr;
  }
  return false;
}

// Processor time per iteration, in ms, of this process (RUSAGE_SELF) or of the peers it ran
// (RUSAGE_CHILDREN), set as a counter when the loop is over.
class CpuCounter {
 public:
  CpuCounter(benchmark::State& state, int who)
      : state_(state), who_(who), start_(bench::cpu_seconds(who)) {}
  ~CpuCounter() {
    if (state_.iterations() == 0) return;
    state_.counters["cpu_ms"] =
        (bench::cpu_seconds(who_) - start_) * 1e3 / static_cast<double>(state_.iterations());
  }

 private:
  benchmark::State& state_;
  int who_;
  double start_;
};

void bare_effect(benchmark::State& state) {
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  std::vector<uint32_t> frame_buffer(kScreenFrameBytes / 4);
  demo_seed(953);
  for (auto _ : state) {
    for (uint64_t i = 0; i < kChecksumFrames; ++i) {
      std::memset(work.get(), 0, sizeof(WorkFrame));
      const BoltParams params = render_bolt_frame(work.get());
      pack_rgb565(work.get(), screen.get());
      present_frame(screen.get(), frame_buffer.data());
      benchmark::DoNotOptimize(params);
      benchmark::ClobberMemory();
    }
  }
}

void framecrc(benchmark::State& state) {
  for (auto _ : state) {
    if (!bench::capture(state, kChecksumFrames, {{"--framecrc", "crc.txt"}})) break;
  }
}

void png_ours(benchmark::State& state) {
  bench::fs::create_directories("png-ours");
  const CpuCounter cpu(state, RUSAGE_SELF);
  for (auto _ : state) {
    if (!bench::capture(state, kPictureFrames, {{"--png", "png-ours"}}, true)) break;
  }
  state.counters["bytes"] = bench::bytes_of("png-ours");
}

void png_ffmpeg(benchmark::State& state, int width, int height) {
  bench::fs::create_directories("png-ffmpeg");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const CpuCounter cpu(state, RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!bench::run_peer(state, {"ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-f",
                                 "rawvideo", "-pix_fmt", "rgb565le", "-s", size, "-i", "frames.raw",
                                 "-f", "image2", "png-ffmpeg/%06d.png"})) {
      break;
    }
  }
  state.counters["bytes"] = bench::bytes_of("png-ffmpeg");
}

void gif_ours(benchmark::State& state) {
  const CpuCounter cpu(state, RUSAGE_SELF);
  for (auto _ : state) {
    if (!bench::capture(state, kPictureFrames, {{"--gif", "ours.gif"}})) break;
  }
  state.counters["bytes"] = bench::bytes_of("ours.gif");
}

// gifsicle re-optimises the GIF the capture made.
void gif_gifsicle(benchmark::State& state) {
  if (!bench::fs::exists("ours.gif") &&
      !bench::capture(state, kPictureFrames, {{"--gif", "ours.gif"}})) {
    return;
  }
  const CpuCounter cpu(state, RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!bench::run_peer(state, {"gifsicle", "-O3", "ours.gif", "-o", "gifsicle.gif"})) break;
  }
  state.counters["bytes"] = bench::bytes_of("gifsicle.gif");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::ScratchDirectory scratch;
  std::vector<bench::Pair> pairs;
  const auto left_out = [](const char* what, const char* why) {
    std::printf("%s: left out, %s\n", what, why);
  };

  benchmark::RegisterBenchmark("bare_effect", bare_effect)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  if (has_output("--framecrc")) {
    benchmark::RegisterBenchmark("framecrc", framecrc)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    pairs.push_back({"framecrc", "bare_effect"});
  } else {
    left_out("framecrc", "this build has no --framecrc");
  }

  if (has_output("--png")) {
    benchmark::RegisterBenchmark("png/ours", png_ours)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    if (bench::on_path("ffmpeg")) {
      const bench::RunFrames frames = bench::record_frames(kPictureFrames);
      std::ofstream("frames.raw", std::ios::binary)
          .write(reinterpret_cast<const char*>(frames.raw.data()),
                 static_cast<std::streamsize>(frames.raw.size()));
      benchmark::RegisterBenchmark("png/ffmpeg", png_ffmpeg, frames.width, frames.height)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      pairs.push_back({"png/ours", "png/ffmpeg"});
    } else {
      left_out("png/ffmpeg", "ffmpeg is not on PATH");
    }
  } else {
    left_out("png", "this build has no --png");
  }

  if (has_output("--gif")) {
    benchmark::RegisterBenchmark("gif/ours", gif_ours)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    if (bench::on_path("gifsicle")) {
      benchmark::RegisterBenchmark("gif/gifsicle_O3", gif_gifsicle)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
      pairs.push_back({"gif/ours", "gif/gifsicle_O3"});
    } else {
      left_out("gif/gifsicle_O3", "gifsicle is not on PATH");
    }
  } else {
    left_out("gif", "this build has no --gif");
  }

  bench::RatioReporter reporter("ours over the reference (real time, counters)", pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
