// printf-style formatting for the program's texts. Numbers go through the host's snprintf,
// one conversion at a time; "%p" and a null "%s" print as a flat-model DOS runtime prints
// them, and "%n" writes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/runtime.h"

namespace pc {

namespace {

struct Conversion {
  std::string flags;
  int width = 0;       // 0: none
  int precision = -1;  // negative: none
  std::string length;  // hh h l ll z j t L
  char kind = 0;
};

// One conversion through snprintf, with width and precision passed as arguments.
template <typename T>
void append_snprintf(std::string& out, const Conversion& c, const char* length, T value) {
  const std::string spec = "%" + c.flags + "*.*" + length + c.kind;
  char small[128];
  const int n = std::snprintf(small, sizeof small, spec.c_str(), c.width, c.precision, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), c.width, c.precision, value);
  out.append(big.data(), static_cast<size_t>(n));
}

void append_padded(std::string& out, const Conversion& c, const std::string& text) {
  const size_t width = static_cast<size_t>(c.width);
  const bool left = c.flags.find('-') != std::string::npos;
  if (!left && text.size() < width) out.append(width - text.size(), ' ');
  out += text;
  if (left && text.size() < width) out.append(width - text.size(), ' ');
}

long long signed_argument(const std::string& length, va_list& args) {
  if (length == "l") return va_arg(args, long);
  if (length == "ll") return va_arg(args, long long);
  if (length == "z" || length == "t") return va_arg(args, ptrdiff_t);
  if (length == "j") return va_arg(args, intmax_t);
  const int value = va_arg(args, int);
  if (length == "hh") return static_cast<signed char>(value);
  if (length == "h") return static_cast<short>(value);
  return value;
}

unsigned long long unsigned_argument(const std::string& length, va_list& args) {
  if (length == "l") return va_arg(args, unsigned long);
  if (length == "ll") return va_arg(args, unsigned long long);
  if (length == "z" || length == "t") return va_arg(args, size_t);
  if (length == "j") return va_arg(args, uintmax_t);
  const unsigned value = va_arg(args, unsigned);
  if (length == "hh") return static_cast<unsigned char>(value);
  if (length == "h") return static_cast<unsigned short>(value);
  return value;
}

int read_number(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  return n;
}

// Reads one conversion after its '%'; false when the format ends inside it.
bool parse(const char*& p, Conversion& c, va_list& args) {
  while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) c.flags += *p++;
  if (*p == '*') {
    ++p;
    c.width = va_arg(args, int);
    if (c.width < 0) {
      c.flags += '-';
      c.width = -c.width;
    }
  } else {
    c.width = read_number(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      c.precision = va_arg(args, int);
    } else {
      c.precision = read_number(p);
    }
  }
  while (*p != '\0' && std::strchr("hlzjtL", *p) != nullptr) c.length += *p++;
  if (*p == '\0') return false;
  c.kind = *p++;
  return true;
}

}  // namespace

std::string format(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  va_list ap;
  va_copy(ap, args);
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* start = p++;
    Conversion c;
    if (!parse(p, c, ap)) {
      out += start;
      break;
    }
    switch (c.kind) {
      case 'd':
      case 'i':
        append_snprintf(out, c, "ll", signed_argument(c.length, ap));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        append_snprintf(out, c, "ll", unsigned_argument(c.length, ap));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (c.length == "L") {
          append_snprintf(out, c, "L", va_arg(ap, long double));
        } else {
          append_snprintf(out, c, "", va_arg(ap, double));
        }
        break;
      case 'c':
        append_padded(out, c, std::string(1, static_cast<char>(va_arg(ap, int))));
        break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        append_snprintf(out, c, "", s != nullptr ? s : "");
        break;
      }
      case 'p': {
        // The flat address: eight digits, more only for a pointer outside the flat space.
        char digits[24];
        std::snprintf(
            digits, sizeof digits, "%08llx",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(ap, const void*))));
        append_padded(out, c, digits);
        break;
      }
      case 'n':
        (void)va_arg(ap, void*);
        break;
      case '%':
        out += '%';
        break;
      default:
        out.append(start, p);
        break;
    }
  }
  va_end(ap);
  return out;
}

}  // namespace pc
