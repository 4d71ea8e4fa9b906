// The window's X connection watched, its window manager looked for, and its names set,
// with Xlib.
#include "front/window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <string_view>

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

// The title in ASCII, for the window's legacy name: the title's own dashes and middle
// dots as "-" and "|", any other character beyond ASCII as "?".
std::string ascii_title(std::string_view title) {
  std::string ascii;
  for (size_t i = 0; i < title.size();) {
    const auto c = static_cast<unsigned char>(title[i]);
    if (c < 0x80) {
      ascii += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    const std::string_view character = title.substr(i, length);
    ascii += character == "\u2014" || character == "\u2013" ? '-'
             : character == "\u00B7"                        ? '|'
                                                            : '?';
    i += length;
  }
  return ascii;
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

void set_window_title(SDL_Window* window, const char* title) {
  SDL_SetWindowTitle(window, title);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const Window xwindow = info.info.x11.window;
  const std::string_view utf8 = title;
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    XChangeProperty(display, xwindow, XInternAtom(display, name, False), utf8_string, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  const std::string ascii = ascii_title(utf8);
  XStoreName(display, xwindow, ascii.c_str());
  XSetIconName(display, xwindow, ascii.c_str());
  XFlush(display);
}

}  // namespace front
