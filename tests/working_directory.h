// A temporary directory of a test's own as its current directory: made in the system's
// temporary directory, and left and removed with all it holds by leave() or at the latest
// when the object ends. Programs under test write their files (log.txt, outputs,
// screenshots) there and nowhere else.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testsupport {

class OwnWorkingDirectory {
 public:
  OwnWorkingDirectory() = default;
  ~OwnWorkingDirectory() { leave(); }
  OwnWorkingDirectory(const OwnWorkingDirectory&) = delete;
  OwnWorkingDirectory& operator=(const OwnWorkingDirectory&) = delete;

  // Makes the directory, named after `prefix`, and enters it; false when it cannot be made.
  bool enter(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    dir_ = pattern;
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    return true;
  }

  void leave() {
    if (dir_.empty()) return;
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
    dir_.clear();
  }

  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_, home_;
};

}  // namespace testsupport
