// lightning in a real terminal: a tmux pane of a fixed size on a private server. It draws
// coloured cells on the alternate screen; a key ends it, the farewell shows on the normal
// screen, the shell's next line starts on a line of its own, and the key is still there for
// the shell; --help and --version start nothing; Ctrl-C gives the terminal back too, and
// Ctrl-Z gives it back while the run is stopped and takes it again when it goes on.
#include "front/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/tmux.h"
#include "tests/front/bolt_frames.h"
#include "tests/front/cell_screen.h"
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
// The option beats the environment's choice.
void start_run(const Tmux& tmux, const std::string& dir) {
  tmux.start(dir, LIGHTNING_PROGRAM, {{"PC_FRONTEND", "headless"}}, {"--terminal"});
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
    // The farewell has no line end: the PC ends its line, and what the shell prints next
    // (here the script's report) begins a line of its own, as after a DOS program.
    EXPECT_NE(screen.find(std::string(kFarewell) + "\n[status=0"), std::string::npos) << screen;
    for (const char* block : {"\xe2\x96\x80", "\xe2\x96\x84", "\xe2\x96\x88"}) {
      EXPECT_EQ(screen.find(block), std::string::npos) << "cells left on the screen";
    }
  }
}

// The help and the version take nothing of the terminal and start nothing of the PC: no
// alternate screen, the modes as they were, no log.txt.
TEST_F(LightningInATerminalTest, TheHelpAndTheVersionStartNothing) {
  // What the pane shows at the end (the help is longer than the pane).
  const std::pair<const char*, const char*> rows[] = {
      {"--help", "in the XDG folders\n[status=0"},
      {"--version", "ready\nlightning 0."}};
  for (const auto& [option, shown] : rows) {
    Tmux tmux;
    tmux.start(dir_, LIGHTNING_PROGRAM, {{"PC_FRONTEND", "terminal"}}, {"--terminal", option});
    EXPECT_EQ(tmux.ending(), "[status=0 modes=same key=]") << option << "\n" << tmux.screen();
    EXPECT_NE(tmux.screen().find(shown), std::string::npos) << tmux.screen();
    EXPECT_EQ(tmux.show("#{alternate_on}"), "0");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/log.txt")) << option;
  }
}

// The pane's cells as tmux holds them, read into the tests' own terminal row by row.
fronttest::CellScreen pane_cells(const Tmux& tmux, int cols, int rows) {
  fronttest::CellScreen cells(cols, rows);
  const std::string shown = tmux.run("capture-pane -p -e -N -t pane");
  size_t from = 0;
  for (int row = 0; row < rows && from < shown.size(); ++row) {
    const size_t end = std::min(shown.find('\n', from), shown.size());
    if (!cells.apply("\x1b[" + std::to_string(row + 1) + "H" + shown.substr(from, end - from))) {
      break;
    }
    from = end + 1;
  }
  return cells;
}

// A real terminal shows the picture as the front-end means it: tmux, given the bytes of a
// run of frames (both half blocks, the full block, spaces, steps right, colours set
// together, a row as wide as the pane), holds the same cells as the tests' own terminal.
TEST_F(LightningInATerminalTest, TheTerminalShowsTheCellsAsWritten) {
  constexpr int kCols = 100, kRows = 40;  // the pane's size
  const auto frames = fronttest::bolt_frames(24);
  for (const auto colours :
       {front::TerminalColours::true_colour, front::TerminalColours::palette}) {
    front::HalfBlockPicture picture(colours);
    std::string bytes = "\x1b[?7l";  // no wrapping at the right edge, as the front-end has it
    for (const auto& frame : frames) {
      bytes += picture.update(frame.data(), kFrameWidth, kFrameHeight, kCols, kRows);
    }
    std::ofstream(dir_ + "/picture.bin", std::ios::binary) << bytes;
    std::ofstream(dir_ + "/show.sh") << "#!/bin/sh\ncat picture.bin\nexec sleep 600\n";
    std::filesystem::permissions(dir_ + "/show.sh", std::filesystem::perms::owner_all);
    fronttest::CellScreen meant(kCols, kRows);
    ASSERT_TRUE(meant.apply(bytes.substr(5)));

    Tmux tmux;
    tmux.start(dir_, dir_ + "/show.sh", {});
    const front::HalfBlockPicture::Fit fit =
        front::HalfBlockPicture::fit(kFrameWidth, kFrameHeight, kCols, kRows);
    std::string differs;
    const bool same = e2e::wait_for([&] {
      const fronttest::CellScreen shown = pane_cells(tmux, kCols, kRows);
      differs.clear();
      for (int row = fit.top; row < fit.top + fit.rows && differs.empty(); ++row) {
        for (int col = fit.left; col < fit.left + fit.cols && differs.empty(); ++col) {
          const fronttest::Cell &a = meant.at(col, row), &b = shown.at(col, row);
          if (a.upper != b.upper || a.lower != b.lower) {
            differs = "cell " + std::to_string(col) + "," + std::to_string(row);
          }
        }
      }
      return differs.empty();
    });
    EXPECT_TRUE(same) << (colours == front::TerminalColours::palette ? "palette: " : "") << differs
                      << "\n"
                      << tmux.screen(true);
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
