// Just enough JSON for the DevTools protocol: a parsed value with lookup by key and index,
// and quoting of strings for the messages sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

class Json {
 public:
  enum class Type { null, boolean, number, string, array, object };

  // The value in `text`, or null (with `ok` false) when it is not one whole JSON value.
  static Json parse(std::string_view text, bool* ok = nullptr);

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::null; }
  bool boolean() const { return type_ == Type::boolean && boolean_; }
  double number() const { return type_ == Type::number ? number_ : 0; }
  const std::string& string() const { return string_; }  // empty unless a string
  size_t size() const { return items_.size(); }
  // A member or item; null when there is none.
  const Json& operator[](std::string_view key) const;
  const Json& operator[](size_t index) const;
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }
  // Compact text of the value, for messages.
  std::string dump() const;

 private:
  friend class JsonParser;
  Type type_ = Type::null;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// `text` as a JSON string literal, quotes included.
std::string json_quote(std::string_view text);

}  // namespace tools
