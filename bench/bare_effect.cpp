// The bare effect as a whole process, for what a capture is measured against: N frames
// (default 1,000) of the demo's own steps, clear, render, pack and present, from its seed,
// into memory of this process's, and nothing else.
//
//   bare_effect [FRAMES]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"

int main(int argc, char** argv) {
  long frames = 1000;
  if (argc > 1) {
    char* end = nullptr;
    frames = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || frames < 0) {
      std::fprintf(stderr, "usage: bare_effect [FRAMES]\n");
      return 2;
    }
  }
  const auto work = std::make_unique<WorkFrame>();
  const auto screen = std::make_unique<ScreenFrame>();
  std::vector<uint32_t> frame_buffer(kScreenFrameBytes / 4);
  demo_seed(953);
  uint32_t waits = 0;  // the frames' pauses, summed, so that nothing is left unused
  for (long i = 0; i < frames; ++i) {
    std::memset(work.get(), 0, sizeof(WorkFrame));
    const BoltParams params = render_bolt_frame(work.get());
    pack_rgb565(work.get(), screen.get());
    present_frame(screen.get(), frame_buffer.data());
    waits += static_cast<uint32_t>(params.wait_ms) + frame_buffer[i % frame_buffer.size()];
  }
  return waits == 0xFFFFFFFFu ? 1 : 0;
}
