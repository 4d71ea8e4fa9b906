// The error texts: glibc's words for each error, and which of them DOS's codes are.
#include "crt/errors.h"

#include "crt/format.h"

namespace {

const char* const kTexts[CRT_ERROR_COUNT] = {
    "No such file or directory",
    "Permission denied",
    "Too many open files",
    "Bad file descriptor",
    "Cannot allocate memory",
    "Invalid argument",
    "No such device",
    "Read-only file system",
    "Input/output error",
    "No space left on device",
    "File exists",
    "File name too long",
};

}  // namespace

const char* crt_error_text(CrtError error) {
  return error < CRT_ERROR_COUNT ? kTexts[error] : kTexts[CRT_IO_ERROR];
}

CrtError crt_dos_error(uint32_t dos_code) {
  switch (dos_code) {
    case 0x01:  // invalid function
    case 0x0C:  // invalid access code
      return CRT_INVALID_ARGUMENT;
    case 0x02:  // file not found
    case 0x03:  // path not found
      return CRT_NO_SUCH_FILE;
    case 0x04:
      return CRT_TOO_MANY_OPEN_FILES;
    case 0x05:  // access denied
    case 0x20:  // sharing violation
    case 0x21:  // lock violation
    case 0x52:  // cannot make the directory entry
      return CRT_PERMISSION_DENIED;
    case 0x06:
      return CRT_BAD_DESCRIPTOR;
    case 0x08:
      return CRT_NO_MEMORY;
    case 0x0F:  // invalid drive
      return CRT_NO_DEVICE;
    case 0x13:  // write-protected disk
      return CRT_READ_ONLY;
    case 0x27:  // handle disk full
      return CRT_NO_SPACE;
    case 0x50:
      return CRT_EXISTS;
    default:  // drive not ready, read and write faults, a failed critical error...
      return CRT_IO_ERROR;
  }
}

uint32_t crt_describe_file(char* out, uint32_t size, const char* name, const char* reason) {
  return crt_format_into(out, size, "%s: %s", name != nullptr ? name : "(null)", reason);
}

uint32_t crt_describe_heap(char* out, uint32_t size, uint32_t bytes, const char* reason) {
  return crt_format_into(out, size, "heap block of %u bytes: %s", static_cast<unsigned>(bytes),
                         reason);
}
