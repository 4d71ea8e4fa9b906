// The window's X connection watched, and its window manager looked for, with Xlib.
#include "front/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "process/fatal.h"

namespace front {

namespace {

// The X display the window is on, and whether its connection is lost.
struct XConnection {
  std::string name;
  bool lost = false;
};
XConnection x_connection;

// Xlib calls this once the connection is gone and would end the process after it with
// exit(1). The PC stops instead; the front-end, seeing the connection lost, gives the
// terminal back and leaves SDL alone.
int on_display_lost(Display*) {
  x_connection.lost = true;
  process::fatal("the window's display %s went away", x_connection.name.c_str());
}

}  // namespace

void watch_x_display() {
  const char* name = std::getenv("DISPLAY");
  x_connection = {name != nullptr ? name : "", false};
  XSetIOErrorHandler(on_display_lost);
}

bool x_display_lost() { return x_connection.lost; }

// An EWMH window manager names its check window on the root window.
bool has_window_manager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool named =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr && items == 1;
  if (data != nullptr) XFree(data);
  return named;
}

}  // namespace front
