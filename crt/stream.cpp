// The output streams' rules: bytes go into the stream's buffer, a full buffer is handed
// over as it fills, and each formatted write then hands over what its buffering makes due.
#include "crt/stream.h"

#include <string.h>

#include "crt/format.h"

namespace {

struct StreamSink {
  CrtSink sink;
  CrtStream* stream;
};

// Hands over the first `count` pending bytes; when that fails, every pending byte is
// dropped, as C stdio drops a buffer it could not write.
void write_out(CrtStream* s, uint32_t count) {
  if (count == 0) return;
  if (!s->write(s, s->buffer, count)) {
    s->failed = true;
    s->pending = 0;
    return;
  }
  memmove(s->buffer, s->buffer + count, s->pending - count);
  s->pending -= count;
}

void store(CrtStream* s, char c) {
  if (s->pending == CRT_BUFFER_SIZE) write_out(s, s->pending);
  s->buffer[s->pending++] = c;
}

void put_in_stream(CrtSink* sink, const char* bytes, uint32_t count) {
  CrtStream* s = reinterpret_cast<StreamSink*>(sink)->stream;
  for (uint32_t i = 0; i < count; ++i) {
    if (s->text && bytes[i] == '\n') store(s, '\r');
    store(s, bytes[i]);
  }
}

// What is due once a formatted write is stored: everything when unbuffered, up to the last
// line end when buffered by line, and a buffer that is full.
uint32_t due(const CrtStream& s) {
  if (s.buffering == CRT_UNBUFFERED || s.pending == CRT_BUFFER_SIZE) return s.pending;
  if (s.buffering == CRT_LINE_BUFFERED) {
    for (uint32_t i = s.pending; i > 0; --i) {
      if (s.buffer[i - 1] == '\n') return i;
    }
  }
  return 0;
}

}  // namespace

bool crt_parse_mode(const char* mode, CrtMode* out) {
  if (mode == nullptr) return false;
  switch (mode[0]) {
    case 'r':
      out->access = CRT_READ;
      break;
    case 'w':
      out->access = CRT_WRITE;
      break;
    case 'a':
      out->access = CRT_APPEND;
      break;
    default:
      return false;
  }
  out->update = false;
  out->text = true;
  for (const char* c = mode + 1; *c != 0; ++c) {
    if (*c == '+') out->update = true;
    if (*c == 'b') out->text = false;
  }
  return true;
}

void crt_stream_open(CrtStream* stream, CrtWrite write, int32_t handle, CrtBuffering buffering,
                     bool text) {
  stream->write = write;
  stream->handle = handle;
  stream->buffering = buffering;
  stream->text = text;
  stream->failed = false;
  stream->pending = 0;
}

int32_t crt_stream_vprint(CrtStream* stream, const char* format, va_list args) {
  if (format == nullptr) return -1;
  stream->failed = false;
  StreamSink sink = {{put_in_stream}, stream};
  const uint32_t count = crt_vformat(&sink.sink, format, args);
  write_out(stream, due(*stream));
  if (stream->failed) return -1;
  return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
}

int32_t crt_stream_flush(CrtStream* stream) {
  stream->failed = false;
  write_out(stream, stream->pending);
  return stream->failed ? -1 : 0;
}
