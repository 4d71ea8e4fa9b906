// The window front-end over SDL2, in a module of its own that the program loads when it
// opens a window (window.cpp). SDL's software renderer draws into the window's own
// framebuffer (shared memory with the display server, no 3D layer in between); the
// picture goes in as XRGB8888 converted here, into a streaming texture. SDL is asked to
// leave the process's signals alone, so Ctrl-C in the terminal ends the run as it should.
// Losing the X display (its server ended) stops the PC, the terminal given back first.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "front/keys.h"
#include "front/picture_feed.h"
#include "front/screenshot.h"
#include "front/tty.h"
#include "front/window.h"
#include "front/window_x11.h"
#include "pc/machine.h"

namespace front {

namespace {

// The character a key types unshifted, for the keys that type one.
char unshifted_character(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
    return static_cast<char>('a' + code - SDL_SCANCODE_A);
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9)
    return static_cast<char>('1' + code - SDL_SCANCODE_1);
  switch (code) {
    case SDL_SCANCODE_0:
      return '0';
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return '\r';
    case SDL_SCANCODE_ESCAPE:
      return 0x1B;
    case SDL_SCANCODE_BACKSPACE:
      return '\b';
    case SDL_SCANCODE_TAB:
      return '\t';
    case SDL_SCANCODE_SPACE:
      return ' ';
    case SDL_SCANCODE_MINUS:
      return '-';
    case SDL_SCANCODE_EQUALS:
      return '=';
    case SDL_SCANCODE_LEFTBRACKET:
      return '[';
    case SDL_SCANCODE_RIGHTBRACKET:
      return ']';
    case SDL_SCANCODE_BACKSLASH:
      return '\\';
    case SDL_SCANCODE_SEMICOLON:
      return ';';
    case SDL_SCANCODE_APOSTROPHE:
      return '\'';
    case SDL_SCANCODE_GRAVE:
      return '`';
    case SDL_SCANCODE_COMMA:
      return ',';
    case SDL_SCANCODE_PERIOD:
      return '.';
    case SDL_SCANCODE_SLASH:
      return '/';
    default:
      return 0;
  }
}

std::optional<uint8_t> extended_scan(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
    return static_cast<uint8_t>(function_key(code - SDL_SCANCODE_F1 + 1) >> 8);
  }
  switch (code) {
    case SDL_SCANCODE_UP:
      return scan::kUp;
    case SDL_SCANCODE_DOWN:
      return scan::kDown;
    case SDL_SCANCODE_LEFT:
      return scan::kLeft;
    case SDL_SCANCODE_RIGHT:
      return scan::kRight;
    case SDL_SCANCODE_HOME:
      return scan::kHome;
    case SDL_SCANCODE_END:
      return scan::kEnd;
    case SDL_SCANCODE_PAGEUP:
      return scan::kPageUp;
    case SDL_SCANCODE_PAGEDOWN:
      return scan::kPageDown;
    case SDL_SCANCODE_INSERT:
      return scan::kInsert;
    case SDL_SCANCODE_DELETE:
      return scan::kDelete;
    default:
      return std::nullopt;
  }
}

// A key pressed in the window as the BIOS of a US keyboard gives it, by its position.
std::optional<pc::BiosKey> bios_key_of(const SDL_Keysym& key) {
  KeyPress press;
  press.extended = extended_scan(key.scancode);
  press.plain = unshifted_character(key.scancode);
  press.shift = (key.mod & KMOD_SHIFT) != 0;
  press.ctrl = (key.mod & KMOD_CTRL) != 0;
  press.alt = (key.mod & KMOD_ALT) != 0;
  press.caps_lock = (key.mod & KMOD_CAPS) != 0;
  return front::bios_key_of(press);
}

// Keys from the window first, then those typed in the terminal.
class WindowKeys : public pc::KeySource {
 public:
  pc::KeyBuffer window;
  std::optional<TerminalKeys> typed;

  bool key_waiting() override { return window.key_waiting() || (typed && typed->key_waiting()); }
  pc::BiosKey take_key() override {
    if (window.key_waiting()) return window.take_key();
    return typed ? typed->take_key() : 0;
  }
};

// The keys the PC keeps for itself in the window; the program never sees them.
enum class PcKey { none, full_screen, screenshot, pause };

PcKey pc_key_of(const SDL_Keysym& key) {
  const bool alt = (key.mod & KMOD_ALT) != 0, ctrl = (key.mod & KMOD_CTRL) != 0;
  switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return alt ? PcKey::full_screen : PcKey::none;
    case SDL_SCANCODE_F11:
      return PcKey::full_screen;
    case SDL_SCANCODE_F5:
      return ctrl ? PcKey::screenshot : PcKey::none;
    case SDL_SCANCODE_PRINTSCREEN:
      return PcKey::screenshot;
    case SDL_SCANCODE_PAUSE:
      return PcKey::pause;
    case SDL_SCANCODE_P:
      return alt ? PcKey::pause : PcKey::none;
    default:
      return PcKey::none;
  }
}

// How long a paused PC waits for the window's next event before it looks again.
constexpr int kPausedWaitMs = 250;

class WindowFrontEnd : public PictureFrontEnd {
 public:
  explicit WindowFrontEnd(const WindowStart& start)
      : title_(start.title),
        screenshots_(start.screenshots),
        scale_(start.scale),
        full_screen_(start.full_screen) {}
  ~WindowFrontEnd() override { detach(); }

  void attach(pc::Machine& machine) override {
    FrontEnd::attach(machine);
    std::string why;
    if (isatty(STDIN_FILENO) && session_.take(STDIN_FILENO, why)) keys_.typed.emplace(STDIN_FILENO);
    attached_ = true;
    show(!machine.card().console());
  }
  pc::KeySource& keys() override { return keys_; }
  void display_changed(bool text_mode) override {
    if (attached_) show(!text_mode);
  }
  void detach() override {
    if (!video_) return;
    if (!x_display_lost()) {  // else nothing of SDL's is safe to touch now
      set_paused(false);
      close_window();
      SDL_VideoQuit();
      SDL_Quit();
    }
    video_ = false;
    attached_ = false;
    session_.give_back();
  }

 private:
  // While the PC is paused the program is held here, in the service of its key poll or
  // wait, until the pause ends: the window goes on answering, its picture stays.
  void refresh() override {
    pump_events();
    while (paused_) wait_while_paused();
    present();
  }
  void show(bool picture);
  void close_window();
  void pump_events();
  void wait_while_paused();
  void handle(const SDL_Event& event);
  void pc_key(PcKey key);
  void set_paused(bool paused);
  void set_full_screen(bool full_screen);
  void apply_full_screen();
  void point_at(int x, int y);
  std::string window_title() const;
  int start_scale() const;
  void present();
  void draw();

  std::string title_;
  std::string screenshots_;  // their folder; empty: the current directory
  int scale_;                // the window's first size, in 320x240s
  bool full_screen_;
  bool video_ = true;  // SDL's video is up until detach
  bool attached_ = false;
  bool window_failed_ = false;
  bool paused_ = false;
  int next_screenshot_ = 1;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  Placement placement_{};             // where the picture was drawn last
  std::optional<SDL_Rect> windowed_;  // the window before it covered the display itself
  WindowKeys keys_;
  TerminalSession session_;
};

// "<program> — <how it ends> · <the PC's keys>", or while paused "<program> — paused · ...".
std::string WindowFrontEnd::window_title() const {
  if (!paused_) return title_ + " · Alt+Enter full screen · Ctrl+F5 screenshot · Pause";
  return title_.substr(0, title_.find(" — ")) + " — paused · Pause goes on";
}

// The scale asked for, or the largest whole one below it that the display's usable area
// holds (a window larger than its display would open partly out of sight).
int WindowFrontEnd::start_scale() const {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return scale_;
  const int fits = std::min(usable.w / kWindowUnitWidth, usable.h / kWindowUnitHeight);
  return std::max(1, std::min(scale_, fits));
}

void WindowFrontEnd::show(bool picture) {
  if (!picture) {
    close_window();
    return;
  }
  feed_.invalidate();
  if (window_ != nullptr || window_failed_) return;
  const int scale = start_scale();
  window_ =
      SDL_CreateWindow(window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       scale * kWindowUnitWidth, scale * kWindowUnitHeight, SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) {
    set_window_title(window_, window_title().c_str());
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr) {
    // The display went away after SDL started: the run goes on without a picture.
    std::fprintf(stderr, "pc: no window (%s); the PC runs on without a picture\n", SDL_GetError());
    window_failed_ = true;
    close_window();
    return;
  }
  if (full_screen_) {
    apply_full_screen();
    SDL_ShowCursor(SDL_DISABLE);
  }
}

void WindowFrontEnd::close_window() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
  texture_width_ = texture_height_ = 0;
  placement_ = {};
  windowed_.reset();
}

void WindowFrontEnd::pump_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
}

void WindowFrontEnd::wait_while_paused() {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, kPausedWaitMs) == 0) return;
  handle(event);
  pump_events();
}

void WindowFrontEnd::handle(const SDL_Event& event) {
  if (event.type == SDL_QUIT) {
    keys_.window.push(kLeaveKey);  // the window was closed: the run ends, paused or not
    set_paused(false);
  } else if (event.type == SDL_KEYDOWN) {
    if (const PcKey key = pc_key_of(event.key.keysym); key != PcKey::none) {
      if (event.key.repeat == 0) pc_key(key);
    } else if (const std::optional<pc::BiosKey> bios_key = bios_key_of(event.key.keysym)) {
      keys_.window.push(*bios_key);  // while paused, it waits for the PC to go on
    }
  } else if (event.type == SDL_MOUSEMOTION) {
    point_at(event.motion.x, event.motion.y);
  } else if (event.type == SDL_WINDOWEVENT) {
    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
        event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      feed_.invalidate();
      if (paused_) draw();  // the picture the pause holds, fitted again
    }
  }
}

void WindowFrontEnd::pc_key(PcKey key) {
  switch (key) {
    case PcKey::full_screen:
      set_full_screen(!full_screen_);
      break;
    case PcKey::screenshot:
      take_screenshot(machine_->card(), next_screenshot_, screenshots_);
      break;
    case PcKey::pause:
      set_paused(!paused_);
      break;
    case PcKey::none:
      break;
  }
}

// The PC's clock stands still while paused, so the program's waits end as much later.
void WindowFrontEnd::set_paused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  machine_->clock().hold(paused);
  if (window_ != nullptr) set_window_title(window_, window_title().c_str());
  feed_.invalidate();
}

// Full screen on the desktop's own mode: the picture at the largest whole scale that
// fits, black bars around it, no pointer.
void WindowFrontEnd::set_full_screen(bool full_screen) {
  full_screen_ = full_screen;
  apply_full_screen();
  SDL_ShowCursor(full_screen ? SDL_DISABLE : SDL_ENABLE);
  feed_.invalidate();
}

// The window manager is asked for it. Where there is none to ask (an X server on its own),
// the window itself covers its display without a border, and goes back to where it was.
void WindowFrontEnd::apply_full_screen() {
  if (window_ == nullptr) return;
  if (has_window_manager(window_)) {
    SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  if (full_screen_ && !windowed_) {
    SDL_Rect was{}, display{};
    SDL_GetWindowPosition(window_, &was.x, &was.y);
    SDL_GetWindowSize(window_, &was.w, &was.h);
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) {
      return;
    }
    windowed_ = was;
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, display.x, display.y);
    SDL_SetWindowSize(window_, display.w, display.h);
  } else if (!full_screen_ && windowed_) {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowSize(window_, windowed_->w, windowed_->h);
    SDL_SetWindowPosition(window_, windowed_->x, windowed_->y);
    windowed_.reset();
  }
}

// The pointer is hidden while it is over the picture (always, in full screen).
void WindowFrontEnd::point_at(int x, int y) {
  const Placement& p = placement_;
  const bool over = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
  SDL_ShowCursor(full_screen_ || over ? SDL_DISABLE : SDL_ENABLE);
}

void WindowFrontEnd::present() {
  if (renderer_ == nullptr) return;
  const std::vector<uint32_t>* pixels = feed_.next(*machine_);
  if (pixels == nullptr) return;
  const int width = feed_.width(), height = feed_.height();
  if (texture_ == nullptr || width != texture_width_ || height != texture_height_) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    texture_width_ = width, texture_height_ = height;
    if (texture_ == nullptr) return;
  }
  SDL_UpdateTexture(texture_, nullptr, pixels->data(), width * 4);
  draw();
}

// The picture as it was last given, scaled into the window as it is now.
void WindowFrontEnd::draw() {
  if (renderer_ == nullptr || texture_ == nullptr) return;
  int area_width = 0, area_height = 0;
  SDL_GetRendererOutputSize(renderer_, &area_width, &area_height);
  const Placement p = place_picture(texture_width_, texture_height_, area_width, area_height);
  placement_ = p;
  const SDL_Rect target{p.x, p.y, p.width, p.height};
  // Black bars where the picture leaves room: top, bottom, left, right.
  const SDL_Rect bars[] = {{0, 0, area_width, p.y},
                           {0, p.y + p.height, area_width, area_height - p.y - p.height},
                           {0, p.y, p.x, p.height},
                           {p.x + p.width, p.y, area_width - p.x - p.width, p.height}};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

}  // namespace

}  // namespace front

// The module's one entry: the window front-end on a real display, or null with `why`.
// Opened only when DISPLAY or WAYLAND_DISPLAY names one.
extern "C" pc::FrontEnd* lightning_open_window(const front::WindowStart& start, std::string& why) {
  using front::WindowFrontEnd;
  // Only the displays the environment names: SDL's Wayland driver complains on standard
  // error where there is none.
  struct DisplayDriver {
    const char* driver;
    const char* variable;
  };
  constexpr DisplayDriver kDisplays[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");  // full screen stays on show
  why.clear();
  for (const DisplayDriver& display : kDisplays) {
    const char* name = std::getenv(display.variable);
    if (name == nullptr || name[0] == '\0') continue;
    if (SDL_Init(0) != 0) {
      why = SDL_GetError();
      return nullptr;
    }
    if (SDL_VideoInit(display.driver) == 0) {
      if (std::string_view(display.driver) == "x11") front::watch_x_display();
      return new WindowFrontEnd(start);
    }
    // SDL says only that the driver is "not available" when the display cannot be reached.
    const std::string error = SDL_GetError();
    const bool unreachable = error.find("not available") != std::string::npos;
    why += std::string(why.empty() ? "" : "; ") + display.variable + "=" + name +
           (unreachable ? " cannot be reached" : ": " + error);
    SDL_Quit();
  }
  return nullptr;
}
