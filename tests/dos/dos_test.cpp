// The DOS programs in DOSBox, a PC we did not write. Each test runs one program from a
// batch file in a directory of its own (C: in DOSBox), under its own Xvfb when it sends
// keys or takes captures, and reads what the run left there: the program's files, its exit
// status, the text screen after it (SCREEN.COM) and DOS's free memory before and after
// (MEM). The demo's frames are held against the PC's own, from lightning-capture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/dos/dos_runs.h"
#include "tests/e2e/child.h"
#include "tests/front/xvfb.h"
#include "tests/wait_for.h"
#include "tests/whole_files.h"
#include "tests/working_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 320, kHeight = 240;
constexpr double kRefreshHz = 8750893.0 / 125000.0;  // the S3's 320x240 mode in DOSBox

using dostest::batch_for;
using dostest::first_line;
using dostest::kFarewell;
using dostest::lines_of;
using dostest::with_address;
using dostest::write_file;
using testsupport::read_text;

// The raw pixels of an image or film, as ffmpeg decodes it into `pixel_format`.
std::string decoded(const fs::path& input, const char* pixel_format) {
  return e2e::command_output(std::string(FFMPEG) + " -loglevel error -i '" + input.string() +
                             "' -f rawvideo -pix_fmt " + pixel_format + " -");
}

// RGB888 to the card's RGB565, little-endian: the exact inverse of the colours a screen
// widens to eight bits.
std::string to_rgb565(const std::string& rgb) {
  std::string out;
  out.reserve(rgb.size() / 3 * 2);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const auto r = static_cast<uint8_t>(rgb[i]), g = static_cast<uint8_t>(rgb[i + 1]),
               b = static_cast<uint8_t>(rgb[i + 2]);
    const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  }
  return out;
}

// Whether DOSBox has closed the film at `path`: it writes the RIFF header, with the file's
// size in it, only then (zeros stand there while it records).
bool whole_film(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  if (error || !in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  const uint32_t riff = uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 |
                        uint32_t{head[7]} << 24;
  return std::memcmp(head, "RIFF", 4) == 0 && uintmax_t{riff} + 8 == size;
}

// The first frames of the demo on the PC: each frame's RGB888 picture and the pause after
// it, and the PC's log.
struct PcFrames {
  std::vector<std::string> rgb;
  std::vector<int> pause_ms;
  std::string log;
  std::string error;
};

PcFrames pc_frames(const fs::path& dir, int count) {
  PcFrames frames;
  fs::create_directories(dir);
  const std::string capture = LIGHTNING_CAPTURE;
  if (std::string_view(DOS_FRAMES_NEED) != "") {
    frames.error = "this test needs " DOS_FRAMES_NEED;
    return frames;
  }
  const std::string result = e2e::command_output(
      "cd '" + dir.string() + "' && '" + capture + "' --frames " + std::to_string(count) +
      " --png . --framecrc frames.txt >capture.txt 2>&1 || echo failed; cat capture.txt");
  if (result.find("failed") != std::string::npos) {
    frames.error = "lightning-capture --png --framecrc: " + result;
    return frames;
  }
  const std::string all = decoded(dir / "frame-%06d.png", "rgb24");
  const size_t size = kWidth * kHeight * 3;
  for (size_t at = 0; at + size <= all.size(); at += size)
    frames.rgb.push_back(all.substr(at, size));
  for (const std::string& line : lines_of(read_text(dir / "frames.txt"))) {
    std::istringstream fields(line);
    int index = 0, pause = 0;
    fields >> index >> pause;
    frames.pause_ms.push_back(pause);
  }
  frames.log = read_text(dir / "log.txt");
  if (frames.rgb.size() != static_cast<size_t>(count))
    frames.error = "the PC's frames did not decode";
  return frames;
}

// Where an executable of PATH lies, or empty.
std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct Options {
  bool window = false;  // under Xvfb, for keys and captures; else SDL's dummy video
  bool xms = true;
  bool ems = false;
};

// DOSBox's configuration: the S3 card, as fast as the host allows, captures into the
// test's directory, no sound; keys bound only as the tests press them (video capture on
// Alt+F5: Xvfb keeps Ctrl+Alt+F5 for switching consoles).
std::string config_for(const fs::path& dir, const Options& o) {
  return "[sdl]\nfullscreen=false\noutput=surface\nusescancodes=false\nmapperfile=" +
         (dir / "keys.map").string() +
         "\n[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" + (dir / "cap").string() +
         "\n[render]\nframeskip=0\naspect=false\nscaler=none\n[cpu]\ncore=auto\ncycles=max\n"
         "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[sblaster]\nsbtype=none\n"
         "[dos]\nxms=" +
         (o.xms ? "true" : "false") + "\nems=" + (o.ems ? "true" : "false") +
         "\numb=true\n[autoexec]\nmount c \"" + (dir / "c").string() +
         "\"\nc:\nCALL RUN.BAT\nexit\n";
}

constexpr const char* kKeyMap =
    "hand_scrshot \"key 286 mod1\"\nhand_video \"key 286 mod2\"\nmod_1 \"key 306\"\n"
    "mod_2 \"key 308\"\nkey_q \"key 113\"\nkey_space \"key 32\"\n";

class DosBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(DOS_TESTS_NEED) != "")
      DOS_JUDGE_MISSING("these tests need " DOS_TESTS_NEED);
    ASSERT_TRUE(dir_.enter("dosbox"));
    drive_ = dir_.path() / "c";
    for (const fs::path& d : {drive_, dir_.path() / "cap", dir_.path() / "home"}) {
      fs::create_directories(d);
    }
    for (const fs::path& program : dostest::dos_programs()) {
      fs::copy_file(program, drive_ / program.filename());
    }
    write_file(dir_.path() / "keys.map", kKeyMap);
  }

  void TearDown() override {
    if (dir_.path().empty()) return;  // skipped before it began
    if (HasFailure() && dosbox_) {    // what DOSBox said, and what the run left
      dosbox_->wait(1);
      std::cout << "DOSBox's output:\n" << dosbox_->output() << dosbox_->errors();
      for (const char* name : {"RC.TXT", "SCREEN.TXT", "OUT.TXT"}) {
        std::cout << name << ":\n" << file(name) << "\n";
      }
      for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        std::cout << entry.path().string() << "\n";
      }
    }
    dosbox_.reset();  // killed if it still runs
    xvfb_.stop();
    dir_.leave();
  }

  // Starts DOSBox on RUN.BAT around `command`; false, with the test skipped or failed, when
  // this machine lacks what it needs.
  bool start(const std::string& command, Options options = {}) {
    const std::string dosbox = on_path("dosbox");
    std::map<std::string, std::string> environment = {{"HOME", (dir_.path() / "home").string()},
                                                      {"SDL_AUDIODRIVER", "dummy"}};
    if (options.window) {
      for (const char* tool : {"Xvfb", "xdotool"}) {
        if (on_path(tool).empty()) {
          [tool] { GTEST_SKIP() << "this test needs " << tool; }();
          return false;
        }
      }
      display_ = xvfb_.start(1024, 768);
      if (display_.empty()) {
        ADD_FAILURE() << "Xvfb did not start";
        return false;
      }
      environment["DISPLAY"] = display_;
    } else {
      environment["SDL_VIDEODRIVER"] = "dummy";
    }
    write_file(drive_ / "RUN.BAT", batch_for(command));
    write_file(dir_.path() / "run.conf", config_for(dir_.path(), options));
    dosbox_ = std::make_unique<e2e::Child>(
        dosbox, environment, dir_.path().string(),
        std::vector<std::string>{"-conf", (dir_.path() / "run.conf").string()});
    return true;
  }

  // DOSBox's window, focused, so that keys reach it: once it is shown, the focus set until
  // X says it is there.
  bool focus_window() {
    const bool focused = testsupport::wait_for([this] {
      if (window_.empty()) {
        window_ =
            first_line(xdotool("search --onlyvisible --pid " + std::to_string(dosbox_->pid())));
      }
      if (window_.empty()) return false;
      xdotool("windowfocus " + window_);
      return first_line(xdotool("getwindowfocus")) == window_;
    });
    if (!focused) ADD_FAILURE() << (window_.empty() ? "DOSBox showed no window" : "no focus");
    return focused;
  }

  std::string xdotool(const std::string& arguments) {
    return e2e::command_output("DISPLAY=" + display_ + " xdotool " + arguments);
  }

  void press(const std::string& keys) { xdotool("key --delay 60 " + keys); }

  // The program DOSBox's title names ("Program: LIGHTNIN", none before DOS runs one) and
  // the size of its window, which DOSBox makes the mode's own (scaler none, no aspect).
  std::string shown() {
    const std::string title = first_line(xdotool("getwindowname " + window_));
    const size_t at = title.find("Program:");
    std::string program = at == std::string::npos ? "" : title.substr(at + 8);
    program.erase(0, program.find_first_not_of(' '));
    const std::string geometry = xdotool("getwindowgeometry " + window_);
    const size_t size = geometry.find("Geometry: ");
    return program + " " +
           (size == std::string::npos ? "" : first_line(geometry.substr(size + 10)));
  }

  // Waits until `program` shows its 320x240 graphics mode. Screenshots only then: one asked
  // for while DOSBox switches modes has no picture, and libpng aborts DOSBox on it; one
  // in text mode is none of the program's pictures.
  bool wait_for_graphics(const std::string& program) {
    const std::string meant = program + " 320x240";
    std::string seen;
    if (testsupport::wait_for([&] { return (seen = shown()) == meant; })) return true;
    ADD_FAILURE() << "DOSBox never showed " << meant << ": its window shows \"" << seen << "\"";
    return false;
  }

  // The captures in cap/ whose names end in `extension`.
  std::set<fs::path> captures(const std::string& extension) {
    std::set<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "cap")) {
      if (entry.path().extension() == extension) found.insert(entry.path());
    }
    return found;
  }

  // A screenshot (DOSBox names it after the program that runs and numbers it): its path
  // once DOSBox has written it whole, or empty after a failure. The key is pressed again
  // while none comes.
  fs::path screenshot() {
    const std::set<fs::path> before = captures(".png");
    fs::path shot;
    auto pressed = std::chrono::steady_clock::time_point();
    const bool written = testsupport::wait_for(
        [&] {
          if (!dosbox_->still_running_after(0)) return true;
          for (const fs::path& path : captures(".png")) {
            if (!before.contains(path)) shot = std::max(shot, path);
          }
          if (shot.empty() && std::chrono::steady_clock::now() - pressed > 3s) {
            press("ctrl+F5");
            pressed = std::chrono::steady_clock::now();
          }
          return !shot.empty() && testsupport::whole_png(shot);
        },
        testsupport::kPatienceSeconds, 20);
    if (!dosbox_->still_running_after(0)) {
      ADD_FAILURE() << "DOSBox ended while it took a screenshot";
    } else if (!written) {
      ADD_FAILURE() << (shot.empty() ? "no screenshot"
                                     : shot.string() + " was never written whole");
    } else {
      return shot;
    }
    return {};
  }

  // The film, once DOSBox has closed it; empty after a failure.
  fs::path closed_film() {
    fs::path film;
    const bool closed = testsupport::wait_for([&] {
      const std::set<fs::path> films = captures(".avi");
      film = films.empty() ? fs::path() : *films.rbegin();
      return !film.empty() && whole_film(film);
    });
    if (!closed) ADD_FAILURE() << (film.empty() ? "no video" : film.string() + " was never closed");
    return closed ? film : fs::path();
  }

  // DOSBox ends at the batch's end; its exit status, or -1 when it was killed.
  int wait_for_dosbox() {
    const int status = dosbox_->wait(testsupport::kPatienceSeconds * 1000);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string file(const std::string& name) { return read_text(drive_ / name); }

  std::string status() { return dostest::status_in(file("RC.TXT")); }

  // DOS's memory, the same before the program and after it.
  void expect_memory_given_back() {
    EXPECT_FALSE(file("MEM1.TXT").empty());
    EXPECT_EQ(file("MEM1.TXT"), file("MEM2.TXT"));
  }

  // The text screen after the program: its mode line, then its rows.
  std::vector<std::string> screen() { return lines_of(file("SCREEN.TXT")); }

  testsupport::OwnWorkingDirectory dir_;
  fs::path drive_;
  fronttest::Xvfb xvfb_;
  std::string display_, window_;
  std::unique_ptr<e2e::Child> dosbox_;
};

TEST_F(DosBoxTest, TheDemoShowsThePcsFramesInOrder) {
  PcFrames pc = pc_frames(dir_.path() / "pc", 300);
  if (!pc.error.empty()) GTEST_SKIP() << pc.error;
  if (!start("LIGHTNIN.EXE > OUT.TXT", {.window = true})) return;
  ASSERT_TRUE(focus_window());
  ASSERT_TRUE(wait_for_graphics("LIGHTNIN"));
  std::map<std::string, int> by_picture, by_rgb565;
  for (int i = static_cast<int>(pc.rgb.size()) - 1; i >= 0; --i) {
    by_picture[pc.rgb[i]] = i;
    by_rgb565[to_rgb565(pc.rgb[i])] = i;
  }
  // Which of the PC's frames a screenshot shows, or -1 for none: one taken while a frame
  // was being copied is torn.
  const auto frame_in = [&](const std::string& picture) {
    const auto it = by_picture.find(picture);
    return it != by_picture.end() ? it->second : -1;
  };
  // Screenshots until the demo shows one of the PC's frames: a few torn ones are allowed,
  // and the black of the mode set before the first frame is passed over.
  const std::string black(kWidth * kHeight * 3, '\0');
  int shown = -1, torn_shots = 0;
  for (int tries = 0; tries < 40 && shown < 0 && torn_shots < 4; ++tries) {
    const fs::path shot = screenshot();
    ASSERT_FALSE(shot.empty());
    const std::string picture = decoded(shot, "rgb24");
    if (picture == black) continue;
    shown = frame_in(picture);
    torn_shots += shown < 0;
  }
  ASSERT_GE(shown, 0) << "no screenshot of the demo was one of the PC's first frames ("
                      << torn_shots << " torn)";
  // A film of ten frames at least, however fast this machine lets DOSBox run: recorded
  // until a screenshot shows the demo ten frames on from the first one after it began.
  press("alt+F5");
  int first = -1, latest = -1;
  for (int tries = 0; tries < 200 && (first < 0 || latest < first + 10); ++tries) {
    const fs::path shot = screenshot();
    ASSERT_FALSE(shot.empty());
    const int frame = frame_in(decoded(shot, "rgb24"));
    if (first < 0) first = frame;
    latest = std::max(latest, frame);
  }
  ASSERT_GE(latest, first + 10) << "the demo did not go on while it was filmed";
  press("alt+F5");
  const fs::path film = closed_film();
  ASSERT_FALSE(film.empty());
  press("q");
  EXPECT_EQ(wait_for_dosbox(), 0);

  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(file("OUT.TXT"), kFarewell);
  const std::string log = file("LOG.TXT");
  ASSERT_EQ(log.size(), 79u);
  EXPECT_EQ(log.substr(0, 32), pc.log.substr(0, 32));  // two lines, CR LF and all
  EXPECT_TRUE(with_address(log.substr(32), "Posicion del buffer32 al principio ", 8, " =\r\n"))
      << log.substr(32);
  expect_memory_given_back();

  // The film's whole pictures are the PC's frames one after the other; a picture caught
  // while a frame was being copied is torn: at most one at each change.
  const std::string all = decoded(film, "rgb565le");
  const size_t size = kWidth * kHeight * 2;
  std::vector<int> order;        // the whole frames, as they came
  std::vector<size_t> appeared;  // the picture at which each began to change in
  int torn = 0;
  int previous = 0;
  for (size_t at = 0, picture = 0; at + size <= all.size(); at += size, ++picture) {
    const auto it = by_rgb565.find(all.substr(at, size));
    const int frame = it != by_rgb565.end() ? it->second : -1;
    torn += frame < 0;
    if (frame >= 0 && (order.empty() || order.back() != frame)) {
      order.push_back(frame);
      appeared.push_back(previous < 0 ? picture - 1 : picture);
    }
    previous = frame;
  }
  ASSERT_GE(order.size(), 8u) << "too few frames in " << all.size() / size << " pictures";
  for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(order[i], order[i - 1] + 1) << i;
  EXPECT_LE(torn, static_cast<int>(order.size())) << "torn pictures";

  // How long each frame stood, against its pause on the PC: a figure, not a test.
  double worst = 0, sum = 0;
  int within = 0, counted = 0;
  for (size_t i = 1; i + 1 < order.size(); ++i) {
    const double ms = (appeared[i + 1] - appeared[i]) * 1000.0 / kRefreshHz;
    const double off = ms - pc.pause_ms[static_cast<size_t>(order[i])];
    sum += off;
    worst = std::max(worst, std::abs(off));
    within += std::abs(off) <= 1000.0 / kRefreshHz;
    ++counted;
  }
  std::cout << "DOSBox: " << order.size() << " frames " << order.front() << "-" << order.back()
            << " in order, " << torn << " torn pictures; each frame stood "
            << (counted ? sum / counted : 0) << " ms longer than its pause on average, at most "
            << worst << " ms off, " << within << " of " << counted << " within one 70 Hz frame\n";
}

// DOSBox's keyboard sends no Ctrl-Break (its Pause is always Pause, and Ctrl+Scroll Lock is
// Scroll Lock on its enhanced keyboard): the program raises the interrupts itself.
TEST_F(DosBoxTest, CtrlBreakAndCriticalErrorsLeaveTheProgramRunning) {
  if (!start("HANDLERS.EXE > OUT.TXT")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(file("OUT.TXT"), "break ignored\r\ncritical error answered 3\r\n");  // 3: fail
  expect_memory_given_back();
}

TEST_F(DosBoxTest, VbeinfoReportsTheS3sModes) {
  if (!start("VBEINFO.EXE > OUT.TXT")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 0");
  const std::string out = file("OUT.TXT");
  EXPECT_EQ(out.find('\n'), out.find("\r\n") + 1);  // a text stream: CR LF
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), 3u + 42u);
  EXPECT_EQ(lines[0], "VBE Version: 2.0");
  EXPECT_EQ(lines[1], "VBE Oem    : S3 Incorporated. Trio64");
  EXPECT_EQ(lines[2], "ModeList: ");
  EXPECT_EQ(out, read_text(VBEINFO_S3));  // the DOSBox-X suite's reference
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Mode = 0x170\tx= 320\ty= 240\tbits=16\tMM=6"),
            lines.end());
  expect_memory_given_back();
}

TEST_F(DosBoxTest, WithoutXmsTheBiosExtendedMemoryServes) {
  if (!start("VBEINFO.EXE > OUT.TXT", {.xms = false})) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 0");
  const std::vector<std::string> lines = lines_of(file("OUT.TXT"));
  ASSERT_EQ(lines.size(), 3u + 42u);
  EXPECT_EQ(lines[1], "VBE Oem    : S3 Incorporated. Trio64");
  expect_memory_given_back();
}

// Without XMS and with EMS on, DOSBox's EMS holds all the extended memory: the refusal
// says where it went and what to do.
TEST_F(DosBoxTest, AnEmsDriverHoldingTheMemoryIsNamed) {
  if (!start("LIGHTNIN.EXE > OUT.TXT", {.xms = false, .ems = true})) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 2");
  EXPECT_EQ(file("OUT.TXT"), "");
  EXPECT_TRUE(dostest::shows_line(
      screen(),
      "extender: there is no extended memory: an EMS driver has taken it; start DOS "
      "with an XMS driver (HIMEM.SYS), or without the EMS driver"))
      << file("SCREEN.TXT");
  expect_memory_given_back();
}

TEST_F(DosBoxTest, VbetestFillsTheScreenUntilTheThirdKey) {
  if (!start("VBETEST.EXE > OUT.TXT", {.window = true})) return;
  ASSERT_TRUE(focus_window());
  ASSERT_TRUE(wait_for_graphics("VBETEST"));
  // Pixel 10000 as the screen widens it: red 4, green 56, blue 16 of 31, 63, 31.
  std::string filled;
  for (int i = 0; i < kWidth * kHeight; ++i) filled += "\x21\xe3\x84";
  bool seen = false;
  for (int tries = 0; tries < 40 && !seen; ++tries) {
    const fs::path shot = screenshot();
    ASSERT_FALSE(shot.empty());
    seen = decoded(shot, "rgb24") == filled;
  }
  EXPECT_TRUE(seen) << "the screen was never filled with the test's colour";
  press("space");
  press("space");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(status(), "none") << "the test ended before its third key";
  press("space");
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(screen().at(0), "mode 03");
  expect_memory_given_back();
}

TEST_F(DosBoxTest, ALogThatCannotBeCreatedEndsWithStatusOne) {
  fs::create_directory(drive_ / "LOG.TXT");
  if (!start("LIGHTNIN.EXE > OUT.TXT")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 1");
  EXPECT_EQ(file("OUT.TXT"), "");
  const std::vector<std::string> text = screen();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text[0], "mode 03");
  // The reason is DOS's: DOSBox says a folder's name is no path it can create.
  EXPECT_NE(std::find_if(text.begin(), text.end(),
                         [](const std::string& line) {
                           return line.rfind("Cannot create log.txt: ", 0) == 0;
                         }),
            text.end());
  expect_memory_given_back();
}

// A file whose bytes DOS refused (here one opened only for reading; a full disk likewise):
// the program goes on, and at its end the runtime names the file and DOS's reason on a
// line of its own, after the half line the program left, and the exit status is 1.
TEST_F(DosBoxTest, AFileThatLostItsBytesIsNamedAndEndsWithStatusOne) {
  write_file(drive_ / "LOST.TXT", "");
  if (!start("LOST.EXE")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 1");
  const std::vector<std::string> text = screen();
  const auto half = std::find(text.begin(), text.end(), "half a line");
  ASSERT_NE(half, text.end()) << file("SCREEN.TXT");
  ASSERT_NE(half + 1, text.end());
  EXPECT_EQ(half[1], "LOST.TXT: Permission denied");
  EXPECT_EQ(file("LOST.TXT"), "");
  expect_memory_given_back();
}

TEST_F(DosBoxTest, ACpuExceptionEndsInTextModeAndDosGoesOn) {
  if (!start("FAULT.EXE")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 70");
  const std::vector<std::string> text = screen();  // the next commands of the batch ran
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], "mode 03");
  EXPECT_TRUE(
      with_address(text[1], "extender: CPU exception 06h (invalid opcode) at CS:EIP 0008:", 8, ""))
      << text[1];
  expect_memory_given_back();  // its DOS block, the XMS block and A20
}

TEST_F(DosBoxTest, AHeapBlockFreedTwiceStopsTheProgramAsOnThePc) {
  if (!start("TWICE.EXE")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 70");
  const std::vector<std::string> text = screen();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], "mode 03");
  EXPECT_TRUE(with_address(text[1], "extender: the program freed ", 8,
                           ", which is no heap block (freed twice?)"))
      << text[1];
  expect_memory_given_back();
}

TEST_F(DosBoxTest, TheDpmiHostAnswersAsThePcsDoes) {
  const std::vector<std::string> pc = dostest::dpmi_answers_on_pc(dir_.path());
  ASSERT_FALSE(pc.empty());
  if (!start("DPMI.EXE > OUT.TXT")) return;
  EXPECT_EQ(wait_for_dosbox(), 0);
  EXPECT_EQ(status(), "status 0");
  const std::vector<std::string> dos = lines_of(file("OUT.TXT"));
  EXPECT_EQ(dos, pc);
  EXPECT_EQ(dos.size(), 16u);
  expect_memory_given_back();
}

}  // namespace
