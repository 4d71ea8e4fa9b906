// The formatter: one pass over the format; each conversion is read into a Spec, its argument
// fetched by its length modifier, and its text laid out as prefix (sign, 0x), zeros, body
// and padding. Integers become digits by dividing 32-bit halves; floating point goes through
// an exact decimal of base-10^8 limbs, whose every step is a 32-bit multiply and a division
// by a constant.
#include "crt/format.h"

#include <stddef.h>
#include <string.h>

namespace {

// --- Output ------------------------------------------------------------------------------

// The sink behind a small staging buffer, and the count of bytes produced.
struct Output {
  CrtSink* sink;
  uint32_t count;
  uint32_t used;
  char chunk[128];
};

void out_flush(Output* o) {
  if (o->used != 0) o->sink->put(o->sink, o->chunk, o->used);
  o->used = 0;
}

void out_char(Output* o, char c) {
  if (o->used == sizeof o->chunk) out_flush(o);
  o->chunk[o->used++] = c;
  o->count++;
}

void out_text(Output* o, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) out_char(o, text[i]);
}

void out_repeat(Output* o, char c, uint32_t times) {
  for (uint32_t i = 0; i < times; ++i) out_char(o, c);
}

// --- Conversions -------------------------------------------------------------------------

enum : uint8_t { kLeft = 1, kPlus = 2, kSpace = 4, kAlternate = 8, kZero = 16 };
enum class Length : uint8_t { none, hh, h, l, ll, j, z, t, L };

struct Spec {
  uint8_t flags;
  uint32_t width;
  int32_t precision;  // negative: none
  Length length;
  char kind;
};

// What one conversion prints around its body: `prefix` (sign, 0x) first, then `zeros`
// zeros, then the body of `body_length` bytes that `body` writes; spaces fill the width
// before or after, or zeros after the prefix when `zero_pad`.
template <typename Body>
void lay_out(Output* o, const Spec& s, const char* prefix, uint32_t zeros, uint32_t body_length,
             bool zero_pad, Body body) {
  const uint32_t prefix_length = static_cast<uint32_t>(strlen(prefix));
  const uint32_t length = prefix_length + zeros + body_length;
  const uint32_t fill = s.width > length ? s.width - length : 0;
  const bool left = (s.flags & kLeft) != 0;
  if (!left && !zero_pad) out_repeat(o, ' ', fill);
  out_text(o, prefix, prefix_length);
  if (!left && zero_pad) out_repeat(o, '0', fill);
  out_repeat(o, '0', zeros);
  body();
  if (left) out_repeat(o, ' ', fill);
}

// The sign a number prints with: "-", "+" or " " by the flags, or nothing.
const char* sign_of(bool negative, uint8_t flags) {
  if (negative) return "-";
  if (flags & kPlus) return "+";
  if (flags & kSpace) return " ";
  return "";
}

// v /= 10 in 32-bit steps; answers the remainder.
uint32_t divide_by_ten(uint64_t* v) {
  const uint32_t high = static_cast<uint32_t>(*v >> 32);
  const uint32_t low = static_cast<uint32_t>(*v);
  uint32_t part = high % 10 << 16 | low >> 16;
  const uint32_t middle = part / 10;
  part = part % 10 << 16 | (low & 0xFFFF);
  *v = static_cast<uint64_t>(high / 10) << 32 | middle << 16 | part / 10;
  return part % 10;
}

void format_integer(Output* o, const Spec& s, uint64_t magnitude, bool negative) {
  const char* digit_set = s.kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint32_t shift = s.kind == 'o' ? 3 : s.kind == 'x' || s.kind == 'X' ? 4 : 0;
  char digits[24];
  uint32_t n = 0;  // written from the end of `digits`
  for (uint64_t v = magnitude; v != 0 || (n == 0 && s.precision != 0);) {
    uint32_t d;
    if (shift != 0) {
      d = static_cast<uint32_t>(v) & ((1u << shift) - 1);
      v >>= shift;
    } else {
      d = divide_by_ten(&v);
    }
    digits[sizeof digits - ++n] = digit_set[d];
  }
  uint32_t zeros = s.precision > 0 && static_cast<uint32_t>(s.precision) > n ? s.precision - n : 0;
  const char* prefix = "";
  if (s.kind == 'd' || s.kind == 'i') prefix = sign_of(negative, s.flags);
  if ((s.flags & kAlternate) && magnitude != 0 && shift == 4) prefix = s.kind == 'X' ? "0X" : "0x";
  if ((s.flags & kAlternate) && shift == 3 && zeros == 0 &&
      (n == 0 || digits[sizeof digits - n] != '0')) {
    zeros = 1;
  }
  const bool zero_pad = (s.flags & kZero) && !(s.flags & kLeft) && s.precision < 0;
  lay_out(o, s, prefix, zeros, n, zero_pad, [&] { out_text(o, digits + sizeof digits - n, n); });
}

// --- Floating point: the value as bits ---------------------------------------------------

// A finite value is M * 2^E; %a shows it as lead.nibbles * 2^exponent instead, laid out as
// glibc lays out the type.
struct Binary {
  bool negative, infinite, nan;
  uint32_t m[4];  // M, least significant limb first
  int32_t e;
  uint8_t lead;        // %a's digit before the point
  uint8_t nibble[28];  // and after it
  uint32_t nibbles;
  int32_t exponent;
  bool renormalize;  // a lead that rounds up to 16 becomes 1 (the x87 type's explicit bit)
};

// M from the first `count` of `words`, least significant first.
void set_mantissa(Binary* b, const uint32_t* words, uint32_t count) {
  for (uint32_t i = 0; i < 4; ++i) b->m[i] = i < count ? words[i] : 0;
}

// %a's nibbles: the `fraction_bits` bits of M below its lead, most significant first.
void set_nibbles(Binary* b, uint32_t fraction_bits) {
  b->nibbles = fraction_bits / 4;
  for (uint32_t i = 0; i < b->nibbles; ++i) {
    const uint32_t bit = fraction_bits - 4 * (i + 1);
    b->nibble[i] = static_cast<uint8_t>(b->m[bit / 32] >> (bit % 32) & 0xF);
  }
}

bool mantissa_is_zero(const Binary& b) { return (b.m[0] | b.m[1] | b.m[2] | b.m[3]) == 0; }

Binary from_double(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  Binary b = {};
  b.negative = (bits >> 63) != 0;
  const uint32_t field = static_cast<uint32_t>(bits >> 52) & 0x7FF;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint32_t words[2] = {static_cast<uint32_t>(fraction),
                             static_cast<uint32_t>(fraction >> 32)};
  set_mantissa(&b, words, 2);
  set_nibbles(&b, 52);
  if (field == 0x7FF) {
    b.infinite = fraction == 0;
    b.nan = fraction != 0;
    return b;
  }
  if (field != 0) b.m[1] |= 1u << 20;  // the hidden bit
  b.lead = field != 0 ? 1 : 0;
  b.e = (field != 0 ? static_cast<int32_t>(field) : 1) - 1075;
  b.exponent = mantissa_is_zero(b) ? 0 : (field != 0 ? static_cast<int32_t>(field) : 1) - 1023;
  return b;
}

#if __LDBL_MANT_DIG__ == 53
Binary from_long_double(long double value) { return from_double(static_cast<double>(value)); }
#elif __LDBL_MANT_DIG__ == 64
// The x87 type: a 64-bit mantissa with its integer bit explicit, then sign and exponent.
Binary from_long_double(long double value) {
  uint8_t bytes[sizeof(long double)];
  memcpy(bytes, &value, sizeof bytes);
  uint32_t words[2];
  memcpy(words, bytes, 8);
  const uint32_t top = static_cast<uint32_t>(bytes[9]) << 8 | bytes[8];
  const uint32_t field = top & 0x7FFF;
  Binary b = {};
  b.negative = (top & 0x8000) != 0;
  set_mantissa(&b, words, 2);
  if (field == 0x7FFF) {
    b.infinite = (words[1] & 0x7FFFFFFF) == 0 && words[0] == 0;
    b.nan = !b.infinite;
    return b;
  }
  b.lead = static_cast<uint8_t>(words[1] >> 28);
  set_nibbles(&b, 60);
  if (field == 0) b.m[1] &= 0x7FFFFFFF;  // as glibc reads a subnormal: without its integer bit
  b.renormalize = true;
  b.e = (field != 0 ? static_cast<int32_t>(field) : 1) - 16383 - 63;
  b.exponent = mantissa_is_zero(b) ? 0 : (field != 0 ? static_cast<int32_t>(field) : 1) - 16386;
  return b;
}
#elif __LDBL_MANT_DIG__ == 113
// IEEE binary128: a 112-bit fraction below a hidden bit, then exponent and sign.
Binary from_long_double(long double value) {
  uint32_t words[4];
  memcpy(words, &value, sizeof words);
  const uint32_t field = words[3] >> 16 & 0x7FFF;
  Binary b = {};
  b.negative = (words[3] >> 31) != 0;
  words[3] &= 0xFFFF;
  set_mantissa(&b, words, 4);
  set_nibbles(&b, 112);
  if (field == 0x7FFF) {
    b.infinite = mantissa_is_zero(b);
    b.nan = !b.infinite;
    return b;
  }
  if (field != 0) b.m[3] |= 1u << 16;
  b.lead = field != 0 ? 1 : 0;
  b.e = (field != 0 ? static_cast<int32_t>(field) : 1) - 16383 - 112;
  b.exponent = mantissa_is_zero(b) ? 0 : (field != 0 ? static_cast<int32_t>(field) : 1) - 16383;
  return b;
}
#else
#error "this long double layout is not known to the formatter"
#endif

// --- Floating point: the exact decimal ---------------------------------------------------

constexpr uint32_t kLimbBase = 100000000;  // 10^8: a limb times 42 still fits 32 bits
constexpr uint32_t kLimbDigits = 8;
constexpr uint32_t kPowersOfTen[kLimbDigits] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
// Enough limbs for every double (M * 5^1074 has 767 digits) and every long double of the
// wider layouts (M * 5^16494 has 11564).
constexpr int32_t kDoubleLimbs = 100;
constexpr int32_t kLongDoubleLimbs = __LDBL_MANT_DIG__ == 53 ? kDoubleLimbs : 1460;

// A non-negative integer N in base 10^8, least significant limb first; a value is N / 10^F.
struct Decimal {
  uint32_t* limb;
  int32_t used;
  int32_t capacity;
};

// N = N * k + add, for k <= 42.
void multiply_add(Decimal* d, uint32_t k, uint32_t add) {
  uint32_t carry = add;
  for (int32_t i = 0; i < d->used; ++i) {
    const uint32_t product = d->limb[i] * k + carry;
    d->limb[i] = product % kLimbBase;
    carry = product / kLimbBase;
  }
  if (carry != 0 && d->used < d->capacity) d->limb[d->used++] = carry;
}

uint32_t digit_at(const Decimal& d, int32_t position) {
  const int32_t i = position / static_cast<int32_t>(kLimbDigits);
  if (position < 0 || i >= d.used) return 0;
  return d.limb[i] / kPowersOfTen[position % kLimbDigits] % 10;
}

// How many digits N has; zero has one.
int32_t digit_count(const Decimal& d) {
  if (d.used == 0) return 1;
  int32_t n = (d.used - 1) * static_cast<int32_t>(kLimbDigits);
  for (uint32_t top = d.limb[d.used - 1]; top != 0; top /= 10) ++n;
  return n;
}

// Whether every digit below `position` is zero.
bool zero_below(const Decimal& d, int32_t position) {
  const int32_t i = position / static_cast<int32_t>(kLimbDigits);
  for (int32_t j = 0; j < i && j < d.used; ++j) {
    if (d.limb[j] != 0) return false;
  }
  return i >= d.used || d.limb[i] % kPowersOfTen[position % kLimbDigits] == 0;
}

// N += 10^position.
void add_power(Decimal* d, int32_t position) {
  int32_t i = position / static_cast<int32_t>(kLimbDigits);
  while (d->used <= i && d->used < d->capacity) d->limb[d->used++] = 0;
  uint32_t carry = kPowersOfTen[position % kLimbDigits];
  for (; carry != 0 && i < d->used; ++i) {
    const uint32_t sum = d->limb[i] + carry;
    d->limb[i] = sum % kLimbBase;
    carry = sum / kLimbBase;
  }
  if (carry != 0 && d->used < d->capacity) d->limb[d->used++] = carry;
}

// Whether dropping the digits below `position` rounds up: to nearest, ties to even.
bool rounds_up(const Decimal& d, int32_t position) {
  if (position <= 0) return false;
  const uint32_t next = digit_at(d, position - 1);
  if (next != 5) return next > 5;
  if (!zero_below(d, position - 1)) return true;
  return (digit_at(d, position) & 1) != 0;
}

// N and F with M * 2^E = N / 10^F exactly: N = M * 2^E, or M * 5^-E with F = -E.
int32_t set_exact(Decimal* d, const Binary& b) {
  d->used = 0;
  for (int32_t bit = 124; bit >= 0; bit -= 4) {
    multiply_add(d, 16, b.m[bit / 32] >> (bit % 32) & 0xF);
  }
  if (d->used == 0) return 0;
  int32_t e = b.e;
  for (; e >= 5; e -= 5) multiply_add(d, 32, 0);
  if (e > 0) multiply_add(d, 1u << e, 0);
  if (e >= 0) return 0;
  const int32_t f = -e;
  for (int32_t i = 0; i < f / 2; ++i) multiply_add(d, 25, 0);
  if (f % 2 != 0) multiply_add(d, 5, 0);
  return f;
}

// What a decimal conversion prints of N: its digits from position `top` down to `low` with
// a point after position `point` (when `dot`), then `zeros` zeros.
struct DigitPlan {
  int32_t top, point, low;
  uint32_t zeros;
  bool dot;
};

uint32_t plan_length(const DigitPlan& p) {
  return static_cast<uint32_t>(p.top - p.low + 1) + p.zeros + (p.dot ? 1 : 0);
}

void write_plan(Output* o, const Decimal& d, const DigitPlan& p) {
  for (int32_t position = p.top; position >= p.low; --position) {
    out_char(o, static_cast<char>('0' + digit_at(d, position)));
    if (position == p.point && p.dot) out_char(o, '.');
  }
  out_repeat(o, '0', p.zeros);
}

// %f: every integer digit, then `precision` digits after the point, rounded.
DigitPlan plan_fixed(Decimal* d, int32_t f, int32_t precision, bool alternate) {
  DigitPlan p = {0, f, 0, 0, precision > 0 || alternate};
  if (precision < f) {
    p.low = f - precision;
    if (rounds_up(*d, p.low)) add_power(d, p.low);
  } else {
    p.zeros = static_cast<uint32_t>(precision - f);
  }
  const int32_t top = digit_count(*d) - 1;
  p.top = top > f ? top : f;
  return p;
}

// %e: one digit, the point, `precision` digits, rounded; `*exponent` is the power of ten,
// and `*carried` whether rounding gave the number another digit.
DigitPlan plan_exponent(Decimal* d, int32_t f, int32_t precision, bool alternate, int32_t* exponent,
                        bool* carried) {
  DigitPlan p = {0, 0, 0, 0, precision > 0 || alternate};
  int32_t count = digit_count(*d);
  *exponent = d->used == 0 ? 0 : count - 1 - f;
  *carried = false;
  if (count - 1 > precision) {
    p.low = count - 1 - precision;
    if (rounds_up(*d, p.low)) {
      add_power(d, p.low);
      if (digit_count(*d) > count) {
        ++count;
        ++p.low;
        ++*exponent;
        *carried = true;
      }
    }
  } else {
    p.zeros = static_cast<uint32_t>(precision - (count - 1));
  }
  p.top = p.point = count - 1;
  return p;
}

// %g without '#': no zeros at the end of the fraction, and no point without one.
void strip_zeros(const Decimal& d, DigitPlan* p) {
  p->zeros = 0;
  while (p->low < p->point && digit_at(d, p->low) == 0) ++p->low;
  p->dot = p->low < p->point;
}

// The exponent's text: "e+05", "E-308".
uint32_t exponent_text(char* text, char letter, int32_t exponent, uint32_t least_digits) {
  char digits[8];
  uint32_t n = 0;
  for (uint32_t v = exponent < 0 ? 0u - exponent : exponent; v != 0 || n < least_digits; v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
  }
  uint32_t length = 0;
  text[length++] = letter;
  text[length++] = exponent < 0 ? '-' : '+';
  while (n > 0) text[length++] = digits[--n];
  return length;
}

void format_decimal(Output* o, const Spec& s, const Binary& b, uint32_t* storage,
                    int32_t capacity) {
  Decimal d = {storage, 0, capacity};
  const int32_t f = set_exact(&d, b);
  const char kind = s.kind | 0x20;  // lowercase
  const bool alternate = (s.flags & kAlternate) != 0;
  const int32_t precision = s.precision < 0 ? 6 : s.precision;
  DigitPlan plan;
  int32_t exponent = 0;
  bool carried = false;
  bool exponent_form = kind == 'e';
  if (kind == 'f') {
    plan = plan_fixed(&d, f, precision, alternate);
  } else if (kind == 'e') {
    plan = plan_exponent(&d, f, precision, alternate, &exponent, &carried);
  } else {
    const int32_t significant = precision == 0 ? 1 : precision;
    plan = plan_exponent(&d, f, significant - 1, alternate, &exponent, &carried);
    exponent_form = exponent < -4 || exponent >= significant;
    if (!exponent_form) {  // the same digits, the point where %f puts it
      plan.point = f;
      plan.top = plan.top > f ? plan.top : f;
      plan.dot = significant - 1 - exponent > 0 || alternate;
    } else if (carried && exponent == significant) {
      // glibc's way: a number that %f would have printed with no digit after the point
      // until rounding carried it into the exponent form keeps none there ("1.e+06").
      plan.low = plan.point;
      plan.zeros = 0;
    }
    if (!alternate) strip_zeros(d, &plan);
  }
  char tail[12];
  const uint32_t tail_length =
      exponent_form ? exponent_text(tail, kind == s.kind ? 'e' : 'E', exponent, 2) : 0;
  const bool zero_pad = (s.flags & kZero) && !(s.flags & kLeft);
  lay_out(o, s, sign_of(b.negative, s.flags), 0, plan_length(plan) + tail_length, zero_pad, [&] {
    write_plan(o, d, plan);
    out_text(o, tail, tail_length);
  });
}

// %a: the lead digit, the nibbles rounded to the precision (all of them but trailing zeros
// without one), and the binary exponent.
void format_hex_float(Output* o, const Spec& s, Binary b) {
  uint32_t count = b.nibbles;
  uint32_t zeros = 0;
  if (s.precision < 0) {
    while (count > 0 && b.nibble[count - 1] == 0) --count;
  } else if (static_cast<uint32_t>(s.precision) < count) {
    count = static_cast<uint32_t>(s.precision);
    const uint32_t next = b.nibble[count];
    bool more = (next & 7) != 0;
    for (uint32_t i = count + 1; i < b.nibbles; ++i) more = more || b.nibble[i] != 0;
    const uint32_t last = count > 0 ? b.nibble[count - 1] : b.lead;
    if (next >= 8 && (more || (last & 1) != 0)) {
      uint32_t i = count;
      while (i > 0 && b.nibble[i - 1] == 15) b.nibble[--i] = 0;
      if (i > 0) {
        ++b.nibble[i - 1];
      } else if (++b.lead == 16 && b.renormalize) {
        b.lead = 1;
        b.exponent += 4;
      }
    }
  } else {
    zeros = static_cast<uint32_t>(s.precision) - count;
  }
  const bool upper = s.kind == 'A';
  const char* digit_set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char prefix[4];
  const char* sign = sign_of(b.negative, s.flags);
  uint32_t n = 0;
  if (*sign != 0) prefix[n++] = *sign;
  prefix[n++] = '0';
  prefix[n++] = upper ? 'X' : 'x';
  prefix[n] = 0;
  const bool dot = count > 0 || zeros > 0 || (s.flags & kAlternate);
  char tail[12];
  const uint32_t tail_length = exponent_text(tail, upper ? 'P' : 'p', b.exponent, 1);
  const bool zero_pad = (s.flags & kZero) && !(s.flags & kLeft);
  lay_out(o, s, prefix, 0, 1 + (dot ? 1 : 0) + count + zeros + tail_length, zero_pad, [&] {
    out_char(o, digit_set[b.lead]);
    if (dot) out_char(o, '.');
    for (uint32_t i = 0; i < count; ++i) out_char(o, digit_set[b.nibble[i]]);
    out_repeat(o, '0', zeros);
    out_text(o, tail, tail_length);
  });
}

// Each with its own storage, so the double's conversions keep a small stack.
__attribute__((noinline)) void format_double_decimal(Output* o, const Spec& s, const Binary& b) {
  uint32_t storage[kDoubleLimbs];
  format_decimal(o, s, b, storage, kDoubleLimbs);
}

__attribute__((noinline)) void format_long_double_decimal(Output* o, const Spec& s,
                                                          const Binary& b) {
  uint32_t storage[kLongDoubleLimbs];
  format_decimal(o, s, b, storage, kLongDoubleLimbs);
}

void format_float(Output* o, const Spec& s, const Binary& b, bool long_double) {
  if (b.infinite || b.nan) {
    const bool upper = (s.kind & 0x20) == 0;
    const char* word = b.nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    lay_out(o, s, sign_of(b.negative, s.flags), 0, 3, false, [&] { out_text(o, word, 3); });
  } else if ((s.kind | 0x20) == 'a') {
    format_hex_float(o, s, b);
  } else if (long_double) {
    format_long_double_decimal(o, s, b);
  } else {
    format_double_decimal(o, s, b);
  }
}

// --- Strings, characters, addresses ------------------------------------------------------

void format_text(Output* o, const Spec& s, const char* text, uint32_t length) {
  lay_out(o, s, "", 0, length, false, [&] { out_text(o, text, length); });
}

void format_string(Output* o, const Spec& s, const char* text) {
  uint32_t length = 0;
  if (text != nullptr) {
    while ((s.precision < 0 || length < static_cast<uint32_t>(s.precision)) && text[length] != 0) {
      ++length;
    }
  }
  format_text(o, s, text, length);
}

// The flat address: at least eight lowercase hex digits; only width and '-' apply.
void format_address(Output* o, const Spec& s, const void* pointer) {
  char digits[2 * sizeof(uintptr_t) + 1];
  uint32_t n = 0;
  for (uintptr_t v = reinterpret_cast<uintptr_t>(pointer); v != 0 || n < 8; v >>= 4) {
    digits[sizeof digits - ++n] = "0123456789abcdef"[v & 0xF];
  }
  format_text(o, s, digits + sizeof digits - n, n);
}

// --- Arguments and parsing ---------------------------------------------------------------

int64_t signed_argument(Length length, va_list* args) {
  switch (length) {
    case Length::hh:
      return static_cast<signed char>(va_arg(*args, int));
    case Length::h:
      return static_cast<short>(va_arg(*args, int));
    case Length::l:
      return va_arg(*args, long);
    case Length::ll:
    case Length::L:
      return va_arg(*args, long long);
    case Length::j:
      return va_arg(*args, intmax_t);
    case Length::z:
    case Length::t:
      return va_arg(*args, ptrdiff_t);
    case Length::none:
      break;
  }
  return va_arg(*args, int);
}

uint64_t unsigned_argument(Length length, va_list* args) {
  switch (length) {
    case Length::hh:
      return static_cast<unsigned char>(va_arg(*args, unsigned));
    case Length::h:
      return static_cast<unsigned short>(va_arg(*args, unsigned));
    case Length::l:
      return va_arg(*args, unsigned long);
    case Length::ll:
    case Length::L:
      return va_arg(*args, unsigned long long);
    case Length::j:
      return va_arg(*args, uintmax_t);
    case Length::z:
    case Length::t:
      return va_arg(*args, size_t);
    case Length::none:
      break;
  }
  return va_arg(*args, unsigned);
}

int32_t read_number(const char** p) {
  int32_t n = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) {
    if (n < 100000000) n = n * 10 + (**p - '0');
  }
  return n;
}

uint8_t flag_of(char c) {
  switch (c) {
    case '-':
      return kLeft;
    case '+':
      return kPlus;
    case ' ':
      return kSpace;
    case '#':
      return kAlternate;
    case '0':
      return kZero;
    default:
      return 0;
  }
}

Length length_of(const char** p) {
  const char c = **p;
  const char next = c != 0 ? (*p)[1] : 0;
  Length length = Length::none;
  uint32_t taken = 1;
  switch (c) {
    case 'h':
      length = next == 'h' ? Length::hh : Length::h;
      taken = next == 'h' ? 2 : 1;
      break;
    case 'l':
      length = next == 'l' ? Length::ll : Length::l;
      taken = next == 'l' ? 2 : 1;
      break;
    case 'j':
      length = Length::j;
      break;
    case 'z':
      length = Length::z;
      break;
    case 't':
      length = Length::t;
      break;
    case 'L':
      length = Length::L;
      break;
    default:
      taken = 0;
      break;
  }
  *p += taken;
  return length;
}

// Reads one conversion after its '%'; false when the format ends inside it.
bool parse(const char** p, Spec* s, va_list* args) {
  *s = Spec{0, 0, -1, Length::none, 0};
  while (flag_of(**p) != 0) s->flags |= flag_of(*(*p)++);
  if (**p == '*') {
    ++*p;
    const int32_t width = va_arg(*args, int);
    if (width < 0) s->flags |= kLeft;
    s->width = width < 0 ? 0u - static_cast<uint32_t>(width) : static_cast<uint32_t>(width);
  } else {
    s->width = static_cast<uint32_t>(read_number(p));
  }
  if (**p == '.') {
    ++*p;
    if (**p == '*') {
      ++*p;
      s->precision = va_arg(*args, int);
      if (s->precision < 0) s->precision = -1;
    } else {
      s->precision = read_number(p);
    }
  }
  s->length = length_of(p);
  if (**p == 0) return false;
  s->kind = *(*p)++;
  return true;
}

// One conversion; false when `kind` is none, so the caller writes it as it stands.
bool convert(Output* o, const Spec& s, va_list* args) {
  switch (s.kind) {
    case 'd':
    case 'i': {
      const int64_t value = signed_argument(s.length, args);
      const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : value;
      format_integer(o, s, magnitude, value < 0);
      return true;
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      format_integer(o, s, unsigned_argument(s.length, args), false);
      return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (s.length == Length::L || s.length == Length::ll) {
        format_float(o, s, from_long_double(va_arg(*args, long double)), true);
      } else {
        format_float(o, s, from_double(va_arg(*args, double)), false);
      }
      return true;
    case 'c': {
      const char c = static_cast<char>(va_arg(*args, int));
      format_text(o, s, &c, 1);
      return true;
    }
    case 's':
      format_string(o, s, va_arg(*args, const char*));
      return true;
    case 'p':
      format_address(o, s, va_arg(*args, const void*));
      return true;
    case 'n':
      (void)va_arg(*args, void*);
      return true;
    case '%':
      out_char(o, '%');
      return true;
    default:
      return false;
  }
}

// A fixed buffer as a sink: keeps what fits.
struct BufferSink {
  CrtSink sink;
  char* buffer;
  uint32_t size, length;
};

void put_in_buffer(CrtSink* sink, const char* bytes, uint32_t count) {
  BufferSink* b = reinterpret_cast<BufferSink*>(sink);
  for (uint32_t i = 0; i < count && b->length + 1 < b->size; ++i) b->buffer[b->length++] = bytes[i];
}

}  // namespace

uint32_t crt_vformat(CrtSink* sink, const char* format, va_list args) {
  Output o;
  o.sink = sink;
  o.count = 0;
  o.used = 0;
  if (format == nullptr) return 0;
  va_list ap;
  va_copy(ap, args);
  for (const char* p = format; *p != 0;) {
    if (*p != '%') {
      out_char(&o, *p++);
      continue;
    }
    const char* start = p++;
    Spec s;
    if (!parse(&p, &s, &ap)) {
      out_text(&o, start, static_cast<uint32_t>(strlen(start)));
      break;
    }
    if (!convert(&o, s, &ap)) out_text(&o, start, static_cast<uint32_t>(p - start));
  }
  va_end(ap);
  out_flush(&o);
  return o.count;
}

uint32_t crt_vformat_into(char* buffer, uint32_t size, const char* format, va_list args) {
  BufferSink b = {{put_in_buffer}, buffer, size, 0};
  const uint32_t length = crt_vformat(&b.sink, format, args);
  if (size > 0) buffer[b.length] = 0;
  return length;
}

uint32_t crt_format_into(char* buffer, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const uint32_t length = crt_vformat_into(buffer, size, format, args);
  va_end(args);
  return length;
}
