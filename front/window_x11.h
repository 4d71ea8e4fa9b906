// What the window front-end asks of X itself, beside SDL: a lost connection to the X
// server stops the PC (Xlib would end the process with exit(1) and a line of its own), and
// whether a window manager is there to be asked for full screen. Kept apart because Xlib's
// header defines many short names. Without Xlib's header at build time: the connection is
// not watched, and a window manager is taken to be there.
#pragma once

struct SDL_Window;

namespace front {

// From the moment SDL's X driver is up: the connection to the display named by DISPLAY.
void watch_x_display();
// Whether that connection was lost (nothing of SDL's may be touched then).
bool x_display_lost();
// Whether `window`'s display has a window manager that takes requests for full screen
// (not on X, the system's own compositor does).
bool has_window_manager(SDL_Window* window);

}  // namespace front
