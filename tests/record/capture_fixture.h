// What the in-process capture tests share besides the effect's frames
// (tests/demo/effect_frames.h): the outputs this build has, a file's text, and a fixture
// that runs each test in a temporary working directory of its own (the demo writes log.txt
// there) and gives back the limit on file sizes that a test may lower.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "process/shared_library.h"
#include "record/capture.h"
#include "tests/whole_files.h"
#include "tests/working_directory.h"

namespace recordtest {

// The outputs' modules lie in the build's apps/, not beside this program.
inline const bool kModulesFromTheBuild = [] {
  process::set_module_folder(LIGHTNING_MODULE_FOLDER_PATH);
  return true;
}();

// A 5- or 6-bit channel widened to 8 bits by bit replication, as the card shows it.
inline uint32_t widen(uint32_t value, int bits) {
  return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

using testsupport::read_text;

inline bool has_output(std::string_view option) {
  for (const record::CaptureOutput& output : record::capture_outputs()) {
    if (option == output.option) return output.kind != nullptr;
  }
  return false;
}

// Skips the test when the build left out one of the outputs it uses.
#define NEEDS_OUTPUTS(...)                                                               \
  for (const char* option : {__VA_ARGS__}) {                                             \
    if (!recordtest::has_output(option)) GTEST_SKIP() << "this build has no " << option; \
  }

class InACaptureDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.enter("capture"));
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &file_sizes_), 0);
  }
  void TearDown() override {
    if (dir_.path().empty()) return;
    setrlimit(RLIMIT_FSIZE, &file_sizes_);
    dir_.leave();
  }

  // What the working directory holds, sorted, folders included.
  std::vector<std::string> entries(const std::filesystem::path& below = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(below)) {
      names.push_back(std::filesystem::relative(entry.path(), below).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::OwnWorkingDirectory dir_;
  rlimit file_sizes_{};
};

// The demo with files limited to `bytes` from when the PC is up (its memory files are
// larger). Only the soft limit is lowered, so that the fixture can raise it again.
inline int demo_with_small_files(int (*demo)(), rlim_t bytes = 20000) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
  return demo();
}

}  // namespace recordtest
