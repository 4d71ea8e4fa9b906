// The window front-end over SDL2. SDL's software renderer draws into the window's own
// framebuffer (shared memory with the display server, no 3D layer in between); the
// picture goes in as XRGB8888 converted here, into a streaming texture. SDL is asked to
// leave the process's signals alone, so Ctrl-C in the terminal ends the run as it should.
// Losing the X display (its server ended) stops the PC, the terminal given back first.
#include "front/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "front/keys.h"
#include "front/picture_feed.h"
#include "front/tty.h"
#include "pc/fatal.h"
#include "pc/machine.h"

namespace front {

namespace {

// The X display the window is on, and whether its connection is lost.
struct XDisplay {
  std::string name;
  bool lost = false;
};
XDisplay x_display;

// Xlib's answer to a lost connection prints a line of its own and ends the process with
// exit(1), the terminal still as the PC set it. Here the PC stops instead: the front-end
// gives the terminal back (and leaves the dead connection alone) before the message.
int on_display_lost(void*) {
  x_display.lost = true;
  pc::fatal("the window's display %s went away", x_display.name.c_str());
}

// Xlib comes with SDL; its handler is set through the library SDL has loaded.
void watch_x_display() {
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  void* set = dlsym(RTLD_DEFAULT, "XSetIOErrorHandler");
  if (set == nullptr) {
    if (void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD)) {
      set = dlsym(xlib, "XSetIOErrorHandler");
      dlclose(xlib);  // SDL keeps it loaded
    }
  }
  const char* name = std::getenv("DISPLAY");
  x_display = {name != nullptr ? name : "", false};
  if (set != nullptr) reinterpret_cast<SetHandler>(set)(on_display_lost);
}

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
  if (const std::optional<uint8_t> scan_code = extended_scan(key.scancode)) {
    return extended_key(*scan_code);
  }
  const char plain = unshifted_character(key.scancode);
  if (plain == 0) return std::nullopt;
  const auto scan_code = static_cast<uint8_t>(key_for_character(static_cast<uint8_t>(plain)) >> 8);
  const bool letter = plain >= 'a' && plain <= 'z';
  if (key.mod & KMOD_ALT) return extended_key(scan_code);
  if ((key.mod & KMOD_CTRL) && (letter || plain == '[' || plain == '\\' || plain == ']')) {
    return pc::bios_key(scan_code, static_cast<uint8_t>(plain & 0x1F));
  }
  bool shift = (key.mod & KMOD_SHIFT) != 0;
  if (letter && (key.mod & KMOD_CAPS)) shift = !shift;
  return pc::bios_key(scan_code, static_cast<uint8_t>(us_character(scan_code, shift)));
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

class WindowFrontEnd : public PictureFrontEnd {
 public:
  explicit WindowFrontEnd(std::string title) : title_(std::move(title)) {}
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
    if (x_display.lost) {  // nothing of SDL's is safe to touch now
      video_ = false;
      attached_ = false;
      session_.give_back();
      return;
    }
    close_window();
    SDL_VideoQuit();
    SDL_Quit();
    video_ = false;
    attached_ = false;
    session_.give_back();
  }

 private:
  void refresh() override {
    pump_events();
    present();
  }
  void show(bool picture);
  void close_window();
  void pump_events();
  void present();

  std::string title_;
  bool video_ = true;  // SDL's video is up until detach
  bool attached_ = false;
  bool window_failed_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  WindowKeys keys_;
  TerminalSession session_;
};

void WindowFrontEnd::show(bool picture) {
  if (!picture) {
    close_window();
    return;
  }
  feed_.invalidate();
  if (window_ != nullptr || window_failed_) return;
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kWindowStartWidth, kWindowStartHeight, SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) {
    // The display went away after SDL started: the run goes on without a picture.
    std::fprintf(stderr, "pc: no window (%s); the PC runs on without a picture\n", SDL_GetError());
    window_failed_ = true;
    close_window();
  }
}

void WindowFrontEnd::close_window() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
  texture_width_ = texture_height_ = 0;
}

void WindowFrontEnd::pump_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      keys_.window.push(kLeaveKey);  // the window was closed
    } else if (event.type == SDL_KEYDOWN) {
      if (const std::optional<pc::BiosKey> key = bios_key_of(event.key.keysym)) {
        keys_.window.push(*key);
      }
    } else if (event.type == SDL_WINDOWEVENT) {
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        feed_.invalidate();
      }
    }
  }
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
  int area_width = 0, area_height = 0;
  SDL_GetRendererOutputSize(renderer_, &area_width, &area_height);
  const Placement p = place_picture(width, height, area_width, area_height);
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

bool window_built_in() { return true; }

std::unique_ptr<pc::FrontEnd> open_window(const std::string& title, std::string& why) {
  // Only the displays the environment names: SDL's Wayland driver complains on standard
  // error where there is none.
  struct Display {
    const char* driver;
    const char* variable;
  };
  constexpr Display kDisplays[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  why.clear();
  for (const Display& display : kDisplays) {
    const char* name = std::getenv(display.variable);
    if (name == nullptr || name[0] == '\0') continue;
    if (SDL_Init(0) != 0) {
      why = SDL_GetError();
      return nullptr;
    }
    if (SDL_VideoInit(display.driver) == 0) {
      if (std::string_view(display.driver) == "x11") watch_x_display();
      return std::make_unique<WindowFrontEnd>(title);
    }
    // SDL says only that the driver is "not available" when the display cannot be reached.
    const std::string error = SDL_GetError();
    const bool unreachable = error.find("not available") != std::string::npos;
    why += std::string(why.empty() ? "" : "; ") + display.variable + "=" + name +
           (unreachable ? " cannot be reached" : ": " + error);
    SDL_Quit();
  }
  if (why.empty()) why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return nullptr;
}

}  // namespace front
