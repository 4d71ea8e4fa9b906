// A file's bytes, and whether a file another program is writing is whole yet, from what
// the format itself says, rather than from its size standing still for a while (a program
// held off the processor on a loaded machine stands still too).
#pragma once

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The whole of a file's bytes (empty when it cannot be read).
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A PNG is whole once it holds its signature and ends in its IEND chunk.
inline bool whole_png(const std::filesystem::path& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr unsigned char kEnd[12] = {0,   0,   0,    0,    'I',  'E',
                                             'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  std::ifstream in(path, std::ios::binary);
  std::array<char, 8> head{};
  std::array<char, 12> tail{};
  if (!in.read(head.data(), head.size())) return false;
  if (!in.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end)) return false;
  if (!in.read(tail.data(), tail.size())) return false;
  return std::memcmp(head.data(), kSignature, head.size()) == 0 &&
         std::memcmp(tail.data(), kEnd, tail.size()) == 0;
}

}  // namespace testsupport
