// The front-ends a program's PC can be shown by, and the one it gets: the one its options
// name, or else one chosen from what the process has, with the fall-backs that keep a
// program running where a window or a terminal cannot be had.
#pragma once

#include <memory>
#include <string>

#include "front/window.h"
#include "pc/front_end.h"

namespace front {

enum class FrontEndKind { window, terminal, headless };
inline constexpr FrontEndKind kFrontEndKinds[] = {FrontEndKind::window, FrontEndKind::terminal,
                                                  FrontEndKind::headless};

// "window", "terminal", "headless": what a person calls it.
const char* front_end_name(FrontEndKind kind);

// Whether a display is named to open a window on: DISPLAY (X) or WAYLAND_DISPLAY set.
bool display_reachable();

// The front-end when the options leave the choice: a window when one is built in and a
// display is reachable, else the terminal when standard output is one, else headless.
FrontEndKind choose_front_end(bool window_built_in, bool display_reachable, bool stdout_is_tty);
// The same from what this process has.
FrontEndKind choose_front_end();

// The front-end of `kind`, a window started as `window` says. A window that does not start
// gives way to the terminal (when standard output is one) or else to headless, a terminal
// that cannot be had to headless; each time with a line on standard error.
std::unique_ptr<pc::FrontEnd> make_front_end(FrontEndKind kind, const WindowStart& window);

}  // namespace front
