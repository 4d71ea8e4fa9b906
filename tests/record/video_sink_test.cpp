// The film output over the real demo, in-process, read back with libavformat and libavcodec:
// its frames and their timestamps against the run's pauses, the lossless film against the
// run's frame checksums, the lossy ones' size and colours, and the films it refuses.
#include <gtest/gtest.h>

#include "lightning_config.h"
#if LIGHTNING_HAVE_FFMPEG && LIGHTNING_HAVE_ZLIB
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/frame.h"
#include "demo/run.h"
#include "dos/dos.h"
#include "record/capture.h"
#include "tests/demo/effect_frames.h"
#include "tests/record/capture_fixture.h"
#include "vbe/vbe.h"

namespace fs = std::filesystem;

namespace {

using effect_frames::Shown;
using recordtest::read_text;
using recordtest::widen;

// What a film holds, as a player reads it.
struct Film {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
  AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  int64_t duration_ms = -1;          // -1: the film does not say
  std::vector<int64_t> shown_at_ms;  // each frame's timestamp, in the order shown
};

// Decodes the film at `path`, handing each frame to `look` as it comes.
Film decode_film(const fs::path& path, const std::function<void(const AVFrame&)>& look) {
  Film film;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(input, nullptr) < 0) {
    ADD_FAILURE() << path << ": cannot be read";
    avformat_close_input(&input);
    return film;
  }
  const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  EXPECT_EQ(input->nb_streams, 1u);
  const AVStream* stream = input->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  film.codec = par->codec_id;
  film.width = par->width;
  film.height = par->height;
  film.pixel_format = static_cast<AVPixelFormat>(par->format);
  film.colorspace = par->color_space;
  film.range = par->color_range;
  if (input->duration != AV_NOPTS_VALUE) {
    film.duration_ms = av_rescale(input->duration, 1000, AV_TIME_BASE);
  }

  AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
  avcodec_parameters_to_context(decoder, par);
  EXPECT_EQ(avcodec_open2(decoder, decoder->codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      film.shown_at_ms.push_back(
          av_rescale_q(frame->best_effort_timestamp, stream->time_base, AVRational{1, 1000}));
      look(*frame);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(input, packet) == 0) {
    if (packet->stream_index == index) {
      EXPECT_EQ(avcodec_send_packet(decoder, packet), 0);
    }
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(decoder, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return film;
}

// The frame checksum list: each frame's pause and CRC-32.
struct Listed {
  uint32_t pause_ms;
  unsigned long crc;
};
std::vector<Listed> read_checksums(const fs::path& path) {
  std::vector<Listed> frames;
  std::istringstream lines(read_text(path));
  unsigned long index = 0, pause = 0;
  std::string crc;
  while (lines >> index >> pause >> crc) {
    frames.push_back({static_cast<uint32_t>(pause), std::stoul(crc, nullptr, 16)});
  }
  return frames;
}

// An RGB565 colour as 8-bit RGB, as the card shows it.
std::array<double, 3> widened(uint16_t v) {
  return {double(widen(v >> 11, 5)), double(widen((v >> 5) & 63, 6)), double(widen(v & 31, 5))};
}

// A frame's mean 8-bit colour.
std::array<double, 3> mean_rgb(const std::vector<uint16_t>& screen) {
  std::array<double, 3> sum{};
  for (const uint16_t v : screen) {
    const std::array<double, 3> rgb = widened(v);
    for (int channel = 0; channel < 3; ++channel) sum[channel] += rgb[channel];
  }
  for (double& channel : sum) channel /= static_cast<double>(screen.size());
  return sum;
}

// A yuv420p frame's mean colour, as 8-bit RGB by the BT.709 limited-range matrix the
// film is marked with.
std::array<double, 3> mean_rgb(const AVFrame& frame) {
  std::array<double, 3> yuv{};
  for (int plane = 0; plane < 3; ++plane) {
    const int width = plane == 0 ? frame.width : (frame.width + 1) / 2;
    const int height = plane == 0 ? frame.height : (frame.height + 1) / 2;
    double sum = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = frame.data[plane] + static_cast<ptrdiff_t>(y) * frame.linesize[plane];
      for (int x = 0; x < width; ++x) sum += row[x];
    }
    yuv[plane] = sum / (static_cast<double>(width) * height);
  }
  const double y = 1.164 * (yuv[0] - 16), u = yuv[1] - 128, v = yuv[2] - 128;
  return {y + 1.793 * v, y - 0.213 * u - 0.533 * v, y + 2.112 * u};
}

// Whether the linked libraries write films with this extension.
bool writes(const char* extension) {
  const char* argv[] = {"lightning-capture", "--video", nullptr};
  const std::string name = std::string("film") + extension;
  argv[2] = name.c_str();
  return record::parse_capture_command(3, argv).error.empty();
}

record::CaptureOptions capture(uint64_t frames, std::string film, int scale = 1) {
  record::CaptureOptions options;
  options.frames = frames;
  options.scale = scale;
  options.outputs["--framecrc"] = "crc.txt";
  options.outputs["--video"] = std::move(film);
  return options;
}

class VideoTest : public recordtest::InACaptureDirectory {
 protected:
  void SetUp() override {
    NEEDS_OUTPUTS("--video");
    InACaptureDirectory::SetUp();
  }
};

using Entries = std::vector<std::string>;

// Every frame once, at the sum of the pauses before it; the film lasts as long as the run
// when it says how long it is.
void expect_timing(const Film& film, const std::vector<Listed>& frames, bool says_length = true) {
  ASSERT_EQ(film.shown_at_ms.size(), frames.size());
  int64_t elapsed = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(film.shown_at_ms[i], elapsed) << "frame " << i;
    elapsed += frames[i].pause_ms;
  }
  EXPECT_EQ(film.duration_ms, says_length ? elapsed : -1);
}

// The FFV1 film reduced to RGB565 by truncating each 8-bit channel gives back the
// scan-out's bits: every frame's CRC-32 is the one the checksum list has for it.
TEST_F(VideoTest, LosslessFilmHoldsTheScanOutsBits) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const record::CaptureResult result =
        record::run_capture(capture(30, "run.mkv", scale), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;
    const std::vector<Listed> listed = read_checksums("crc.txt");
    std::vector<unsigned long> crcs;
    bool blocks_whole = true;
    const Film film = decode_film("run.mkv", [&](const AVFrame& frame) {
      ASSERT_EQ(frame.format, AV_PIX_FMT_BGR0);
      std::vector<uint16_t> rgb565;
      for (int y = 0; y < frame.height; y += scale) {
        for (int x = 0; x < frame.width; x += scale) {
          uint32_t pixel;
          std::memcpy(&pixel, frame.data[0] + y * frame.linesize[0] + x * 4, 4);
          for (int k = 0; k < scale * scale; ++k) {
            uint32_t copy;
            std::memcpy(&copy,
                        frame.data[0] + (y + k / scale) * frame.linesize[0] + (x + k % scale) * 4,
                        4);
            blocks_whole &= (copy & 0xFFFFFF) == (pixel & 0xFFFFFF);
          }
          rgb565.push_back(static_cast<uint16_t>(((pixel >> 8) & 0xF800) | ((pixel >> 5) & 0x07E0) |
                                                 ((pixel >> 3) & 0x1F)));
        }
      }
      crcs.push_back(crc32_z(0, reinterpret_cast<const Bytef*>(rgb565.data()), rgb565.size() * 2));
    });
    EXPECT_EQ(film.codec, AV_CODEC_ID_FFV1);
    EXPECT_EQ(film.width, kFrameWidth * scale);
    EXPECT_EQ(film.height, kFrameHeight * scale);
    expect_timing(film, listed);
    ASSERT_EQ(crcs.size(), listed.size());
    for (size_t i = 0; i < crcs.size(); ++i) EXPECT_EQ(crcs[i], listed[i].crc) << "frame " << i;
    EXPECT_TRUE(blocks_whole) << "each pixel is a scale x scale block";
  }
}

// Fills the 320x240 16-bit mode with each of these RGB565 colours in turn, for 50 ms each.
constexpr uint16_t kSolidColours[] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x8410, 0x4C1F};
int show_solid_colours() {
  vbe_open();
  const uint16_t mode = vbe_find_mode(320, 240, 16);
  vbe_set_mode(mode, 1, 1);
  auto* pixels = static_cast<uint16_t*>(dos_flat(vbe_map_frame_buffer(mode)));
  for (const uint16_t colour : kSolidColours) {
    std::fill(pixels, pixels + kFramePixels, colour);
    dos_delay(50);
  }
  vbe_set_mode(3, 0, 1);
  vbe_close();
  return 0;
}

// The films to share: their size, pixel format and colour marking, and each frame's mean
// colour near the scan-out's (the fourth frame is a white flash, the first dark).
TEST_F(VideoTest, LossyFilmsShowTheFramesInTheirColours) {
  struct Case {
    const char* extension;
    AVCodecID codec;
    int scale;
  };
  const Case cases[] = {{".mp4", AV_CODEC_ID_H264, 3}, {".webm", AV_CODEC_ID_VP9, 2}};
  const std::vector<Shown> shown = effect_frames::first(40);
  int tried = 0;
  for (const Case& c : cases) {
    if (!writes(c.extension)) continue;
    SCOPED_TRACE(c.extension);
    ++tried;
    const std::string name = std::string("run") + c.extension;
    const record::CaptureResult result =
        record::run_capture(capture(shown.size(), name, c.scale), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;
    std::vector<std::array<double, 3>> means;
    const Film film =
        decode_film(name, [&](const AVFrame& frame) { means.push_back(mean_rgb(frame)); });
    EXPECT_EQ(film.codec, c.codec);
    EXPECT_EQ(film.width, kFrameWidth * c.scale);
    EXPECT_EQ(film.height, kFrameHeight * c.scale);
    EXPECT_EQ(film.pixel_format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(film.colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(film.range, AVCOL_RANGE_MPEG);
    expect_timing(film, read_checksums("crc.txt"));
    ASSERT_EQ(means.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::array<double, 3> expected = mean_rgb(shown[i].screen);
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(means[i][channel], expected[channel], 3.0)
            << "frame " << i << " channel " << channel;
      }
    }
    EXPECT_GT(means[3][0], 240);  // the flash
    EXPECT_LT(means[0][0], 20);

    // Saturated colours come back as they were: the pixels went through the matrix the
    // film is marked with.
    const record::CaptureResult solid =
        record::run_capture(capture(std::size(kSolidColours), name, c.scale), show_solid_colours);
    ASSERT_EQ(solid.status, 0) << solid.error;
    means.clear();
    decode_film(name, [&](const AVFrame& frame) { means.push_back(mean_rgb(frame)); });
    ASSERT_EQ(means.size(), std::size(kSolidColours));
    for (size_t i = 0; i < means.size(); ++i) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(std::clamp(means[i][channel], 0.0, 255.0), widened(kSolidColours[i])[channel],
                    3.0)
            << "colour " << std::hex << kSolidColours[i] << " channel " << channel;
      }
    }
  }
  if (tried == 0) GTEST_SKIP() << "this build's FFmpeg libraries write neither .mp4 nor .webm";
}

// Into a FIFO the film is written as it comes, in a form that needs no seeking back (the
// MP4 in fragments, each with its index). A Matroska stream has no room for its length.
TEST_F(VideoTest, AFilmIntoAFifoIsWrittenAsItComes) {
  for (const char* extension : {".mkv", ".mp4"}) {
    if (!writes(extension)) continue;
    SCOPED_TRACE(extension);
    const std::string fifo = std::string("fifo") + extension;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer of the test's own, so that neither end waits for the other and the reader
    // sees the end only once it is closed too.
    const int keeper = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keeper, 0);
    std::string got;
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
      close(fd);
    });
    const record::CaptureResult result = record::run_capture(capture(20, fifo), demo_main);
    close(keeper);
    reader.join();
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(fs::is_fifo(fifo));
    const std::string copy = std::string("copy") + extension;
    std::ofstream(copy, std::ios::binary) << got;
    const Film film = decode_film(copy, [](const AVFrame&) {});
    expect_timing(film, read_checksums("crc.txt"), std::string(extension) == ".mp4");
    if (std::string(extension) == ".mp4") {
      EXPECT_NE(got.find("moof"), std::string::npos);
    }
  }
}

TEST_F(VideoTest, RepeatedRunsGiveTheSameFilm) {
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    const record::CaptureResult result = record::run_capture(capture(12, "run.mkv"), demo_main);
    ASSERT_EQ(result.status, 0) << result.error;
    runs.push_back(read_text("run.mkv"));
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

// The film outgrows 20,000 bytes, in the run or when it is completed.
int demo_with_small_files() { return recordtest::demo_with_small_files(demo_main); }

// Shows the VGA's 320x200 mode for 40 ms, then for none.
int show_for_no_time() {
  HostRegisters regs{};
  HostSegments segs{};
  regs.eax = 0x13;
  dos_int386x(0x10, &regs, &segs);
  dos_delay(40);
  dos_delay(0);
  return 0;
}

TEST_F(VideoTest, AFilmThatCannotBeWrittenLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::string film;
    int (*program)();
    const char* says;
    Entries left;
  };
  const Case cases[] = {
      {"in a missing folder",
       "missing/run.mkv",
       demo_main,
       "missing/run.mkv: No such file",
       {"folder.mkv"}},
      {"onto a folder", "folder.mkv", demo_main, "folder.mkv: Is a directory", {"folder.mkv"}},
      {"of a frame shown for no time",
       "run.mkv",
       show_for_no_time,
       "run.mkv: frame 1 is shown for no time",
       {"folder.mkv"}},
      {"larger than the files may be",
       "run.mkv",
       demo_with_small_files,
       "run.mkv: File too large",
       {"folder.mkv", "log.txt"}},
  };
  fs::create_directory("folder.mkv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const record::CaptureResult result = record::run_capture(capture(60, c.film), c.program);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    EXPECT_EQ(entries(), c.left);
  }
}

// The extension picks the film; one this build cannot write is a mistake of the command
// line, named with those it can.
TEST(VideoCommand, TheExtensionPicksTheFilm) {
  NEEDS_OUTPUTS("--video");
  ASSERT_TRUE(writes(".mkv"));
  struct Case {
    std::vector<const char*> args;
    const char* says;  // empty: accepted
  };
  const Case cases[] = {
      {{"--video", "run.mkv"}, ""},
      {{"--video=Run.MKV"}, ""},
      {{"--video", "films.d/run.mkv"}, ""},
      {{"--video", "run.avi"}, "--video: 'run.avi': a film's name ends in .mkv (FFV1)"},
      {{"--video", "run"}, "--video: 'run': a film's name ends in"},
      {{"--video", "run.mkv/film"}, "--video: 'run.mkv/film': a film's name ends in"},
      {{"--video", ".mkv"}, "--video: '.mkv': a film's name ends in"},
      {{"--frames", "0", "--video", "run.mkv"}, "--video needs at least one frame"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"lightning-capture"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    const record::CaptureCommand command =
        record::parse_capture_command(static_cast<int>(argv.size()), argv.data());
    if (c.says[0] == '\0') {
      EXPECT_EQ(command.error, "");
    } else {
      EXPECT_EQ(command.error.rfind(c.says, 0), 0u) << command.error;
    }
  }
  // The refusal names every extension this build writes.
  const char* argv[] = {"lightning-capture", "--video", "run.avi"};
  const std::string error = record::parse_capture_command(3, argv).error;
  for (const char* extension : {".mkv", ".mp4", ".webm"}) {
    EXPECT_EQ(error.find(std::string(extension) + " (") != std::string::npos, writes(extension))
        << error;
  }
}

}  // namespace

#else

TEST(VideoOutput, LeftOut) {
  GTEST_SKIP() << "the film output's tests read films with FFmpeg's libraries and their "
                  "checksums with zlib, and the build lacks "
               << (LIGHTNING_HAVE_FFMPEG ? "zlib" : "FFmpeg's libraries");
}

#endif  // LIGHTNING_HAVE_FFMPEG && LIGHTNING_HAVE_ZLIB
