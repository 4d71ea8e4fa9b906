// Ending the process: put right what the PC took, say why, and end.
#include "process/fatal.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "process/exit_status.h"
#include "process/own_lines.h"

namespace process {

namespace {

void (*before_fatal)() = nullptr;
bool stopping = false;  // a fault while it runs must not recurse

[[noreturn]] void stop(int status, const char* format, va_list args) {
  if (!stopping) {
    stopping = true;
    if (before_fatal != nullptr) before_fatal();
  }
  char message[1024];
  std::vsnprintf(message, sizeof message, format, args);
  begin_own_line();
  std::fprintf(stderr, "pc: %s\n", message);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

void set_before_fatal(void (*put_right)()) { before_fatal = put_right; }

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

}  // namespace process
