// Files that appear only when complete: each is written under a temporary name in its final
// directory and given its name by commit(); one never committed is removed.
#pragma once

#include <sys/types.h>

#include <string>

namespace front {

// "<path>: <the reason for errno>".
std::string describe(const std::string& path, int error_number);

// Permissions of a newly created file: what open(2) with 0666 would give.
mode_t new_file_mode();

class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();

  // Creates the temporary file; its descriptor, or -1 with the reason.
  int create(const std::string& path, mode_t mode, std::string& error);
  // Gives the file its name; false, with the reason, if it cannot be.
  bool commit(std::string& error);
  // Removes the file under whichever name it has.
  void remove();

 private:
  enum class State { none, temporary, committed };
  std::string path_, temp_;
  State state_ = State::none;
};

}  // namespace front
