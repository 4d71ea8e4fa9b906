// Where a capture's bytes go, and the list of names a signal must not leave behind. The
// list is read by the signal handler and changed only with those signals blocked, so the
// handler never sees it half changed; the handler itself uses only async-signal-safe calls
// (unlink, sigaction, raise).
#include "record/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "pc/ending_signals.h"

namespace record {

struct PendingName {
  std::string name;  // the temporary's, or the final one between commit() and release()
  PendingName* previous = nullptr;
  PendingName* next = nullptr;
};

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows at most

struct PendingNames {
  PendingName* first = nullptr;
  pc::EndingSignals ending{SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                           SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,  SIGILL};
};

PendingNames pending;

// The ending signals held back while the list changes.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t set = pending.ending.set();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

void enlist(PendingName& entry) {
  entry.previous = nullptr;
  entry.next = pending.first;
  if (pending.first != nullptr) pending.first->previous = &entry;
  pending.first = &entry;
}

void delist(PendingName& entry) {
  if (entry.previous != nullptr) entry.previous->next = entry.next;
  if (entry.next != nullptr) entry.next->previous = entry.previous;
  if (pending.first == &entry) pending.first = entry.next;
  entry.previous = entry.next = nullptr;
}

void on_ending_signal(int signal, siginfo_t* info, void*) {
  for (const PendingName* entry = pending.first; entry != nullptr; entry = entry->next) {
    unlink(entry->name.c_str());
  }
  pending.ending.end_as_before(signal, info);
}

// Permissions of a newly created file: what open(2) with 0666 would give.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The descriptor a path names ("-", /dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1.
int named_descriptor(std::string_view path) {
  if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view digits = path.substr(prefix.size());
    int fd = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return -1;
}

// Where writing to `path` lands: symbolic links followed, each relative target from its
// link's directory, up to a descriptor's name or a path that is no link (or does not
// exist). False, with errno, when a link cannot be read or the chain is too long.
bool follow_links(std::string& path, int& descriptor) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    descriptor = named_descriptor(path);
    if (descriptor >= 0) return true;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return false;
    target.resize(static_cast<size_t>(n));
    path = target.starts_with('/') ? target : directory_of(path) + target;
  }
  errno = ELOOP;
  return false;
}

// A stream to a device, FIFO or socket; -1 with errno. A FIFO waits here for its reader.
int open_stream(const std::string& path, const struct stat& st) {
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    return open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string describe(const std::string& path, int error_number) {
  std::string text = path + ": " + std::strerror(error_number);
  if (error_number == EFBIG) text += " (beyond the limit on file sizes, ulimit -f)";
  return text;
}

bool names_standard_output(const std::string& path) {
  std::string target = path;
  int descriptor = -1;
  return follow_links(target, descriptor) && descriptor == STDOUT_FILENO;
}

PendingFile::PendingFile() = default;

PendingFile::PendingFile(PendingFile&& other) noexcept
    : name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      state_(std::exchange(other.state_, State::none)),
      listed_(std::move(other.listed_)) {}

PendingFile::~PendingFile() {
  if (state_ == State::temporary) unlink(temp_.c_str());
  if (listed_) {
    SignalsHeld held;
    delist(*listed_);
  }
}

int PendingFile::create(const std::string& path, std::string& error, Kind kind) {
  name_ = path == "-" ? "standard output" : path;
  std::string target = path;
  int descriptor = -1;
  if (kind == Kind::any && !follow_links(target, descriptor)) {
    error = describe(name_, errno);
    return -1;
  }
  if (descriptor >= 0) {
    const int fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) error = describe(name_, errno);
    if (fd >= 0) state_ = State::stream;
    return fd;
  }
  mode_t mode = new_file_mode();
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = describe(name_, EISDIR);
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      if (kind == Kind::plain) {
        error = name_ + ": not a regular file, so not replaced";
        return -1;
      }
      if (S_ISBLK(st.st_mode)) {
        error = name_ + ": a block device, which a capture is not written to";
        return -1;
      }
      const int fd = open_stream(target, st);
      if (fd < 0) error = describe(name_, errno);
      if (fd >= 0) state_ = State::stream;
      return fd;
    }
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    error = describe(name_, errno);
    return -1;
  }
  const std::string directory = directory_of(target);
  auto listed = std::make_unique<PendingName>();
  listed->name = directory + "." + target.substr(directory.size()) + ".XXXXXX";
  int fd;
  {
    SignalsHeld held;  // the temporary is on the list from the moment it exists
    fd = mkostemp(listed->name.data(), O_CLOEXEC);
    if (fd >= 0) enlist(*listed);
  }
  if (fd < 0) {
    error = describe(name_, errno);
    return -1;
  }
  fchmod(fd, mode);
  path_ = std::move(target);
  temp_ = listed->name;
  listed_ = std::move(listed);
  state_ = State::temporary;
  return fd;
}

bool PendingFile::commit(std::string& error) {
  if (state_ != State::temporary) return true;
  // The target may have become something else while the capture ran.
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = name_ + ": no longer a regular file, so not replaced";
    return false;
  }
  SignalsHeld held;
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    error = describe(name_, errno);
    return false;
  }
  listed_->name = path_;
  state_ = State::committed;
  return true;
}

void PendingFile::release() {
  if (listed_) {
    SignalsHeld held;
    delist(*listed_);
  }
  listed_.reset();
  state_ = State::none;
}

void PendingFile::remove() {
  if (state_ == State::temporary) unlink(temp_.c_str());
  if (state_ == State::committed) unlink(path_.c_str());
  release();
}

void remove_pending_files_on_signals() { pending.ending.catch_all(on_ending_signal); }

}  // namespace record
