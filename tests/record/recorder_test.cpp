// The recorder over the real demo, in-process: its frame checksums, PNGs and GIF against
// frames computed here from the effect's own functions, repeated runs, and failures that
// must leave no output behind. The checksums are read back with zlib's CRC-32.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lightning_config.h"
#if LIGHTNING_HAVE_ZLIB
#include <zlib.h>

#include "demo/frame.h"
#include "demo/run.h"
#include "dos/dos.h"
#if LIGHTNING_HAVE_GIF
#include <gif_lib.h>
#endif
#include "pixels/xrgb8888.h"
#include "record/capture.h"
#if LIGHTNING_HAVE_PNG
#include "tests/front/read_png.h"
#endif
#include "tests/demo/effect_frames.h"
#include "tests/record/capture_fixture.h"

namespace fs = std::filesystem;

namespace {

using effect_frames::Shown;
using recordtest::read_text;
using recordtest::widen;

// The frame as 8-bit RGB, each pixel enlarged to scale x scale.
[[maybe_unused]] std::vector<uint32_t> expected_rgb(const Shown& frame, int scale) {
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

#if LIGHTNING_HAVE_GIF
// An animated GIF as a viewer shows it: each frame drawn over the ones before.
struct Animation {
  int width = 0, height = 0;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<int> delays_cs;
  std::vector<GifImageDesc> rects;
  std::vector<int> local_colours;  // the size of each frame's own colour table, or 0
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
    animation.local_colours.push_back(image.ImageDesc.ColorMap ? map->ColorCount : 0);
  }
  DGifCloseFile(gif, &code);
  return animation;
}
#endif

// A capture of `frames` frames into the outputs named (empty: none).
record::CaptureOptions capture(uint64_t frames, std::string framecrc, std::string png_dir = "",
                               std::string gif = "", int scale = 1) {
  record::CaptureOptions options;
  options.frames = frames;
  options.scale = scale;
  for (const auto& [option, value] :
       {std::pair{"--framecrc", framecrc}, std::pair{"--png", png_dir}, std::pair{"--gif", gif}}) {
    if (!value.empty()) options.outputs[option] = value;
  }
  return options;
}

using RecorderTest = recordtest::InACaptureDirectory;
using Entries = std::vector<std::string>;

TEST_F(RecorderTest, FrameChecksumsAreThoseOfTheEffectsOwnFrames) {
  const record::CaptureResult result = record::run_capture(capture(8, "crc.txt"), demo_main);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.frames, 8u);

  std::string expected;
  const std::vector<Shown> frames = effect_frames::first(8);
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
  NEEDS_OUTPUTS("--png");
  fs::create_directory("png");
  const record::CaptureResult result = record::run_capture(capture(0, "crc.txt", "png"), demo_main);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.frames, 0u);
  EXPECT_EQ(entries(), (Entries{"crc.txt", "log.txt", "png"}));
  EXPECT_EQ(read_text("crc.txt"), "");
  EXPECT_EQ(read_text("log.txt").size(), 79u);
}

TEST_F(RecorderTest, PngsHoldTheFramesPixelForPixel) {
#if !LIGHTNING_HAVE_PNG
  GTEST_SKIP() << "this build has no PNG output";
#else
  const std::vector<Shown> frames = effect_frames::first(5);  // the fourth is a flash
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::string dir = "png" + std::to_string(scale);
    fs::create_directory(dir);
    const record::CaptureResult result =
        record::run_capture(capture(frames.size(), "", dir, "", scale), demo_main);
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
#endif
}

// Frames made here, as XRGB8888 of `width` x `height`, into an output's sink; its files
// get their names. False, with a test failure, if the sink refused one.
[[maybe_unused]] bool write_frames(const char* option, const std::string& value, int scale,
                                   int width, int height,
                                   const std::vector<std::vector<uint32_t>>& frames) {
  const record::OutputKind* kind = nullptr;
  for (const record::CaptureOutput& output : record::capture_outputs()) {
    if (option == std::string_view(output.option)) kind = output.kind;
  }
  if (kind == nullptr) return false;
  record::SinkSettings settings;
  settings.scale = scale;
  const std::unique_ptr<record::FrameSink> sink = kind->make(value, settings);
  std::string error;
  pc::Scanout scanout;
  scanout.console = false;
  scanout.width = width, scanout.height = height, scanout.bits_per_pixel = 32;
  bool ok = sink->open(error);
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    ok = sink->add({i, 100, scanout, frames[i]}, error);
  }
  ok = ok && sink->close(error);
  for (record::PendingFile& file : sink->files()) ok = ok && file.commit(error);
  for (record::PendingFile& file : sink->files()) file.release();
  EXPECT_TRUE(ok) << error;
  return ok;
}

// Each frame is written in the fewest bits its colours need (a palette of 2, 4, 16 or 256
// entries, else 8-bit RGB) and reads back exactly, the bits of a pixel in a row's last
// byte too, enlarged or not; the unused high byte of an XRGB pixel plays no part. Pixels
// change at every one, or in runs that begin and end anywhere in a byte of entries and
// cross rows.
TEST_F(RecorderTest, PngsTakeTheFewestBitsTheirColoursNeed) {
#if !LIGHTNING_HAVE_PNG
  GTEST_SKIP() << "this build has no PNG output";
#else
  constexpr int kWidth = 37, kHeight = 9;  // rows that end inside a byte at every depth
  struct Case {
    int colours;
    int bit_depth, colour_type;  // as the PNG's header gives them
    int run = 1;                 // pixels of one colour one after another
  };
  const Case cases[] = {{1, 1, 3},
                        {2, 1, 3},
                        {3, 2, 3},
                        {4, 2, 3},
                        {5, 4, 3},
                        {16, 4, 3},
                        {17, 8, 3},
                        {256, 8, 3},
                        {257, 8, 2},
                        {kWidth * kHeight, 8, 2},
                        {2, 1, 3, 11},
                        {3, 2, 3, 7},
                        {5, 4, 3, 13},
                        {17, 8, 3, 5},
                        {2, 1, 3, 50},
                        {4, 2, 3, 36},
                        {kWidth * kHeight / 3, 8, 3, 3}};
  std::vector<std::vector<uint32_t>> frames;
  for (const Case& c : cases) {
    std::vector<uint32_t> frame(kWidth * kHeight);
    for (size_t i = 0; i < frame.size(); ++i) {
      const auto n = static_cast<uint32_t>(i / c.run % c.colours);
      frame[i] = ((n * 40503u + 0x345678u) & 0xFFFFFFu) | (i % 3 == 0 ? 0xFF000000u : 0);
    }
    frames.push_back(frame);
  }
  for (int scale : {1, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::string dir = "png" + std::to_string(scale);
    fs::create_directory(dir);
    ASSERT_TRUE(write_frames("--png", dir, scale, kWidth, kHeight, frames));
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(std::to_string(cases[i].colours) + " colours");
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06zu.png", i);
      const std::string bytes = read_text(dir + name);
      ASSERT_GT(bytes.size(), 26u);
      EXPECT_EQ(bytes[24], cases[i].bit_depth);
      EXPECT_EQ(bytes[25], cases[i].colour_type);
      const fronttest::Picture png = fronttest::read_png(dir + name);
      ASSERT_EQ(png.width, kWidth * scale);
      ASSERT_EQ(png.height, kHeight * scale);
      for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
          ASSERT_EQ(png.rgb[y * png.width + x],
                    frames[i][(y / scale) * kWidth + x / scale] & 0xFFFFFFu)
              << x << "," << y;
        }
      }
    }
  }
#endif
}

// A frame in the card's own 8-, 15- or 16-bit pixels is the same PNG, byte for byte, as the
// one of its XRGB8888 conversion: 8-bit entries of one colour share a palette entry, a
// 15-bit pixel's unused bit plays no part, and a frame of more than 256 colours is RGB.
TEST_F(RecorderTest, PngsOfTheCardsOwnPixelsAreThoseOfTheirColours) {
#if !LIGHTNING_HAVE_PNG
  GTEST_SKIP() << "this build has no PNG output";
#else
  constexpr int kWidth = 37, kHeight = 9;
  struct Case {
    int bits;
    int colours;  // distinct pixel values
    int run = 1;  // pixels of one value one after another
  };
  const Case cases[] = {{8, 5},      {8, 256},    {15, 7},     {15, 300},  {16, 3},
                        {16, 256},   {16, 333},   {8, 5, 9},   {8, 40, 3}, {15, 7, 6},
                        {16, 3, 10}, {16, 4, 41}, {16, 200, 2}};
  const auto write = [](const std::string& dir, const pc::Scanout& scanout,
                        const std::vector<uint32_t>& pixels) {
    const record::OutputKind* kind = nullptr;
    for (const record::CaptureOutput& output : record::capture_outputs()) {
      if (std::string_view(output.option) == "--png") kind = output.kind;
    }
    const std::unique_ptr<record::FrameSink> sink = kind->make(dir, record::SinkSettings{});
    std::string error;
    bool ok =
        sink->open(error) && sink->add({0, 100, scanout, pixels}, error) && sink->close(error);
    for (record::PendingFile& file : sink->files()) ok = ok && file.commit(error);
    for (record::PendingFile& file : sink->files()) file.release();
    EXPECT_TRUE(ok) << error;
    return read_text(dir + "/frame-000000.png");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.colours) + " values");
    pc::Scanout own;
    own.console = false;
    own.width = kWidth, own.height = kHeight, own.bits_per_pixel = c.bits;
    own.pixels.resize(own.bytes_per_row() * kHeight);
    for (int i = 0; i < 768; ++i) own.palette[i] = static_cast<uint8_t>((i / 3 % 40) * 3 % 64);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const auto value = static_cast<uint16_t>((i / c.run % c.colours) * 2654435761u >> 16);
      const uint16_t pixel = c.bits == 8    ? value & 0xFF
                             : c.bits == 15 ? value | (i & 1) << 15
                                            : value;
      std::memcpy(own.pixels.data() + i * (c.bits == 8 ? 1 : 2), &pixel, c.bits == 8 ? 1 : 2);
    }
    pc::Scanout converted = own;
    converted.bits_per_pixel = 32;
    std::vector<uint32_t> xrgb;
    pixels::to_xrgb8888(own, xrgb);
    fs::create_directory("own");
    fs::create_directory("xrgb");
    const std::string from_own = write("own", own, {}), from_xrgb = write("xrgb", converted, xrgb);
    EXPECT_GT(from_own.size(), 26u);
    EXPECT_TRUE(from_own == from_xrgb);
    fs::remove_all("own");
    fs::remove_all("xrgb");
  }
#endif
}

TEST_F(RecorderTest, GifShowsTheFramesForTheirPauses) {
#if !LIGHTNING_HAVE_GIF
  GTEST_SKIP() << "this build has no GIF output";
#else
  const std::vector<Shown> frames = effect_frames::first(24);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const record::CaptureResult result =
        record::run_capture(capture(frames.size(), "", "", "run.gif", scale), demo_main);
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
      EXPECT_LE(std::abs(shown_cs * 10 - true_ms), 5) << "after frame " << i;
      if (gif.rects[i].Width < gif.width) ++partial;
    }
    // The first frame whole; most of the others only where they changed.
    EXPECT_EQ(gif.rects[0].Width * gif.rects[0].Height, gif.width * gif.height);
    EXPECT_GT(partial, 0);
  }
#endif
}

// A frame's rectangle of at most 256 colours carries them as its own colour table, as
// small as their number allows, and shows each exactly (as RGB565 widened); one of more
// colours is drawn in the screen's palette, each pixel near its colour.
TEST_F(RecorderTest, GifFramesCarryTheirOwnColoursUnlessTheyHaveTooMany) {
#if !LIGHTNING_HAVE_GIF
  GTEST_SKIP() << "this build has no GIF output";
#else
  constexpr int kWidth = 40, kHeight = 10;
  const auto rgb565 = [](uint32_t x) {
    return static_cast<uint16_t>(((x >> 8) & 0xF800) | ((x >> 5) & 0x07E0) | ((x >> 3) & 0x1F));
  };
  const auto shown = [](uint16_t v) {
    return widen(v >> 11, 5) << 16 | widen((v >> 5) & 63, 6) << 8 | widen(v & 31, 5);
  };
  struct Case {
    int colours;
    int table;  // the frame's own colour table, or 0
  };
  const Case cases[] = {{3, 4}, {1, 2}, {256, 256}, {257, 0}, {kWidth * kHeight, 0}};
  std::vector<std::vector<uint32_t>> frames;
  for (const Case& c : cases) {
    std::vector<uint32_t> frame(kWidth * kHeight);
    for (size_t i = 0; i < frame.size(); ++i) {
      const uint32_t n = (static_cast<uint32_t>(i % c.colours) + frames.size()) * 40503u;
      frame[i] = shown(static_cast<uint16_t>(n));  // distinct colours, distinct frames
    }
    frames.push_back(frame);
  }
  ASSERT_TRUE(write_frames("--gif", "run.gif", 1, kWidth, kHeight, frames));
  const Animation gif = decode_gif("run.gif");
  ASSERT_EQ(gif.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].colours) + " colours");
    EXPECT_EQ(gif.local_colours[i], cases[i].table);
    for (size_t p = 0; p < frames[i].size(); ++p) {
      const uint32_t want = shown(rgb565(frames[i][p])), got = gif.frames[i][p];
      if (cases[i].table != 0) {
        ASSERT_EQ(got, want) << "pixel " << p;
        continue;
      }
      for (int shift : {16, 8, 0}) {
        ASSERT_LE(std::abs(static_cast<int>((got >> shift) & 0xFF) -
                           static_cast<int>((want >> shift) & 0xFF)),
                  26)
            << "pixel " << p;
      }
    }
  }
#endif
}

// The demo's module records outlive a run: a later run in the same process must not see
// the earlier ones, and the heap the process grew meanwhile must not move the PC's blocks
// (the log's third line is the address of one).
TEST_F(RecorderTest, RepeatedRunsInOneProcessAreIdentical) {
  NEEDS_OUTPUTS("--gif");
  std::vector<std::string> runs;
  std::vector<std::unique_ptr<char[]>> grown;  // the process's heap, larger run after run
  for (int run = 0; run < 20; ++run) {
    const record::CaptureResult result =
        record::run_capture(capture(12, "crc.txt", "", "run.gif"), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;
    runs.push_back(read_text("log.txt") + read_text("crc.txt") + read_text("run.gif"));
    EXPECT_EQ(read_text("log.txt").size(), 79u);
    EXPECT_TRUE(runs[run] == runs[0]) << "run " << run << ":\n" << read_text("log.txt");
    for (int block = 0; block < 64; ++block) grown.emplace_back(new char[100000]);
  }
}

TEST_F(RecorderTest, OutputsThatCannotBeCreatedStopTheCaptureBeforeItStarts) {
  NEEDS_OUTPUTS("--png", "--gif");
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
    const record::CaptureResult result =
        record::run_capture(capture(100, c.framecrc, c.png_dir, c.gif), demo_main);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find(c.named), std::string::npos) << result.error;
    EXPECT_EQ(entries(), (Entries{"file", "folder"}));  // not even the demo's log
  }
}

// The GIF outgrows 20,000 bytes within a few frames. (The PC itself keeps SIGXFSZ from
// ending the process, so the write fails with EFBIG.)
int demo_with_small_files() { return recordtest::demo_with_small_files(demo_main); }

TEST_F(RecorderTest, AnOutputFailingMidRunLeavesNothingBehind) {
  NEEDS_OUTPUTS("--png", "--gif");
  fs::create_directory("png");
  const record::CaptureResult result =
      record::run_capture(capture(40, "crc.txt", "png", "run.gif"), demo_with_small_files);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "run.gif: File too large (beyond the limit on file sizes, ulimit -f)");
  EXPECT_LT(result.frames, 40u);  // the run ended at once
  EXPECT_EQ(entries(), (Entries{"log.txt", "png"}));
  EXPECT_EQ(read_text("log.txt").size(), 79u);
}

// The demo ignores a log.txt it cannot write whole, as a DOS program does; the capture,
// which promises that file the same on every run, fails and leaves none of its outputs,
// nor a log.txt that the program created (one that was there before keeps what the
// program wrote of it). Files of 40 bytes take the checksums of two frames but not the
// log's 79 bytes.
int demo_with_a_short_log() { return recordtest::demo_with_small_files(demo_main, 40); }

TEST_F(RecorderTest, ALogThatCouldNotBeWrittenWholeFailsTheCapture) {
  for (const bool there_before : {false, true}) {
    SCOPED_TRACE(there_before ? "log.txt there before" : "no log.txt before");
    if (there_before) std::ofstream("log.txt") << "an earlier run's log";
    const record::CaptureResult result =
        record::run_capture(capture(2, "crc.txt"), demo_with_a_short_log);
    setrlimit(RLIMIT_FSIZE, &file_sizes_);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.error, "the program's log.txt: File too large");
    EXPECT_EQ(result.frames, 2u);
    if (there_before) {
      EXPECT_EQ(entries(), Entries{"log.txt"});
      EXPECT_EQ(read_text("log.txt").size(), 40u);  // as far as the limit let it
    } else {
      EXPECT_EQ(entries(), Entries{});
    }
  }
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
      {end_at_once, 3, "the program ended after 0 of 3 frames, before its key"},
      {fail_at_once, 0, "the program ended with status 1 after 0 of 0 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const record::CaptureResult result =
        record::run_capture(capture(c.frames, "crc.txt"), c.program);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(entries(), Entries{});
  }
}

// A folder of frames holds one capture's: one that holds frames already is refused, unless
// the new frames may replace them; then those beyond the new last frame go, but only once
// the new capture succeeded.
TEST_F(RecorderTest, AFrameFolderIsNeverAMixOfTwoCaptures) {
  NEEDS_OUTPUTS("--png");
  fs::create_directory("png");
  for (int i = 0; i < 6; ++i)
    std::ofstream("png/frame-00000" + std::to_string(i) + ".png") << "old";
  std::ofstream("png/notes.txt") << "mine";
  std::ofstream("png/frame-1.png") << "not a frame's name";
  const Entries earlier = entries("png");

  const record::CaptureResult refused = record::run_capture(capture(3, "", "png"), demo_main);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error,
            "png: holds the frames of an earlier capture (6 frame files); --overwrite replaces "
            "them");
  EXPECT_EQ(entries("png"), earlier);

  record::CaptureOptions overwrite = capture(3, "", "png");
  overwrite.overwrite = true;
  EXPECT_EQ(record::run_capture(overwrite, end_at_once).status, 1);
  EXPECT_EQ(entries("png"), earlier);
  EXPECT_EQ(read_text("png/frame-000005.png"), "old");

  const record::CaptureResult replaced = record::run_capture(overwrite, demo_main);
  ASSERT_EQ(replaced.status, 0) << replaced.error;
  EXPECT_EQ(entries("png"), (Entries{"frame-000000.png", "frame-000001.png", "frame-000002.png",
                                     "frame-1.png", "notes.txt"}));
  EXPECT_EQ(read_text("png/frame-000002.png").substr(1, 3), "PNG");
}

// A sink that runs out of memory at its third frame.
class GreedySink final : public record::FrameSink {
 public:
  bool open(std::string&) override { return true; }
  bool add(const record::Frame& frame, std::string&) override {
    if (frame.index == 2) throw std::bad_alloc();
    return true;
  }
  bool close(std::string&) override { return true; }
};

// Programs that, the outputs open under temporary names, put something that is no regular
// file where an output goes: a link to another file, or a FIFO.
bool swap_for_a_link = true;
int demo_after_swapping(const char* path) {
  fs::remove(path);
  if (swap_for_a_link) {
    fs::create_symlink("elsewhere.txt", path);
  } else if (mkfifo(path, 0600) != 0) {
    return 99;
  }
  return demo_main();
}
int demo_after_swapping_the_checksums() { return demo_after_swapping("crc.txt"); }
int demo_after_swapping_a_frame() { return demo_after_swapping("png/frame-000002.png"); }

// What took an output's place while the capture ran is left as it is, and so is what a
// link there leads to: the capture fails and leaves nothing of its own.
TEST_F(RecorderTest, WhatTakesAnOutputsPlaceDuringTheRunIsNotReplaced) {
  NEEDS_OUTPUTS("--png");
  fs::create_directory("png");
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a FIFO");
    swap_for_a_link = link;
    std::ofstream("elsewhere.txt") << "mine";
    std::ofstream("crc.txt") << "an earlier list";
    const record::CaptureResult file =
        record::run_capture(capture(4, "crc.txt"), demo_after_swapping_the_checksums);
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.error, "crc.txt: no longer a regular file, so not replaced");
    EXPECT_EQ(fs::symlink_status("crc.txt").type(),
              link ? fs::file_type::symlink : fs::file_type::fifo);

    const record::CaptureResult frames =
        record::run_capture(capture(4, "", "png"), demo_after_swapping_a_frame);
    EXPECT_EQ(frames.status, 1);
    EXPECT_EQ(frames.error, "png/frame-000002.png: not a regular file, so not replaced");
    EXPECT_EQ(frames.frames, 2u);
    EXPECT_EQ(fs::symlink_status("png/frame-000002.png").type(),
              link ? fs::file_type::symlink : fs::file_type::fifo);
    EXPECT_EQ(read_text("elsewhere.txt"), "mine");
    for (const char* folder : {".", "png"}) {  // the names as they are, links not followed
      Entries names;
      for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, folder == std::string(".")
                           ? (Entries{"crc.txt", "elsewhere.txt", "log.txt", "png"})
                           : Entries{"frame-000002.png"});
    }
    fs::remove("crc.txt");
    fs::remove("png/frame-000002.png");
  }
}

TEST_F(RecorderTest, RunningOutOfMemoryEndsTheCaptureAndTheProgramTearsDown) {
  std::vector<std::unique_ptr<record::FrameSink>> sinks;
  for (const record::CaptureOutput& output : record::capture_outputs()) {
    if (output.kind != nullptr && output.option == std::string_view("--framecrc")) {
      sinks.push_back(output.kind->make("crc.txt", {}));
    }
  }
  sinks.push_back(std::make_unique<GreedySink>());
  const record::CaptureResult result =
      record::run_capture(capture(10, ""), std::move(sinks), demo_main);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "out of memory");
  EXPECT_EQ(result.frames, 2u);
  EXPECT_EQ(entries(), Entries{"log.txt"});
  EXPECT_EQ(read_text("log.txt").size(), 79u);
}

// Waits, then frees what is no heap block: the PC stops in the middle of the capture.
int demo_then_stop() {
  uint32_t not_a_block = 0;
  for (int frame = 0; frame < 3; ++frame) dos_delay(50);
  dos_free(&not_a_block);
  return 0;
}

TEST_F(RecorderTest, APcStopTakesTheOutputsWithIt) {
  NEEDS_OUTPUTS("--png", "--gif");
  GTEST_FLAG_SET(death_test_style, "fast");  // the child runs here, in this directory
  fs::create_directory("png");
  EXPECT_EXIT(record::run_capture(capture(5, "crc.txt", "png", "run.gif"), demo_then_stop),
              testing::ExitedWithCode(70), "no heap block");
  EXPECT_EQ(entries(), Entries{"png"});
}

TEST(CaptureCommand, ReadsOptionsInBothForms) {
  NEEDS_OUTPUTS("--png", "--gif");
  const char* argv[] = {"lightning-capture", "--frames=7", "--framecrc", "-", "--png", "out",
                        "--gif=a.gif",       "--scale",    "3"};
  const record::CaptureCommand command = record::parse_capture_command(9, argv);
  ASSERT_EQ(command.error, "");
  EXPECT_FALSE(command.help);
  EXPECT_EQ(command.options.frames, 7u);
  EXPECT_EQ(command.options.outputs,
            (std::map<std::string, std::string>{
                {"--framecrc", "-"}, {"--png", "out"}, {"--gif", "a.gif"}}));
  EXPECT_EQ(command.options.scale, 3);

  const char* bare[] = {"lightning-capture"};
  const record::CaptureCommand defaults = record::parse_capture_command(1, bare);
  EXPECT_EQ(defaults.options.frames, 100u);
  EXPECT_EQ(defaults.options.scale, 1);

  for (const char* scale : {"1", "16"}) {  // the ends of the range (0 and 17 are refused)
    const char* scaled[] = {"lightning-capture", "--scale", scale, "--gif", "a.gif"};
    const record::CaptureCommand command = record::parse_capture_command(5, scaled);
    EXPECT_EQ(command.error, "") << scale;
    EXPECT_EQ(command.options.scale, std::stoi(scale));
  }
}

TEST(CaptureCommand, AnOutputTheBuildLeftOutIsRefusedAndHelpSaysSo) {
  const record::CaptureOutput outputs[] = {
      {"--framecrc", "frame checksum", "zlib", record::capture_outputs()[0].kind},
      {"--gif", "GIF", "giflib", nullptr},
  };
  ASSERT_STREQ(record::capture_outputs()[0].option, "--framecrc");
  const char* argv[] = {"lightning-capture", "--framecrc=-", "--gif", "a.gif"};
  EXPECT_EQ(record::parse_capture_command(4, argv, outputs).error,
            "this build has no GIF output (giflib was not found)");
  const std::string help = record::capture_usage(outputs);
  EXPECT_NE(help.find("[--framecrc FILE|-] [--scale K]"), std::string::npos) << help;
  EXPECT_EQ(help.find("--gif FILE"), std::string::npos) << help;
  EXPECT_NE(help.find("Outputs of this build: frame checksum (--framecrc).\n"
                      "Left out of this build: GIF (--gif; giflib was not found).\n"),
            std::string::npos)
      << help;
}

}  // namespace

#else

TEST(Recorder, LeftOut) {
  GTEST_SKIP() << "the recorder's tests read frame checksums, and the build found no zlib";
}

#endif  // LIGHTNING_HAVE_ZLIB
