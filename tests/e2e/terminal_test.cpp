// lightning in a real terminal: a tmux pane of a fixed size on a private server. It draws
// coloured cells on the alternate screen; a key ends it, the farewell shows on the normal
// screen and the key is still there for the shell; Ctrl-C gives the terminal back too, and
// Ctrl-Z gives it back while the run is stopped and takes it again when it goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/tmux.h"
#include "tests/front/xvfb.h"

namespace {

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";

using e2e::Tmux;

// Whether cells in the bolt's bright blue are among the pane's, in 24-bit colour.
bool bolt_shown(const std::string& cells) {
  for (const char* colour : {"[38;2;0;0;", "[48;2;0;0;"}) {
    for (size_t at = cells.find(colour); at != std::string::npos; at = cells.find(colour, at + 1)) {
      if (std::atoi(cells.c_str() + at + std::strlen(colour)) > 150) return true;
    }
  }
  return false;
}

// The same in the 256-colour palette: the cube's blues of 175 and more.
bool bolt_shown_in_the_palette(const std::string& cells) {
  for (const char* colour : {"[38;5;", "[48;5;"}) {
    for (size_t at = cells.find(colour); at != std::string::npos; at = cells.find(colour, at + 1)) {
      const int entry = std::atoi(cells.c_str() + at + std::strlen(colour));
      if (entry >= 19 && entry <= 21) return true;
    }
  }
  return false;
}

// Starts lightning in the terminal front-end in a pane and waits for the bolt among its cells.
void start_run(const Tmux& tmux, const std::string& dir) {
  tmux.start(dir, LIGHTNING_PROGRAM, {{"PC_FRONTEND", "terminal"}});
  ASSERT_TRUE(e2e::wait_for([&] { return tmux.show("#{alternate_on}") == "1"; })) << "no picture:\n"
                                                                                  << tmux.screen();
  ASSERT_TRUE(e2e::wait_for([&] { return bolt_shown(tmux.screen(true)); }))
      << "no bolt among the cells";
}

class LightningInATerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fronttest::on_path("tmux")) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/terminal-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string dir_;
};

// A plain key stays for the shell; Esc, or a cursor or function key, goes whole: a shell
// would take Esc as the start of a command of its own and eat the next letter typed, a
// cursor key as a step through its history.
TEST_F(LightningInATerminalTest, AKeyEndsTheRunTheFarewellShowsAndOnlyAPlainKeyWaitsForTheShell) {
  const std::pair<const char*, const char*> rows[] = {
      {"q", "q"}, {"Escape", ""}, {"Up", ""}, {"F5", ""}};
  for (const auto& [key, left] : rows) {
    Tmux tmux;
    ASSERT_NO_FATAL_FAILURE(start_run(tmux, dir_));
    tmux.run(std::string("send-keys -t pane ") + key);
    EXPECT_EQ(tmux.ending(), std::string("[status=0 modes=same key=") + left + "]")
        << key << "\n"
        << tmux.screen();
    EXPECT_EQ(tmux.show("#{alternate_on}"), "0") << key;
    EXPECT_EQ(tmux.show("#{cursor_flag}"), "1") << key;
    const std::string screen = tmux.screen();
    EXPECT_NE(screen.find("ready\n"), std::string::npos) << screen;  // the normal screen
    EXPECT_NE(screen.find(std::string(kFarewell) + "\n[status=0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\xe2\x96\x80"), std::string::npos) << "cells left on the screen";
  }
}

// Started as a job of an interactive shell: Ctrl-Z stops it and the shell has its normal
// screen and modes; `fg` brings the picture back.
TEST(LightningAsAJobTest, CtrlZGivesTheTerminalBackUntilTheRunGoesOn) {
  if (!fronttest::on_path("tmux") || !fronttest::on_path("bash")) {
    GTEST_SKIP() << "tmux or bash is not installed";
  }
  char pattern[] = "/tmp/terminal-job-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  {
    Tmux tmux;
    tmux.start_as_job(dir, LIGHTNING_PROGRAM, {{"PC_FRONTEND", "terminal"}});
    ASSERT_TRUE(e2e::wait_for([&] { return tmux.show("#{alternate_on}") == "1"; }))
        << tmux.screen();
    tmux.run("send-keys -t pane C-z");
    // The shell may report the stop before the run has left the alternate screen (its child
    // is the script, which stops at once), so the stop is seen on the screen, not in the
    // shell's words.
    ASSERT_TRUE(e2e::wait_for([&] { return tmux.show("#{alternate_on}") == "0"; }))
        << tmux.screen();
    EXPECT_EQ(tmux.show("#{cursor_flag}"), "1");
    tmux.run("send-keys -t pane fg Enter");
    ASSERT_TRUE(e2e::wait_for([&] { return tmux.show("#{alternate_on}") == "1"; }))
        << tmux.screen();
    EXPECT_TRUE(e2e::wait_for([&] { return bolt_shown(tmux.screen(true)); }))
        << "no bolt after going on";
    tmux.run("send-keys -t pane q");
    EXPECT_EQ(tmux.ending(), "[status=0 modes=same key=q]") << tmux.screen();
  }
  std::filesystem::remove_all(dir);
}

TEST_F(LightningInATerminalTest, CtrlCEndsTheRunAndGivesTheTerminalBack) {
  Tmux tmux;
  ASSERT_NO_FATAL_FAILURE(start_run(tmux, dir_));
  tmux.run("send-keys -t pane C-c");
  EXPECT_EQ(tmux.ending(), "[status=130 modes=same key=]") << tmux.screen();
  EXPECT_EQ(tmux.show("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.show("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.screen().find(kFarewell), std::string::npos);
}

// A terminal that does not say it shows 24-bit colour gets the 256-colour palette.
TEST_F(LightningInATerminalTest, WithoutTrueColourThePictureIsInThePalette) {
  Tmux tmux;
  tmux.start(dir_, LIGHTNING_PROGRAM, {{"PC_FRONTEND", "terminal"}, {"COLORTERM", ""}});
  ASSERT_TRUE(e2e::wait_for([&] { return bolt_shown_in_the_palette(tmux.screen(true)); }))
      << tmux.screen(true).substr(0, 2000);
  EXPECT_EQ(tmux.screen(true).find(";2;"), std::string::npos);
  tmux.run("send-keys -t pane q");
  EXPECT_EQ(tmux.ending(), "[status=0 modes=same key=q]") << tmux.screen();
}

// A terminal that shows no picture, or no TERM at all: headless, with one line on why.
TEST_F(LightningInATerminalTest, ADumbTerminalOrNoneRunsThePcHeadless) {
  const std::pair<const char*, const char*> rows[] = {{"dumb", "TERM=dumb shows no picture"},
                                                      {"", "TERM is not set"}};
  for (const auto& [term, why] : rows) {
    Tmux tmux;
    tmux.start(dir_, LIGHTNING_PROGRAM, {{"PC_FRONTEND", "terminal"}, {"TERM", term}});
    const std::string line =
        std::string("pc: no terminal (") + why + "); the headless front-end runs the PC instead\n";
    ASSERT_TRUE(e2e::wait_for([&] { return tmux.screen().find(line) != std::string::npos; }))
        << tmux.screen();
    tmux.run("send-keys -t pane q");
    EXPECT_EQ(tmux.ending(), "[status=0 modes=same key=q]") << tmux.screen();
    const std::string screen = tmux.screen();
    EXPECT_EQ(screen.rfind("ready\n" + line + kFarewell + "\n[status=0", 0), 0u) << screen;
  }
}

}  // namespace
