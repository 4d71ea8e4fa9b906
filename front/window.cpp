// The window front-end as the program sees it: a module loaded on the first window, found
// among the program's modules (process/shared_library.h).
#include "front/window.h"

#include <string>
#include <tuple>
#include <typeinfo>

#include "front/front_ends.h"
#include "front/keys.h"
#include "front/picture_feed.h"
#include "front/tty.h"
#include "process/shared_library.h"

namespace front {

namespace {

constexpr char kWindowModule[] = "lightning-window.so";

using OpenWindow = pc::FrontEnd*(const WindowStart& start, std::string& why);

struct WindowModule {
  std::string chosen;          // set by the tests and tools of the build tree
  OpenWindow* open = nullptr;  // once loaded, kept: SDL's and Xlib's state outlives a window
};

WindowModule window_module;

// The front-ends' code the module takes from the program, named here: a program gets from
// a static library only what it names itself, and one that opens a window names this file.
// (The PC's own, the machine, card, keyboard and clock, every program has.)
[[gnu::used]] const std::tuple kWhatTheModuleTakes{
    &typeid(PictureFrontEnd), &TerminalSession::take, &us_character,
    static_cast<std::optional<pc::BiosKey> (*)(const KeyPress&)>(&bios_key_of)};

}  // namespace

bool window_built_in() { return true; }

void set_window_module(const std::string& path) { window_module.chosen = path; }

std::unique_ptr<pc::FrontEnd> open_window(const WindowStart& start, std::string& why) {
  if (!display_reachable()) {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  if (window_module.open == nullptr) {
    const std::string path =
        !window_module.chosen.empty() ? window_module.chosen : process::module_path(kWindowModule);
    process::SharedLibrary module;
    if (!module.load(path, why)) {
      why = "the window's module cannot be loaded: " + why;
      return nullptr;
    }
    if (!module.find("lightning_open_window", window_module.open, why)) {
      why = path + " is no window module of this program";
      return nullptr;
    }
  }
  return std::unique_ptr<pc::FrontEnd>(window_module.open(start, why));
}

}  // namespace front
