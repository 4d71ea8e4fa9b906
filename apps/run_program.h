// The shared main of the native programs: the PC from the program's command line and the
// process's environment, the program run on it, and the process ended with its status.
#pragma once

#include <optional>

#include "apps/pc_options.h"
#include "apps/programs.h"
#include "pc/machine.h"

namespace apps {

inline int run_program(const PcProgram& program, int argc, const char* const argv[],
                       int (*program_main)()) {
  pc::MachineConfig config;
  if (const std::optional<int> ended = configure_pc(program, argc, argv, config)) return *ended;
  pc::Machine machine(std::move(config));
  return machine.finish(program_main());
}

}  // namespace apps
