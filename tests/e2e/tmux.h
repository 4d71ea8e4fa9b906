// A program run in a real terminal: one tmux pane of a fixed size on a private server,
// through a small script that afterwards says how the program ended, whether the
// terminal's modes are as before, and what input was left waiting (the shell's turn), where
// the program left the cursor, as a shell's prompt would.
// The server's socket lives in a directory of its own; both go away with the Tmux.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/child.h"
#include "tests/wait_for.h"

namespace e2e {

constexpr const char* kPaneScript = R"(#!/bin/sh
trap 'true' INT
before=$(stty -g)
echo ready
"$@"; status=$?
after=$(stty -g)
if [ "$before" = "$after" ]; then modes=same; else modes=changed; fi
stty -icanon -echo min 0 time 0
key=$(dd bs=16 count=1 2>/dev/null | od -An -c | tr -s ' ' | sed 's/^ //; s/ $//')
stty "$before"
printf '[status=%s modes=%s key=%s]\n' "$status" "$modes" "$key"
exec sleep 600
)";

inline std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

using testsupport::wait_for;

// The environment of a pane's program, beside the tmux server's own: a name with an empty
// value is left unset. The display variables and the PC's settings are never passed on.
using PaneVariables = std::map<std::string, std::string>;

class Tmux {
 public:
  Tmux() {
    char pattern[] = "/tmp/lightning-e2e-XXXXXX";
    if (mkdtemp(pattern) != nullptr) home_ = pattern;
  }
  ~Tmux() {
    if (home_.empty()) return;
    run("kill-server");
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts `program` with `arguments` in a pane of 100x40 in `directory`, with `variables`
  // on top of a terminal that says it shows 24-bit colour.
  void start(const std::string& directory, const std::string& program,
             const PaneVariables& variables, const std::vector<std::string>& arguments = {}) const {
    std::ofstream(directory + "/run.sh") << kPaneScript;
    std::string command = "cd " + shell_quoted(directory) + " && exec " + environment(variables) +
                          " sh ./run.sh " + shell_quoted(program);
    for (const std::string& argument : arguments)
      command.append(" ").append(shell_quoted(argument));
    run("new-session -d -s lightning -n pane -x 100 -y 40 " + shell_quoted(command));
  }
  // The same, typed at an interactive shell in the pane, so the run is a job the shell can
  // stop and continue.
  void start_as_job(const std::string& directory, const std::string& program,
                    const PaneVariables& variables) const {
    std::ofstream(directory + "/run.sh") << kPaneScript;
    run("new-session -d -s lightning -n pane -x 100 -y 40 " +
        shell_quoted("cd " + shell_quoted(directory) + " && exec " + environment(variables) +
                     " bash --norc --noprofile -i"));
    run("send-keys -t pane " + shell_quoted("sh ./run.sh " + shell_quoted(program)) + " Enter");
  }
  // A tmux command on the private server; its standard output.
  std::string run(const std::string& arguments) const {
    return command_output("tmux -S " + shell_quoted(home_ + "/socket") + " -f /dev/null " +
                          arguments + " 2>/dev/null");
  }
  std::string screen(bool colours = false) const {
    return run(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t pane");
  }
  // The normal screen while the alternate one is shown (what went there before it).
  std::string normal_screen() const { return run("capture-pane -p -a -t pane"); }
  std::string show(const std::string& format) const {
    std::string value = run("display-message -p -t pane " + shell_quoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // The script's last line, "[status=... modes=... key=...]", once it is there. The key is
  // what was left waiting, as od -c shows it ("q", "033 [ A"), empty for nothing.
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
  static std::string environment(const PaneVariables& variables) {
    PaneVariables all = {{"TERM", "tmux-256color"}, {"COLORTERM", "truecolor"}};
    for (const auto& [name, value] : variables) all[name] = value;
    std::string unset = "env -u DISPLAY -u WAYLAND_DISPLAY -u PC_FRONTEND -u PC_VIDEO_BIOS";
    std::string set;  // after every -u: env takes no option once an assignment came
    for (const auto& [name, value] : all) {
      if (value.empty()) {
        unset += " -u ";
        unset += name;
      } else {
        set += ' ';
        set += shell_quoted(name + "=" + value);
      }
    }
    return unset + set;
  }

  std::string home_;
};

}  // namespace e2e
