// The PC's options from its environment, and how they reach the machine's configuration.
#include "apps/pc_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "front/headless.h"

namespace {

using front::FrontEndKind;

TEST(EnvironmentTest, SettingsAreReadOrRefusedByName) {
  struct Row {
    std::map<std::string, std::string> variables;
    bool ok;
    std::optional<FrontEndKind> front_end;
    pc::VideoBiosChoice video_bios;
  };
  const pc::VideoBiosChoice kBuiltin, kRomImage = pc::VideoBiosChoice::rom_image("/roms/vga.bin");
  const Row rows[] = {
      {{}, true, std::nullopt, kBuiltin},
      {{{"PC_FRONTEND", ""}, {"PC_VIDEO_BIOS", ""}}, true, std::nullopt, kBuiltin},
      {{{"PC_FRONTEND", "window"}}, true, FrontEndKind::window, kBuiltin},
      {{{"PC_FRONTEND", "terminal"}}, true, FrontEndKind::terminal, kBuiltin},
      {{{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", "builtin"}},
       true,
       FrontEndKind::headless,
       kBuiltin},
      {{{"PC_VIDEO_BIOS", "/roms/vga.bin"}}, true, std::nullopt, kRomImage},
      {{{"PC_FRONTEND", "Window"}}, false, std::nullopt, kBuiltin},
      {{{"PC_FRONTEND", "tty"}}, false, std::nullopt, kBuiltin},
  };
  for (const Row& row : rows) {
    apps::PcOptions settings;
    std::string error;
    const bool ok = apps::read_pc_options(settings, error, [&](const char* name) -> const char* {
      const auto it = row.variables.find(name);
      return it == row.variables.end() ? nullptr : it->second.c_str();
    });
    const std::string what = row.variables.empty() ? "nothing set" : row.variables.begin()->second;
    ASSERT_EQ(ok, row.ok) << what;
    if (!ok) {
      EXPECT_NE(error.find("PC_FRONTEND=" + row.variables.at("PC_FRONTEND")), std::string::npos)
          << error;
      continue;
    }
    EXPECT_EQ(settings.front_end, row.front_end) << what;
    EXPECT_EQ(settings.video_bios, row.video_bios) << what;
  }
}

TEST(EnvironmentTest, TheSettingsReachTheMachinesConfiguration) {
  setenv("PC_FRONTEND", "headless", 1);
  setenv("PC_VIDEO_BIOS", "/roms/vga.bin", 1);
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  ASSERT_TRUE(apps::configure_from_environment(config, "test"));
  EXPECT_EQ(config.clock, pc::ClockKind::real);
  EXPECT_EQ(config.video.bios, pc::VideoBiosChoice::rom_image("/roms/vga.bin"));
  EXPECT_NE(dynamic_cast<front::HeadlessFrontEnd*>(config.front_end.get()), nullptr);

  setenv("PC_FRONTEND", "sdl", 1);
  pc::MachineConfig refused;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(apps::configure_from_environment(refused, "test"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("PC_FRONTEND=sdl"), std::string::npos) << said;
  EXPECT_EQ(refused.front_end, nullptr);
}

}  // namespace
