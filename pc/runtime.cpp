// The runtime's streams over write(2), and the end of the process writing out whatever is
// pending.
#include "pc/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "crt/errors.h"
#include "crt/stream.h"

// The buffering, the CR LF of text files and what a failed write drops are the C
// runtime's stream rules (crt/stream.h), which the DOS build keeps too; here is only the
// hand-over to write(2).
struct DosFile {
  CrtStream stream;       // its handle is the descriptor; first, so the file is found by it
  bool standard = false;  // stdout or stderr: never closed or freed, never CR LF translated
  bool open = true;
  // A standard stream on a terminal: where the terminal's cursor is after its last bytes.
  bool* console_mid_line = nullptr;
  std::string name;  // as the program opened it
  int error = 0;     // errno of the first write that failed, as C stdio's error indicator
};
static_assert(std::is_standard_layout_v<DosFile> && offsetof(DosFile, stream) == 0);

namespace pc {

namespace {

// Where the bytes written last on a console leave its cursor.
void note_console(const DosFile& file, const char* bytes, uint32_t done) {
  if (file.console_mid_line == nullptr || done == 0) return;
  *file.console_mid_line = bytes[done - 1] != '\n' && bytes[done - 1] != '\r';
}

bool write_all(CrtStream* stream, const char* bytes, uint32_t count) {
  DosFile& file = *reinterpret_cast<DosFile*>(stream);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = write(stream->handle, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (file.error == 0) file.error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  note_console(file, bytes, done);
  return done == count;
}

std::unique_ptr<DosFile> new_file(int fd, CrtBuffering buffering, bool text, bool standard) {
  auto file = std::make_unique<DosFile>();
  crt_stream_open(&file->stream, write_all, fd, buffering, text);
  file->standard = standard;
  return file;
}

std::string describe(const char* name, const char* reason) {
  char text[512];
  crt_describe_file(text, sizeof text, name, reason);
  return text;
}

// Flags for open(2) of what fopen's mode asks.
int open_flags(const CrtMode& mode) {
  const int create = mode.access == CRT_WRITE    ? O_CREAT | O_TRUNC
                     : mode.access == CRT_APPEND ? O_CREAT | O_APPEND
                                                 : 0;
  if (mode.update) return create | O_RDWR;
  return create | (mode.access == CRT_READ ? O_RDONLY : O_WRONLY);
}

}  // namespace

Runtime::Runtime(int stdout_fd, int stderr_fd) {
  auto out =
      new_file(stdout_fd, isatty(stdout_fd) ? CRT_LINE_BUFFERED : CRT_FULLY_BUFFERED, false, true);
  auto err = new_file(stderr_fd, CRT_UNBUFFERED, false, true);
  for (DosFile* file : {out.get(), err.get()}) {
    if (isatty(file->stream.handle)) file->console_mid_line = &console_mid_line_;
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
  CrtMode asked;
  if (name == nullptr || !crt_parse_mode(mode, &asked)) {
    last_error_ = describe(name, crt_error_text(CRT_INVALID_ARGUMENT));
    return nullptr;
  }
  const int fd = ::open(name, open_flags(asked) | O_CLOEXEC, 0666);
  if (fd < 0) {
    last_error_ = describe(name, std::strerror(errno));
    if (asked.access != CRT_READ || asked.update) note_failure(last_error_);
    return nullptr;
  }
  files_.push_back(new_file(fd, CRT_FULLY_BUFFERED, asked.text, false));
  files_.back()->name = name;
  return files_.back().get();
}

DosFile* Runtime::find(const DosFile* file) const {
  const auto it =
      std::find_if(files_.begin(), files_.end(), [file](const auto& f) { return f.get() == file; });
  return it != files_.end() ? it->get() : nullptr;
}

DosFile* Runtime::find_open(DosFile* file) const {
  DosFile* f = find(file);
  return f != nullptr && f->open ? f : nullptr;
}

int Runtime::print(DosFile* file, const char* format_text, va_list args) {
  DosFile* f = find_open(file);
  if (f == nullptr) return -1;
  const int n = crt_stream_vprint(&f->stream, format_text, args);
  return n >= 0 ? n : failed(*f);
}

int Runtime::flush(DosFile* file) {
  DosFile* f = find_open(file);
  if (f == nullptr) return -1;
  return crt_stream_flush(&f->stream) == 0 ? 0 : failed(*f);
}

int Runtime::close(DosFile* file) {
  DosFile* f = find_open(file);
  if (f == nullptr) return -1;
  const bool ok = close_file(*f);
  if (!f->standard) std::erase_if(files_, [f](const auto& p) { return p.get() == f; });
  return ok ? 0 : -1;
}

bool Runtime::close_file(DosFile& file) {
  bool ok = crt_stream_flush(&file.stream) == 0;
  file.open = false;
  if (!file.standard && ::close(file.stream.handle) != 0) {
    if (file.error == 0) file.error = errno;
    ok = false;
  }
  if (!ok) failed(file);
  return ok;
}

int Runtime::failed(const DosFile& file) {
  if (!file.standard && file.error != 0) note_failure(file.name + ": " + std::strerror(file.error));
  return -1;
}

void Runtime::note_failure(const std::string& why) {
  if (file_failure_.empty()) file_failure_ = why;
}

int Runtime::error(const DosFile* file) const {
  const DosFile* f = find(file);
  return f != nullptr ? f->error : 0;
}

void Runtime::finish() {
  if (finished_) return;
  finished_ = true;
  for (const auto& f : files_) {
    if (!f->open) continue;
    if (f->standard) {
      crt_stream_flush(&f->stream);  // and stays open: what comes after the end goes out
    } else {
      close_file(*f);
    }
  }
  std::erase_if(files_, [](const auto& f) { return !f->standard; });
  // A console ends on a fresh line, as a DOS prompt comes on one whatever the program left
  // (its farewell may have no line end); a file or pipe keeps exactly the program's bytes.
  if (stdout_->console_mid_line != nullptr && console_mid_line_) {
    write_all(&stdout_->stream, "\n", 1);
  }
  // Anything written after the end goes out at once.
  stdout_->stream.buffering = CRT_UNBUFFERED;
}

}  // namespace pc
