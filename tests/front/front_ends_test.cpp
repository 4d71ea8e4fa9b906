// The choice of a front-end, and the fall-backs where a window or a terminal cannot be had.
#include "front/front_ends.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/headless.h"
#include "front/window.h"

namespace {

using front::FrontEndKind;

TEST(FrontEndsTest, TheFrontEndIsChosenFromWhatTheProcessHas) {
  struct Row {
    bool window_built_in, display, stdout_tty;
    FrontEndKind kind;
  };
  const Row rows[] = {
      {true, true, true, FrontEndKind::window},     {true, true, false, FrontEndKind::window},
      {true, false, true, FrontEndKind::terminal},  {false, true, true, FrontEndKind::terminal},
      {true, false, false, FrontEndKind::headless}, {false, true, false, FrontEndKind::headless},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(front::choose_front_end(row.window_built_in, row.display, row.stdout_tty), row.kind)
        << row.window_built_in << row.display << row.stdout_tty;
  }
}

// In a child without a controlling terminal and with standard output on a pipe: which
// front-end `kind` gives way to, and what it says on standard error.
std::string fallback_of(FrontEndKind kind, bool* headless) {
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    dup2(err[1], STDERR_FILENO);
    int out[2];
    if (pipe(out) != 0) _exit(3);
    dup2(out[1], STDOUT_FILENO);
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":4093", 1);  // no such display
    front::set_window_module(LIGHTNING_WINDOW_MODULE_PATH);
    const auto front_end = front::make_front_end(kind, {"test"});
    _exit(dynamic_cast<front::HeadlessFrontEnd*>(front_end.get()) != nullptr ? 0 : 1);
  }
  close(err[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *headless = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return said;
}

// One line each, worded alike, naming what could not be had and why; no other noise (SDL's
// Wayland driver, tried without a Wayland display, would complain about XDG_RUNTIME_DIR).
TEST(FrontEndsTest, AWindowOrTerminalThatCannotBeHadGivesWayAndSaysSo) {
  bool headless = false;
  const std::string window = fallback_of(FrontEndKind::window, &headless);
  EXPECT_TRUE(headless) << "no display: not an invisible window";
  const std::string why =
      front::window_built_in() ? "DISPLAY=:4093 cannot be reached" : "built without SDL2";
  EXPECT_EQ(window, "pc: no window (" + why + "); the headless front-end runs the PC instead\n");

  const std::string terminal = fallback_of(FrontEndKind::terminal, &headless);
  EXPECT_TRUE(headless);
  EXPECT_EQ(terminal, std::string("pc: no terminal (/dev/tty: ") + std::strerror(ENXIO) +
                          "); the headless front-end runs the PC instead\n");
}

}  // namespace
