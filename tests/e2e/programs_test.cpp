// The three programs started as a person starts them, headless with keys on a pipe:
// vbeinfo's report against the card's own mode table, vbetest's three keys, lightning's
// run ended by a key it leaves unread (and none of the window's libraries loaded), a window
// that finds no display, the PC's command line, and a setting the PC does not know.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "lightning_config.h"
#include "pc/video_bios.h"
#include "tests/e2e/child.h"
#include "tests/front/xvfb.h"
#include "tests/pc/rom_image.h"
#include "tests/wait_for.h"

namespace {

using e2e::Child;

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";
const std::map<std::string, std::string> kHeadless = {{"PC_FRONTEND", "headless"}};

class ProgramsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/programs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  uintmax_t log_size() const {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(dir_ + "/log.txt", error);
    return error ? 0 : size;
  }

  std::string dir_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(ProgramsTest, VbeinfoReportsTheCardsWholeModeTable) {
  const auto table = pc::default_mode_table();
  // Told to be headless, and left to choose (no display, no terminal: headless too).
  for (const auto& variables : {kHeadless, std::map<std::string, std::string>{}}) {
    Child vbeinfo(VBEINFO_PROGRAM, variables, dir_);
    vbeinfo.end_input();
    ASSERT_EQ(vbeinfo.exit_status(), 0) << vbeinfo.errors();
    EXPECT_EQ(vbeinfo.errors(), "");
    const std::string& report = vbeinfo.output();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), '\n');
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_EQ(lines.size(), table.size() + 3) << report;
    EXPECT_EQ(lines[0], "VBE Version: 2.0");
    EXPECT_EQ(lines[1].rfind("VBE Oem    : ", 0), 0u);
    EXPECT_GT(lines[1].size(), std::string("VBE Oem    : ").size());
    EXPECT_EQ(lines[2], "ModeList: ");
    for (size_t i = 0; i < table.size(); ++i) {
      const pc::VideoMode& mode = table[i];
      char want[96];
      std::snprintf(want, sizeof want, "Mode = 0x%x\tx=%4i\ty=%4i\tbits=%i\tMM=%i", mode.number,
                    mode.width, mode.height, mode.bits_per_pixel, mode.bits_per_pixel == 8 ? 4 : 6);
      EXPECT_EQ(lines[3 + i], want) << "line " << 3 + i;
    }
  }
}

TEST_F(ProgramsTest, VbetestEndsAfterThreeKeysAnExtendedOneCountingTwice) {
  Child vbetest(VBETEST_PROGRAM, kHeadless, dir_);
  vbetest.type("a");
  EXPECT_TRUE(vbetest.still_running_after(300)) << "ended after one key";
  vbetest.type("\x1b[A");  // the cursor key: reads two and three
  EXPECT_EQ(vbetest.exit_status(), 0) << vbetest.errors();
  EXPECT_EQ(vbetest.output(), "");
  EXPECT_EQ(vbetest.errors(), "");

  Child more(VBETEST_PROGRAM, kHeadless, dir_);
  more.type("wxyz");
  EXPECT_EQ(more.exit_status(), 0);
  EXPECT_EQ(more.unread_input(), "z");  // a fourth key stays for whoever reads next
}

// The shared libraries a running process has mapped, one path a line.
std::string libraries_of(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string libraries;
  for (std::string line; std::getline(maps, line);) {
    if (line.find(".so") != std::string::npos) libraries += line.substr(line.find('/')) + "\n";
  }
  return libraries;
}

TEST_F(ProgramsTest, LightningRunsUntilAKeyAndLeavesItUnread) {
  Child lightning(LIGHTNING_PROGRAM, kHeadless, dir_);
  testsupport::wait_for([&] { return log_size() >= 79; }, testsupport::kPatienceSeconds, 5);
  ASSERT_EQ(log_size(), 79u);
  // Nothing of the window's (no SDL, none of the sound, codec and X libraries beneath),
  // nor the capture's, nor the terminal's terminfo, nor the emulated CPU of a ROM image.
  const std::string libraries = libraries_of(lightning.pid());
  EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  const char* const absent[] = {"SDL",        "libX11", "libasound", "libpulse", "lightning-window",
                                "libavcodec", "libpng", "libtinfo",  "libx86emu"};
  for (const char* library : absent) {
    EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;
  }
  EXPECT_TRUE(lightning.still_running_after(200));
  lightning.type("q");
  EXPECT_EQ(lightning.exit_status(), 0) << lightning.errors();
  EXPECT_EQ(lightning.output(), kFarewell);
  EXPECT_EQ(lightning.errors(), "");
  EXPECT_EQ(lightning.unread_input(), "q");

  Child ended(LIGHTNING_PROGRAM, kHeadless, dir_);
  ended.end_input();  // no key will come: the end of the input counts as one
  EXPECT_EQ(ended.exit_status(), 0);
  EXPECT_EQ(ended.output(), kFarewell);
}

TEST_F(ProgramsTest, ASettingThePcDoesNotKnowStopsBeforeTheProgramStarts) {
  for (const char* program : {LIGHTNING_PROGRAM, VBEINFO_PROGRAM, VBETEST_PROGRAM}) {
    Child child(program, {{"PC_FRONTEND", "tty"}}, dir_);
    EXPECT_EQ(child.exit_status(), 2) << program;
    EXPECT_NE(child.errors().find("PC_FRONTEND=tty"), std::string::npos) << child.errors();
    EXPECT_EQ(child.output(), "") << program;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/log.txt")) << program;
  }
}

// The PC's options answer before anything of the PC starts: the help and the version on
// standard output, a mistake on standard error with where to look; no log.txt, nothing
// read of the input. What follows the options is the program's, and ignored.
TEST_F(ProgramsTest, ThePcsCommandLineIsAnsweredBeforeAnythingStarts) {
  struct Row {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> variables;
    int status;
    std::string first_line;  // of standard output for status 0, else of standard error
    std::string contains;    // in that line as well
  };
  const Row rows[] = {
      {{"--help"}, {}, 0, "Usage: PROGRAM [--window|--terminal|--headless] [--fullscreen]", ""},
      {{"-h", "--bogus"}, {{"PC_FRONTEND", "tty"}}, 0, "Usage: PROGRAM ", ""},
      {{"--version"}, {}, 0, "PROGRAM " LIGHTNING_VERSION, ""},
      {{"--bogus"}, {}, 2, "PROGRAM: unknown option '--bogus'", ""},
      {{"--headless", "--scale", "99"},
       {},
       2,
       "PROGRAM: --scale: 99 is out of range (1 to 16)",
       ""},
      {{"--video-bios"}, {}, 2, "PROGRAM: --video-bios needs a value", ""},
      // The option's BIOS, not the environment's, stops the PC before the program starts.
      {{"--video-bios=missing.bin"}, {{"PC_VIDEO_BIOS", "builtin"}}, 2, "pc: ", "'missing.bin'"},
  };
  for (const char* program : {LIGHTNING_PROGRAM, VBEINFO_PROGRAM, VBETEST_PROGRAM}) {
    const std::string name = std::filesystem::path(program).filename();
    for (const Row& row : rows) {
      SCOPED_TRACE(name + " " + row.arguments.front());
      std::map<std::string, std::string> variables = kHeadless;
      for (const auto& [variable, value] : row.variables) variables[variable] = value;
      Child child(program, variables, dir_, row.arguments);
      child.type("q");
      ASSERT_EQ(child.exit_status(), row.status) << child.errors();
      const std::string& said = row.status == 0 ? child.output() : child.errors();
      const std::string& quiet = row.status == 0 ? child.errors() : child.output();
      const std::string line = said.substr(0, said.find('\n'));
      std::string first = row.first_line;
      if (const size_t at = first.find("PROGRAM"); at != std::string::npos) {
        first.replace(at, 7, name);
      }
      EXPECT_EQ(line.rfind(first, 0), 0u) << said;
      EXPECT_NE(line.find(row.contains), std::string::npos) << said;
      if (row.first_line.starts_with("PROGRAM: ")) {
        EXPECT_EQ(said.substr(line.size()), "\nTry '" + name + " --help'.\n");
      }
      EXPECT_EQ(quiet, "");
      EXPECT_EQ(child.unread_input(), "q");
      EXPECT_FALSE(std::filesystem::exists(dir_ + "/log.txt"));
    }
  }
}

// The help or the version that cannot be written (standard output closed) is a failure,
// said on standard error, not a success.
TEST_F(ProgramsTest, AnAnswerThatCannotBeWrittenFails) {
  for (const char* program :
       {LIGHTNING_PROGRAM, VBEINFO_PROGRAM, VBETEST_PROGRAM, LIGHTNING_CAPTURE}) {
    const std::string name = std::filesystem::path(program).filename();
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(name + " " + option);
      const std::string status = e2e::command_output("cd '" + dir_ + "' && '" + program + "' " +
                                                     option + " 2>errors.txt >&-; echo $?");
      EXPECT_EQ(status, "1\n");
      std::ifstream errors(dir_ + "/errors.txt");
      std::string said;
      std::getline(errors, said);
      EXPECT_EQ(said, name + ": standard output: Bad file descriptor");
    }
  }
}

// Each program loads the window's module from beside it, which then finds no display:
// asked for by PC_FRONTEND, or by the option, which beats it.
TEST_F(ProgramsTest, AWindowWithoutItsDisplayGivesWayInEveryProgram) {
#if LIGHTNING_HAVE_SDL2
  const std::string why = "DISPLAY=:4093 cannot be reached";
#else
  const std::string why = "built without SDL2";
#endif
  std::ofstream(dir_ + "/leaks.supp") << fronttest::kSdlLeaks;
  const std::string leaks = "suppressions=" + dir_ + "/leaks.supp:print_suppressions=0";
  const std::pair<const char*, const char*> rows[] = {
      {LIGHTNING_PROGRAM, "window"}, {VBEINFO_PROGRAM, "headless"}, {VBETEST_PROGRAM, "terminal"}};
  for (const auto& [program, variable] : rows) {
    const bool by_option = std::string_view(variable) != "window";
    Child child(program, {{"PC_FRONTEND", variable}, {"DISPLAY", ":4093"}, {"LSAN_OPTIONS", leaks}},
                dir_,
                by_option ? std::vector<std::string>{"--window"} : std::vector<std::string>{});
    child.end_input();
    EXPECT_EQ(child.exit_status(), 0) << program;
    EXPECT_EQ(child.errors(),
              "pc: no window (" + why + "); the headless front-end runs the PC instead\n")
        << program;
  }
}

// On a VGA BIOS ROM that lists no 320x240 mode with 16 bits per pixel, the demo and the
// fill test say so and change nothing; a ROM image that is not one stops the PC before the
// program starts.
TEST_F(ProgramsTest, OnAVgaBiosRomWithoutTheModeBothProgramsSaySo) {
  SKIP_WITHOUT_ROM_BIOS(true);
  const std::map<std::string, std::string> rom = {{"PC_FRONTEND", "headless"},
                                                  {"PC_VIDEO_BIOS", romtest::kVgaRom}};
  Child lightning(LIGHTNING_PROGRAM, rom, dir_);
  EXPECT_EQ(lightning.exit_status(), 1);
  EXPECT_EQ(lightning.output(), "Mode not found\n");
  EXPECT_EQ(lightning.errors(), "");
  EXPECT_EQ(log_size(), 32u);

  Child vbetest(VBETEST_PROGRAM, rom, dir_);
  EXPECT_EQ(vbetest.exit_status(), 1) << vbetest.errors();
  EXPECT_EQ(vbetest.output(), "Mode not found\n");

  const std::string not_a_rom = dir_ + "/zeros.bin";
  std::ofstream(not_a_rom) << std::string(32768, '\0');
  std::filesystem::remove(dir_ + "/log.txt");
  Child refused(LIGHTNING_PROGRAM, {{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", not_a_rom}},
                dir_);
  EXPECT_NE(refused.exit_status(), 0);
  EXPECT_NE(refused.errors().find(not_a_rom), std::string::npos) << refused.errors();
  EXPECT_EQ(refused.output(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/log.txt"));
}

}  // namespace
