// Stopping the PC: restore what the front-end took, say why, and end the process.
#include "pc/fatal.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "pc/exit_status.h"
#include "pc/machine.h"

namespace pc {

namespace {

bool stopping = false;  // a fault while the front-end detaches must not recurse

[[noreturn]] void stop(int status, const char* format, va_list args) {
  if (!stopping) {
    stopping = true;
    if (Machine* machine = Machine::current_or_null()) machine->detach_front_end();
  }
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  std::fprintf(stderr, "pc: %s\n", message);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  stop(exit_status::kPcStopped, format, args);
}

void fatal_setting(const char* format, ...) {
  va_list args;
  va_start(args, format);
  stop(exit_status::kBadSetting, format, args);
}

}  // namespace pc
