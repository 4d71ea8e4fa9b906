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
// Titles `window` with the UTF-8 text `title`. On X, SDL's driver gives the window its
// UTF-8 name (_NET_WM_NAME) only in a UTF-8 locale, which the PC never sets up, and its
// legacy name (WM_NAME) the title's bytes read as Latin-1: here the UTF-8 name is set as
// it is, and the legacy one in ASCII ("-" for a dash, "|" for a middle dot).
void set_window_title(SDL_Window* window, const char* title);

}  // namespace front
