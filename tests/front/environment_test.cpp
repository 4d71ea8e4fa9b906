// The PC's settings from its environment, the choice of a front-end, and the fall-backs
// where a window or a terminal cannot be had.
#include "front/environment.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "front/headless.h"
#include "front/window.h"

namespace {

using front::FrontEndKind;

// The variables come from each row's map through a lookup function, so the test leaves the
// process's own environment alone.
TEST(EnvironmentTest, SettingsAreReadOrRefusedByName) {
  struct Row {
    std::map<std::string, std::string> variables;
    bool ok;
    std::optional<FrontEndKind> front_end;
    std::string video_bios;
  };
  // An empty value counts as unset, and case matters: window is taken, Window refused. The last
  // field of a refused row is never compared.
  const Row rows[] = {
      {{}, true, std::nullopt, "builtin"},
      {{{"PC_FRONTEND", ""}, {"PC_VIDEO_BIOS", ""}}, true, std::nullopt, "builtin"},
      {{{"PC_FRONTEND", "window"}}, true, FrontEndKind::window, "builtin"},
      {{{"PC_FRONTEND", "terminal"}}, true, FrontEndKind::terminal, "builtin"},
      {{{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", "builtin"}},
       true,
       FrontEndKind::headless,
       "builtin"},
      {{{"PC_VIDEO_BIOS", "/roms/vga.bin"}}, true, std::nullopt, "/roms/vga.bin"},
      {{{"PC_FRONTEND", "Window"}}, false, std::nullopt, ""},
      {{{"PC_FRONTEND", "tty"}}, false, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    front::PcSettings settings;
    std::string error;
    const bool ok = front::read_settings(
        [&](const char* name) -> const char* {
          // A missing name gives null and a present one its text, perhaps empty, as getenv does;
          // the pointer stays valid because the row outlives the call.
          const auto it = row.variables.find(name);
          return it == row.variables.end() ? nullptr : it->second.c_str();
        },
        settings, error);
    const std::string what = row.variables.empty() ? "nothing set" : row.variables.begin()->second;
    ASSERT_EQ(ok, row.ok) << what;
    if (!ok) {
      // at() throws on a missing name, so a refused row has to set PC_FRONTEND.
      EXPECT_NE(error.find("PC_FRONTEND=" + row.variables.at("PC_FRONTEND")), std::string::npos)
          << error;
      continue;
    }
    EXPECT_EQ(settings.front_end, row.front_end) << what;
    EXPECT_EQ(settings.video_bios, row.video_bios) << what;
  }
}

TEST(EnvironmentTest, TheFrontEndIsChosenFromWhatTheProcessHas) {
  struct Row {
    bool window_built_in, display, stdout_tty;
    FrontEndKind kind;
  };
  // A window needs both its code built in and a display, and then wins whatever standard output
  // is. Otherwise standard output decides: true, false, true gives terminal, and true, false,
  // false gives headless.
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

TEST(EnvironmentTest, TheSettingsReachTheMachinesConfiguration) {
  setenv("PC_FRONTEND", "headless", 1);
  setenv("PC_VIDEO_BIOS", "/roms/vga.bin", 1);
  pc::MachineConfig config;
  // Set to another clock first, so that the real one seen below must come from
  // configure_from_environment().
  config.clock = pc::ClockKind::virtual_time;
  ASSERT_TRUE(front::configure_from_environment(config, "test"));
  EXPECT_EQ(config.clock, pc::ClockKind::real);
  EXPECT_EQ(config.video.bios, "/roms/vga.bin");
  EXPECT_NE(dynamic_cast<front::HeadlessFrontEnd*>(config.front_end.get()), nullptr);

  setenv("PC_FRONTEND", "sdl", 1);
  pc::MachineConfig refused;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(front::configure_from_environment(refused, "test"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("PC_FRONTEND=sdl"), std::string::npos) << said;
  EXPECT_EQ(refused.front_end, nullptr);
}

// In a child without a controlling terminal and with standard output on a pipe: which
// front-end `kind` gives way to, and what it says on standard error.
std::string fallback_of(FrontEndKind kind, bool* headless) {
  int err[2];
  EXPECT_EQ(pipe(err), 0);
  // The child can drop its terminal and replace its output without disturbing the test process;
  // the pipe and its exit status carry the results back.
  const pid_t child = fork();
  if (child == 0) {
    // A new session has no controlling terminal, so opening /dev/tty fails with ENXIO, the reason
    // the terminal case expects.
    setsid();
    dup2(err[1], STDERR_FILENO);
    int out[2];
    if (pipe(out) != 0) _exit(3);
    dup2(out[1], STDOUT_FILENO);
    // With a Wayland display left in the environment, a window might be had there and nothing
    // would give way.
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":4093", 1);  // no such display
#ifdef LIGHTNING_WINDOW_MODULE_PATH
    front::set_window_module(LIGHTNING_WINDOW_MODULE_PATH);
#endif
    const auto front_end = front::make_front_end(kind, "test");
    // _exit skips the exit handlers and buffered output copied from the test process. Status 0
    // means headless; 1, the 3 above or a crash all read as not headless.
    _exit(dynamic_cast<front::HeadlessFrontEnd*>(front_end.get()) != nullptr ? 0 : 1);
  }
  // While the parent holds a write end, the read loop below would never see the end of the pipe.
  close(err[1]);
  std::string said;
  char buffer[512];
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  *headless = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return said;
}

// One line each, worded alike, naming what could not be had and why; no other noise (SDL's
// Wayland driver, tried without a Wayland display, would complain about XDG_RUNTIME_DIR).
TEST(EnvironmentTest, AWindowOrTerminalThatCannotBeHadGivesWayAndSaysSo) {
  bool headless = false;
  const std::string window = fallback_of(FrontEndKind::window, &headless);
  EXPECT_TRUE(headless) << "no display: not an invisible window";
  const std::string why =
      front::window_built_in() ? "DISPLAY=:4093 cannot be reached" : "built without SDL2";
  // The whole text is compared, so one extra line on standard error fails the test.
  EXPECT_EQ(window, "pc: no window (" + why + "); the headless front-end runs the PC instead\n");

  const std::string terminal = fallback_of(FrontEndKind::terminal, &headless);
  EXPECT_TRUE(headless);
  EXPECT_EQ(terminal, std::string("pc: no terminal (/dev/tty: ") + std::strerror(ENXIO) +
                          "); the headless front-end runs the PC instead\n");
}

}  // namespace
