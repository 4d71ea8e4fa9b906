// The runtime's streams: C stdio buffering over write(2), CR LF line ends for text files,
// and the end of the process writing out whatever is pending.
#include "pc/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

struct DosFile {
  enum class Buffering { none, line, full };
  int fd = -1;
  bool standard = false;  // stdout or stderr: never closed or freed, never CR LF translated
  bool text = false;      // "\n" is stored as CR LF
  Buffering buffering = Buffering::full;
  bool open = true;
  std::string pending;
  // A standard stream on a terminal: where the terminal's cursor is after its last bytes.
  bool* console_mid_line = nullptr;
};

namespace pc {

namespace {

constexpr size_t kBufferSize = 4096;

// Hands the first `count` pending bytes to the file system.
bool write_out(DosFile& file, size_t count) {
  bool ok = true;
  size_t done = 0;
  while (done < count) {
    const ssize_t n = write(file.fd, file.pending.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (file.console_mid_line != nullptr && done > 0) {
    const char last = file.pending[done - 1];
    *file.console_mid_line = last != '\n' && last != '\r';
  }
  file.pending.erase(0, ok ? count : file.pending.size());  // a failed write drops its bytes
  return ok;
}

bool write_out(DosFile& file) { return write_out(file, file.pending.size()); }

// What C stdio writes after a write into its buffer: everything when unbuffered, up to the
// last line end when buffered by line, and whole buffers once the buffer has filled.
size_t due(const DosFile& file) {
  const std::string& p = file.pending;
  if (file.buffering == DosFile::Buffering::none) return p.size();
  if (file.buffering == DosFile::Buffering::line) {
    const size_t end = p.rfind('\n');
    if (end != std::string::npos) return end + 1;
  }
  return p.size() / kBufferSize * kBufferSize;
}

bool append(DosFile& file, const std::string& text) {
  if (file.text) {
    for (char c : text) {
      if (c == '\n') file.pending += '\r';
      file.pending += c;
    }
  } else {
    file.pending += text;
  }
  const size_t count = due(file);
  return count == 0 || write_out(file, count);
}

// fopen's modes: r, w or a, then any of + b t. Flags for open(2), or -1.
int open_flags(const char* mode, bool& text) {
  if (mode == nullptr) return -1;
  int flags = 0;
  switch (mode[0]) {
    case 'r':
      flags = 0;
      break;
    case 'w':
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  const bool update = std::strchr(mode + 1, '+') != nullptr;
  text = std::strchr(mode + 1, 'b') == nullptr;
  if (update) return flags | O_RDWR;
  return flags | (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
}

}  // namespace

Runtime::Runtime(int stdout_fd, int stderr_fd) {
  auto out = std::make_unique<DosFile>();
  out->fd = stdout_fd;
  out->standard = true;
  out->buffering = isatty(stdout_fd) ? DosFile::Buffering::line : DosFile::Buffering::full;
  auto err = std::make_unique<DosFile>();
  err->fd = stderr_fd;
  err->standard = true;
  err->buffering = DosFile::Buffering::none;
  for (DosFile* file : {out.get(), err.get()}) {
    if (isatty(file->fd)) file->console_mid_line = &console_mid_line_;
  }
  stdout_ = out.get();
  stderr_ = err.get();
  files_.push_back(std::move(out));
  files_.push_back(std::move(err));
}

Runtime::~Runtime() { finish(); }

DosFile* Runtime::standard_output() const { return stdout_; }
DosFile* Runtime::standard_error() const { return stderr_; }

DosFile* Runtime::open(const char* name, const char* mode) {
  bool text = true;
  const int flags = open_flags(mode, text);
  if (name == nullptr || flags < 0) {
    last_error_ = std::string(name != nullptr ? name : "(null)") + ": " + std::strerror(EINVAL);
    return nullptr;
  }
  const int fd = ::open(name, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    last_error_ = std::string(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  auto file = std::make_unique<DosFile>();
  file->fd = fd;
  file->text = text;
  files_.push_back(std::move(file));
  return files_.back().get();
}

DosFile* Runtime::find_open(DosFile* file) const {
  const auto it =
      std::find_if(files_.begin(), files_.end(), [file](const auto& f) { return f.get() == file; });
  return it != files_.end() && (*it)->open ? it->get() : nullptr;
}

int Runtime::print(DosFile* file, const char* format_text, va_list args) {
  DosFile* f = find_open(file);
  if (f == nullptr || format_text == nullptr) return -1;
  const std::string text = format(format_text, args);
  if (!append(*f, text)) return -1;
  return static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
}

int Runtime::flush(DosFile* file) {
  DosFile* f = find_open(file);
  return f != nullptr && write_out(*f) ? 0 : -1;
}

int Runtime::close(DosFile* file) {
  DosFile* f = find_open(file);
  if (f == nullptr) return -1;
  bool ok = write_out(*f);
  f->open = false;
  if (!f->standard) {
    ok = ::close(f->fd) == 0 && ok;
    std::erase_if(files_, [f](const auto& p) { return p.get() == f; });
  }
  return ok ? 0 : -1;
}

void Runtime::finish() {
  if (finished_) return;
  finished_ = true;
  for (const auto& f : files_) {
    if (!f->open) continue;
    write_out(*f);
    if (!f->standard) ::close(f->fd);
  }
  std::erase_if(files_, [](const auto& f) { return !f->standard; });
  // A console ends on a fresh line, as a DOS prompt comes on one whatever the program left
  // (its farewell may have no line end); a file or pipe keeps exactly the program's bytes.
  if (stdout_->console_mid_line != nullptr && console_mid_line_) {
    stdout_->pending += '\n';
    write_out(*stdout_);
  }
  // Anything written after the end goes out at once.
  stdout_->buffering = DosFile::Buffering::none;
}

}  // namespace pc
