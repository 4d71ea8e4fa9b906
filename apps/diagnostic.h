// The shared main of the display diagnostics: the PC from its options, the display
// module opened around one diagnostic and closed again. A diagnostic that answers 0 ended
// on a failure it reported, and the program ends with status 1; one that answers nothing
// (the report, which prints what it finds) ends with 0.
#pragma once

#include <string>
#include <type_traits>

#include "apps/pc_options.h"
#include "pc/exit_status.h"
#include "pc/machine.h"
#include "vbe/vbe.h"

template <typename Diagnostic>
int run_diagnostic(const std::string& title, Diagnostic diagnostic) {
  pc::MachineConfig config;
  if (!apps::configure_from_environment(config, title)) return pc::exit_status::kBadSetting;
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
