// The PC's own configuration, from its environment, shared by every program: which
// front-end shows it (PC_FRONTEND) and which video BIOS it runs (PC_VIDEO_BIOS). The
// programs themselves take no options.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/fatal.h"
#include "pc/machine.h"

namespace front {

enum class FrontEndKind { window, terminal, headless };

struct PcSettings {
  std::optional<FrontEndKind> front_end;  // none: chosen from what the process has
  std::string video_bios = "builtin";     // or the path of a ROM image
};

// The exit status of a program whose PC could not be configured.
inline constexpr int kBadSettingStatus = pc::kSettingExitStatus;

// PC_FRONTEND: window, terminal or headless; PC_VIDEO_BIOS: builtin or a path. Unset or
// empty leaves the default. False, with a message naming the variable, for anything else.
bool read_settings(const std::function<const char*(const char*)>& variable, PcSettings& settings,
                   std::string& error);

// The front-end when the settings leave the choice: a window when one is built in and a
// display is reachable, else the terminal when standard output is one, else headless.
FrontEndKind choose_front_end(bool window_built_in, bool display_reachable, bool stdout_is_tty);

// The front-end of `kind`. A window that does not start gives way to the terminal (when
// standard output is one) or else to headless, a terminal that cannot be had to headless;
// each time with a line on standard error.
std::unique_ptr<pc::FrontEnd> make_front_end(FrontEndKind kind, const std::string& title);

// The configuration of a program's PC from the process's environment: the real clock,
// the front-end, the video BIOS. False after a message on standard error.
bool configure_from_environment(pc::MachineConfig& config, const std::string& title);

}  // namespace front
