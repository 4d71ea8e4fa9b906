// The PC's options from its command line and environment, and how they reach the
// machine's configuration.
#include "apps/pc_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "front/headless.h"
#include "lightning_config.h"

namespace {

using front::FrontEndKind;

const pc::VideoBiosChoice kBuiltin, kRomImage = pc::VideoBiosChoice::rom_image("/roms/vga.bin");

// A command line and environment, and what they come to: the process ending at once with a
// status and a first line, or a run with the options the PC gets.
struct Row {
  std::vector<const char*> arguments;  // after the program's name
  std::map<std::string, std::string> variables;
  std::optional<int> status;  // none: the PC starts
  std::string first_line;     // of what is printed, when it ends at once
  std::optional<FrontEndKind> front_end = std::nullopt;
  pc::VideoBiosChoice video_bios = {};
  int scale = 3;
  bool full_screen = false;
};

TEST(PcCommandTest, CommandLinesAndTheEnvironmentComeToARunOrAnAnswer) {
  const std::string usage =
      "Usage: lightning [--window|--terminal|--headless] [--fullscreen] [--scale K]";
  const std::string version = "lightning " LIGHTNING_VERSION;
  const char* const kBadFrontEnd =
      "pc: PC_FRONTEND=tty is not a front-end of this PC: use window, terminal or headless";
  const Row rows[] = {
      {{}, {}, std::nullopt, ""},
      {{}, {{"PC_FRONTEND", ""}, {"PC_VIDEO_BIOS", ""}}, std::nullopt, ""},
      // Help and version start nothing, and come before anything the environment gets wrong.
      {{"--help"}, {}, 0, usage},
      {{"-h"}, {{"PC_FRONTEND", "tty"}}, 0, usage},
      {{"--version", "--bogus"}, {}, 0, version},
      {{"--bogus", "--help"}, {}, 2, "lightning: unknown option '--bogus'"},
      // The front-end: the last option that names one, else PC_FRONTEND, which the options
      // beat even when it is wrong.
      {{"--terminal", "--headless"}, {}, std::nullopt, "", FrontEndKind::headless},
      {{"--window"}, {{"PC_FRONTEND", "tty"}}, std::nullopt, "", FrontEndKind::window},
      {{"--headless"}, {{"PC_FRONTEND", "terminal"}}, std::nullopt, "", FrontEndKind::headless},
      {{}, {{"PC_FRONTEND", "terminal"}}, std::nullopt, "", FrontEndKind::terminal},
      {{}, {{"PC_FRONTEND", "tty"}}, 2, kBadFrontEnd},
      {{},
       {{"PC_FRONTEND", "Window"}},
       2,
       "pc: PC_FRONTEND=Window is not a front-end of this PC: use window, terminal or headless"},
      // The window's start, in both forms of a value.
      {{"--window", "--scale", "5", "--fullscreen"},
       {},
       std::nullopt,
       "",
       FrontEndKind::window,
       kBuiltin,
       5,
       true},
      {{"--scale=16"}, {}, std::nullopt, "", std::nullopt, kBuiltin, 16},
      {{"--scale=1", "--scale", "2"}, {}, std::nullopt, "", std::nullopt, kBuiltin, 2},
      {{"--scale", "17"}, {}, 2, "lightning: --scale: 17 is out of range (1 to 16)"},
      {{"--scale=0"}, {}, 2, "lightning: --scale: 0 is out of range (1 to 16)"},
      {{"--scale", "+3"}, {}, 2, "lightning: --scale: '+3' is not a whole number"},
      {{"--scale"}, {}, 2, "lightning: --scale needs a value"},
      {{"--scale="}, {}, 2, "lightning: --scale needs a value"},
      // The video BIOS: the option beats PC_VIDEO_BIOS, both ways.
      {{"--video-bios", "/roms/vga.bin"}, {}, std::nullopt, "", std::nullopt, kRomImage},
      {{"--video-bios=builtin"},
       {{"PC_VIDEO_BIOS", "/roms/vga.bin"}},
       std::nullopt,
       "",
       std::nullopt,
       kBuiltin},
      {{}, {{"PC_VIDEO_BIOS", "/roms/vga.bin"}}, std::nullopt, "", std::nullopt, kRomImage},
      {{"--video-bios=/roms/vga.bin"},
       {{"PC_VIDEO_BIOS", "builtin"}},
       std::nullopt,
       "",
       std::nullopt,
       kRomImage},
      {{"--video-bios="}, {}, 2, "lightning: --video-bios needs a value"},
      // Mistakes.
      {{"--bogus"}, {}, 2, "lightning: unknown option '--bogus'"},
      {{"-x"}, {}, 2, "lightning: unknown option '-x'"},
      {{"--Window"}, {}, 2, "lightning: unknown option '--Window'"},
      // Options are written out whole, as lightning-capture's are: no abbreviation.
      {{"--head"}, {}, 2, "lightning: unknown option '--head'"},
      {{"--dir", "drive", "--desktop"},
       {},
       2,
       "lightning: --dir and --desktop each name the program's folder: give one"},
      {{"--window=yes"}, {}, 2, "lightning: --window takes no value"},
      {{"--help=all"}, {}, 2, "lightning: --help takes no value"},
      // The program's own command line, which it ignores: after the first argument that is
      // no option, or after "--".
      {{"game.exe", "--bogus", "--help"}, {}, std::nullopt, ""},
      {{"--terminal", "--", "--window", "--help"}, {}, std::nullopt, "", FrontEndKind::terminal},
      {{"--headless", "-", "--scale=99"}, {}, std::nullopt, "", FrontEndKind::headless},
      {{"/?"}, {}, std::nullopt, ""},
  };
  for (const Row& row : rows) {
    std::vector<const char*> argv = {"lightning"};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    std::string what;
    for (const char* arg : argv) what += std::string(arg) + " ";
    for (const auto& [name, value] : row.variables) what += name + "=" + value + " ";
    SCOPED_TRACE(what);
    const apps::PcCommand command =
        apps::read_pc_command(apps::kLightning, static_cast<int>(argv.size()), argv.data(),
                              [&](const char* name) -> const char* {
                                const auto it = row.variables.find(name);
                                return it == row.variables.end() ? nullptr : it->second.c_str();
                              });
    ASSERT_EQ(command.status, row.status) << command.said;
    if (row.status) {
      EXPECT_EQ(command.said.substr(0, command.said.find('\n')), row.first_line);
      ASSERT_EQ(command.said.back(), '\n');
      // A command line's mistake says where to look; the environment's names the variable.
      if (row.first_line.starts_with("lightning: ")) {
        EXPECT_TRUE(command.said.ends_with("\nTry 'lightning --help'.\n")) << command.said;
      }
      continue;
    }
    EXPECT_EQ(command.options.front_end, row.front_end);
    EXPECT_EQ(command.options.video_bios, row.video_bios);
    EXPECT_EQ(command.options.scale, row.scale);
    EXPECT_EQ(command.options.full_screen, row.full_screen);
  }
}

TEST(PcCommandTest, TheOptionsReachTheMachinesConfiguration) {
  setenv("PC_FRONTEND", "window", 1);
  unsetenv("PC_VIDEO_BIOS");
  const char* argv[] = {"lightning", "--headless", "--video-bios", "/roms/vga.bin"};
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  EXPECT_EQ(apps::configure_pc(apps::kLightning, 4, argv, config), std::nullopt);
  EXPECT_EQ(config.clock, pc::ClockKind::real);
  EXPECT_EQ(config.video.bios, kRomImage);
  EXPECT_NE(dynamic_cast<front::HeadlessFrontEnd*>(config.front_end.get()), nullptr);

  const char* refused_argv[] = {"vbetest", "--scale", "x"};
  pc::MachineConfig refused;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(apps::configure_pc(apps::kVbetest, 3, refused_argv, refused), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vbetest: --scale: 'x' is not a whole number\nTry 'vbetest --help'.\n");
  EXPECT_EQ(refused.front_end, nullptr);
  unsetenv("PC_FRONTEND");
}

}  // namespace
