// A program run in a real terminal: one tmux pane of a fixed size on a private server,
// through a small script that afterwards says how the program ended, whether the
// terminal's modes are as before, and what input was left waiting (the shell's turn).
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "tests/e2e/child.h"

namespace e2e {

constexpr const char* kPaneScript = R"(#!/bin/sh
trap 'true' INT
unset DISPLAY WAYLAND_DISPLAY
export PC_FRONTEND="$2"
if [ -n "$3" ]; then export DISPLAY="$3"; fi
if [ -n "$4" ]; then export LSAN_OPTIONS="$4"; fi
before=$(stty -g)
echo ready
"$1"; status=$?
after=$(stty -g)
if [ "$before" = "$after" ]; then modes=same; else modes=changed; fi
stty -icanon -echo min 0 time 0
key=$(dd bs=16 count=1 2>/dev/null)
stty "$before"
printf '\n[status=%s modes=%s key=%s]\n' "$status" "$modes" "$key"
exec sleep 600
)";

inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Polls until `done` holds, for at most `seconds`.
inline bool wait_for(const std::function<bool()>& done, int seconds = 15) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    usleep(50'000);
  }
  return done();
}

class Tmux {
 public:
  Tmux() : socket_("lightning-e2e-" + std::to_string(getpid())) {}
  ~Tmux() { run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts `program` in a pane of 100x40 in `directory`, with PC_FRONTEND `front_end` and,
  // when given, DISPLAY and LSAN_OPTIONS.
  void start(const std::string& directory, const std::string& program, const std::string& front_end,
             const std::string& display = "", const std::string& leak_options = "") const {
    std::ofstream(directory + "/run.sh") << kPaneScript;
    const std::string command = "cd " + shell_quoted(directory) + " && exec sh ./run.sh " +
                                shell_quoted(program) + " " + shell_quoted(front_end) + " " +
                                shell_quoted(display) + " " + shell_quoted(leak_options);
    run("new-session -d -s lightning -n pane -x 100 -y 40 " + shell_quoted(command));
  }
  // The same, typed at an interactive shell in the pane, so the run is a job the shell can
  // stop and continue.
  void start_as_job(const std::string& directory, const std::string& program,
                    const std::string& front_end) const {
    std::ofstream(directory + "/run.sh") << kPaneScript;
    run("new-session -d -s lightning -n pane -x 100 -y 40 " +
        shell_quoted("cd " + shell_quoted(directory) + " && exec bash --norc --noprofile -i"));
    run("send-keys -t pane " +
        shell_quoted("sh ./run.sh " + shell_quoted(program) + " " + shell_quoted(front_end)) +
        " Enter");
  }
  // A tmux command on the private server; its standard output.
  std::string run(const std::string& arguments) const {
    return command_output("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
  }
  std::string screen(bool colours = false) const {
    return run(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t pane");
  }
  std::string show(const std::string& format) const {
    std::string value = run("display-message -p -t pane " + shell_quoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // The script's last line, "[status=... modes=... key=...]", once it is there.
  std::string ending() const {
    std::string line;
    wait_for([&] {
      const std::string shown = screen();
      const size_t from = shown.find("[status="), to = shown.find(']', from);
      if (from == std::string::npos || to == std::string::npos) return false;
      line = shown.substr(from, to + 1 - from);
      return true;
    });
    return line;
  }

 private:
  std::string socket_;
};

}  // namespace e2e
