// Reading the PC's settings and assembling its front-end, with the fall-backs that keep a
// program running where a window or a terminal cannot be had.
#include "front/environment.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "front/headless.h"
#include "front/terminal.h"
#include "front/window.h"

namespace front {

namespace {

// These words are both the values PC_FRONTEND accepts and the names printed in messages, so
// changing one changes both.
const char* name_of(FrontEndKind kind) {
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

// A variable set to the empty string counts as unset, so an empty PC_FRONTEND leaves the choice
// automatic.
bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

// Looks only at the environment and tries no connection, so opening the window can still fail;
// make_front_end copes with that.
bool display_reachable() {
  return set(std::getenv("DISPLAY")) || set(std::getenv("WAYLAND_DISPLAY"));
}

}  // namespace

// A variable that is unset leaves its field in `settings` as the caller had it. On false, `error`
// holds the message.
bool read_settings(const std::function<const char*(const char*)>& variable, PcSettings& settings,
                   std::string& error) {
  if (const char* value = variable("PC_FRONTEND"); set(value)) {
    bool known = false;
    for (FrontEndKind kind :
         {FrontEndKind::window, FrontEndKind::terminal, FrontEndKind::headless}) {
      // The match is exact, case included: "Window" is refused.
      if (std::strcmp(value, name_of(kind)) == 0) settings.front_end = kind, known = true;
    }
    if (!known) {
      error = std::string("PC_FRONTEND=") + value +
              " is not a front-end of this PC: use window, terminal or headless";
      return false;
    }
  }
  if (const char* value = variable("PC_VIDEO_BIOS"); set(value)) settings.video_bios = value;
  return true;
}

// With a window built in but no display, and output piped to a file, this gives headless.
FrontEndKind choose_front_end(bool window_built_in, bool display_reachable, bool stdout_is_tty) {
  if (window_built_in && display_reachable) return FrontEndKind::window;
  return stdout_is_tty ? FrontEndKind::terminal : FrontEndKind::headless;
}

// The kinds are tried in a fixed order, window, terminal, headless: a failure changes `kind`, and
// the tests below pick up the new value. Headless needs nothing opened, so the result is never
// null.
std::unique_ptr<pc::FrontEnd> make_front_end(FrontEndKind kind, const std::string& title) {
  // One line, always worded alike: what could not be had, why, and what runs instead.
  const auto give_way = [&kind](FrontEndKind instead, const std::string& why) {
    std::fprintf(stderr, "pc: no %s (%s); the %s front-end runs the PC instead\n", name_of(kind),
                 why.c_str(), name_of(instead));
    // Changed only after the message, which still names the kind that failed.
    kind = instead;
  };
  std::string why;
  if (kind == FrontEndKind::window) {
    if (std::unique_ptr<pc::FrontEnd> window = open_window(title, why)) return window;
    give_way(isatty(STDOUT_FILENO) ? FrontEndKind::terminal : FrontEndKind::headless, why);
  }
  if (kind == FrontEndKind::terminal) {
    if (std::unique_ptr<TerminalFrontEnd> terminal = TerminalFrontEnd::open(why)) return terminal;
    give_way(FrontEndKind::headless, why);
  }
  return std::make_unique<HeadlessFrontEnd>();
}

// Settings are read before `config` is touched, so a false return leaves it unchanged.
bool configure_from_environment(pc::MachineConfig& config, const std::string& title) {
  PcSettings settings;
  std::string error;
  if (!read_settings([](const char* name) { return std::getenv(name); }, settings, error)) {
    std::fprintf(stderr, "pc: %s\n", error.c_str());
    return false;
  }
  // A front-end named in PC_FRONTEND wins over the automatic choice, even a window with no
  // display, which then falls back in make_front_end.
  const FrontEndKind kind = settings.front_end.value_or(
      choose_front_end(window_built_in(), display_reachable(), isatty(STDOUT_FILENO) != 0));
  config.clock = pc::ClockKind::real;
  config.video.bios = settings.video_bios;
  config.front_end = make_front_end(kind, title);
  return true;
}

}  // namespace front
