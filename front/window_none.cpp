// The window front-end when SDL2 was not found: there is none.
#include "front/window.h"

namespace front {

bool window_built_in() { return false; }

std::unique_ptr<pc::FrontEnd> open_window(const WindowStart&, std::string& why) {
  why = "built without SDL2";
  return nullptr;
}

void set_window_module(const std::string&) {}

}  // namespace front
