/* The texts of dos_last_error, the same in both environments: "NAME: REASON" for a file
   that could not be opened and "heap block of N bytes: REASON" for a refused allocation.
   A reason is glibc's text for the error a POSIX system gives; a DOS error code is named
   by the one a POSIX system gives for the same refusal. */
#ifndef CRT_ERRORS_H
#define CRT_ERRORS_H

#include <stdint.h>

enum CrtError : uint8_t {
  CRT_NO_SUCH_FILE,         // ENOENT
  CRT_PERMISSION_DENIED,    // EACCES
  CRT_TOO_MANY_OPEN_FILES,  // EMFILE
  CRT_BAD_DESCRIPTOR,       // EBADF
  CRT_NO_MEMORY,            // ENOMEM
  CRT_INVALID_ARGUMENT,     // EINVAL
  CRT_NO_DEVICE,            // ENODEV
  CRT_READ_ONLY,            // EROFS
  CRT_IO_ERROR,             // EIO
  CRT_NO_SPACE,             // ENOSPC
  CRT_EXISTS,               // EEXIST
  CRT_NAME_TOO_LONG,        // ENAMETOOLONG
  CRT_ERROR_COUNT
};

const char* crt_error_text(CrtError error);

/* The error of an INT 21h refusal (its code in AX). */
CrtError crt_dos_error(uint32_t dos_code);

/* The two texts into `out` of `size` bytes; answer their length. */
uint32_t crt_describe_file(char* out, uint32_t size, const char* name, const char* reason);
uint32_t crt_describe_heap(char* out, uint32_t size, uint32_t bytes, const char* reason);

#endif
