// lightning in a real terminal: a tmux pane of a fixed size on a private server. It draws
// coloured cells on the alternate screen; a key ends it, the farewell shows on the normal
// screen and the key is still there for the shell; Ctrl-C gives the terminal back too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "tests/e2e/child.h"
#include "tests/front/xvfb.h"

namespace {

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";

// Runs the program given as its argument, then says how it ended, whether the terminal's
// modes are as before, and what input was waiting for it afterwards (the shell's turn).
constexpr const char* kScript = R"(#!/bin/sh
trap 'true' INT
unset DISPLAY WAYLAND_DISPLAY
export PC_FRONTEND=terminal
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

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Tmux {
 public:
  Tmux() : socket_("lightning-e2e-" + std::to_string(getpid())) {}
  ~Tmux() { run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // A tmux command on the private server; its standard output.
  std::string run(const std::string& arguments) const {
    return e2e::command_output("tmux -L " + socket_ + " -f /dev/null " + arguments +
                               " 2>/dev/null");
  }
  std::string screen(bool colours = false) const {
    return run(std::string("capture-pane -p") + (colours ? " -e" : "") + " -t pane");
  }
  std::string show(const std::string& format) const {
    std::string value = run("display-message -p -t pane " + shell_quoted(format));
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // Polls until `done` holds, for at most `seconds`.
  static bool wait_for(const std::function<bool()>& done, int seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      usleep(50'000);
    }
    return done();
  }

 private:
  std::string socket_;
};

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fronttest::on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/terminal-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/run.sh") << kScript;
    const std::string command =
        "cd " + shell_quoted(dir_) + " && exec sh ./run.sh " + shell_quoted(LIGHTNING_PROGRAM);
    tmux_.run("new-session -d -s lightning -n pane -x 100 -y 40 " + shell_quoted(command));
    ASSERT_TRUE(Tmux::wait_for([&] { return tmux_.show("#{alternate_on}") == "1"; }))
        << "no picture:\n"
        << tmux_.screen();
    ASSERT_TRUE(Tmux::wait_for([&] { return bolt_shown(tmux_.screen(true)); }))
        << "no bolt among the cells";
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Whether cells in the bolt's bright blue are among the pane's.
  static bool bolt_shown(const std::string& cells) {
    const std::regex blue("\\[(?:38|48);2;0;0;(\\d+)m");
    for (std::sregex_iterator it(cells.begin(), cells.end(), blue), end; it != end; ++it) {
      if (std::stoi((*it)[1]) > 150) return true;
    }
    return false;
  }
  std::string ending() const {
    std::string line;
    Tmux::wait_for([&] {
      const std::regex done("\\[status=[^\\]]*\\]");
      std::smatch match;
      const std::string screen = tmux_.screen();
      if (!std::regex_search(screen, match, done)) return false;
      line = match.str();
      return true;
    });
    return line;
  }

  Tmux tmux_;
  std::string dir_;
};

TEST_F(TerminalTest, AKeyEndsTheRunTheFarewellShowsAndTheKeyWaitsForTheShell) {
  tmux_.run("send-keys -t pane q");
  EXPECT_EQ(ending(), "[status=0 modes=same key=q]") << tmux_.screen();
  EXPECT_EQ(tmux_.show("#{alternate_on}"), "0");
  EXPECT_EQ(tmux_.show("#{cursor_flag}"), "1");
  const std::string screen = tmux_.screen();
  EXPECT_NE(screen.find("ready\n"), std::string::npos) << screen;  // the normal screen
  EXPECT_NE(screen.find(std::string(kFarewell) + "\n[status=0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\xe2\x96\x80"), std::string::npos) << "cells left on the screen";
}

TEST_F(TerminalTest, CtrlCEndsTheRunAndGivesTheTerminalBack) {
  tmux_.run("send-keys -t pane C-c");
  EXPECT_EQ(ending(), "[status=130 modes=same key=]") << tmux_.screen();
  EXPECT_EQ(tmux_.show("#{alternate_on}"), "0");
  EXPECT_EQ(tmux_.show("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux_.screen().find(kFarewell), std::string::npos);
}

}  // namespace
