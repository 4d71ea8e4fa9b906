// The window front-end as the program sees it: a module loaded on the first window, found
// beside the program by the path of its executable.
#include "front/window.h"

#include <cstdlib>
#include <string>
#include <tuple>
#include <typeinfo>

#include "front/keys.h"
#include "front/picture_feed.h"
#include "front/tty.h"
#include "lightning_config.h"
#include "pc/shared_library.h"

namespace front {

namespace {

// Set by the tests and tools of the build tree; else beside the program.
std::string chosen_module;

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0';
}

using OpenWindow = pc::FrontEnd*(const WindowStart& start, std::string& why);

// The front-ends' code the module takes from the program, named here: a program gets from
// a static library only what it names itself, and one that opens a window names this file.
// (The PC's own, the machine, card, keyboard and clock, every program has.)
[[gnu::used]] const std::tuple kWhatTheModuleTakes{
    &typeid(PictureFrontEnd), &TerminalSession::take, &us_character,
    static_cast<std::optional<pc::BiosKey> (*)(const KeyPress&)>(&bios_key_of)};

}  // namespace

bool window_built_in() { return true; }

void set_window_module(const std::string& path) { chosen_module = path; }

std::unique_ptr<pc::FrontEnd> open_window(const WindowStart& start, std::string& why) {
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  // Loaded once and kept: SDL's and Xlib's state outlives a window.
  static OpenWindow* open = nullptr;
  if (open == nullptr) {
    const std::string path =
        !chosen_module.empty() ? chosen_module : pc::program_folder() + LIGHTNING_WINDOW_MODULE;
    pc::SharedLibrary module;
    if (!module.load(path, why)) {
      why = "the window's module cannot be loaded: " + why;
      return nullptr;
    }
    if (!module.find("lightning_open_window", open, why)) {
      why = path + " is no window module of this program";
      return nullptr;
    }
  }
  return std::unique_ptr<pc::FrontEnd>(open(start, why));
}

}  // namespace front
