// Reading the PC's options and handing them to its configuration.
#include "apps/pc_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace apps {

namespace {

// The video BIOS's name for the built-in one, beside the path of an image.
constexpr char kBuiltinBios[] = "builtin";

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

const char* process_variable(const char* name) { return std::getenv(name); }

pc::VideoBiosChoice read_video_bios(const Environment& environment) {
  const char* value = environment("PC_VIDEO_BIOS");
  if (!set(value) || std::strcmp(value, kBuiltinBios) == 0) return {};
  return pc::VideoBiosChoice::rom_image(value);
}

bool read_pc_options(PcOptions& options, std::string& error, const Environment& environment) {
  if (const char* value = environment("PC_FRONTEND"); set(value)) {
    bool known = false;
    for (const front::FrontEndKind kind : front::kFrontEndKinds) {
      if (std::strcmp(value, front::front_end_name(kind)) == 0)
        options.front_end = kind, known = true;
    }
    if (!known) {
      error = std::string("PC_FRONTEND=") + value +
              " is not a front-end of this PC: use window, terminal or headless";
      return false;
    }
  }
  options.video_bios = read_video_bios(environment);
  return true;
}

void apply_pc_options(const PcOptions& options, const std::string& title,
                      pc::MachineConfig& config) {
  config.clock = pc::ClockKind::real;
  config.video.bios = options.video_bios;
  config.front_end =
      front::make_front_end(options.front_end.value_or(front::choose_front_end()), title);
}

bool configure_from_environment(pc::MachineConfig& config, const std::string& title) {
  PcOptions options;
  std::string error;
  if (!read_pc_options(options, error)) {
    std::fprintf(stderr, "pc: %s\n", error.c_str());
    return false;
  }
  apply_pc_options(options, title, config);
  return true;
}

}  // namespace apps
