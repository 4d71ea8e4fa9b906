// The shared main of the native programs: the PC from the program's command line and the
// process's environment, the program run on it, and the process ended with its status (or
// 1 for a report that could not be written).
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

#include "apps/pc_options.h"
#include "apps/programs.h"
#include "pc/machine.h"
#include "process/exit_status.h"

namespace apps {

inline int run_program(const PcProgram& program, int argc, const char* const argv[],
                       int (*program_main)()) {
  pc::MachineConfig config;
  if (const std::optional<int> ended = configure_pc(program, argc, argv, config)) return *ended;
  pc::Machine machine(std::move(config));
  const int status = machine.finish(program_main());
  pc::Runtime& runtime = machine.runtime();
  if (const int error = runtime.error(runtime.standard_output()); error != 0 && program.reports) {
    std::fprintf(stderr, "%s: standard output: %s\n", program.name, std::strerror(error));
    return process::exit_status::kFailure;
  }
  return status;
}

}  // namespace apps
