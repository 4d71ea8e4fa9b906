// The warning of the demo's flashes gives the figure the demo's own frames give, and is
// worded the same in the help (and so the manual page), the README and the desktop entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "apps/pc_options.h"
#include "demo/run.h"
#include "front/flashes.h"
#include "process/command_line.h"
#include "tests/working_directory.h"

namespace {

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with each line break and the spaces around it one space, as a reader sees it.
std::string as_read(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

TEST(FlashWarningTest, TheWarningGivesTheDemosOwnFigureWordedTheSameEverywhere) {
  testsupport::OwnWorkingDirectory dir;
  ASSERT_TRUE(dir.enter("flash-warning"));  // the demo writes log.txt
  const int output = open("output", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(output, 0);
  front::FlashCounter counter;
  ASSERT_EQ(front::count_flashes(demo_main, 600, output, counter), 0);
  close(output);
  EXPECT_GT(counter.most_in_a_second(), 3u);  // what makes the warning needed
  const std::string warning = "This demo flashes the whole screen white, up to " +
                              std::to_string(counter.most_in_a_second()) +
                              " times in one second, which may trigger seizures in people with "
                              "photosensitive epilepsy.";

  ASSERT_NE(apps::kLightning.warning, nullptr);
  EXPECT_EQ(apps::kLightning.warning, warning);
  const process::ProgramHelp help = apps::pc_program_help(apps::kLightning);
  EXPECT_NE(as_read(process::help_text(help)).find("Warning: " + warning), std::string::npos);
  EXPECT_NE(as_read(process::manual_page(help, {})).find(".SH \"WARNING\" " + warning),
            std::string::npos);
  EXPECT_EQ(apps::kVbeinfo.warning, nullptr);  // the diagnostics flash nothing

  const std::string source = LIGHTNING_SOURCE_DIR;
  EXPECT_NE(as_read(whole_file(source + "/README.md")).find("**Warning:** " + warning),
            std::string::npos);
  EXPECT_NE(whole_file(source + "/packaging/lightning.desktop")
                .find("\nComment=A blue lightning bolt on an emulated PC of the protected-mode "
                      "DOS era. Warning: " +
                      warning + "\n"),
            std::string::npos);
}

}  // namespace
