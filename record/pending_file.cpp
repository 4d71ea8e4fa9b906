// Where a capture's bytes go, and the list of names a signal must not leave behind. The
// list is read by the signal handler and changed only with those signals blocked, so the
// handler never sees it half changed; the handler itself uses only async-signal-safe calls
// (unlink, sigaction, raise).
#include "record/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "process/ending_signals.h"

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
  process::EndingSignals ending;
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
  if (!process::EndingSignals::ends(signal, info)) return;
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

// ---- temporaries and their owners ---------------------------------------------------------
// A temporary's name says whose it is: ".<target>.<pid>-<start>.XXXXXX", the owning
// process's id and its start in clock ticks since boot, so that a capture can tell one
// left by a process that no longer runs from one of a capture still running, even when
// the process id has been given to another process since.

// The start of process `pid` (field 22 of /proc/<pid>/stat), or 0 when it cannot be read.
uint64_t process_start(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  const std::string_view stat(text, static_cast<size_t>(n));
  // The command's name, in parentheses, may hold anything: the fields follow its last ')'.
  size_t at = stat.rfind(')');
  for (int field = 2; field < 22 && at != std::string_view::npos; ++field) {
    at = stat.find(' ', at + 1);
  }
  if (at == std::string_view::npos) return 0;
  uint64_t start = 0;
  std::from_chars(stat.data() + at + 1, stat.data() + stat.size(), start);
  return start;
}

// This process as its temporaries name it.
const std::string& owner_tag() {
  static const std::string tag =
      std::to_string(getpid()) + "-" + std::to_string(process_start(getpid()));
  return tag;
}

// A whole number of decimal digits, or false.
bool read_number(std::string_view digits, uint64_t& value) {
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

struct Temporary {
  std::string_view target;  // the name it stands in for
  pid_t owner;
  uint64_t start;  // the owner's; 0 when it could not tell
};

// `name` read as a temporary's, or false for any other name.
bool read_temporary(std::string_view name, Temporary& temporary) {
  constexpr size_t kSuffix = 7;  // ".XXXXXX"
  if (name.size() < 1 + kSuffix + 4 || name[0] != '.' || name[name.size() - kSuffix] != '.') {
    return false;
  }
  const std::string_view rest = name.substr(1, name.size() - 1 - kSuffix);
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view tag = rest.substr(dot + 1);
  const size_t dash = tag.find('-');
  uint64_t pid = 0, start = 0;
  if (dash == std::string_view::npos || !read_number(tag.substr(0, dash), pid) ||
      !read_number(tag.substr(dash + 1), start) || pid == 0 || pid > INT_MAX) {
    return false;
  }
  temporary = {rest.substr(0, dot), static_cast<pid_t>(pid), start};
  return true;
}

// Whether the process that owns a temporary may still be running: its id is in use and,
// where both starts are known, by a process that started when the owner did. A process
// of another user counts as running (kill answers EPERM).
bool still_runs(const Temporary& temporary) {
  if (kill(temporary.owner, 0) != 0 && errno == ESRCH) return false;
  const uint64_t start = process_start(temporary.owner);
  return temporary.start == 0 || start == 0 || start == temporary.start;
}

// What remove_abandoned() removed, for the one line that says so.
struct Abandoned {
  size_t files = 0;
  std::vector<pid_t> owners;
};
Abandoned abandoned;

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

void remove_abandoned(const std::string& directory,
                      const std::function<bool(std::string_view)>& is_target) {
  const std::string folder = directory.empty() ? "." : directory;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;  // its files' own opening says what is wrong
  while (const dirent* entry = readdir(listing)) {
    Temporary temporary;
    if (!read_temporary(entry->d_name, temporary) || !is_target(temporary.target) ||
        still_runs(temporary)) {
      continue;
    }
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || unlink(path.c_str()) != 0) {
      continue;
    }
    ++abandoned.files;
    if (std::find(abandoned.owners.begin(), abandoned.owners.end(), temporary.owner) ==
        abandoned.owners.end()) {
      abandoned.owners.push_back(temporary.owner);
    }
  }
  closedir(listing);
}

std::string take_abandoned_notice() {
  if (abandoned.files == 0) return "";
  std::sort(abandoned.owners.begin(), abandoned.owners.end());
  std::string owners;
  for (const pid_t owner : abandoned.owners) {
    owners += (owners.empty() ? "" : ", ") + std::to_string(owner);
  }
  const bool one = abandoned.owners.size() == 1;
  const std::string text = "removed " + std::to_string(abandoned.files) + " temporary " +
                           (abandoned.files == 1 ? "file" : "files") + " left by " +
                           (one ? "process " : "processes ") + owners +
                           (one ? ", which no longer runs" : ", which no longer run");
  abandoned = {};
  return text;
}

bool identify(const std::string& path, FileIdentity& identity) {
  std::string target = path;
  int descriptor = -1;
  if (!follow_links(target, descriptor)) return false;
  identity = {};
  struct stat st;
  if (descriptor >= 0) {
    if (fstat(descriptor, &st) != 0) return false;
    identity.exists = true;
    identity.file = {st.st_dev, st.st_ino};
    return true;
  }
  if (lstat(target.c_str(), &st) == 0) {
    identity.exists = true;
    identity.file = {st.st_dev, st.st_ino};
  } else if (errno != ENOENT) {
    return false;
  }
  const std::string directory = directory_of(target);
  if (stat(directory.empty() ? "." : directory.c_str(), &st) != 0) return identity.exists;
  identity.folder = {st.st_dev, st.st_ino};
  identity.name = target.substr(directory.size());
  return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists) return a.file == b.file;
  return !a.name.empty() && a.folder == b.folder && a.name == b.name;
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
    // One open only for reading (a standard descriptor the process was started without
    // has the null device so) cannot take the bytes, as a closed one cannot.
    const int flags = fcntl(descriptor, F_GETFL);
    int fd = -1;
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
      errno = EBADF;
    } else if (flags >= 0) {
      fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    }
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
  const std::string base = target.substr(directory.size());
  if (kind == Kind::any) {
    remove_abandoned(directory, [&base](std::string_view name) { return name == base; });
  }
  auto listed = std::make_unique<PendingName>();
  listed->name = directory + "." + base + "." + owner_tag() + ".XXXXXX";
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
