// The window without Xlib: its X connection is not watched, a window manager is taken to
// be there, and the title is SDL's alone.
#include <SDL.h>

#include "front/window_x11.h"

namespace front {

void watch_x_display() {}
bool x_display_lost() { return false; }
bool has_window_manager(SDL_Window*) { return true; }
void set_window_title(SDL_Window* window, const char* title) { SDL_SetWindowTitle(window, title); }

}  // namespace front
