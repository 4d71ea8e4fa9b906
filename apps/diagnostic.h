// The shared main of the display diagnostics: the PC from its environment, the display
// module opened around one diagnostic and closed again. A diagnostic that answers 0 ended
// on a failure it reported, and the program ends with status 1; one that answers nothing
// (the report, which prints what it finds) ends with 0.
#pragma once

#include <string>
#include <type_traits>

#include "front/environment.h"
#include "pc/machine.h"
#include "vbe/vbe.h"

template <typename Diagnostic>
int run_diagnostic(const std::string& title, Diagnostic diagnostic) {
  pc::MachineConfig config;
  if (!front::configure_from_environment(config, title)) return front::kBadSettingStatus;
  pc::Machine machine(std::move(config));
  vbe_open();
  int ran = 1;
  if constexpr (std::is_void_v<decltype(diagnostic())>) {
    diagnostic();
  } else {
    ran = diagnostic();
  }
  vbe_close();
  return machine.finish(ran ? 0 : 1);
}
