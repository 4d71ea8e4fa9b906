// The window front-end on an X server of the test's own: the window opens with the
// graphics at 960x720 showing the picture scaled by three, letterboxes at a whole-number
// scale when resized, closes at text mode, and turns keys and closing into BIOS keys.
#include "front/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "dos/dos.h"
#include "front/keys.h"
#include "pc/machine.h"
#include "tests/front/xvfb.h"
#include "vbe/vbe.h"

// SDL's session-bus connection keeps what the bus library allocated until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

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
    std::string why;
    std::unique_ptr<pc::FrontEnd> window = front::open_window("window test", why);
    ASSERT_NE(window, nullptr) << why;
    pc::MachineConfig config;
    config.clock = pc::ClockKind::virtual_time;
    config.front_end = std::move(window);
    machine_ = std::make_unique<pc::Machine>(std::move(config));
  }
  void TearDown() override {
    if (machine_) machine_->finish(0);
    machine_.reset();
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
  for (int i = 0; i < 500; ++i) {
    dos_delay(20);
    const SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface->w == 1000 && surface->h == 700 && window_pixel(window, 191, 125) == 0xFF0000u) {
      break;
    }
  }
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

}  // namespace
