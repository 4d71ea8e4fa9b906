// lightning-capture's outputs beside what they are measured against, in one run. Every
// ratio is of whole processes, started by the launcher (bench/launcher.cpp) outside this
// process, ours and the peer's one after the other in each of nine rounds, the order turned
// each round; the median of the rounds' ratios and their range are reported, and for the
// single-threaded pairs both are held to one processor (this bench's first):
//   process/framecrc_1000  the checksums of 1,000 frames beside the bare effect's 1,000
//                          frames (clear, render, pack, present) as a process of its own;
//   process/png_300        300 PNGs beside ffmpeg making PNGs of the same frames from their
//                          raw scan-out with one encoder thread (-threads 1 as its output's
//                          option): time and bytes;
//   process/gif_300        a 300-frame capture's GIF beside `gifsicle -O3` re-optimising
//                          that GIF: the capture's whole time beside gifsicle's, and the
//                          bytes of each;
//   process/ffv1_1000      a 1,000-frame .mkv beside ffmpeg encoding the same frames to FFV1
//                          with the same settings (level 3, 4 slices with CRCs, BGR0, threads
//                          as many as the machine has for both, so on every processor):
//                          time and bytes.
// Beside them, in this process and without a peer, the time of the capture's outputs alone
// and the frames per second of 1,000-frame captures into the checksums and the GIF or a
// film (FFV1, and H.264 at scale 3), and how fast the film of 2,000 frames is written.
// An output this build left out, or a peer not on PATH, is left out of the run and said so.
// cpu_ms counts the processor time of every thread of a capture in this process.
// Each whole run begins without the outputs of the one before it, as a first capture does:
// replacing a file costs what the file system makes it cost, which is not the program's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/capture_support.h"
#include "bench/launch.h"
#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "demo/run.h"
#include "record/capture.h"

namespace {

using bench::ProcessRun;

constexpr uint64_t kChecksumFrames = 1000;
constexpr uint64_t kPictureFrames = 300;

bool has_output(const char* option) {
  for (const record::CaptureOutput& output : record::capture_outputs()) {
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

// The bare effect's frames: clear, render, pack, present, as the demo draws each.
class BareEffect {
 public:
  BareEffect() { demo_seed(953); }
  void frames(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      std::memset(work_.get(), 0, sizeof(WorkFrame));
      const BoltParams params = render_bolt_frame(work_.get());
      pack_rgb565(work_.get(), screen_.get());
      present_frame(screen_.get(), frame_buffer_.data());
      benchmark::DoNotOptimize(params);
      benchmark::ClobberMemory();
    }
  }

 private:
  std::unique_ptr<WorkFrame> work_ = std::make_unique<WorkFrame>();
  std::unique_ptr<ScreenFrame> screen_ = std::make_unique<ScreenFrame>();
  std::vector<uint32_t> frame_buffer_ = std::vector<uint32_t>(kScreenFrameBytes / 4);
};

void bare_effect(benchmark::State& state) {
  BareEffect effect;
  for (auto _ : state) effect.frames(kChecksumFrames);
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

void gif_ours(benchmark::State& state) {
  const CpuCounter cpu(state, RUSAGE_SELF);
  for (auto _ : state) {
    if (!bench::capture(state, kPictureFrames, {{"--gif", "ours.gif"}})) break;
  }
  state.counters["bytes"] = bench::bytes_of("ours.gif");
}

// The run's length in ms: the sum of the pauses in the checksum list.
uint64_t run_ms(const char* checksums) {
  std::ifstream lines(checksums);
  uint64_t index = 0, pause = 0, total = 0;
  std::string crc;
  while (lines >> index >> pause >> crc) total += pause;
  return total;
}

// `frames` frames into the checksum list and the output `option` at `scale`. Besides frames
// per second, a film's capture reports how many times faster than the film runs it was
// written.
void capture_with(benchmark::State& state, uint64_t frames, const char* option, const char* value,
                  int scale) {
  record::CaptureOptions options;
  options.frames = frames;
  options.scale = scale;
  options.outputs = {{"--framecrc", "crc.txt"}, {option, value}};
  for (auto _ : state) {
    const bench::QuietOutput quiet;
    const record::CaptureResult result = record::run_capture(options, demo_main);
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

// The rounds of each whole-process pair, and the line each pair leaves for the summary.
constexpr int kRounds = 9;
std::vector<std::string> summary;

// One side of a pair: a program's command line, and the files and folders it writes,
// emptied before each run and counted after it.
struct Side {
  std::vector<std::string> command;
  std::vector<std::string> outputs;
  std::vector<std::string> folders;

  double bytes() const {
    double total = 0;
    for (const std::string& output : outputs) total += bench::bytes_of(output);
    for (const std::string& folder : folders) total += bench::bytes_of(folder);
    return total;
  }
};

// The whole lightning-capture beside its peer, by the launcher: the time is ours (the
// median), the counters the peer's median, ours over it (the median of the rounds' ratios
// and their least and most) and the same of the processor time, and the bytes of each.
void whole_processes(benchmark::State& state, const std::string& name, const Side& ours,
                     const Side& peer, bool one_processor) {
  bench::LaunchPlan plan;
  plan.rounds = kRounds;
  plan.one_processor = one_processor;
  for (const auto& [name, side] : {std::pair{"peer", &peer}, std::pair{"ours", &ours}}) {
    bench::LaunchPlan::Command command;
    command.name = name;
    command.argv = side->command;
    command.empty = side->outputs;
    for (const std::string& folder : side->folders) {
      bench::fs::create_directories(folder);
      command.empty.push_back(folder);
    }
    plan.commands.push_back(command);
  }
  plan.commands.back().empty.push_back("log.txt");  // ours writes the demo's log
  bench::Launched launched;
  if (!bench::launch_as_iteration(state, plan, "ours", launched)) return;
  const bench::Launched::Figure ratio = launched.ratio[{"ours", "peer"}];
  char line[256];
  std::snprintf(line, sizeof line, "%s: %.3f (%.3f-%.3f), processor %.3f", name.c_str(),
                ratio.median, ratio.least, ratio.most, ratio.cpu);
  summary.push_back(line);
  state.counters["peer_ms"] = launched.time["peer"].median * 1e3;
  state.counters["ratio"] = ratio.median;
  state.counters["ratio_least"] = ratio.least;
  state.counters["ratio_most"] = ratio.most;
  state.counters["cpu_ratio"] = ratio.cpu;
  if (!peer.outputs.empty() || !peer.folders.empty()) {
    state.counters["bytes_ratio"] = ours.bytes() / peer.bytes();
    summary.back() += ", bytes " + std::to_string(ours.bytes() / peer.bytes()).substr(0, 5);
  }
}

struct Capture {
  const char* name;
  uint64_t frames;
  const char* option;
  const char* value;
  int scale;
};
constexpr Capture kCaptures[] = {
    {"framecrc_and_gif", kChecksumFrames, "--gif", "run.gif", 1},
    {"framecrc_and_mkv", kChecksumFrames, "--video", "run.mkv", 1},
    {"framecrc_and_mp4_scale3", kChecksumFrames, "--video", "run.mp4", 3},
    // The film of the demo's first 2,000 frames, about two minutes of it.
    {"film_2000_mkv", 2000, "--video", "run.mkv", 1},
    {"film_2000_mp4_scale3", 2000, "--video", "run.mp4", 3},
};

// The frames of a run as raw RGB565 in `path`, for ffmpeg to read.
void write_raw_frames(const char* path, const bench::RunFrames& frames) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.raw.data()),
             static_cast<std::streamsize>(frames.raw.size()));
}

// The whole-process pairs this build and PATH allow, each measured by the launcher.
void register_whole_processes(void (*left_out)(const char*, const char*)) {
  const auto pair = [](const char* name, const Side& ours, const Side& peer, bool one_processor) {
    benchmark::RegisterBenchmark(name, whole_processes, std::string(name), ours, peer,
                                 one_processor)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  };
  const std::string capture = LIGHTNING_CAPTURE, frames = std::to_string(kChecksumFrames),
                    pictures = std::to_string(kPictureFrames);
  if (has_output("--framecrc")) {
    pair("process/framecrc_1000",
         {{capture, "--frames", frames, "--framecrc", "crc.txt"}, {"crc.txt"}, {}},
         {{BARE_EFFECT, frames}, {}, {}}, true);
  }
  if (has_output("--gif")) {
    if (bench::on_path("gifsicle")) {
      // gifsicle's input: the GIF our capture makes, made once here beside it.
      std::string error;
      if (bench::run_process({capture, "--frames", pictures, "--gif", "input.gif", "-y"}, error)
              .seconds < 0) {
        left_out("process/gif_300", error.c_str());
      } else {
        pair("process/gif_300",
             {{capture, "--frames", pictures, "--gif", "ours.gif"}, {"ours.gif"}, {}},
             {{"gifsicle", "-O3", "input.gif", "-o", "gifsicle.gif"}, {"gifsicle.gif"}, {}}, true);
      }
    } else {
      left_out("process/gif_300", "gifsicle is not on PATH");
    }
  }
  const bool png = has_output("--png"), film = has_output("--video");
  if (!bench::on_path("ffmpeg")) {
    left_out("process/png_300, process/ffv1_1000", "ffmpeg is not on PATH");
    return;
  }
  const bench::RunFrames run = bench::record_frames(kChecksumFrames);
  const std::string size = std::to_string(run.width) + "x" + std::to_string(run.height);
  const std::vector<std::string> raw = {"ffmpeg",   "-v",       "error",    "-nostdin", "-y", "-f",
                                        "rawvideo", "-pix_fmt", "rgb565le", "-s",       size};
  if (png) {
    bench::RunFrames first = run;
    first.raw.resize(first.raw.size() / kChecksumFrames * kPictureFrames);
    write_raw_frames("frames.raw", first);
    std::vector<std::string> ffmpeg = raw;
    ffmpeg.insert(ffmpeg.end(),
                  {"-i", "frames.raw", "-threads", "1", "-f", "image2", "png-ffmpeg/%06d.png"});
    pair("process/png_300",
         {{capture, "--frames", pictures, "--png", "png-ours"}, {}, {"png-ours"}},
         {ffmpeg, {}, {"png-ffmpeg"}}, true);
  }
  if (film) {
    write_raw_frames("frames1000.raw", run);
    std::vector<std::string> ffmpeg = raw;
    ffmpeg.insert(ffmpeg.end(), {"-i", "frames1000.raw", "-c:v", "ffv1", "-level", "3", "-slicecrc",
                                 "1", "-slices", "4", "-pix_fmt", "bgr0", "-flags", "+bitexact",
                                 "-fflags", "+bitexact", "ffmpeg.mkv"});
    pair("process/ffv1_1000",
         {{capture, "--frames", frames, "--video", "ours.mkv"}, {"ours.mkv"}, {}},
         {ffmpeg, {"ffmpeg.mkv"}, {}}, false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::ScratchDirectory scratch;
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
  } else {
    left_out("framecrc", "this build has no --framecrc");
  }
  if (has_output("--png")) {
    benchmark::RegisterBenchmark("png/ours", png_ours)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
  } else {
    left_out("png", "this build has no --png");
  }
  if (has_output("--gif")) {
    benchmark::RegisterBenchmark("gif/ours", gif_ours)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
  } else {
    left_out("gif", "this build has no --gif");
  }
  register_whole_processes(left_out);
  for (const Capture& c : kCaptures) {
    if (!has_output(c.option)) continue;
    benchmark::RegisterBenchmark(c.name, capture_with, c.frames, c.option, c.value, c.scale)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::RunSpecifiedBenchmarks();
  if (!summary.empty()) {
    std::printf("\nwhole processes, ours over the peer (median of %d rounds, least-most):\n",
                kRounds);
    for (const std::string& line : summary) std::printf("  %s\n", line.c_str());
  }
  benchmark::Shutdown();
  return 0;
}
