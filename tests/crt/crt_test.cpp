// The C runtime's pure parts, natively. The formatter must print every conversion as
// glibc's snprintf does (large generated sets of integers, doubles and long doubles, every
// flag, width and precision), but for the DOS runtime's own "%p" and null "%s". The stream
// rules hand over exactly what C stdio would, when it would; the error texts are
// strerror's; the heap never hands out overlapping blocks and merges what is freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crt/errors.h"
#include "crt/files.h"
#include "crt/format.h"
#include "crt/heap.h"
#include "crt/stream.h"

namespace {

// --- The formatter -------------------------------------------------------------------------

struct StringSink {
  // Has to stay the first member: append() casts the CrtSink* it gets back to a StringSink*, which
  // holds while the two share one address.
  CrtSink sink;
  std::string text;
};

// The count, not a NUL, ends each piece, so a zero byte printed by "%c" lands in the text like any
// other.
void append(CrtSink* sink, const char* bytes, uint32_t count) {
  reinterpret_cast<StringSink*>(sink)->text.append(bytes, count);
}

// Collects what crt_vformat hands to append() and checks the count it returns against the bytes
// that came. A wrong count fails the test but still returns the text, so the caller's own
// comparison runs too.
std::string ours(const char* format, ...) {
  StringSink s{{append}, {}};
  va_list args;
  va_start(args, format);
  const uint32_t n = crt_vformat(&s.sink, format, args);
  va_end(args);
  EXPECT_EQ(n, s.text.size()) << format;
  return s.text;
}

// Formats twice: once into no buffer to learn the length, then for real. The first pass uses up
// `args`, so the second needs the copy taken before it.
std::string glibcs(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  // One byte more than the length, for the NUL vsnprintf writes: "42" has n = 2, needs 3 bytes,
  // and the resize below cuts it back to 2 so that it compares equal to ours.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Counts the conversions that differ, showing the first few.
struct Comparison {
  // A test reads these once, at its end: `differences` goes on counting after the messages stop,
  // so the final failure gives the true total.
  int cases = 0, differences = 0;

  // T is passed straight through two variadic calls, so it must be the type that the length and
  // kind in `format` ask for. Taken by value, a string literal becomes a const char*. `shown` is
  // just for the message.
  template <typename T>
  void check(const std::string& format, T value, const std::string& shown) {
    ++cases;
    const std::string a = ours(format.c_str(), value);
    const std::string b = glibcs(format.c_str(), value);
    if (a == b) return;
    // Counted before the test, so the tenth difference is still shown and the eleventh is not.
    if (++differences <= 10) {
      ADD_FAILURE() << "format \"" << format << "\" of " << shown << ": ours \"" << a
                    << "\", glibc's \"" << b << "\"";
    }
  }
};

// A random conversion: flags, width and precision around `kind`, with `length`.
std::string random_spec(std::mt19937_64& random, const char* length, char kind,
                        const std::vector<int>& precisions) {
  // Put together in the order printf requires: flags, width, precision, length, kind. With the
  // flags '-' and '0', width 8, precision 3, "ll" and 'x' it gives "%-08.3llx".
  std::string spec = "%";
  // Each flag is drawn on its own, so combinations that cancel each other, such as '-' with '0' or
  // '+' with ' ', come up as well.
  for (char flag : std::string("-+ #0")) {
    if (random() % 4 == 0) spec += flag;
  }
  // A drawn width of 0 reads as the '0' flag instead, as in "%0d".
  if (random() % 2 == 0) spec += std::to_string(random() % 30);
  // A negative entry stands for no precision at all. Listing -1 twice makes that likelier: two in
  // seven for the integers' list.
  const int precision = precisions[random() % precisions.size()];
  if (precision >= 0) spec.append(".").append(std::to_string(precision));
  spec.append(length).push_back(kind);
  return spec;
}

// Walks from the last byte to the first, so that a little-endian value reads with its top digits
// first: the double 1.0 gives 3ff0000000000000. Unlike a rounded decimal, this names the failing
// value exactly.
std::string hex_of(const void* bytes, size_t size) {
  std::string text;
  char pair[3];
  for (size_t i = size; i > 0; --i) {
    std::snprintf(pair, sizeof pair, "%02x", static_cast<const unsigned char*>(bytes)[i - 1]);
    text += pair;
  }
  return text;
}

// The seed is fixed and the generator's sequence is set by the C++ standard, so a failure comes
// back on the next run.
TEST(FormatterTest, IntegersOfEveryLengthAsGlibcPrintsThem) {
  std::mt19937_64 random(21);
  Comparison c;
  const std::vector<int> precisions = {-1, -1, 0, 1, 3, 8, 25};
  const uint64_t extremes[] = {0,
                               1,
                               9,
                               10,
                               0x7F,
                               0x80,
                               0xFF,
                               0x7FFF,
                               0xFFFF,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0x100000000,
                               0x7FFFFFFFFFFFFFFF,
                               0x8000000000000000,
                               0xFFFFFFFFFFFFFFFF};
  for (int i = 0; i < 40000; ++i) {
    // The shift spreads the values over every length: unshifted, nearly all would have about 19
    // digits, while a shift of 60 leaves 0 to 15.
    uint64_t v = random() >> (random() % 64);
    // Every eighth value is replaced by one at the edge of a type or of a digit count, where sign
    // and width mistakes show.
    if (i % 8 == 0) v = extremes[random() % std::size(extremes)];
    const char kind = "diuoxX"[random() % 6];
    const std::string shown = std::to_string(v);
    // The cast in each case matches its length modifier, because a variadic argument carries no
    // type of its own and would be read at the wrong width.
    switch (random() % 8) {
      case 0:
        // Variadic calls promote char and short to int, so the formatter itself must narrow the
        // value: 0x1FF under "%hhu" is 255, and under "%hhd" -1.
        c.check(random_spec(random, "hh", kind, precisions), static_cast<int>(v), shown);
        break;
      case 1:
        c.check(random_spec(random, "h", kind, precisions), static_cast<int>(v), shown);
        break;
      case 2:
        c.check(random_spec(random, "", kind, precisions), static_cast<int>(v), shown);
        break;
      case 3:
        c.check(random_spec(random, "l", kind, precisions), static_cast<long>(v), shown);
        break;
      case 4:
        c.check(random_spec(random, "ll", kind, precisions), static_cast<long long>(v), shown);
        break;
      case 5:
        c.check(random_spec(random, "j", kind, precisions), static_cast<intmax_t>(v), shown);
        break;
      case 6:
        c.check(random_spec(random, "z", kind, precisions), static_cast<size_t>(v), shown);
        break;
      default:
        c.check(random_spec(random, "t", kind, precisions), static_cast<ptrdiff_t>(v), shown);
        break;
    }
  }
  EXPECT_EQ(c.differences, 0) << "of " << c.cases;
}

// Doubles of every exponent, ties of every kind, and what is not a number.
double random_double(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0: {  // any bit pattern
      // Random bits make every exponent equally likely, tiny and huge alike; about one in 2048 has
      // the top exponent, an infinity or a NaN.
      const uint64_t bits = random();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 1:  // a short decimal, so that ties and carries come up
      // A whole number from -1000000 to 1000000 over a power of ten up to 10^8. For example 995 /
      // 10 is 99.5, which "%.0f" must carry into a new digit: 100.
      return static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) /
             std::pow(10.0, static_cast<double>(random() % 9));
    case 2:  // a half, an eighth...: exact ties at some precision
      // Dividing by a power of two is exact, so these are true ties: 5 / 2 is 2.5, which rounds
      // half to even and prints as 2 under "%.0f".
      return std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 12));
    default: {
      // Among these are values whose rounding changes their shape: 0.000099999 under "%.3g" rounds
      // up to 0.0001, and the style follows the exponent after rounding, so it prints without an
      // exponent though "%g" gives 9.9999e-05.
      const double special[] = {0.0,      -0.0,      INFINITY,    -INFINITY,    NAN,
                                -NAN,     DBL_MIN,   DBL_MAX,     DBL_TRUE_MIN, 1e22,
                                1e23,     9.5,       0.5,         1.5,          2.5,
                                999999.5, 9.9999995, 0.000099999, 1e-5,         123456789.0};
      return special[random() % std::size(special)];
    }
  }
}

TEST(FormatterTest, DoublesExactlyAsGlibcPrintsThem) {
  std::mt19937_64 random(953);
  Comparison c;
  // The large precisions ask for far more than the 17 digits that identify a double, so the digits
  // must come from its exact value.
  const std::vector<int> precisions = {-1, -1, 0, 1, 2, 3, 5, 6, 10, 16, 17, 25, 60, 120};
  for (int i = 0; i < 60000; ++i) {
    const double v = random_double(random);
    const char kind = "fFeEgGaA"[random() % 8];
    c.check(random_spec(random, "", kind, precisions), v, hex_of(&v, sizeof v));
  }
  EXPECT_EQ(c.differences, 0) << "of " << c.cases;
}

TEST(FormatterTest, EveryDigitOfAnyDouble) {
  std::mt19937_64 random(70);
  Comparison c;
  for (int i = 0; i < 300; ++i) {
    const double v = random_double(random);
    // The smallest double, 2^-1074, has 1074 decimals, so 1100 show the whole exact expansion and
    // then zeros.
    c.check("%.1100f", v, hex_of(&v, sizeof v));
    c.check("%.800e", v, hex_of(&v, sizeof v));
  }
  for (double v : {DBL_TRUE_MIN, -DBL_MAX, DBL_MIN, 0x1.fffffffffffffp-1}) {
    // Here the ends of the range, and the largest double below 1, whose "%.0f" has to round up to
    // 1 from no digits at all.
    c.check("%.1100f", v, hex_of(&v, sizeof v));
    c.check("%.800g", v, hex_of(&v, sizeof v));
    c.check("%.0f", v, hex_of(&v, sizeof v));
  }
  EXPECT_EQ(c.differences, 0) << "of " << c.cases;
}

TEST(FormatterTest, LongDoublesAsGlibcPrintsThem) {
  std::mt19937_64 random(486);
  Comparison c;
  const std::vector<int> precisions = {-1, 0, 1, 3, 6, 12, 20, 30};
  for (int i = 0; i < 1500; ++i) {
    long double v;
    if (i % 3 == 0) {
      v = static_cast<long double>(random_double(random));
    } else {  // any value of the wider type, a few subnormals among them
      const bool subnormal = i % 20 == 1;
      // In the x87 format the leading 1 of the mantissa is stored, not implied: a normal number
      // needs bit 63 set, or the pattern is not a valid value.
      const uint64_t mantissa = random() | (subnormal ? 0 : uint64_t{1} << 63);
      // The 15-bit exponent with the sign above it. The remainder plus 1 runs from 1 to 0x7FFF, so
      // 0 is left to the subnormals, and 0x7FFF brings in infinities and NaNs.
      const uint16_t top = static_cast<uint16_t>(subnormal ? 0 : random() % 0x7FFF + 1) |
                           static_cast<uint16_t>(random() % 2 << 15);
      // Zeroed first because the value fills just 10 bytes; the rest is padding. For the same
      // reason the message shows 10 bytes and not sizeof v.
      unsigned char bytes[sizeof v] = {};
      std::memcpy(bytes, &mantissa, 8);
      std::memcpy(bytes + 8, &top, 2);
      std::memcpy(&v, bytes, sizeof v);
    }
    const char kind = "fFeEgGaA"[random() % 8];
    c.check(random_spec(random, "L", kind, precisions), v, hex_of(&v, 10));
  }
  EXPECT_EQ(c.differences, 0) << "of " << c.cases;
}

TEST(FormatterTest, CharactersStringsAndPercents) {
  std::mt19937_64 random(3);
  Comparison c;
  const std::vector<int> precisions = {-1, 0, 1, 3, 40};
  for (int i = 0; i < 3000; ++i) {
    // A precision cuts the string: 3 leaves "Log", 0 leaves nothing, and 40 is longer than the
    // text and changes nothing.
    c.check(random_spec(random, "", 's', precisions), "Logueando...", "a string");
    // From 1 to 255, so bytes above 127 are covered too. Zero is checked by itself in the next
    // test, and a precision is left out by the one-entry list.
    c.check(random_spec(random, "", 'c', {-1}), static_cast<int>(random() % 255 + 1), "a char");
  }
  // None of these takes an argument; the 0 is there because check() has to pass one.
  c.check("%%|%5%|%-3%", 0, "nothing");
  EXPECT_EQ(c.differences, 0) << "of " << c.cases;
}

TEST(FormatterTest, TheDosRuntimesOwnConversions) {
  const char* no_string = nullptr;
  // A value "%n" would overwrite: "a%nb" has printed one character by then, so a store would turn
  // the 5 into 1.
  int count = 5;
  struct Case {
    std::string got;
    std::string want;
  };
  // The expected texts are written out because glibc's differ here: it prints "(nil)" and "(null)"
  // for null pointers. Ours has eight hex digits with no "0x", padded to the width, so 0xA0000
  // under "%10p" gets two blanks. The "%c" row needs a one-byte string, as a "" literal would
  // compare as empty.
  const Case cases[] = {
      {ours("%p", reinterpret_cast<void*>(0x1234)), "00001234"},
      {ours("%p", static_cast<void*>(nullptr)), "00000000"},
      {ours("%10p|%-10p|", reinterpret_cast<void*>(0xA0000), reinterpret_cast<void*>(1)),
       "  000a0000|00000001  |"},
      {ours("[%s][%.3s][%5s]", no_string, no_string, no_string), "[][][     ]"},
      {ours("a%nb", &count), "ab"},  // %n writes nothing
      {ours("%y and %"), "%y and %"},
      {ours("%5.2q|"), "%5.2q|"},
      {ours("%c", 0), std::string(1, '\0')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(count, 5);
}

// A width or precision taken from the arguments: a negative width is a '-' flag and its
// magnitude, a negative precision is none at all.
TEST(FormatterTest, StarWidthsAndPrecisionsAsGlibcTakesThem) {
  // Counted here and not with Comparison, whose check() passes a single argument where these
  // formats take three.
  int differences = 0;
  const auto compare = [&](const char* format, int width, int precision, auto value) {
    const std::string a = ours(format, width, precision, value);
    const std::string b = glibcs(format, width, precision, value);
    if (a != b && ++differences <= 10) {
      ADD_FAILURE() << "format \"" << format << "\" with width " << width << ", precision "
                    << precision << ": ours \"" << a << "\", glibc's \"" << b << "\"";
    }
  };
  for (int width : {-12, -1, 0, 7}) {
    for (int precision : {-5, -1, 0, 3}) {
      // Width -12 means left-aligned in 12 columns. Precision -5 counts as not given, so "%*.*s"
      // then prints the whole word, while precision 0 prints none of it.
      compare("%*.*d|", width, precision, 4242);
      compare("%-*.*x|", width, precision, 4242);
      compare("%*.*s|", width, precision, "Logueando");
      compare("%*.*f|", width, precision, -3.14159);
      // With width -12 the '-' it brings overrules the '0' in the format, so the padding is blanks
      // on the right.
      compare("%0*.*e|", width, precision, 2.5);
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(FormatterTest, IntoABufferKeepsWhatFitsAndTellsTheWholeLength) {
  char buffer[8];
  // Filled with something other than zeros, so that the NUL ending the text has to come from the
  // formatter.
  std::memset(buffer, 'x', sizeof buffer);
  // "heap 1234567" has 12 characters; the 8 bytes hold the first 7 and the NUL. The result is the
  // length the whole text would have, which is how a caller notices the cut.
  EXPECT_EQ(crt_format_into(buffer, sizeof buffer, "%s %i", "heap", 1234567), 12u);
  EXPECT_STREQ(buffer, "heap 12");
  // Room for the NUL alone.
  EXPECT_EQ(crt_format_into(buffer, 1, "%s", "abc"), 3u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(crt_format_into(buffer, 0, "%s", "abc"), 3u);  // nothing written at all
  // This zero is left from the call before; a character stored despite size 0 would have replaced
  // it.
  EXPECT_EQ(buffer[0], '\0');
}

// --- The stream rules ----------------------------------------------------------------------

// A file system that records every hand-over, and refuses them while `refusing`. Its
// stream's handle is its place among the recorders of the test.
struct Recorder {
  CrtStream stream;
  std::vector<std::string> writes;
  bool refusing = false;
};

// Not owning, and it only grows: an entry stays behind after its test's Recorder is gone, which
// keeps every later handle equal to its index.
std::vector<Recorder*> recorders;

// Keeps each hand-over as a string of its own, so the tests see where the stream split its output
// and not just the bytes. A refused one leaves no trace.
bool record(CrtStream* stream, const char* bytes, uint32_t count) {
  Recorder* r = recorders.at(static_cast<size_t>(stream->handle));
  if (r->refusing) return false;
  r->writes.emplace_back(bytes, count);
  return true;
}

int print(Recorder& r, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = crt_stream_vprint(&r.stream, format, args);
  va_end(args);
  return n;
}

// Held by pointer because `recorders` keeps its address, which therefore must not move.
std::unique_ptr<Recorder> recorder(CrtBuffering buffering, bool text) {
  auto r = std::make_unique<Recorder>();
  // The handle is the list's size before the push below, and so the index this recorder is about
  // to get; record() finds it by that.
  crt_stream_open(&r->stream, record, static_cast<int32_t>(recorders.size()), buffering, text);
  recorders.push_back(r.get());
  return r;
}

TEST(StreamTest, EachBufferingHandsOverWhatCStdioWould) {
  struct Step {
    const char* text;
    std::vector<std::string> writes_so_far;
  };
  struct Case {
    CrtBuffering buffering;
    std::vector<Step> steps;
    std::vector<std::string> after_flush;
  };
  // A line-buffered stream hands over everything up to the last line end, in one write: "abc" then
  // "def\nghi" gives "abcdef\n" and keeps "ghi". Each step lists all writes so far, not just its
  // own.
  const Case cases[] = {
      {CRT_LINE_BUFFERED,
       {{"abc", {}}, {"def\nghi", {"abcdef\n"}}, {"\n\nj", {"abcdef\n", "ghi\n\n"}}},
       {"abcdef\n", "ghi\n\n", "j"}},
      // The only line end is the first byte pending.
      {CRT_LINE_BUFFERED, {{"\nabc", {"\n"}}}, {"\n", "abc"}},
      {CRT_FULLY_BUFFERED, {{"a line\n", {}}, {"another\n", {}}}, {"a line\nanother\n"}},
      {CRT_UNBUFFERED, {{"warning", {"warning"}}, {"\n", {"warning", "\n"}}}, {"warning", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffering);
    auto r = recorder(c.buffering, false);
    for (const Step& step : c.steps) {
      EXPECT_EQ(print(*r, "%s", step.text), static_cast<int>(std::strlen(step.text)));
      EXPECT_EQ(r->writes, step.writes_so_far) << step.text;
    }
    // For the unbuffered case nothing is pending, so the flush succeeds without adding a write.
    EXPECT_EQ(crt_stream_flush(&r->stream), 0);
    EXPECT_EQ(r->writes, c.after_flush);
  }
}

TEST(StreamTest, WholeBuffersGoAsTheyFill) {
  auto r = recorder(CRT_FULLY_BUFFERED, true);
  // One short of the buffer, so that a single further byte fills it.
  const std::string xs(CRT_BUFFER_SIZE - 1, 'x'), ys(CRT_BUFFER_SIZE - 1, 'y');
  print(*r, "%s\n", xs.c_str());  // the CR fills the buffer; its LF starts the next
  ASSERT_EQ(r->writes.size(), 1u);
  EXPECT_EQ(r->writes[0].substr(0, xs.size()), xs);
  EXPECT_EQ(r->writes[0].substr(xs.size()), "\r");
  // The LF still pending plus these CRT_BUFFER_SIZE - 1 bytes come to one whole buffer.
  print(*r, "%s", ys.c_str());  // exactly full: handed over at once
  ASSERT_EQ(r->writes.size(), 2u);
  EXPECT_EQ(r->writes[1].substr(0, 1), "\n");
  EXPECT_EQ(r->writes[1].substr(1), ys);
  // The buffer went out when it filled, so this flush finds nothing and must not make an empty
  // write.
  crt_stream_flush(&r->stream);
  EXPECT_EQ(r->writes.size(), 2u);
}

TEST(StreamTest, TextStreamsStoreCrLfAndBinaryOnesTheBytes) {
  for (bool text : {true, false}) {
    auto r = recorder(CRT_FULLY_BUFFERED, text);
    print(*r, "Logueando...\n%s\n", "sqrt1");
    crt_stream_flush(&r->stream);
    ASSERT_EQ(r->writes.size(), 1u);
    EXPECT_EQ(r->writes[0], text ? "Logueando...\r\nsqrt1\r\n" : "Logueando...\nsqrt1\n");
  }
}

TEST(StreamTest, AFailedWriteDropsItsBytesAndSaysSo) {
  auto r = recorder(CRT_LINE_BUFFERED, false);
  r->refusing = true;
  // The line end makes the bytes due at once, so the refusal shows in the print itself.
  EXPECT_EQ(print(*r, "lost\n"), -1);
  EXPECT_EQ(print(*r, "kept"), 4);  // nothing due yet: no write, no failure
  EXPECT_EQ(crt_stream_flush(&r->stream), -1);
  r->refusing = false;
  EXPECT_EQ(crt_stream_flush(&r->stream), 0);  // the refused bytes are gone
  EXPECT_TRUE(r->writes.empty());
  EXPECT_EQ(print(*r, "next\n"), 5);
  // Had the refused bytes been kept, this write would begin with "lost\n" or "kept".
  EXPECT_EQ(r->writes, std::vector<std::string>{"next\n"});
}

TEST(StreamTest, FopensModes) {
  struct Case {
    const char* mode;
    bool valid;
    CrtAccess access;
    bool update, text;
  };
  // The first letter decides the access and must be r, w or a; text is the default unless a 'b'
  // follows, and '+' counts before or after it. "+w" is refused for its order.
  const Case cases[] = {
      {"r", true, CRT_READ, false, true},    {"w", true, CRT_WRITE, false, true},
      {"a", true, CRT_APPEND, false, true},  {"wb", true, CRT_WRITE, false, false},
      {"w+", true, CRT_WRITE, true, true},   {"rb+", true, CRT_READ, true, false},
      {"at", true, CRT_APPEND, false, true}, {"x", false, CRT_READ, false, false},
      {"", false, CRT_READ, false, false},   {"+w", false, CRT_READ, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CrtMode mode;
    ASSERT_EQ(crt_parse_mode(c.mode, &mode), c.valid);
    // A refused mode's row holds fillers in its other columns, so they are not compared.
    if (!c.valid) continue;
    EXPECT_EQ(mode.access, c.access);
    EXPECT_EQ(mode.update, c.update);
    EXPECT_EQ(mode.text, c.text);
  }
  CrtMode mode;
  EXPECT_FALSE(crt_parse_mode(nullptr, &mode));
}

// --- The list of open files ---------------------------------------------------------------

// Files whose writes go nowhere (or fail while `refusing`), and the handles given back.
bool refused_writes = false;
// Nothing clears this between tests; the one test that closes files compares the whole list, in
// order.
std::vector<int32_t> closed_handles;
bool refuse_closing = false;

bool write_nowhere(CrtStream*, const char*, uint32_t) { return !refused_writes; }

int pend(CrtStream* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = crt_stream_vprint(stream, format, args);
  va_end(args);
  return n;
}

// Notes the handle before answering, so that a refused close can be seen to have been tried.
bool close_recorded(DosFile* file) {
  closed_handles.push_back(file->stream.handle);
  return !refuse_closing;
}

TEST(FilesTest, OnlyOpenFilesOfTheListAreFoundAndOnlyTheirOwnHandlesGiveBack) {
  DosFile out{}, a{}, b{}, c{}, foreign{};
  CrtFiles files{nullptr, close_recorded};
  // Handles run from 1 in the order of the loop: out 1, a 2, b 3, c 4, foreign 5. The lists of
  // closed handles below are read by these.
  int32_t handle = 1;
  for (DosFile* f : {&out, &a, &b, &c, &foreign}) {
    crt_stream_open(&f->stream, write_nowhere, handle++, CRT_FULLY_BUFFERED, false);
  }
  out.standard = true;
  // `foreign` is open but left out, so that a lookup failing on it fails for want of membership
  // and not of an open stream.
  for (DosFile* f : {&out, &a, &b, &c}) crt_files_add(&files, f);

  // Closing does not unlink a file; removing it is a step of its own, as `out` shows below:
  // closed, it is still found by crt_files_find but no longer by crt_files_find_open.
  EXPECT_TRUE(crt_files_close(&files, &b));  // from the middle: the rest stay chained
  crt_files_remove(&files, &b);
  EXPECT_EQ(crt_files_find(&files, &b), nullptr);
  EXPECT_EQ(crt_files_find_open(&files, &c), &c);
  EXPECT_EQ(crt_files_find_open(&files, &foreign), nullptr);
  EXPECT_EQ(crt_files_find_open(&files, nullptr), nullptr);
  std::vector<DosFile*> order;
  for (DosFile* f = files.first; f != nullptr; f = f->next) order.push_back(f);
  EXPECT_EQ(order, (std::vector<DosFile*>{&out, &a, &c}));  // as they were opened

  EXPECT_TRUE(crt_files_close(&files, &out));  // a standard stream keeps its handle
  EXPECT_EQ(crt_files_find(&files, &out), &out);
  EXPECT_EQ(crt_files_find_open(&files, &out), nullptr);
  // Just b's handle: out was closed after it, yet its handle 1 never reached close_recorded.
  EXPECT_EQ(closed_handles, std::vector<int32_t>{3});

  // A failed last write, or a handle the environment would not close, fails the close; the
  // handle is given back all the same.
  EXPECT_EQ(pend(&a.stream, "pending"), 7);
  refused_writes = true;
  EXPECT_FALSE(crt_files_close(&files, &a));
  refused_writes = false;
  refuse_closing = true;
  // c has nothing pending, so this failure comes from the handle alone.
  EXPECT_FALSE(crt_files_close(&files, &c));
  refuse_closing = false;
  EXPECT_EQ(closed_handles, (std::vector<int32_t>{3, 2, 4}));
}

// --- The error texts -----------------------------------------------------------------------

TEST(ErrorsTest, TheTextsAreTheCLibrarysAndDosCodesNameThePosixError) {
  // In the order of the CrtError values, which index it. An entry left out would be 0, whose
  // strerror text is "Success".
  const int posix[CRT_ERROR_COUNT] = {ENOENT, EACCES, EMFILE, EBADF,  ENOMEM, EINVAL,
                                      ENODEV, EROFS,  EIO,    ENOSPC, EEXIST, ENAMETOOLONG};
  for (int e = 0; e < CRT_ERROR_COUNT; ++e) {
    EXPECT_STREQ(crt_error_text(static_cast<CrtError>(e)), std::strerror(posix[e]));
  }
  struct Case {
    uint32_t dos;
    CrtError error;
  };
  // Several DOS codes may share an error, as 2 and 3 do.
  for (const Case& c :
       {Case{2, CRT_NO_SUCH_FILE}, Case{3, CRT_NO_SUCH_FILE}, Case{4, CRT_TOO_MANY_OPEN_FILES},
        Case{5, CRT_PERMISSION_DENIED}, Case{8, CRT_NO_MEMORY}, Case{0x27, CRT_NO_SPACE},
        Case{0x53, CRT_IO_ERROR}, Case{0xFFFF, CRT_IO_ERROR}}) {
    EXPECT_EQ(crt_dos_error(c.dos), c.error) << c.dos;
  }
  // The longer of the two messages below is 50 characters, so 64 bytes take both uncut.
  char text[64];
  crt_describe_file(text, sizeof text, "log.txt", crt_error_text(CRT_PERMISSION_DENIED));
  EXPECT_STREQ(text, "log.txt: Permission denied");
  crt_describe_heap(text, sizeof text, 307200, crt_error_text(CRT_NO_MEMORY));
  EXPECT_STREQ(text, "heap block of 307200 bytes: Cannot allocate memory");
}

// --- The heap ------------------------------------------------------------------------------

struct Region {
  // The 16 spare bytes keep a shifted start inside the array: with misalign 3, a 4096-byte region
  // ends at 4099 of 4112.
  alignas(16) uint8_t bytes[4096 + 16];
  CrtHeap heap;
  explicit Region(uint32_t size = 4096, uint32_t misalign = 0) {
    // The heap works on this object's own bytes, so a Region must stay where it was built: a
    // copy's heap would still point into the first one.
    crt_heap_init(&heap, bytes + misalign, size);
  }
};

TEST(HeapTest, FirstFitAlignedAndMergedOnBothSides) {
  Region r;
  const uint32_t whole = crt_heap_largest_free(&r.heap);
  // A fresh heap is one free block, and its header takes 16 bytes: 4080 are left.
  EXPECT_EQ(whole, 4096u - 16);
  void* a = crt_heap_allocate(&r.heap, 100);
  void* b = crt_heap_allocate(&r.heap, 1);
  void* c = crt_heap_allocate(&r.heap, 0);  // a block all the same
  void* d = crt_heap_allocate(&r.heap, 200);
  for (void* p : {a, b, c, d}) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  }
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(crt_heap_blocks_in_use(&r.heap), 4u);

  EXPECT_TRUE(crt_heap_release(&r.heap, b));
  EXPECT_EQ(crt_heap_allocate(&r.heap, 16), b);  // first fit: the lowest gap that holds it
  EXPECT_TRUE(crt_heap_release(&r.heap, b));
  EXPECT_TRUE(crt_heap_release(&r.heap, a));  // merged with b's gap after it
  // The 100 bytes of a were rounded to 112; b's header and its 16 bytes make 144. The request fits
  // there only if the two gaps became one, else it would land after d.
  EXPECT_EQ(crt_heap_allocate(&r.heap, 112 + 16 + 16), a);
  EXPECT_TRUE(crt_heap_release(&r.heap, a));
  EXPECT_TRUE(crt_heap_release(&r.heap, d));  // merged with the free rest after it
  EXPECT_TRUE(crt_heap_release(&r.heap, c));  // and c joins both neighbours
  EXPECT_EQ(crt_heap_blocks_in_use(&r.heap), 0u);
  EXPECT_EQ(crt_heap_largest_free(&r.heap), whole);
}

TEST(HeapTest, WhatIsNoBlockInUseIsRefusedAndChangesNothing) {
  Region r;
  uint8_t* a = static_cast<uint8_t*>(crt_heap_allocate(&r.heap, 64));
  ASSERT_NE(a, nullptr);
  int outside = 0;
  // In turn: an address inside the block, its header, memory outside the heap, and null, which is
  // refused here where C's free would accept it.
  for (void* p : {static_cast<void*>(a + 16), static_cast<void*>(a - 16),
                  static_cast<void*>(&outside), static_cast<void*>(nullptr)}) {
    EXPECT_FALSE(crt_heap_release(&r.heap, p));
  }
  EXPECT_TRUE(crt_heap_release(&r.heap, a));
  EXPECT_FALSE(crt_heap_release(&r.heap, a));  // freed twice
  EXPECT_EQ(crt_heap_largest_free(&r.heap), 4096u - 16);
}

TEST(HeapTest, ExhaustionTooLargeAndTooSmall) {
  Region r;
  EXPECT_EQ(crt_heap_allocate(&r.heap, 4096), nullptr);
  // Rounded up to 16 in 32 bits this size would wrap: 0xFFFFFFFF + 15 is 0xE, which rounds down to
  // 0. It must be refused, not handed out as a tiny block.
  EXPECT_EQ(crt_heap_allocate(&r.heap, 0xFFFFFFFFu), nullptr);
  void* all = crt_heap_allocate(&r.heap, 4096 - 16);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(crt_heap_allocate(&r.heap, 1), nullptr);
  EXPECT_TRUE(crt_heap_release(&r.heap, all));
  EXPECT_NE(crt_heap_allocate(&r.heap, 1), nullptr);

  Region misaligned(4096, 3);  // the region's ends are rounded inward to 16 bytes
  // From offsets 3 and 4099 the ends move to 16 and 4096, which leaves 4080, less a header 4064.
  EXPECT_EQ(crt_heap_largest_free(&misaligned.heap), 4096u - 16 - 16);
  // Even a zero-byte block takes a header and 16 bytes, 32 in all, so none of these regions can
  // hold one.
  for (uint32_t size : {0u, 16u, 31u}) {
    Region tiny(size);
    EXPECT_EQ(crt_heap_allocate(&tiny.heap, 0), nullptr) << size;
  }
}

TEST(HeapTest, AnOverwrittenHeaderEndsWhatIsHandedOut) {
  Region r;
  uint8_t* a = static_cast<uint8_t*>(crt_heap_allocate(&r.heap, 32));
  ASSERT_NE(a, nullptr);
  std::memset(a, 0xAB, 48);  // 16 bytes past its end: the next header
  EXPECT_EQ(crt_heap_allocate(&r.heap, 16), nullptr);
  // The block's own header lies before it, untouched by the overrun, so it can still be given
  // back.
  EXPECT_TRUE(crt_heap_release(&r.heap, a));
}

// Random sequences of allocations (zero bytes among them) and releases. A block and the
// 16-byte header before it never overlap another's, even a zero-byte block owns the byte
// at its address, and what the program wrote into a block is still there when it frees it.
// Free neighbours merge: the largest free block is at least the largest gap between the
// blocks in use, less a header and the 16 bytes a block may have beyond its rounded size.
TEST(HeapTest, RandomUseNeverOverlapsAndGivesEverythingBack) {
  Region r;
  const uint32_t whole = crt_heap_largest_free(&r.heap);
  constexpr uintptr_t kHeader = 16;
  struct Held {
    uint8_t* p;
    uint32_t size;
    uint8_t tag;
    uintptr_t from() const { return reinterpret_cast<uintptr_t>(p) - kHeader; }
    // A zero-byte block counts as one byte, so two of them at the same address would be caught as
    // an overlap.
    uintptr_t to() const { return reinterpret_cast<uintptr_t>(p) + std::max(size, 1u); }
    // Where the block's space ends once rounded up to 16: size 20 gives 32, size 0 gives 16.
    uintptr_t rounded_end() const {
      return reinterpret_cast<uintptr_t>(p) + ((std::max(size, 1u) + 15) & ~15u);
    }
  };
  std::mt19937 random(1983);
  std::vector<Held> held;
  for (int step = 0; step < 20000; ++step) {
    if (held.empty() || random() % 2 == 0) {
      const uint32_t size = random() % 8 == 0 ? 0 : random() % 300;
      auto* p = static_cast<uint8_t*>(crt_heap_allocate(&r.heap, size));
      // A full heap is expected now and then; nothing was handed out, so there is nothing to hold
      // or check.
      if (p == nullptr) continue;
      // The tag is the step's low byte, so it repeats every 256 steps; blocks with equal tags are
      // still told apart by the overlap check below.
      const Held block{p, size, static_cast<uint8_t>(step)};
      ASSERT_GE(block.from(), reinterpret_cast<uintptr_t>(r.heap.start));
      ASSERT_LE(block.to(), reinterpret_cast<uintptr_t>(r.heap.end));
      for (const Held& other : held) {
        ASSERT_TRUE(block.to() <= other.from() || other.to() <= block.from())
            << size << " bytes at " << static_cast<void*>(p) << " overlap " << other.size << " at "
            << static_cast<void*>(other.p);
      }
      // Exactly the size asked for is written, so if it reached a header or another block, a later
      // release or tag check would fail.
      std::memset(p, block.tag, size);  // the whole block is the program's
      held.push_back(block);
    } else {
      const size_t i = random() % held.size();
      // A reference into `held`, good until the erase below.
      const Held& block = held[i];
      for (uint32_t k = 0; k < block.size; ++k) ASSERT_EQ(block.p[k], block.tag) << k;
      ASSERT_TRUE(crt_heap_release(&r.heap, block.p));
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));

      // Sorted by address in a copy, as `held` is in order of allocation and the gaps can only be
      // measured between neighbours.
      std::vector<Held> in_order = held;
      std::sort(in_order.begin(), in_order.end(),
                [](const Held& a, const Held& b) { return a.p < b.p; });
      uintptr_t free_from = reinterpret_cast<uintptr_t>(r.heap.start), widest = 0;
      for (const Held& h : in_order) {
        // The gap runs from the end of the block before, or the heap's start, to this block's
        // header.
        widest = std::max(widest, h.from() - free_from);
        free_from = h.rounded_end();
      }
      widest = std::max(widest, reinterpret_cast<uintptr_t>(r.heap.end) - free_from);
      // In a gap of 32 bytes or less, slack and a header may take everything, so it promises
      // nothing; the test also keeps the unsigned subtraction from wrapping. A gap of 96 must show
      // as a free block of at least 64.
      if (widest > 2 * kHeader) {
        ASSERT_GE(crt_heap_largest_free(&r.heap), widest - 2 * kHeader) << "step " << step;
      }
    }
    ASSERT_EQ(crt_heap_blocks_in_use(&r.heap), held.size());
  }
  for (const Held& h : held) ASSERT_TRUE(crt_heap_release(&r.heap, h.p));
  // One block of the first size again: every release merged, whatever order the blocks were freed
  // in.
  EXPECT_EQ(crt_heap_largest_free(&r.heap), whole);
}

}  // namespace
