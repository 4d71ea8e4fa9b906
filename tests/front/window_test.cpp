// The window front-end on an X server of the test's own: the window opens with the
// graphics at 960x720 showing the picture scaled by three, letterboxes at a whole-number
// scale when resized, closes at text mode, and turns keys and closing into BIOS keys; the
// PC's own keys (full screen, screenshot, pause) never reach the program.
#include "front/window.h"

#include <gtest/gtest.h>

#include "lightning_config.h"
#if LIGHTNING_HAVE_SDL2
#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "dos/dos.h"
#include "front/keys.h"
#include "front/screenshot.h"
#include "pc/machine.h"
#include "tests/front/xvfb.h"
#include "tests/wait_for.h"
#include "tests/working_directory.h"
#include "vbe/vbe.h"

extern "C" const char* __lsan_default_suppressions() { return fronttest::kSdlLeaks; }

namespace {

constexpr uint16_t kBlue = 0x001F, kRed = 0xF800;

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fronttest::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string display = xvfb_.start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(dir_.enter("window"));  // where screenshots go
    ASSERT_NO_FATAL_FAILURE(start(pc::ClockKind::virtual_time));
  }
  void TearDown() override {
    if (machine_) machine_->finish(0);
    machine_.reset();
    dir_.leave();
  }
  // A PC on `clock` shown in the window, started as `how` says (the one before, if any,
  // ended).
  void start(pc::ClockKind clock, const front::WindowStart& how = {"window test — any key ends"}) {
    if (machine_) machine_->finish(0);
    machine_.reset();
    std::string why;
    front::set_window_module(LIGHTNING_WINDOW_MODULE_PATH);
    std::unique_ptr<pc::FrontEnd> window = front::open_window(how, why);
    ASSERT_NE(window, nullptr) << why;
    pc::MachineConfig config;
    config.clock = clock;
    config.front_end = std::move(window);
    machine_ = std::make_unique<pc::Machine>(std::move(config));
  }

  // A key pressed in the window, and the program's next key poll.
  static void press(SDL_Scancode code, Uint16 modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    dos_kbhit();
  }

  // The 320x240 16-bit mode, black, with a blue column at x = 171 and a red dot at (5, 7).
  void show_test_picture() {
    vbe_open();
    const uint16_t mode = vbe_find_mode(320, 240, 16);
    vbe_set_mode(mode, 1, 1);
    auto* pixels = static_cast<uint16_t*>(dos_flat(vbe_map_frame_buffer(mode)));
    for (int y = 0; y < 240; ++y) pixels[y * 320 + 171] = kBlue;
    pixels[7 * 320 + 5] = kRed;
    dos_delay(20);
  }

  // Whether `shown` comes true while the PC waits, the window serviced as in the program's
  // waits. The PC's clock is virtual, so its waits take no time: the X server's answer is
  // waited for on the wall clock, which a loaded machine stretches.
  static bool comes_true(const std::function<bool()>& shown) {
    return testsupport::wait_for(
        [&] {
          dos_delay(20);
          return shown();
        },
        testsupport::kPatienceSeconds, 1);
  }

  static SDL_Window* open_window() {
    for (Uint32 id = 1; id < 64; ++id) {
      if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
    }
    return nullptr;
  }

  // The colour of the window's framebuffer at (x, y), as 0xRRGGBB.
  static uint32_t window_pixel(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    Uint32 value = 0;
    std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  }

  fronttest::Xvfb xvfb_;
  testsupport::OwnWorkingDirectory dir_;
  std::unique_ptr<pc::Machine> machine_;
};

TEST_F(WindowTest, OpensWithTheGraphicsScaledByThreeAndClosesAtTextMode) {
  EXPECT_EQ(open_window(), nullptr);  // text mode: the console is the terminal's
  show_test_picture();
  SDL_Window* window = open_window();
  ASSERT_NE(window, nullptr);
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  EXPECT_EQ(width, front::kWindowStartWidth);
  EXPECT_EQ(height, front::kWindowStartHeight);
  for (int y = 0; y < 240; y += 17) {
    EXPECT_EQ(window_pixel(window, 3 * 171 + 1, 3 * y + 1), 0x0000FFu) << y;
    EXPECT_EQ(window_pixel(window, 3 * 170 + 2, 3 * y + 1), 0u) << y;
  }
  EXPECT_EQ(window_pixel(window, 3 * 5, 3 * 7), 0xFF0000u);
  EXPECT_EQ(window_pixel(window, 3 * 5 + 2, 3 * 7 + 2), 0xFF0000u);

  vbe_set_mode(3, 0, 1);
  EXPECT_EQ(open_window(), nullptr);
  vbe_close();
}

TEST_F(WindowTest, AResizedWindowLetterboxesAtAWholeNumberScale) {
  show_test_picture();
  SDL_Window* window = open_window();
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 1000, 700);
  EXPECT_TRUE(comes_true([&] {
    const SDL_Surface* surface = SDL_GetWindowSurface(window);
    return surface->w == 1000 && surface->h == 700 && window_pixel(window, 191, 125) == 0xFF0000u;
  }));
  // Scale 2, centred: the picture covers (180, 110) to (820, 590).
  EXPECT_EQ(window_pixel(window, 180 + 10, 110 + 14), 0xFF0000u);
  EXPECT_EQ(window_pixel(window, 180 + 342, 110 + 200), 0x0000FFu);
  EXPECT_EQ(window_pixel(window, 179, 300), 0u);
  EXPECT_EQ(window_pixel(window, 500, 109), 0u);
  EXPECT_EQ(window_pixel(window, 180 + 342, 600), 0u);
}

TEST_F(WindowTest, KeysAndClosingTheWindowBecomeBiosKeys) {
  show_test_picture();
  struct Row {
    SDL_Scancode code;
    Uint16 modifiers;
    std::optional<pc::BiosKey> key;
  };
  const Row rows[] = {
      {SDL_SCANCODE_A, KMOD_NONE, 0x1E61},
      {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
      {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
      {SDL_SCANCODE_1, KMOD_RSHIFT, 0x0221},
      {SDL_SCANCODE_C, KMOD_LCTRL, 0x2E03},
      {SDL_SCANCODE_X, KMOD_LALT, 0x2D00},
      {SDL_SCANCODE_RETURN, KMOD_NONE, 0x1C0D},
      {SDL_SCANCODE_KP_ENTER, KMOD_NONE, 0x1C0D},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x011B},
      {SDL_SCANCODE_SLASH, KMOD_NONE, 0x352F},
      {SDL_SCANCODE_UP, KMOD_NONE, 0x4800},
      {SDL_SCANCODE_F1, KMOD_NONE, 0x3B00},
      {SDL_SCANCODE_F12, KMOD_NONE, 0x8600},
      {SDL_SCANCODE_DELETE, KMOD_NONE, 0x5300},
      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
  };
  pc::KeySource& keys = machine_->front_end().keys();
  for (const Row& row : rows) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = row.code;
    event.key.keysym.mod = row.modifiers;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    dos_kbhit();
    ASSERT_EQ(keys.key_waiting(), row.key.has_value()) << SDL_GetScancodeName(row.code);
    if (row.key) {
      EXPECT_EQ(keys.take_key(), *row.key) << SDL_GetScancodeName(row.code);
    }
  }
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(dos_kbhit());
  EXPECT_EQ(keys.take_key(), front::kLeaveKey);
}

// Alt+Enter, F11, Ctrl+F5, Print Screen, Pause and Alt+P are the PC's: none reaches the
// program; F5 alone, and F11 no more, is the program's.
TEST_F(WindowTest, ThePcsKeysNeverReachTheProgram) {
  show_test_picture();
  SDL_Window* window = open_window();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window),
               "window test — any key ends · Alt+Enter full screen · Ctrl+F5 screenshot · Pause");
  const std::pair<SDL_Scancode, Uint16> pc_keys[] = {
      {SDL_SCANCODE_RETURN, KMOD_LALT}, {SDL_SCANCODE_RETURN, KMOD_LALT},  // on and off
      {SDL_SCANCODE_F11, KMOD_NONE},    {SDL_SCANCODE_F11, KMOD_NONE},
      {SDL_SCANCODE_F5, KMOD_LCTRL},    {SDL_SCANCODE_PRINTSCREEN, KMOD_NONE},
  };
  pc::KeySource& keys = machine_->front_end().keys();
  for (const auto& [code, modifiers] : pc_keys) {
    press(code, modifiers);
    EXPECT_FALSE(keys.key_waiting()) << SDL_GetScancodeName(code);
  }
  // Pause and go on, both waiting already: the pause ends within the same poll.
  for (const auto& [code, modifiers] :
       {std::pair{SDL_SCANCODE_PAUSE, KMOD_NONE}, std::pair{SDL_SCANCODE_P, KMOD_RALT}}) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = static_cast<Uint16>(modifiers);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    dos_kbhit();
    EXPECT_FALSE(keys.key_waiting()) << SDL_GetScancodeName(code);
  }
  EXPECT_EQ(std::filesystem::exists("lightning-0001.png"), front::screenshots_built_in());
  EXPECT_EQ(std::filesystem::exists("lightning-0002.png"), front::screenshots_built_in());
  press(SDL_SCANCODE_F5);
  ASSERT_TRUE(keys.key_waiting());
  EXPECT_EQ(keys.take_key(), 0x3F00);
}

// Full screen covers the display (here, with no window manager, the window does so
// itself) with the picture at the largest whole scale and black bars; and back.
TEST_F(WindowTest, FullScreenCoversTheDisplayAtTheLargestWholeScale) {
#if !LIGHTNING_HAVE_XLIB
  GTEST_SKIP() << "built without Xlib: full screen needs a window manager";
#endif
  show_test_picture();
  SDL_Window* window = open_window();
  ASSERT_NE(window, nullptr);
  const auto shown_at = [&](int width, int height) {
    return comes_true([&] {
      const SDL_Surface* surface = SDL_GetWindowSurface(window);
      return surface->w == width && surface->h == height && window_pixel(window, 5, 5) == 0u &&
             window_pixel(window, width / 2, height / 2) == 0u;
    });
  };
  press(SDL_SCANCODE_RETURN, KMOD_LALT);
  ASSERT_TRUE(shown_at(1280, 1024));
  int x = -1, y = -1;
  SDL_GetWindowPosition(window, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Scale 4 (1280 / 320; 1024 / 240 leaves 4.27): the picture covers (0, 32) to (1280, 992).
  EXPECT_EQ(window_pixel(window, 4 * 5 + 3, 32 + 4 * 7 + 3), 0xFF0000u);
  EXPECT_EQ(window_pixel(window, 4 * 171, 32 + 4 * 100), 0x0000FFu);
  EXPECT_EQ(window_pixel(window, 4 * 171, 31), 0u);   // the bar above
  EXPECT_EQ(window_pixel(window, 4 * 171, 992), 0u);  // and below
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

  press(SDL_SCANCODE_F11);
  ASSERT_TRUE(shown_at(front::kWindowStartWidth, front::kWindowStartHeight));
  EXPECT_EQ(window_pixel(window, 3 * 5, 3 * 7), 0xFF0000u);
}

// The PC's options start the window at a whole scale that the display (1280x1024 here)
// holds, or in full screen, from which F11 goes back to the size asked for.
TEST_F(WindowTest, TheWindowStartsAtItsScaleOrInFullScreen) {
  struct Row {
    int scale;
    bool full_screen;
    int width, height;
  };
  const Row rows[] = {{1, false, 320, 240},
                      {4, false, 1280, 960},
                      {16, false, 1280, 960},  // 5 and more do not fit
                      {2, true, 1280, 1024}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.scale) + (row.full_screen ? " full screen" : ""));
#if !LIGHTNING_HAVE_XLIB
    if (row.full_screen) continue;  // full screen needs a window manager
#endif
    ASSERT_NO_FATAL_FAILURE(
        start(pc::ClockKind::virtual_time, {"window test", row.scale, row.full_screen}));
    show_test_picture();
    SDL_Window* window = open_window();
    ASSERT_NE(window, nullptr);
    const auto sized = [&](int width, int height) {
      return comes_true([&] {
        const SDL_Surface* surface = SDL_GetWindowSurface(window);
        return surface->w == width && surface->h == height;
      });
    };
    EXPECT_TRUE(sized(row.width, row.height));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE, row.full_screen);
    if (row.full_screen) {
      press(SDL_SCANCODE_F11);
      EXPECT_TRUE(sized(row.scale * 320, row.scale * 240));
    }
    vbe_close();
  }
}

// The pointer is hidden over the picture, not over the bars beside it.
TEST_F(WindowTest, ThePointerIsHiddenOverThePicture) {
  show_test_picture();
  SDL_Window* window = open_window();
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 1000, 700);  // the picture at (180, 110) to (820, 590)
  ASSERT_TRUE(comes_true([&] { return SDL_GetWindowSurface(window)->w == 1000; }));
  dos_delay(20);
  const auto point_at = [](int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x, event.motion.y = y;
    SDL_PushEvent(&event);
    dos_kbhit();
    return SDL_ShowCursor(SDL_QUERY);
  };
  EXPECT_EQ(point_at(500, 300), SDL_DISABLE);
  EXPECT_EQ(point_at(100, 300), SDL_ENABLE);
  EXPECT_EQ(point_at(500, 50), SDL_ENABLE);
  EXPECT_EQ(point_at(181, 111), SDL_DISABLE);
}

// Pause in the middle of a wait on the real clock: the program's time stands still for
// as long as the pause lasts, and the wait ends that much later in wall time.
TEST_F(WindowTest, APauseHoldsTheProgramsClockAndTheWaitEndsAsLate) {
  ASSERT_NO_FATAL_FAILURE(start(pc::ClockKind::real));
  show_test_picture();
  const auto press_pause_later = [](int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_PAUSE;
    SDL_PushEvent(&event);  // safe from any thread
  };
  std::thread person([&] {
    press_pause_later(100);
    press_pause_later(600);  // paused for 600 ms
  });
  const auto wall_start = std::chrono::steady_clock::now();
  const uint64_t start = machine_->clock().now_ns();
  dos_delay(300);
  const uint64_t waited_ms = (machine_->clock().now_ns() - start) / 1'000'000;
  const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - wall_start)
                           .count();
  person.join();
  EXPECT_GE(waited_ms, 300u);
  EXPECT_LT(waited_ms, 300u + 150u) << "the pause counted as the program's time";
  // The pause begins and ends at the window's next look, up to one refresh interval late.
  EXPECT_GE(wall_ms, 300 + 600 - 20) << "the wait ended before the pause's time was added";
  EXPECT_FALSE(machine_->front_end().keys().key_waiting());
}

}  // namespace

#else

TEST(WindowTest, LeftOut) { GTEST_SKIP() << "built without SDL2: there is no window front-end"; }

#endif  // LIGHTNING_HAVE_SDL2
