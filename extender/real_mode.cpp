// The doors back to real mode: every real-mode call is a far call into the stub, and so
// is the way out.
#include "extender/real_mode.h"

#include <stdarg.h>
#include <string.h>

#include "crt/format.h"
#include "process/exit_status.h"

namespace {

ExtenderBoot* boot_record;

void call_stub(uint32_t kind, dpmi::RealModeCall* call) {
  __asm__ volatile("lcall *%0"
                   :
                   : "m"(boot_record->real_mode_call), "a"(kind), "d"(call)
                   : "memory", "cc");
}

}  // namespace

void extender_set_boot(ExtenderBoot* boot) { boot_record = boot; }

ExtenderBoot* extender_boot(void) { return boot_record; }

void extender_interrupt(uint8_t vector, dpmi::RealModeCall* call) { call_stub(vector, call); }

void extender_procedure(dpmi::RealModeCall* call) { call_stub(kCallProcedure, call); }

bool extender_write_raw(int32_t handle, const char* bytes, uint32_t count, uint32_t* dos_error) {
  const uint32_t room = boot_record->transfer_size;
  uint8_t* const buffer = extender_transfer_buffer();
  while (count > 0) {
    const uint32_t chunk = count < room ? count : room;
    memcpy(buffer, bytes, chunk);
    dpmi::RealModeCall call = {};
    call.eax = 0x4000;
    call.ebx = static_cast<uint32_t>(handle);
    call.ecx = chunk;
    call.ds = boot_record->transfer_segment;
    extender_interrupt(0x21, &call);
    if ((call.flags & kCarryFlag) || (call.eax & 0xFFFF) != chunk) {
      if (dos_error != nullptr) *dos_error = (call.flags & kCarryFlag) ? call.eax & 0xFFFF : 0x27;
      return false;
    }
    bytes += chunk;
    count -= chunk;
  }
  return true;
}

void extender_leave(int status) {
  __asm__ volatile("lcall *%0" : : "m"(boot_record->leave), "a"(status) : "memory");
  __builtin_unreachable();
}

void extender_stop(const char* format, ...) {
  dpmi::RealModeCall mode = {};
  mode.eax = 0x0003;  // text mode 3, so the line is seen
  extender_interrupt(0x10, &mode);
  char line[256] = "extender: ";
  const uint32_t prefix = static_cast<uint32_t>(strlen(line));
  va_list args;
  va_start(args, format);
  uint32_t length =
      prefix + crt_vformat_into(line + prefix, sizeof line - prefix - 2, format, args);
  va_end(args);
  if (length > sizeof line - 3) length = sizeof line - 3;
  line[length++] = '\r';
  line[length++] = '\n';
  extender_write_raw(2, line, length);
  extender_leave(process::exit_status::kPcStopped);
}
