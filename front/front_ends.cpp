// Choosing and opening a front-end, with its fall-backs.
#include "front/front_ends.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "front/headless.h"
#include "front/terminal.h"
#include "front/window.h"
#include "process/own_lines.h"

namespace front {

namespace {

// A variable set to nothing counts as unset, so an empty DISPLAY does not call for a window.
bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

// Only the environment is read and no connection is tried, so a window chosen on this answer can
// still fail to open; make_front_end then falls back.
bool display_reachable() {
  return set(std::getenv("DISPLAY")) || set(std::getenv("WAYLAND_DISPLAY"));
}

const char* front_end_name(FrontEndKind kind) {
  switch (kind) {
    case FrontEndKind::window:
      return "window";
    case FrontEndKind::terminal:
      return "terminal";
    case FrontEndKind::headless:
      return "headless";
  }
  return "?";
}

FrontEndKind choose_front_end(bool window_built_in, bool display_reachable, bool stdout_is_tty) {
  if (window_built_in && display_reachable) return FrontEndKind::window;
  return stdout_is_tty ? FrontEndKind::terminal : FrontEndKind::headless;
}

FrontEndKind choose_front_end() {
  return choose_front_end(window_built_in(), display_reachable(), isatty(STDOUT_FILENO) != 0);
}

std::unique_ptr<pc::FrontEnd> make_front_end(FrontEndKind kind, const WindowStart& window) {
  // One line, always worded alike: what could not be had, why, and what runs instead.
  const auto give_way = [&kind](FrontEndKind instead, const std::string& why) {
    process::begin_own_line();
    std::fprintf(stderr, "pc: no %s (%s); the %s front-end runs the PC instead\n",
                 front_end_name(kind), why.c_str(), front_end_name(instead));
    // Changes the caller's `kind` through the reference, so the checks below see the replacement;
    // it comes after the message, which still names the front-end that failed.
    kind = instead;
  };
  std::string why;
  if (kind == FrontEndKind::window) {
    if (std::unique_ptr<pc::FrontEnd> shown = open_window(window, why)) return shown;
    give_way(isatty(STDOUT_FILENO) ? FrontEndKind::terminal : FrontEndKind::headless, why);
  }
  // Deliberately not an `else`: a window that failed on a terminal arrives here as `terminal`, and
  // if that fails too, a second line is printed and headless runs.
  if (kind == FrontEndKind::terminal) {
    if (std::unique_ptr<TerminalFrontEnd> terminal = TerminalFrontEnd::open(why)) return terminal;
    give_way(FrontEndKind::headless, why);
  }
  // Headless has no failure path here, so the fall-backs end with it.
  return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace front
