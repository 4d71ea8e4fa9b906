// The shared main of the native programs: the PC from its options, the program run on it,
// and the process ended with the program's status.
#pragma once

#include <string>

#include "apps/pc_options.h"
#include "apps/programs.h"
#include "pc/exit_status.h"
#include "pc/machine.h"

namespace apps {

inline int run_program(const Program& program) {
  pc::MachineConfig config;
  std::string title = program.name;
  if (program.ends != nullptr) title += std::string(" — ") + program.ends;
  if (!configure_from_environment(config, title)) return pc::exit_status::kBadSetting;
  pc::Machine machine(std::move(config));
  return machine.finish(program.main());
}

}  // namespace apps
