// The canvas front-end natively, over a page of the test's own: the live run's pictures
// and keys, the page kept responsive while a program polls, the page's pause, and a run
// brought to a still.
#include "front/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/programs.h"
#include "demo/frame.h"
#include "demo/run.h"
#include "dos/dos.h"
#include "front/page_turns.h"
#include "pc/machine.h"
#include "tests/demo/effect_frames.h"
#include "tests/working_directory.h"

namespace {

using front::PageKey;

// A page that remembers what it was given and hands out the keys a test queued, each once
// the page has been given a number of pictures.
class TestPage final : public front::CanvasPage {
 public:
  struct Timed {
    uint64_t after_pictures;
    PageKey key;
  };
  void show_picture(const uint8_t* rgba, int width, int height) override {
    pictures.emplace_back(rgba, rgba + size_t(width) * height * 4);
    sizes.emplace_back(width, height);
  }
  void show_text_screen() override { ++text_screens; }
  std::optional<PageKey> next_key() override {
    if (pause_after_pictures != 0 && pictures.size() == pause_after_pictures) {
      pause_after_pictures = 0;
      front_end->set_paused(true);  // as the page's control does, between two key events
    }
    // A program that never lets the page run gets its key all the same, in the end.
    const bool page_ran = yields >= yields_before_keys || ++unanswered > 10'000'000;
    if (keys.empty() || pictures.size() < keys.front().after_pictures || !page_ran) {
      return std::nullopt;
    }
    PageKey key = keys.front().key;
    keys.pop_front();
    return key;
  }
  void yield() override { ++yields; }
  void show_paused(bool paused, std::optional<uint64_t> frame) override {
    pauses.push_back(paused);
    paused_frames.push_back(frame);
  }
  // Asked on the way to a still: holds the run once, then lets it go on until frame
  // `stop_at` is reached, and stops it at the first frame asked about from there.
  Reach reaching(uint64_t reached, uint64_t frame) override {
    asked.emplace_back(reached, frame);
    if (asked.size() == 1) return Reach::hold;
    return reached >= stop_at ? Reach::stop_here : Reach::go_on;
  }
  // A paused PC rests here: the page lets it go on after `rests_paused` rests.
  void rest(uint32_t) override {
    pictures_at_rest.push_back(pictures.size());
    if (++rests == rests_paused) front_end->set_paused(false);
  }

  std::deque<Timed> keys;
  int yields_before_keys = 0;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<std::pair<int, int>> sizes;
  int text_screens = 0;
  int yields = 0;
  uint64_t unanswered = 0;
  std::vector<bool> pauses;
  std::vector<std::optional<uint64_t>> paused_frames;
  int rests = 0;
  int rests_paused = 3;
  size_t pause_after_pictures = 0;  // 0: the page does not pause the PC
  front::CanvasFrontEnd* front_end = nullptr;
  std::vector<size_t> pictures_at_rest;
  std::vector<std::pair<uint64_t, uint64_t>> asked;  // reached, of the frame
  uint64_t stop_at = UINT64_MAX;
};

PageKey code(const std::string& c) {
  PageKey key;
  key.code = c;
  return key;
}

using effect_frames::Shown;

// RGB565 widened to RGBA as every front-end shows it.
std::vector<uint8_t> rgba_of(const std::vector<uint16_t>& screen) {
  std::vector<uint8_t> out;
  for (const uint16_t p : screen) {
    const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
    out.push_back(static_cast<uint8_t>(r << 3 | r >> 2));
    out.push_back(static_cast<uint8_t>(g << 2 | g >> 4));
    out.push_back(static_cast<uint8_t>(b << 3 | b >> 2));
    out.push_back(0xFF);
  }
  return out;
}

class CanvasFrontEndTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.enter("canvas")); }  // the demo writes log.txt here
  void TearDown() override { dir_.leave(); }

  // Runs `program` live on a PC shown on `page`, on the virtual clock (or, for a still,
  // on the clock that goes live there); its status.
  static int run_live(TestPage& page, int (*program)() = demo_main,
                      std::optional<uint64_t> still = std::nullopt) {
    pc::MachineConfig config;
    config.clock = still ? pc::ClockKind::virtual_then_real : pc::ClockKind::virtual_time;
    auto canvas = std::make_unique<front::CanvasFrontEnd>(page, still);
    page.front_end = canvas.get();
    config.front_end = std::make_unique<front::PageTurns>(std::move(canvas), page);
    pc::Machine machine(std::move(config));
    const int status = program();
    EXPECT_EQ(machine.clock().is_virtual(), !still);  // a still's clock went live there
    return machine.finish(status);
  }

  testsupport::OwnWorkingDirectory dir_;
};

TEST_F(CanvasFrontEndTest, LiveThePageGetsThePicturesAndItsKeyEndsTheRun) {
  TestPage page;
  page.keys.push_back({3, code("ShiftLeft")});  // no key for the program
  page.keys.push_back({5, code("Escape")});
  ASSERT_EQ(run_live(page), 0);
  ASSERT_EQ(page.pictures.size(), 5u);  // the mode set's black, then four frames
  EXPECT_EQ(page.pictures[0], rgba_of(std::vector<uint16_t>(320 * 240, 0)));
  const std::vector<Shown> frames = effect_frames::first(4);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(page.pictures[i + 1], rgba_of(frames[i].screen)) << "frame " << i;
  }
  EXPECT_EQ(page.sizes[0], std::make_pair(320, 240));
  EXPECT_EQ(page.text_screens, 1);
  EXPECT_TRUE(page.keys.empty());
}

// Polls the keyboard until a key waits, as a busy DOS program does, then reads it.
int poll_until_a_key() {
  while (!dos_kbhit()) {
  }
  return dos_getch() == 'q' ? 0 : 1;
}

TEST_F(CanvasFrontEndTest, AProgramPollingTheKeyboardLetsThePageRun) {
  TestPage page;
  page.keys.push_back({0, code("KeyQ")});
  page.yields_before_keys = 3;  // the key comes only once the page has had its turns
  EXPECT_EQ(run_live(page, poll_until_a_key), 0);
  EXPECT_GE(page.yields, 3);
}

TEST_F(CanvasFrontEndTest, APausedPcShowsTheCardsPictureNowAndHoldsTheProgramUntilItGoesOn) {
  TestPage page;
  page.keys.push_back({6, code("Escape")});
  page.pause_after_pictures = 3;  // the mode set's black and two frames
  ASSERT_EQ(run_live(page), 0);
  ASSERT_EQ(page.pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(page.rests, page.rests_paused);
  // Nothing was shown while it rested; the picture the pause showed is the card's.
  for (const size_t shown : page.pictures_at_rest) EXPECT_EQ(shown, page.pictures_at_rest[0]);
  const std::vector<Shown> frames = effect_frames::first(2);
  EXPECT_EQ(page.pictures[page.pictures_at_rest[0] - 1], rgba_of(frames[1].screen));
}

// A still of frame 7: nothing shown and no key read on the way, frame 7 shown with the PC
// paused, the key the page held read once it goes on. A program that waits for a key
// before its frame stops there instead, its picture shown.
TEST_F(CanvasFrontEndTest, AStillShowsItsFramePausedAndTheRunGoesOnFromThere) {
  TestPage page;
  page.keys.push_back({0, code("KeyA")});
  ASSERT_EQ(run_live(page, demo_main, 7), 0);
  const std::vector<Shown> frames = effect_frames::first(8);
  ASSERT_EQ(page.pictures.size(), 1u);
  EXPECT_EQ(page.pictures[0], rgba_of(frames[7].screen));
  EXPECT_EQ(page.pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(page.paused_frames[0], 7u);
  EXPECT_TRUE(page.keys.empty());

  TestPage fill;
  for (int i = 0; i < 3; ++i) fill.keys.push_back({0, code("Space")});
  ASSERT_EQ(run_live(fill, apps::vbetest_main, 7), 0);
  ASSERT_EQ(fill.pictures.size(), 1u);
  EXPECT_EQ(fill.pictures[0], rgba_of(std::vector<uint16_t>(320 * 240, 10000)));
  EXPECT_EQ(fill.pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(fill.paused_frames[0], std::nullopt);  // a picture, but none of the demo's frames
}

// On the way to a far still the page is asked how far the run got, a few times a second:
// it may hold the run there while it asks its user, and stop it sooner, the frame reached
// then shown as the still.
TEST_F(CanvasFrontEndTest, OnTheWayToAStillThePageMayHoldTheRunAndStopItSooner) {
  TestPage page;
  page.stop_at = 200;
  page.keys.push_back({0, code("KeyA")});
  ASSERT_EQ(run_live(page, demo_main, 1'000'000'000), 0);
  ASSERT_GE(page.asked.size(), 3u);
  EXPECT_EQ(page.asked[0], std::make_pair(uint64_t{0}, uint64_t{1'000'000'000}));
  EXPECT_EQ(page.asked[1], page.asked[0]);  // held: asked again before going on
  EXPECT_GE(page.rests, 1);
  const uint64_t stopped = page.asked.back().first;
  EXPECT_GE(stopped, page.stop_at);
  ASSERT_EQ(page.pictures.size(), 1u);
  EXPECT_EQ(page.pictures[0],
            rgba_of(effect_frames::first(static_cast<int>(stopped) + 1).back().screen));
  EXPECT_EQ(page.paused_frames[0], stopped);
}

// A live run's pauses end on its schedule: late by as much as a pause ended late before,
// never by more than half the pause, and a run held up for over a second starts its
// schedule again there.
TEST(PauseScheduleTest, PausesEndOnTheRunsScheduleWithoutABurst) {
  constexpr uint64_t kMs = 1'000'000;
  struct Step {
    uint64_t begins_ms;  // when the program begins its pause
    uint32_t pause_ms;
    uint64_t ends_ms;  // when the schedule ends it
  };
  const Step steps[] = {
      {0, 50, 50},         // the first pause starts the schedule
      {52, 40, 90},        // 2 ms late: taken out of this pause
      {95, 30, 120},       // 5 ms late
      {150, 40, 170},      // 30 ms late: no more than half of 40 taken out,
      {172, 60, 220},      // the rest out of the next
      {2'000, 30, 2'030},  // held up past a second: the schedule starts again here
      {2'031, 30, 2'060},
  };
  front::PauseSchedule schedule;
  for (const Step& step : steps) {
    EXPECT_EQ(schedule.deadline(step.begins_ms * kMs, step.pause_ms), step.ends_ms * kMs)
        << "the pause begun at " << step.begins_ms << " ms";
  }
  EXPECT_EQ(schedule.restarts(), 1u);

  // Pauses that each end 3 ms late for a long run end up no later than that.
  front::PauseSchedule steady;
  uint64_t now = 0, asked = 0;
  for (int i = 0; i < 100'000; ++i) {
    asked += 45 * kMs;
    now = steady.deadline(now, 45) + 3 * kMs;
  }
  EXPECT_LE(now - asked, 3 * kMs);
  EXPECT_EQ(steady.restarts(), 0u);
}

}  // namespace
