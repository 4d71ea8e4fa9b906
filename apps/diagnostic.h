// The shared main of the display diagnostics: the PC from its environment, the display
// module opened around one diagnostic and closed again.
#pragma once

#include <string>

#include "front/environment.h"
#include "pc/machine.h"
#include "vbe/vbe.h"

inline int run_diagnostic(const std::string& title, void (*diagnostic)()) {
  pc::MachineConfig config;
  if (!front::configure_from_environment(config, title)) return front::kBadSettingStatus;
  pc::Machine machine(std::move(config));
  vbe_open();
  diagnostic();
  vbe_close();
  return machine.finish(0);
}
