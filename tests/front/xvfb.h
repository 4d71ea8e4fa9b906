// An X server of a test's own: Xvfb on a display number it picks itself (-displayfd),
// stopped when the test ends. Tests that need it skip where it is not installed.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/front/pty.h"

namespace fronttest {

// What SDL leaves allocated in the libraries beneath it, for LeakSanitizer: its session-bus
// connection, kept until the process ends, and Xlib's text property of a window title that
// is not plain ASCII (the stack of that one is seen only as far as Xlib).
inline constexpr const char* kSdlLeaks = "leak:libdbus-1.so\nleak:libX11.so\n";

// Whether `program` is an executable on PATH.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server; the display's name, or empty when it did not come up in time.
  std::string start(int width = 1280, int height = 1024) {
    int ready[2];
    if (pipe(ready) != 0) return "";
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // ended with the test, however the test ends
      if (getppid() != test) _exit(126);
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      [[maybe_unused]] FILE* quiet = freopen("/dev/null", "w", stderr);  // not the test's
      // -noreset: a server that resets as its last client leaves refuses connections
      // meanwhile, and a test's own look at the display (xdotool) may be that last client
      // just as the program connects.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    return number.empty() ? "" : ":" + number;
  }

  // Ends the server (its clients lose their connection).
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait_for_exit(pid_, 5000);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace fronttest
