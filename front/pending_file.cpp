// Files written under a temporary name beside their final one and renamed when complete.
#include "front/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace front {

// A PendingFile moves from none to temporary in create() and to committed in commit(), and that
// state tells remove() and the destructor which name to unlink, if any. The descriptor from
// create() is the caller's to close. Failures come back as text that describe() builds from an
// errno value.
std::string describe(const std::string& path, int error_number) {
  return path + ": " + std::strerror(error_number);
}

mode_t new_file_mode() {
  // umask() can be read only by setting it, so the mask is put back at once; 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), state_(other.state_) {
  // Otherwise the moved-from object's destructor would unlink the file this one now holds.
  other.state_ = State::none;
}

PendingFile::~PendingFile() {
  if (state_ == State::temporary) unlink(temp_.c_str());
}

int PendingFile::create(const std::string& path, mode_t mode, std::string& error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = describe(path, EISDIR);
    return -1;
  }
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // "out/a.gif" becomes "out/.a.gif.XXXXXX": in the same directory, rename() need not cross file
  // systems.
  std::string temp = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = describe(path, errno);
    return -1;
  }
  fchmod(fd, mode);
  path_ = path;
  temp_ = std::move(temp);
  state_ = State::temporary;
  return fd;
}

bool PendingFile::commit(std::string& error) {
  if (state_ != State::temporary) return true;
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    error = describe(path_, errno);
    return false;
  }
  state_ = State::committed;
  return true;
}

void PendingFile::remove() {
  if (state_ == State::temporary) unlink(temp_.c_str());
  if (state_ == State::committed) unlink(path_.c_str());
  state_ = State::none;
}

}  // namespace front
