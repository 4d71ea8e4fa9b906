// lightning-capture's outputs beside what they are measured against, in one run:
//   framecrc  a 1,000-frame capture with only the checksums beside the bare effect's own
//             1,000 frames (clear, render, pack, present), in this process;
//   gif       a 300-frame capture's GIF beside `gifsicle -O3` re-optimising that GIF: the
//             capture's time beside gifsicle's alone, and the bytes of each;
// the whole lightning-capture process beside its peer's (process/...), each pair run one
// after the other, repeated, and their medians compared:
//   framecrc_1000  the checksums of 1,000 frames beside the bare effect's 1,000 frames;
//   png_300        300 PNGs beside ffmpeg making PNGs of the same frames from their raw
//                  scan-out with one encoder thread (-threads 1 as its output's option);
//   ffv1_1000      a 1,000-frame .mkv beside ffmpeg encoding the same frames to FFV1 with
//                  the same settings (level 3, 4 slices with CRCs, BGR0, threads as many
//                  as the machine has for both): time and bytes;
// and the frames per second of 1,000-frame captures into the checksums and the GIF or a
// film (FFV1, and H.264 at scale 3), and how fast the film of 2,000 frames is written.
// An output this build left out, or a peer not on PATH, is left out of the run and said so.
// cpu_ms counts the processor time of every thread of a capture, or of the peer's process.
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
#include "bench/ratio_reporter.h"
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

// The bare effect's 1,000 frames, as the reference of a whole capture; its seconds.
double bare_effect_seconds(std::string&) {
  BareEffect effect;
  const auto began = std::chrono::steady_clock::now();
  effect.frames(kChecksumFrames);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// One side of a pair: a program's command line, or a measure of this process's own; the
// files and folders it writes, emptied before each run and counted after it.
struct Side {
  std::vector<std::string> command;
  double (*in_process)(std::string& error) = nullptr;
  std::vector<std::string> outputs;
  std::vector<std::string> folders;

  ProcessRun run(std::string& error) const {
    for (const std::string& output : outputs) bench::fs::remove(output);
    for (const std::string& folder : folders) {
      bench::fs::remove_all(folder);
      bench::fs::create_directory(folder);
    }
    bench::fs::remove("log.txt");
    if (in_process == nullptr) return bench::run_process(command, error);
    ProcessRun run;
    run.seconds = in_process(error);
    return run;
  }
  double bytes() const {
    double total = 0;
    for (const std::string& output : outputs) total += bench::bytes_of(output);
    for (const std::string& folder : folders) total += bench::bytes_of(folder);
    return total;
  }
};

// The whole lightning-capture beside its peer: each iteration runs the peer, then ours,
// so that both meet the same noise. The time is ours; the counters give the peer's time,
// ours over it (each pair's), and the bytes of each.
void whole_processes(benchmark::State& state, const Side& ours, const Side& peer) {
  double peer_seconds = 0, ratio = 0, our_cpu = 0, peer_cpu = 0;
  for (auto _ : state) {
    std::string error;
    const ProcessRun theirs = peer.run(error);
    const ProcessRun mine = theirs.seconds < 0 ? theirs : ours.run(error);
    if (mine.seconds < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(mine.seconds);
    peer_seconds += theirs.seconds;
    ratio += mine.seconds / theirs.seconds;
    our_cpu += mine.cpu_seconds;
    peer_cpu += theirs.cpu_seconds;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["peer_ms"] = peer_seconds * 1e3 / n;
  state.counters["ratio"] = ratio / n;
  if (peer.in_process == nullptr) {
    state.counters["cpu_ratio"] = our_cpu / peer_cpu;
    state.counters["bytes_ratio"] = ours.bytes() / peer.bytes();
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

// The whole-process pairs this build and PATH allow; each run one after the other, nine
// times, and the medians reported.
void register_whole_processes(void (*left_out)(const char*, const char*)) {
  const auto pair = [](const char* name, const Side& ours, const Side& peer) {
    benchmark::RegisterBenchmark(name, whole_processes, ours, peer)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
  };
  const std::string capture = LIGHTNING_CAPTURE, frames = std::to_string(kChecksumFrames),
                    pictures = std::to_string(kPictureFrames);
  if (has_output("--framecrc")) {
    pair("process/framecrc_1000",
         {{capture, "--frames", frames, "--framecrc", "crc.txt", "-y"}, nullptr, {"crc.txt"}, {}},
         {{}, bare_effect_seconds, {}, {}});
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
         {{capture, "--frames", pictures, "--png", "png-ours", "-y"}, nullptr, {}, {"png-ours"}},
         {ffmpeg, nullptr, {}, {"png-ffmpeg"}});
  }
  if (film) {
    write_raw_frames("frames1000.raw", run);
    std::vector<std::string> ffmpeg = raw;
    ffmpeg.insert(ffmpeg.end(), {"-i", "frames1000.raw", "-c:v", "ffv1", "-level", "3", "-slicecrc",
                                 "1", "-slices", "4", "-pix_fmt", "bgr0", "-flags", "+bitexact",
                                 "-fflags", "+bitexact", "ffmpeg.mkv"});
    pair("process/ffv1_1000",
         {{capture, "--frames", frames, "--video", "ours.mkv", "-y"}, nullptr, {"ours.mkv"}, {}},
         {ffmpeg, nullptr, {"ffmpeg.mkv"}, {}});
  }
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
  } else {
    left_out("png", "this build has no --png");
  }
  register_whole_processes(left_out);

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

  for (const Capture& c : kCaptures) {
    if (!has_output(c.option)) continue;
    benchmark::RegisterBenchmark(c.name, capture_with, c.frames, c.option, c.value, c.scale)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }

  bench::RatioReporter reporter("ours over the reference (real time, counters)", pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
