// The window without Xlib: its X connection is not watched, and a window manager is taken
// to be there.
#include "front/window_x11.h"

namespace front {

void watch_x_display() {}
bool x_display_lost() { return false; }
bool has_window_manager(SDL_Window*) { return true; }

}  // namespace front
