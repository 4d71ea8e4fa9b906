// A strict recursive-descent JSON parser and the string quoting the protocol needs.
#include "tools/json.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tools {

namespace {
// Turns text into a tree of Json values and back. Json::parse() runs a JsonParser, whose methods
// descend through the text on one shared position, fill in the Json they are given and return
// false at the first error. Lookups that find nothing return a reference to kNull, so chains such
// as a["b"]["c"] need no checks between. dump() and json_quote() write the text form.
const Json kNull;
// Limits the recursion, so deeply nested input fails rather than exhausting the stack. The
// outermost value has depth 0: 257 nested arrays pass, and the 258th, at depth 257, is refused.
constexpr int kDeepest = 256;

// Six bits go in each trailing byte. U+00E9 takes two: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}
}  // namespace

// at_ is the index of the next unread byte and never passes the end of text_. After a failure the
// Json may be half filled, and Json::parse() discards it. The text is only viewed, so it must
// outlive the parser.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Space may follow the value but nothing else may: "1 2" fails, with at_ stopped at the 2.
  bool whole(Json& out) {
    if (!value(out, 0)) return false;
    skip_space();
    return at_ == text_.size();
  }

 private:
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  bool take(char c) {
    skip_space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Does not look at what follows the word. In "truex" the x is left over, and the caller fails on
  // it.
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  // Expects a fresh Json: for null it sets nothing and relies on the default type. Whatever no
  // other branch claims goes to number(), which refuses it if no number starts there.
  bool value(Json& out, int depth) {
    if (depth > kDeepest) return false;
    skip_space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.type_ = Json::Type::string;
      return string(out.string_);
    }
    if (word("true") || word("false")) {
      out.type_ = Json::Type::boolean;
      out.boolean_ = c == 't';
      return true;
    }
    if (word("null")) return true;
    return number(out);
  }

  bool object(Json& out, int depth) {
    ++at_;
    out.type_ = Json::Type::object;
    if (take('}')) return true;
    do {
      skip_space();
      std::string key;
      // string() skips a byte without looking at it, so the quote is checked first. This also
      // refuses {"a":1,}, where a brace stands in place of a key.
      if (at_ >= text_.size() || text_[at_] != '"' || !string(key) || !take(':')) return false;
      Json member;
      if (!value(member, depth + 1)) return false;
      // Repeated keys are all kept in order; lookup by key finds the first.
      out.members_.emplace_back(std::move(key), std::move(member));
    } while (take(','));
    return take('}');
  }

  bool array(Json& out, int depth) {
    ++at_;
    out.type_ = Json::Type::array;
    if (take(']')) return true;
    do {
      Json item;
      if (!value(item, depth + 1)) return false;
      out.items_.push_back(std::move(item));
    } while (take(','));
    return take(']');
  }

  bool hex4(uint32_t& out) {
    if (at_ + 4 > text_.size()) return false;
    // from_chars stops at the first byte that is not a hex digit, so the end is compared too:
    // "12g4" would otherwise pass as 0x12.
    const auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, out, 16);
    if (ec != std::errc() || end != text_.data() + at_ + 4) return false;
    at_ += 4;
    return true;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // The cast keeps bytes of 0x80 and above, the parts of UTF-8 characters, from counting as
      // negative and being refused here.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t unit = 0;
          if (!hex4(unit)) return false;
          if (unit >= 0xD800 && unit < 0xDC00 && word("\\u")) {  // a surrogate pair
            uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, unit);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool number(Json& out) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    if (at_ == start) return false;
    // strtod needs a closing NUL, which a view lacks, hence the copy. The loop above only gathers
    // characters; strtod must use them all, so "1-2" is refused.
    const std::string digits(text_.substr(start, at_ - start));
    char* end = nullptr;
    out.number_ = std::strtod(digits.c_str(), &end);
    out.type_ = Json::Type::number;
    return end == digits.c_str() + digits.size();
  }

  std::string_view text_;
  size_t at_ = 0;
};

// ok tells a failure from the text "null", since both return a null value.
Json Json::parse(std::string_view text, bool* ok) {
  Json out;
  const bool parsed = JsonParser(text).whole(out);
  if (ok != nullptr) *ok = parsed;
  return parsed ? out : Json();
}

const Json& Json::operator[](std::string_view key) const {
  for (const auto& [name, value] : members_) {
    if (name == key) return value;
  }
  return kNull;
}

const Json& Json::operator[](size_t index) const {
  return index < items_.size() ? items_[index] : kNull;
}

std::string Json::dump() const {
  switch (type_) {
    case Type::null:
      return "null";
    case Type::boolean:
      return boolean_ ? "true" : "false";
    case Type::number: {
      char text[32];
      // 17 significant digits bring a double back unchanged when parsed again; 0.1 is written as
      // 0.10000000000000001, and 7 as 7.
      std::snprintf(text, sizeof text, "%.17g", number_);
      return text;
    }
    case Type::string:
      return json_quote(string_);
    case Type::array: {
      std::string out = "[";
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        out += items_[i].dump();
      }
      out += ']';
      return out;
    }
    case Type::object: {
      std::string out = "{";
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        out += json_quote(members_[i].first);
        out += ':';
        out += members_[i].second.dump();
      }
      out += '}';
      return out;
    }
  }
  return "null";
}

std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace tools
