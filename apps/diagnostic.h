// The shared main of the display diagnostics: the PC from its command line, the display
// module opened around one diagnostic and closed again. A diagnostic that answers 0 ended
// on a failure it reported, and the program ends with status 1; one that answers nothing
// (the report, which prints what it finds) ends with 0.
#pragma once

#include <optional>
#include <type_traits>

#include "apps/pc_options.h"
#include "pc/exit_status.h"
#include "pc/machine.h"
#include "vbe/vbe.h"

template <typename Diagnostic>
int run_diagnostic(const apps::PcProgram& program, int argc, const char* const argv[],
                   Diagnostic diagnostic) {
  pc::MachineConfig config;
  if (const std::optional<int> ended = apps::configure_pc(program, argc, argv, config)) {
    return *ended;
  }
  pc::Machine machine(std::move(config));
  vbe_open();
  int ran = 1;
  if constexpr (std::is_void_v<decltype(diagnostic())>) {
    diagnostic();
  } else {
    ran = diagnostic();
  }
  vbe_close();
  return machine.finish(ran ? pc::exit_status::kNormal : pc::exit_status::kFailure);
}
