// lightning in a window on an X server of the test's own, chosen because a display is
// there: a screenshot shows one of the effect's frames, bolt and all, at three times its
// size; a key pressed in the window ends the run with the farewell.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "lightning_config.h"
#include "tests/e2e/child.h"
#include "tests/e2e/tmux.h"
#include "tests/front/xvfb.h"
#include "tests/whole_files.h"
#if LIGHTNING_HAVE_PNG
#include "tests/front/read_png.h"
#endif

namespace {

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";
constexpr int kScale = 3, kWidth = 320, kHeight = 240;
constexpr const char* kFindTheWindow = "xdotool search --name '^lightning '";
constexpr const char* kTitle =
    "lightning — any key ends · Alt+Enter full screen · Ctrl+F5 screenshot · Pause";

// The effect's frames from the demo's seed, as RGB bytes the way the screen shows them.
using e2e::Child;
using e2e::command_output;

class EffectFrames {
 public:
  EffectFrames() { demo_seed(953); }
  const std::string& frame(size_t i) {
    while (frames_.size() <= i) {
      std::memset(work_.get(), 0, sizeof *work_);
      render_bolt_frame(work_.get());
      pack_rgb565(work_.get(), screen_.get());
      std::string rgb(kWidth * kHeight * 3, '\0');
      for (int p = 0; p < kWidth * kHeight; ++p) {
        const uint16_t v = screen_->pixel[p];
        const uint8_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        rgb[p * 3] = static_cast<char>(r << 3 | r >> 2);
        rgb[p * 3 + 1] = static_cast<char>(g << 2 | g >> 4);
        rgb[p * 3 + 2] = static_cast<char>(b << 3 | b >> 2);
      }
      frames_.push_back(std::move(rgb));
    }
    return frames_[i];
  }
  // Whether `picture` (RGB bytes, 320x240) is one of the first 2000 frames.
  bool has(const std::string& picture) {
    for (size_t i = 0; i < 2000; ++i) {
      if (frame(i) == picture) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<WorkFrame> work_ = std::make_unique<WorkFrame>();
  std::unique_ptr<ScreenFrame> screen_ = std::make_unique<ScreenFrame>();
  std::vector<std::string> frames_;
};

// The picture inside a screenshot `shot_width` pixels wide (RGB bytes), drawn at `scale`
// from (`left`, `top`): one pixel from the middle of each enlarged one.
std::string picture_in(const std::string& shot, int shot_width, int scale, int left, int top) {
  std::string picture(kWidth * kHeight * 3, '\0');
  for (size_t y = 0; y < kHeight; ++y) {
    for (size_t px = 0; px < kWidth; ++px) {
      const size_t from =
          ((top + y * scale + scale / 2) * shot_width + left + px * scale + scale / 2) * 3;
      if (from + 3 <= shot.size()) std::memcpy(&picture[(y * kWidth + px) * 3], &shot[from], 3);
    }
  }
  return picture;
}

class LightningInAWindowTest : public testing::Test {
 protected:
  void SetUp() override {
#if !LIGHTNING_HAVE_SDL2
    GTEST_SKIP() << "built without SDL2: there is no window front-end";
#endif
    for (const char* tool : {"Xvfb", "import", "xdotool"}) {
      if (!fronttest::on_path(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    display_ = xvfb_.start();
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    char pattern[] = "/tmp/window-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/leaks.supp") << fronttest::kSdlLeaks;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string x(const std::string& command) const {
    return command_output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }
  // The id of lightning's window, once it is open; empty when none opens.
  std::string lightnings_window() const {
    std::string window;
    e2e::wait_for([&] {
      window = x(kFindTheWindow);
      while (!window.empty() && window.back() == '\n') window.pop_back();
      return !window.empty();
    });
    return window;
  }
  std::string name_of(const std::string& window) const {
    std::string name = x("xdotool getwindowname " + window);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }
  // The window's place and size, as "X,Y WIDTHxHEIGHT".
  std::string geometry_of(const std::string& window) const {
    const std::string shell = x("xdotool getwindowgeometry --shell " + window);
    const auto value = [&](const char* name) {
      const size_t at = shell.find(std::string(name) + "=");
      return at == std::string::npos
                 ? std::string("?")
                 : shell.substr(at + std::strlen(name) + 1,
                                shell.find('\n', at) - at - std::strlen(name) - 1);
    };
    return value("X") + "," + value("Y") + " " + value("WIDTH") + "x" + value("HEIGHT");
  }
  // What `window` (or the whole screen, "root") shows, as RGB bytes; empty unless it is
  // `width` x `height`.
  std::string shot_of(const std::string& window, int width, int height) const {
    const std::string shot = x("import -window " + window + " -depth 8 rgb:-");
    return shot.size() == size_t{3} * width * height ? shot : "";
  }
  // lightning in the window front-end, started from a tmux pane; `window` its window's id.
  void start_in_pane(const e2e::Tmux& tmux, std::string* window = nullptr) const {
    tmux.start(
        dir_, LIGHTNING_PROGRAM,
        {{"PC_FRONTEND", "window"}, {"DISPLAY", display_}, {"LSAN_OPTIONS", leak_options()}});
    const std::string id = lightnings_window();
    ASSERT_FALSE(id.empty()) << tmux.screen();
    if (window != nullptr) *window = id;
  }
  std::string leak_options() const {
    return "suppressions=" + dir_ + "/leaks.supp:print_suppressions=0";
  }

  fronttest::Xvfb xvfb_;
  std::string display_, dir_;
};

TEST_F(LightningInAWindowTest, TheWindowShowsTheEffectsFramesAndAKeyEndsTheRun) {
  Child lightning(LIGHTNING_PROGRAM, {{"DISPLAY", display_}, {"LSAN_OPTIONS", leak_options()}},
                  dir_);
  const std::string window = lightnings_window();
  ASSERT_FALSE(window.empty()) << "no window: " << lightning.errors();
  ASSERT_EQ(window.find('\n'), std::string::npos) << "more than one window";

  EXPECT_EQ(name_of(window), kTitle);
  // Its name for window managers in UTF-8, whatever the locale (the test's has none), and
  // in ASCII for those that read only the legacy one.
  if (fronttest::on_path("xprop")) {
    EXPECT_EQ(x("LC_ALL=C.UTF-8 xprop -id " + window + " _NET_WM_NAME WM_NAME"),
              std::string("_NET_WM_NAME(UTF8_STRING) = \"") + kTitle +
                  "\"\nWM_NAME(STRING) = \"lightning - any key ends | Alt+Enter full screen | "
                  "Ctrl+F5 screenshot | Pause\"\n");
  }
  // A screenshot, taken down to the picture's own pixels, is one of the effect's frames.
  EffectFrames frames;
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    const std::string shot = shot_of(window, kWidth * kScale, kHeight * kScale);
    shown = !shot.empty() && frames.has(picture_in(shot, kWidth * kScale, kScale, 0, 0));
  }
  ASSERT_TRUE(shown) << "no screenshot showed a frame of the effect";

  x("xdotool key --window " + window + " q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.output(), kFarewell);
  EXPECT_EQ(x(kFindTheWindow), "") << "the window outlived the run";
}

TEST_F(LightningInAWindowTest, KeysTypedInTheTerminalItWasStartedInCountToo) {
  if (!fronttest::on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux tmux;
  ASSERT_NO_FATAL_FAILURE(start_in_pane(tmux));
  EXPECT_EQ(tmux.show("#{alternate_on}"), "0");  // the terminal shows no picture
  tmux.run("send-keys -t pane q");
  EXPECT_EQ(tmux.ending(), "[status=0 modes=same key=q]") << tmux.screen();
  const std::string screen = tmux.screen();
  EXPECT_NE(screen.find(std::string(kFarewell) + "\n[status=0"), std::string::npos) << screen;
  EXPECT_EQ(x(kFindTheWindow), "");
}

// The X server ends under the run: the PC stops (status 70) with a line naming the display,
// and the terminal it was started in has its modes back.
TEST_F(LightningInAWindowTest, TheXServerGoingAwayStopsThePcAndGivesTheTerminalBack) {
#if !LIGHTNING_HAVE_XLIB
  GTEST_SKIP() << "built without Xlib";
#endif
  if (!fronttest::on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
  e2e::Tmux tmux;
  ASSERT_NO_FATAL_FAILURE(start_in_pane(tmux));
  xvfb_.stop();
  EXPECT_EQ(tmux.ending(), "[status=70 modes=same key=]") << tmux.screen();
  const std::string screen = tmux.screen();
  EXPECT_NE(screen.find("pc: the window's display " + display_ + " went away\n"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Dedicado"), std::string::npos) << screen;
}

// Alt+Enter: the window covers the screen (1280x1024) with the picture at the largest
// whole scale, 4, between black bars; Alt+Enter again gives the window back. The run goes
// on all along and an ordinary key ends it.
TEST_F(LightningInAWindowTest, AltEnterGivesFullScreenAtTheLargestWholeScaleAndBack) {
#if !LIGHTNING_HAVE_XLIB
  GTEST_SKIP() << "built without Xlib";
#endif
  Child lightning(LIGHTNING_PROGRAM, {{"DISPLAY", display_}, {"LSAN_OPTIONS", leak_options()}},
                  dir_);
  const std::string window = lightnings_window();
  ASSERT_FALSE(window.empty()) << "no window: " << lightning.errors();
  const std::string windowed = geometry_of(window);
  x("xdotool key --window " + window + " alt+Return");
  ASSERT_TRUE(e2e::wait_for([&] { return geometry_of(window) == "0,0 1280x1024"; }))
      << geometry_of(window);

  EffectFrames frames;
  bool shown = false;
  for (int attempt = 0; attempt < 100 && !shown; ++attempt) {
    const std::string shot = shot_of("root", 1280, 1024);
    if (shot.empty()) continue;
    const size_t bar = size_t{3} * 1280 * 32;  // 32 rows above the picture, 32 below
    const bool bars_black =
        shot.find_first_not_of('\0') >= bar && shot.find_last_not_of('\0') < shot.size() - bar;
    shown = bars_black && frames.has(picture_in(shot, 1280, 4, 0, 32));
  }
  EXPECT_TRUE(shown) << "no screenshot showed a frame at scale 4 between black bars";

  x("xdotool key --window " + window + " alt+Return");
  EXPECT_TRUE(e2e::wait_for([&] { return geometry_of(window) == windowed; }))
      << geometry_of(window) << ", was " << windowed;
  EXPECT_TRUE(lightning.still_running_after(100));
  x("xdotool key --window " + window + " q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.output(), kFarewell);
}

// Ctrl+F5 and Print Screen each write the card's picture at 1x, exactly, to the next free
// lightning-NNNN.png (an existing one kept), say so on standard error, and the run goes on.
TEST_F(LightningInAWindowTest, CtrlF5AndPrintScreenWriteThePictureAndTheRunGoesOn) {
#if !LIGHTNING_HAVE_PNG
  GTEST_SKIP() << "built without libpng: no screenshots";
#else
  std::ofstream(dir_ + "/lightning-0001.png") << "mine";
  Child lightning(LIGHTNING_PROGRAM, {{"DISPLAY", display_}, {"LSAN_OPTIONS", leak_options()}},
                  dir_);
  const std::string window = lightnings_window();
  ASSERT_FALSE(window.empty()) << "no window: " << lightning.errors();
  EffectFrames frames;
  for (const char* key : {"ctrl+F5", "Print"}) {
    const std::string name =
        dir_ + (std::string(key) == "Print" ? "/lightning-0003.png" : "/lightning-0002.png");
    x(std::string("xdotool key --window ") + window + " " + key);
    ASSERT_TRUE(e2e::wait_for([&] { return testsupport::whole_png(name); })) << key;
    const fronttest::Picture png = fronttest::read_png(name);
    ASSERT_EQ(png.width, kWidth) << key;
    ASSERT_EQ(png.height, kHeight) << key;
    std::string picture;
    for (const uint32_t rgb : png.rgb) {
      picture +=
          {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8), static_cast<char>(rgb)};
    }
    EXPECT_TRUE(frames.has(picture)) << key << ": not a frame of the effect";
  }
  EXPECT_TRUE(lightning.still_running_after(100));
  x("xdotool key --window " + window + " q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.output(), kFarewell);
  EXPECT_EQ(lightning.errors(),
            "pc: screenshot lightning-0002.png (320x240, the picture at 1x)\n"
            "pc: screenshot lightning-0003.png (320x240, the picture at 1x)\n");
  std::ifstream mine(dir_ + "/lightning-0001.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
#endif
}

// Launched as the desktop entry launches it (its Exec line, run from a folder of its own
// that stands for wherever the desktop starts programs), the run writes nothing there nor
// in the home folder but its log in the XDG state folder and the screenshot in the
// pictures folder.
TEST_F(LightningInAWindowTest, ADesktopLaunchWritesOnlyInTheXdgFolders) {
#if !LIGHTNING_HAVE_PNG
  GTEST_SKIP() << "built without libpng: no screenshots";
#else
  std::ifstream entry(std::string(LIGHTNING_SOURCE_DIR) + "/packaging/lightning.desktop");
  std::vector<std::string> arguments;
  for (std::string line; std::getline(entry, line);) {
    if (!line.starts_with("Exec=")) continue;
    std::istringstream words(line.substr(5));
    for (std::string word; words >> word;) arguments.push_back(word);
  }
  ASSERT_FALSE(arguments.empty()) << "the desktop entry has no Exec line";
  ASSERT_EQ(arguments.front(), "lightning");
  arguments.erase(arguments.begin());
  const std::filesystem::path home = dir_ + "/home", started = dir_ + "/started";
  std::filesystem::create_directories(home / "Pictures");
  std::filesystem::create_directory(started);
  Child lightning(LIGHTNING_PROGRAM,
                  {{"DISPLAY", display_},
                   {"HOME", home.string()},
                   {"XDG_STATE_HOME", ""},
                   {"XDG_CONFIG_HOME", ""},
                   {"LSAN_OPTIONS", leak_options()}},
                  started.string(), arguments);
  const std::string window = lightnings_window();
  ASSERT_FALSE(window.empty()) << "no window: " << lightning.errors();
  const std::filesystem::path shot = home / "Pictures/lightning-0001.png";
  x("xdotool key --window " + window + " ctrl+F5");
  ASSERT_TRUE(e2e::wait_for([&] { return testsupport::whole_png(shot.string()); }));
  x("xdotool key --window " + window + " q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.errors(),
            "pc: screenshot " + shot.string() + " (320x240, the picture at 1x)\n");
  std::vector<std::string> written;
  for (const auto& file : std::filesystem::recursive_directory_iterator(home)) {
    if (!file.is_directory()) written.push_back(file.path().lexically_relative(home).string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{".local/state/lightning/log.txt",
                                               "Pictures/lightning-0001.png"}));
  EXPECT_TRUE(std::filesystem::is_empty(started));
#endif
}

// Pause holds the PC: the title says so and no new frame comes for a second of wall time;
// Pause again and the frames go on; an ordinary key then ends the run.
TEST_F(LightningInAWindowTest, PauseHoldsTheFrameUntilPauseAgain) {
  Child lightning(LIGHTNING_PROGRAM, {{"DISPLAY", display_}, {"LSAN_OPTIONS", leak_options()}},
                  dir_);
  const std::string window = lightnings_window();
  ASSERT_FALSE(window.empty()) << "no window: " << lightning.errors();
  x("xdotool key --window " + window + " Pause");
  ASSERT_TRUE(e2e::wait_for([&] {
    return name_of(window) == "lightning — paused · Pause goes on";
  })) << name_of(window);
  const auto shot = [&] { return shot_of(window, kWidth * kScale, kHeight * kScale); };
  const std::string held = shot();
  ASSERT_FALSE(held.empty());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(shot(), held) << "a new frame while paused";
    usleep(100'000);
  }
  x("xdotool key --window " + window + " Pause");
  EXPECT_TRUE(e2e::wait_for([&] { return name_of(window) == kTitle; })) << name_of(window);
  EXPECT_TRUE(e2e::wait_for([&] {
    const std::string now = shot();
    return !now.empty() && now != held;
  })) << "no new frame after going on";
  x("xdotool key --window " + window + " q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.output(), kFarewell);
}

}  // namespace
