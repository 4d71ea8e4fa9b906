// Timing of the lightning effect's steps, each beside a memory-traffic reference that moves the
// same bytes, measured in the same run so that every result reads as a ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"

namespace {

// The buffers of one frame, as the demo's run has them: the work frame, the screen frame and a
// frame buffer standing in for the display's.
struct Buffers {
  Buffers()
      : work(static_cast<WorkFrame*>(std::aligned_alloc(64, sizeof(WorkFrame)))),
        screen(static_cast<ScreenFrame*>(std::aligned_alloc(64, sizeof(ScreenFrame)))),
        frame_buffer(std::aligned_alloc(64, kScreenFrameBytes)) {
    std::memset(work, 0, sizeof(WorkFrame));
    std::memset(screen, 0, sizeof(ScreenFrame));
    std::memset(frame_buffer, 0, kScreenFrameBytes);
  }
  ~Buffers() {
    std::free(work);
    std::free(screen);
    std::free(frame_buffer);
  }
  WorkFrame* work;
  ScreenFrame* screen;
  void* frame_buffer;
};

Buffers& buffers() {
  static Buffers b;
  return b;
}

// Reads 307,200 bytes and writes 153,600 with as little work as possible in between: each
// 32-bit word written is the OR of one from each half of the work frame.
[[gnu::noinline]] void read_both_halves(const WorkFrame* from, ScreenFrame* to) {
  constexpr int32_t words = kScreenFrameBytes / 4;
  for (int32_t i = 0; i < words; i++) {
    uint32_t word = from->pixel[i] | from->pixel[i + words];
    std::memcpy(reinterpret_cast<unsigned char*>(to->pixel) + 4 * i, &word, 4);
  }
}

// Times `body` once per iteration over the frame's buffers, counting `bytes` of traffic each.
template <typename Body>
void time_frames(benchmark::State& state, int64_t bytes, Body body) {
  Buffers& b = buffers();
  for (auto _ : state) {
    body(b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

constexpr int64_t kWholeFrameBytes = 2 * int64_t{kWorkFrameBytes} + 2 * int64_t{kScreenFrameBytes};

// The effect's steps.

// The frame is not cleared in between: the generator never reads it, and a flash frame fills it.
void bm_render_bolt_frame(benchmark::State& state) {
  demo_seed(953);
  time_frames(state, kWorkFrameBytes,
              [](Buffers& b) { benchmark::DoNotOptimize(render_bolt_frame(b.work)); });
}

void bm_pack_rgb565(benchmark::State& state) {
  time_frames(state, kWorkFrameBytes + kScreenFrameBytes,
              [](Buffers& b) { pack_rgb565(b.work, b.screen); });
}

void bm_present_frame(benchmark::State& state) {
  time_frames(state, kScreenFrameBytes,
              [](Buffers& b) { present_frame(b.screen, b.frame_buffer); });
}

// One pass of the demo's frame loop, without the key poll and the wait.
void bm_whole_frame(benchmark::State& state) {
  demo_seed(953);
  time_frames(state, kWholeFrameBytes, [](Buffers& b) {
    std::memset(b.work, 0, sizeof(WorkFrame));
    benchmark::DoNotOptimize(render_bolt_frame(b.work));
    pack_rgb565(b.work, b.screen);
    present_frame(b.screen, b.frame_buffer);
  });
}

// The references.

void bm_memset_307200(benchmark::State& state) {
  time_frames(state, kWorkFrameBytes,
              [](Buffers& b) { std::memset(b.work, 0, sizeof(WorkFrame)); });
}

void bm_read_307200_write_153600(benchmark::State& state) {
  time_frames(state, kWorkFrameBytes + kScreenFrameBytes,
              [](Buffers& b) { read_both_halves(b.work, b.screen); });
}

void bm_memcpy_153600(benchmark::State& state) {
  time_frames(state, kScreenFrameBytes,
              [](Buffers& b) { std::memcpy(b.frame_buffer, b.screen, kScreenFrameBytes); });
}

void bm_whole_frame_reference(benchmark::State& state) {
  time_frames(state, kWholeFrameBytes, [](Buffers& b) {
    std::memset(b.work, 0, sizeof(WorkFrame));
    read_both_halves(b.work, b.screen);
    std::memcpy(b.frame_buffer, b.screen, kScreenFrameBytes);
  });
}

struct Step {
  const char* step;
  void (*step_function)(benchmark::State&);
  const char* reference;
  void (*reference_function)(benchmark::State&);
};

constexpr Step kSteps[] = {
    {"render_bolt_frame", bm_render_bolt_frame, "memset_307200", bm_memset_307200},
    {"pack_rgb565", bm_pack_rgb565, "read_307200_write_153600", bm_read_307200_write_153600},
    {"present_frame", bm_present_frame, "memcpy_153600", bm_memcpy_153600},
    {"whole_frame", bm_whole_frame, "whole_frame_reference", bm_whole_frame_reference},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench::Pair> pairs;
  for (const Step& step : kSteps) {
    benchmark::RegisterBenchmark(step.step, step.step_function)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(step.reference, step.reference_function)
        ->Unit(benchmark::kMicrosecond);
    pairs.push_back({step.step, step.reference});
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter("step over its reference (real time, bytes moved)", pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
