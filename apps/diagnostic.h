// The shared main of the display diagnostics: the PC from its options, the display
// module opened around one diagnostic and closed again. A diagnostic that answers 0 ended
// on a failure it reported, and the program ends with status 1; one that answers nothing
// (the report, which prints what it finds) ends with 0. Standard output is what a
// diagnostic is for: one whose output could not be written ends with status 1, saying so.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "apps/pc_options.h"
#include "pc/exit_status.h"
#include "pc/machine.h"
#include "pc/standard_descriptors.h"
#include "vbe/vbe.h"

template <typename Diagnostic>
int run_diagnostic(const char* program, const std::string& title, Diagnostic diagnostic) {
  pc::open_closed_standard_descriptors();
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
  machine.finish(0);
  pc::Runtime& runtime = machine.runtime();
  if (const int error = runtime.error(runtime.standard_output())) {
    std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error));
    return pc::exit_status::kFailure;
  }
  return ran ? pc::exit_status::kNormal : pc::exit_status::kFailure;
}
