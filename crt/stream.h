/* The C runtime's output streams as both environments keep them: C stdio's buffering (none,
   by line, or full buffers of 4096 bytes), "\n" stored as CR LF in a text stream, and a
   failed write dropping what it could not hand over. Only the hand-over itself is each
   environment's own: write(2) on the PC, INT 21h on DOS. */
#ifndef CRT_STREAM_H
#define CRT_STREAM_H

#include <stdarg.h>
#include <stdint.h>

enum CrtBuffering : uint8_t { CRT_UNBUFFERED, CRT_LINE_BUFFERED, CRT_FULLY_BUFFERED };

static const uint32_t CRT_BUFFER_SIZE = 4096;

struct CrtStream;

/* Hands `count` bytes to the file system behind `handle`: true when all of them went. */
typedef bool (*CrtWrite)(CrtStream* stream, const char* bytes, uint32_t count);

struct CrtStream {
  CrtWrite write;
  int32_t handle;  // the file system's: a descriptor, a DOS handle
  CrtBuffering buffering;
  bool text;    // "\n" is stored as CR LF
  bool failed;  // a write failed during the current formatted write
  uint32_t pending;
  char buffer[CRT_BUFFER_SIZE];
};

/* What fopen's mode asks: r, w or a, then any of + b t ("b" makes a binary stream). */
enum CrtAccess : uint8_t { CRT_READ, CRT_WRITE, CRT_APPEND };
struct CrtMode {
  CrtAccess access;
  bool update;  // "+": reading and writing
  bool text;
};

/* False for a mode that is none of these. */
bool crt_parse_mode(const char* mode, CrtMode* out);

void crt_stream_open(CrtStream* stream, CrtWrite write, int32_t handle, CrtBuffering buffering,
                     bool text);

/* One formatted write: stored, then what is due written out (everything when unbuffered,
   up to the last line end when buffered by line, whole buffers as they fill). Answers the
   bytes formatted, or -1 when a write failed. */
int32_t crt_stream_vprint(CrtStream* stream, const char* format, va_list args);

/* Everything pending written out: 0, or -1 when the write failed. */
int32_t crt_stream_flush(CrtStream* stream);

#endif
