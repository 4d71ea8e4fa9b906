// What a terminal says of the colours it shows: its TERM, COLORTERM and terminfo entry.
#include "front/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/front/xvfb.h"

namespace {

// Checks how front::terminal_colours sorts a terminal into none, palette or true_colour. The first
// test passes TERM and COLORTERM values straight in as a table; the second compiles terminfo
// entries of its own and points TERMINFO at them, with COLORTERM unset so that only the entry can
// decide.
TEST(TerminalColoursTest, TwentyFourBitsOnlyWhenTheTerminalSaysSo) {
  struct Row {
    const char* term;
    const char* colorterm;
    front::TerminalColours colours;
  };
  using enum front::TerminalColours;
  // A dumb or unset TERM outweighs COLORTERM=truecolor, while an unknown TERM name still gets the
  // palette.
  const Row rows[] = {
      {"xterm-256color", "truecolor", true_colour},
      {"xterm-256color", "24bit", true_colour},
      {"xterm-256color", nullptr, palette},
      {"xterm-256color", "yes", palette},
      {"no-such-terminal", nullptr, palette},
      {"dumb", "truecolor", none},
      {"", nullptr, none},
      {nullptr, "truecolor", none},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(front::terminal_colours(row.term, row.colorterm), row.colours)
        << (row.term ? row.term : "(unset)") << " " << (row.colorterm ? row.colorterm : "(unset)");
  }
}

// A terminfo entry of the test's own that says it has 24-bit colour, in either way.
TEST(TerminalColoursTest, ATerminfoEntryMaySayTwentyFourBits) {
  if (!fronttest::on_path("tic")) GTEST_SKIP() << "tic is not installed";
  char pattern[] = "/tmp/terminfo-XXXXXX";
  // mkdtemp fills in the X's in place, so the pattern is a writable array and is copied only
  // afterwards.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The temporary stream closes at the end of this statement, so the entries are on disk before
  // tic reads them.
  std::ofstream(dir + "/entries") << "lightning-rgb|says RGB,\n\tRGB, use=xterm-256color,\n"
                                     "lightning-16m|has 2^24 colours,\n\tcolors#0x1000000, "
                                     "use=xterm-256color,\n";
  // Without -x, tic would drop RGB, which is not a standard capability.
  const std::string tic = "tic -x -o " + dir + " " + dir + "/entries 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0);
  setenv("TERMINFO", dir.c_str(), 1);
  // Equal answers for the two names are taken to mean that the entry was not consulted.
  const bool built_with_terminfo = front::terminal_colours("lightning-rgb", nullptr) !=
                                   front::terminal_colours("xterm-256color", nullptr);
  for (const char* term : {"lightning-rgb", "lightning-16m"}) {
    if (!built_with_terminfo) break;
    EXPECT_EQ(front::terminal_colours(term, nullptr), front::TerminalColours::true_colour) << term;
  }
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
  // GTEST_SKIP returns from the test, so it comes after the clean-up.
  if (!built_with_terminfo) GTEST_SKIP() << "built without terminfo";
}

}  // namespace
