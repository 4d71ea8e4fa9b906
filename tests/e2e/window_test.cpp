// lightning in a window on an X server of the test's own, chosen because a display is
// there: a screenshot shows one of the effect's frames, bolt and all, at three times its
// size; a key pressed in the window ends the run with the farewell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "tests/e2e/child.h"
#include "tests/e2e/tmux.h"
#include "tests/front/xvfb.h"

namespace {

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";
constexpr int kScale = 3, kWidth = 320, kHeight = 240;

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

 private:
  std::unique_ptr<WorkFrame> work_ = std::make_unique<WorkFrame>();
  std::unique_ptr<ScreenFrame> screen_ = std::make_unique<ScreenFrame>();
  std::vector<std::string> frames_;
};

class LightningInAWindowTest : public testing::Test {
 protected:
  void SetUp() override {
#ifndef LIGHTNING_HAVE_SDL2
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
    // SDL's session-bus connection keeps what the bus library allocated until the end.
    std::ofstream(dir_ + "/leaks.supp") << "leak:libdbus-1.so\n";
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string x(const std::string& command) const {
    return command_output("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }
  // The id of the program's window, once it is open; empty when none opens.
  std::string window_of(const std::string& name) const {
    std::string window;
    e2e::wait_for([&] {
      window = x("xdotool search --name '^" + name + "$'");
      while (!window.empty() && window.back() == '\n') window.pop_back();
      return !window.empty();
    });
    return window;
  }
  // lightning in the window front-end, started from a tmux pane; `window` its window's id.
  void start_in_pane(const e2e::Tmux& tmux, std::string* window = nullptr) const {
    tmux.start(
        dir_, LIGHTNING_PROGRAM,
        {{"PC_FRONTEND", "window"}, {"DISPLAY", display_}, {"LSAN_OPTIONS", leak_options()}});
    const std::string id = window_of("lightning");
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
  const std::string window = window_of("lightning");
  ASSERT_FALSE(window.empty()) << "no window: " << lightning.errors();
  ASSERT_EQ(window.find('\n'), std::string::npos) << "more than one window";

  // A screenshot, taken down to the picture's own pixels, is one of the effect's frames.
  EffectFrames frames;
  size_t shown = SIZE_MAX;
  for (int attempt = 0; attempt < 100 && shown == SIZE_MAX; ++attempt) {
    const std::string shot = x("import -window " + window + " -depth 8 rgb:-");
    if (shot.size() != size_t{kWidth} * kScale * kHeight * kScale * 3) continue;
    std::string picture(kWidth * kHeight * 3, '\0');
    for (size_t y = 0; y < kHeight; ++y) {
      for (size_t px = 0; px < kWidth; ++px) {
        const size_t from = ((y * kScale + 1) * kWidth * kScale + px * kScale + 1) * 3;
        std::memcpy(&picture[(y * kWidth + px) * 3], &shot[from], 3);
      }
    }
    for (size_t i = 0; i < 2000 && shown == SIZE_MAX; ++i) {
      if (frames.frame(i) == picture) shown = i;
    }
  }
  ASSERT_NE(shown, SIZE_MAX) << "no screenshot showed a frame of the effect";

  x("xdotool key --window " + window + " q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.output(), kFarewell);
  EXPECT_EQ(x("xdotool search --name '^lightning$'"), "") << "the window outlived the run";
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
  EXPECT_EQ(x("xdotool search --name '^lightning$'"), "");
}

// The X server ends under the run: the PC stops (status 70) with a line naming the display,
// and the terminal it was started in has its modes back.
TEST_F(LightningInAWindowTest, TheXServerGoingAwayStopsThePcAndGivesTheTerminalBack) {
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

}  // namespace
