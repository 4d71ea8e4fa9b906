// The runtime's formatted output: every conversion the program's texts use, as they must
// print, and the usual flags, widths and precisions around them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>

#include "pc/runtime.h"

namespace {

// Forwards its arguments to pc::format, which takes a va_list, so each test can write a call as
// the program would. Nothing here has the compiler check the arguments against the format: a new
// case must match them by hand, and in return a test may pass a malformed format on purpose.
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = pc::format(format, args);
  va_end(args);
  return text;
}

// The text is built as the table is filled. The comparison with want ends at its first NUL, so a
// result containing one cannot be checked through this table.
struct Case {
  std::string got;
  const char* want;
};

TEST(FormatTest, TheConversionsOfTheProgramsTexts) {
  // A typed null, so the variadic call passes a const char*; it must print as empty text.
  const char* no_string = nullptr;
  const Case cases[] = {
      {formatted("%i", 320), "320"},
      {formatted("%i", -7), "-7"},
      {formatted("%4i", 320), " 320"},
      {formatted("%4i", 1024), "1024"},
      {formatted("%4i", 12345), "12345"},  // never cut
      {formatted("%x", 0x10E), "10e"},
      {formatted("%x", 0), "0"},
      {formatted("%s", "VESA"), "VESA"},
      {formatted("[%s]", no_string), "[]"},
      {formatted("%f", std::sqrt(10.0)), "3.162278"},
      {formatted("%f", 0.5), "0.500000"},
      {formatted("%p", reinterpret_cast<void*>(0x1234)), "00001234"},
      {formatted("%p", reinterpret_cast<void*>(0x40001000)), "40001000"},
      {formatted("%p", static_cast<void*>(nullptr)), "00000000"},
      {formatted("100%%"), "100%"},
      {formatted("Mode = 0x%x\tx=%4i\ty=%4i\tbits=%i\tMM=%i\n", 0x10E, 320, 200, 16, 6),
       "Mode = 0x10e\tx= 320\ty= 200\tbits=16\tMM=6\n"},
      {formatted("VBE Version: %i.%i\n", 2, 0), "VBE Version: 2.0\n"},
      {formatted("sqrt1 %f..\n", std::sqrt(10.0)), "sqrt1 3.162278..\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, FlagsWidthsAndPrecisions) {
  const char* no_string = nullptr;
  // The short conversions keep the low bits: 300 - 256 = 44 and 70000 - 65536 = 4464. 2.675 has no
  // exact double and lies just below, hence 2.67. A pointer is first padded to eight digits, then
  // to its width.
  const Case cases[] = {
      {formatted("%d|%u", -1, 4294967295u), "-1|4294967295"},
      {formatted("%X", 0xBEEFu), "BEEF"},
      {formatted("%#x", 255), "0xff"},
      {formatted("%-5d|", 42), "42   |"},
      {formatted("%05d", -42), "-0042"},
      {formatted("%+d % d", 5, 5), "+5  5"},
      {formatted("%.3d", 7), "007"},
      {formatted("%*d|%-*d|", 4, 7, 3, 8), "   7|8  |"},
      {formatted("%hhu %hd", 300, 70000), "44 4464"},
      {formatted("%lu %lld", 1ul << 40, -(1ll << 40)), "1099511627776 -1099511627776"},
      {formatted("%c%3c%-3c|", 'a', 'b', 'c'), "a  bc  |"},
      {formatted("%.2s|%5s|%-5s|", "abc", "ab", no_string), "ab|   ab|     |"},
      {formatted("%.2f %8.3f %e", 2.675, -1.5, 1234.5), "2.67   -1.500 1.234500e+03"},
      {formatted("%10p|%-10p|", reinterpret_cast<void*>(0xA0000), reinterpret_cast<void*>(1)),
       "  000a0000|00000001  |"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, WhatIsNoConversionPrintsAsWritten) {
  int count = 5;
  EXPECT_EQ(formatted("%y and %"), "%y and %");
  EXPECT_EQ(formatted("a%nb", &count), "ab");  // %n writes nothing
  EXPECT_EQ(count, 5);
  // The expected string is given a length of one, since a plain literal would compare as empty.
  EXPECT_EQ(formatted("%c", 0), std::string(1, '\0'));
}

}  // namespace
