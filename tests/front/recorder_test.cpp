// The recorder over the real demo, in-process: its frame checksums, PNGs and GIF against
// frames computed here from the effect's own functions, repeated runs, and failures that
// must leave no output behind.
#include "front/recorder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "demo/run.h"
#include "dos/dos.h"
#include "tests/front/read_png.h"

namespace fs = std::filesystem;

namespace {

// One frame of the demo as the effect computes it, and the pause after it.
struct Shown {
  int wait_ms;
  std::vector<uint16_t> screen;  // RGB565
};

std::vector<Shown> effect_frames(int count) {
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  std::vector<Shown> frames;
  demo_seed(953);
  for (int i = 0; i < count; ++i) {
    std::memset(work.get(), 0, sizeof(WorkFrame));
    const BoltParams params = render_bolt_frame(work.get());
    pack_rgb565(work.get(), screen.get());
    frames.push_back({params.wait_ms, {screen->pixel, screen->pixel + kFramePixels}});
  }
  return frames;
}

uint32_t widen(uint32_t value, int bits) {
  return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

// The frame as 8-bit RGB, each pixel enlarged to scale x scale.
std::vector<uint32_t> expected_rgb(const Shown& frame, int scale) {
  std::vector<uint32_t> out;
  out.reserve(size_t{kFramePixels} * scale * scale);
  for (int y = 0; y < kFrameHeight * scale; ++y) {
    for (int x = 0; x < kFrameWidth * scale; ++x) {
      const uint16_t v = frame.screen[(y / scale) * kFrameWidth + x / scale];
      out.push_back(widen(v >> 11, 5) << 16 | widen((v >> 5) & 63, 6) << 8 | widen(v & 31, 5));
    }
  }
  return out;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An animated GIF as a viewer shows it: each frame drawn over the ones before.
struct Animation {
  int width = 0, height = 0;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> delays_cs;
  std::vector<GifImageDesc> rects;
};

Animation decode_gif(const fs::path& path) {
  Animation animation;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
    ADD_FAILURE() << path << ": " << GifErrorString(gif ? gif->Error : code);
    if (gif) DGifCloseFile(gif, &code);
    return animation;
  }
  animation.width = gif->SWidth;
  animation.height = gif->SHeight;
  std::vector<uint32_t> canvas(static_cast<size_t>(animation.width) * animation.height, 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
        canvas[(d.Top + y) * animation.width + d.Left + x] =
            uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
      }
    }
    GraphicsControlBlock control{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK) << "frame " << i;
    EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
    animation.frames.push_back(canvas);
    animation.delays_cs.push_back(control.DelayTime);
    animation.rects.push_back(d);
  }
  DGifCloseFile(gif, &code);
  return animation;
}

// A capture of `frames` frames into the outputs named (empty: none).
front::CaptureOptions capture(uint64_t frames, std::string framecrc, std::string png_dir = "",
                              std::string gif = "", int scale = 1) {
  front::CaptureOptions options;
  options.frames = frames;
  options.framecrc = std::move(framecrc);
  options.png_dir = std::move(png_dir);
  options.gif = std::move(gif);
  options.scale = scale;
  return options;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "recorder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = fs::current_path();
    fs::current_path(dir_);  // the demo writes log.txt here
  }
  void TearDown() override {
    fs::current_path(home_);
    fs::remove_all(dir_);
  }

  // What the working directory holds, sorted, folders included.
  std::vector<std::string> entries(const fs::path& below = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(below)) {
      names.push_back(fs::relative(entry.path(), below).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, home_;
};

using Entries = std::vector<std::string>;

TEST_F(RecorderTest, FrameChecksumsAreThoseOfTheEffectsOwnFrames) {
  const front::CaptureResult result = front::run_capture(capture(8, "crc.txt"), demo_main);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.frames, 8u);

  std::string expected;
  const std::vector<Shown> frames = effect_frames(8);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto* bytes = reinterpret_cast<const Bytef*>(frames[i].screen.data());
    char line[64];
    std::snprintf(line, sizeof line, "%zu %d %08lx\n", i, frames[i].wait_ms,
                  crc32(0, bytes, kScreenFrameBytes));
    expected += line;
  }
  EXPECT_EQ(read_text("crc.txt"), expected);
  EXPECT_EQ(expected.substr(0, 5), "0 84 ");
  const std::vector<int> first_pauses = {frames[0].wait_ms, frames[1].wait_ms, frames[2].wait_ms,
                                         frames[3].wait_ms};
  EXPECT_EQ(first_pauses, (std::vector<int>{84, 60, 95, 55}));
  // The run tore down as usual: the three-line log is complete.
  EXPECT_EQ(read_text("log.txt").size(), 79u);
}

TEST_F(RecorderTest, NoFramesWhenTheKeyWaitsFromTheStart) {
  fs::create_directory("png");
  const front::CaptureResult result = front::run_capture(capture(0, "crc.txt", "png"), demo_main);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.frames, 0u);
  EXPECT_EQ(entries(), (Entries{"crc.txt", "log.txt", "png"}));
  EXPECT_EQ(read_text("crc.txt"), "");
  EXPECT_EQ(read_text("log.txt").size(), 79u);
}

TEST_F(RecorderTest, PngsHoldTheFramesPixelForPixel) {
  const std::vector<Shown> frames = effect_frames(5);  // the fourth is a flash
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::string dir = "png" + std::to_string(scale);
    fs::create_directory(dir);
    const front::CaptureResult result =
        front::run_capture(capture(frames.size(), "", dir, "", scale), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;
    ASSERT_EQ(entries(dir), (Entries{"frame-000000.png", "frame-000001.png", "frame-000002.png",
                                     "frame-000003.png", "frame-000004.png"}));
    for (size_t i = 0; i < frames.size(); ++i) {
      const fronttest::Picture png =
          fronttest::read_png(fs::path(dir) / ("frame-00000" + std::to_string(i) + ".png"));
      EXPECT_EQ(png.width, kFrameWidth * scale);
      EXPECT_EQ(png.height, kFrameHeight * scale);
      EXPECT_TRUE(png.rgb == expected_rgb(frames[i], scale)) << "frame " << i;
    }
  }
}

TEST_F(RecorderTest, GifShowsTheFramesForTheirPauses) {
  const std::vector<Shown> frames = effect_frames(24);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const front::CaptureResult result =
        front::run_capture(capture(frames.size(), "", "", "run.gif", scale), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;

    const Animation gif = decode_gif("run.gif");
    EXPECT_EQ(gif.width, kFrameWidth * scale);
    EXPECT_EQ(gif.height, kFrameHeight * scale);
    ASSERT_EQ(gif.frames.size(), frames.size());
    int true_ms = 0, shown_cs = 0, partial = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(gif.frames[i] == expected_rgb(frames[i], scale)) << "frame " << i;
      true_ms += frames[i].wait_ms;
      shown_cs += gif.delays_cs[i];
      EXPECT_LE(std::abs(shown_cs * 10 - true_ms), 10) << "after frame " << i;
      if (gif.rects[i].Width < gif.width) ++partial;
    }
    // The first frame whole; most of the others only where they changed.
    EXPECT_EQ(gif.rects[0].Width * gif.rects[0].Height, gif.width * gif.height);
    EXPECT_GT(partial, 0);
  }
}

// The demo's module records outlive a run: a second run in the same process must not see
// the first. (The log's third line holds a heap address, which the PC does not fix.)
TEST_F(RecorderTest, RepeatedRunsInOneProcessAreIdentical) {
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    const front::CaptureResult result =
        front::run_capture(capture(12, "crc.txt", "", "run.gif"), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;
    runs.push_back(read_text("crc.txt") + read_text("run.gif"));
    EXPECT_EQ(read_text("log.txt").size(), 79u);
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

TEST_F(RecorderTest, OutputsThatCannotBeCreatedStopTheCaptureBeforeItStarts) {
  fs::create_directory("folder");
  std::ofstream("file") << "x";
  struct Case {
    const char* what;
    std::string framecrc, png_dir, gif;
    const char* named;
  };
  const Case cases[] = {
      {"GIF in a missing folder", "", "", "missing/run.gif", "missing/run.gif"},
      {"checksums onto a folder", "folder", "", "", "folder"},
      {"PNGs into a missing folder", "", "missing", "", "missing"},
      {"PNGs into a file", "", "file", "", "file"},
      {"one bad among good", "crc.txt", "folder", "missing/x.gif", "missing/x.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const front::CaptureResult result =
        front::run_capture(capture(100, c.framecrc, c.png_dir, c.gif), demo_main);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find(c.named), std::string::npos) << result.error;
    EXPECT_EQ(entries(), (Entries{"file", "folder"}));  // not even the demo's log
  }
}

// The demo with files limited to 20,000 bytes from when the PC is up (its memory files are
// larger): the GIF outgrows that within a few frames.
int demo_with_small_files() {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{20000, 20000};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
  return demo_main();
}

TEST_F(RecorderTest, AnOutputFailingMidRunLeavesNothingBehind) {
  fs::create_directory("png");
  const front::CaptureResult result =
      front::run_capture(capture(40, "crc.txt", "png", "run.gif"), demo_with_small_files);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.error.find("run.gif"), std::string::npos) << result.error;
  EXPECT_LT(result.frames, 40u);  // the run ended at once
  EXPECT_EQ(entries(), (Entries{"log.txt", "png"}));
  EXPECT_EQ(read_text("log.txt").size(), 79u);
}

// Programs that do not run as the demo does: a capture of them fails, and leaves nothing.
int wait_in_text_mode() {
  dos_delay(10);
  return 0;
}
int end_at_once() { return 0; }
int fail_at_once() { return 1; }

TEST_F(RecorderTest, ProgramsThatShowNoPictureFailTheCapture) {
  struct Case {
    int (*program)();
    uint64_t frames;
    const char* error;
  };
  const Case cases[] = {
      {wait_in_text_mode, 1, "frame 0: the display shows text"},
      {end_at_once, 3, "ended after 0 frames"},
      {fail_at_once, 0, "ended with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const front::CaptureResult result = front::run_capture(capture(c.frames, "crc.txt"), c.program);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(entries(), Entries{});
  }
}

// Waits, then frees what is no heap block: the PC stops in the middle of the capture.
int demo_then_stop() {
  uint32_t not_a_block = 0;
  for (int frame = 0; frame < 3; ++frame) dos_delay(50);
  dos_free(&not_a_block);
  return 0;
}

TEST_F(RecorderTest, APcStopTakesTheOutputsWithIt) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child runs here, in this directory
  fs::create_directory("png");
  EXPECT_EXIT(front::run_capture(capture(5, "crc.txt", "png", "run.gif"), demo_then_stop),
              testing::ExitedWithCode(70), "no heap block");
  EXPECT_EQ(entries(), Entries{"png"});
}

TEST(CaptureCommand, ReadsOptionsInBothForms) {
  const char* argv[] = {"lightning-capture", "--frames=7", "--framecrc", "-", "--png", "out",
                        "--gif=a.gif",       "--scale",    "3"};
  const front::CaptureCommand command = front::parse_capture_command(9, argv);
  ASSERT_EQ(command.error, "");
  EXPECT_FALSE(command.help);
  EXPECT_EQ(command.options.frames, 7u);
  EXPECT_EQ(command.options.framecrc, "-");
  EXPECT_EQ(command.options.png_dir, "out");
  EXPECT_EQ(command.options.gif, "a.gif");
  EXPECT_EQ(command.options.scale, 3);

  const char* bare[] = {"lightning-capture"};
  const front::CaptureCommand defaults = front::parse_capture_command(1, bare);
  EXPECT_EQ(defaults.options.frames, 100u);
  EXPECT_EQ(defaults.options.scale, 1);
}

}  // namespace
