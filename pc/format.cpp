// printf-style formatting for the program's texts, by the C runtime's one formatter
// (crt/format.h), which the DOS build uses too.
#include "crt/format.h"

#include <string>

#include "pc/runtime.h"

namespace pc {

namespace {

struct StringSink {
  CrtSink sink;
  std::string* text;
};

void append(CrtSink* sink, const char* bytes, uint32_t count) {
  reinterpret_cast<StringSink*>(sink)->text->append(bytes, count);
}

}  // namespace

std::string format(const char* format, va_list args) {
  std::string text;
  StringSink sink = {{append}, &text};
  crt_vformat(&sink.sink, format, args);
  return text;
}

}  // namespace pc
