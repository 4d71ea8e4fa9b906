// The shared main of the native programs: the PC from the program's command line and the
// process's environment, the program run on it, and the process ended with its status (or
// 1 for a report that could not be written, or a file the program could not write whole,
// which a line names).
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

#include "apps/pc_options.h"
#include "apps/programs.h"
#include "pc/machine.h"
#include "process/exit_status.h"
#include "process/own_lines.h"

namespace apps {

inline int run_program(const PcProgram& program, int argc, const char* const argv[],
                       int (*program_main)()) {
  pc::MachineConfig config;
  if (const std::optional<int> ended = configure_pc(program, argc, argv, config)) return *ended;
  pc::Machine machine(std::move(config));
  int status = machine.finish(program_main());
  pc::Runtime& runtime = machine.runtime();
  if (const int error = runtime.error(runtime.standard_output()); error != 0 && program.reports) {
    process::begin_own_line();
    std::fprintf(stderr, "%s: standard output: %s\n", program.name, std::strerror(error));
    status = process::exit_status::kFailure;
  }
  // The run went on without what it wrote there (the program does not look, as on DOS).
  if (const std::string& lost = runtime.lost_file(); !lost.empty()) {
    process::begin_own_line();
    std::fprintf(stderr, "%s: %s\n", program.name, lost.c_str());
    if (status == process::exit_status::kNormal) status = process::exit_status::kFailure;
  }
  return status;
}

}  // namespace apps
