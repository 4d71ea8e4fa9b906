// The names of the frames' files in a --png folder, frame-000000.png, frame-000001.png, ...:
// what the PNG module writes and what the capture's command line keeps other outputs from.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace record {

// The index in a frame's file name (frame-000042.png), or -1 for any other name.
inline int64_t frame_index(std::string_view name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return -1;
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  uint64_t index = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (digits.size() < 6 || ec != std::errc() || end != digits.data() + digits.size() ||
      index > INT64_MAX) {
    return -1;
  }
  return static_cast<int64_t>(index);
}

inline bool is_frame_name(std::string_view name) { return frame_index(name) >= 0; }

}  // namespace record
