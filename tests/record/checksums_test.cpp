// The frame checksum lines that a web page keeps in memory, against the effect's own frames
// and lightning-capture's --framecrc.
#include "record/checksums.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/frame.h"
#include "demo/run.h"
#include "record/capture.h"
#include "record/crc32.h"
#include "tests/demo/effect_frames.h"
#include "tests/record/capture_fixture.h"

namespace {

using effect_frames::Shown;
using recordtest::read_text;
using ChecksumLinesTest = recordtest::InACaptureDirectory;

// Rebuilds the list from the effect's own functions and compares whole strings, so a missing,
// extra or reordered line fails as surely as a wrong checksum.
TEST_F(ChecksumLinesTest, AreTheEffectsFramesAsTheRecorderWritesThem) {
  record::CaptureOptions options;
  options.frames = 6;
  std::string lines;
  std::vector<std::unique_ptr<record::FrameSink>> sinks;
  // The sink fills the caller's string, which is declared before it and so outlives it.
  sinks.push_back(std::make_unique<record::ChecksumLines>(lines));
  const record::CaptureResult result = record::run_capture(options, std::move(sinks), demo_main);
  ASSERT_EQ(result.status, 0) << result.error;

  std::string expected;
  const std::vector<Shown> frames = effect_frames::first(6);
  for (size_t i = 0; i < frames.size(); ++i) {
    char line[64];
    // The longest line, a 20-digit index, an 11-character pause and 8 hex digits with separators,
    // takes 43 bytes with its terminator, so 64 never truncates.
    std::snprintf(line, sizeof line, "%zu %d %08x\n", i, frames[i].wait_ms,
                  record::crc32(0, reinterpret_cast<const uint8_t*>(frames[i].screen.data()),
                                kScreenFrameBytes));
    expected += line;
  }
  EXPECT_EQ(lines, expected);
  // A literal pause of 84 ms for frame 0 catches an error that both sides of the comparison above
  // would share.
  EXPECT_EQ(expected.substr(0, 5), "0 84 ");

  // Byte for byte what lightning-capture's own checksum output writes, when it is built.
  for (const record::CaptureOutput& output : record::capture_outputs()) {
    // A null kind marks an output left out of the build; the test then passes on the comparison
    // above alone.
    if (std::string_view(output.option) != "--framecrc" || output.kind == nullptr) continue;
    options.outputs["--framecrc"] = "crc.txt";
    ASSERT_EQ(record::run_capture(options, demo_main).status, 0);
    EXPECT_EQ(read_text("crc.txt"), expected);
  }
}

}  // namespace
