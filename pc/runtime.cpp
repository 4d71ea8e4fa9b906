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
#include "crt/files.h"
#include "crt/stream.h"
#include "process/own_lines.h"

// The buffering, the CR LF of text files, what a failed write drops and the list of open
// files are the C runtime's (crt/stream.h, crt/files.h), which the DOS build keeps too;
// here is only the hand-over to write(2) and close(2).
namespace pc {

struct RuntimeFile {
  DosFile file;  // first, so that the file is found by its stream and its DosFile
  // A standard stream on a terminal: where the terminal's cursor is after its last bytes.
  bool* console_mid_line = nullptr;
  bool on_standard_error = false;  // a standard stream that writes to standard error's file
  std::string name;                // as the program opened it
  bool created = false;            // the program's opening made the file
  int error = 0;  // errno of the first write that failed, as C stdio's error indicator
};

namespace {

using File = RuntimeFile;
static_assert(std::is_standard_layout_v<File> && offsetof(File, file) == 0 &&
              offsetof(DosFile, stream) == 0);

File& file_of(DosFile* file) { return *reinterpret_cast<File*>(file); }

// Where the bytes written last on a console leave its cursor, and those on standard
// error's file its line (for the lines the PC writes there of its own).
void note_console(const File& file, const char* bytes, uint32_t done) {
  if (done == 0) return;
  if (file.on_standard_error) {
    process::note_standard_error_mid_line(file.file.stream.handle, bytes[done - 1] != '\n');
  }
  if (file.console_mid_line == nullptr) return;
  *file.console_mid_line = bytes[done - 1] != '\n' && bytes[done - 1] != '\r';
}

bool write_all(CrtStream* stream, const char* bytes, uint32_t count) {
  File& file = *reinterpret_cast<File*>(stream);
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

bool close_descriptor(DosFile* f) {
  File& file = file_of(f);
  if (::close(f->stream.handle) == 0) return true;
  if (file.error == 0) file.error = errno;
  return false;
}

std::unique_ptr<File> new_file(int fd, CrtBuffering buffering, bool text, bool standard) {
  auto file = std::make_unique<File>();
  crt_stream_open(&file->file.stream, write_all, fd, buffering, text);
  file->file.standard = standard;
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
  files_.close_handle = close_descriptor;
  stdout_ =
      new_file(stdout_fd, isatty(stdout_fd) ? CRT_LINE_BUFFERED : CRT_FULLY_BUFFERED, false, true);
  stderr_ = new_file(stderr_fd, CRT_UNBUFFERED, false, true);
  for (File* file : {stdout_.get(), stderr_.get()}) {
    if (isatty(file->file.stream.handle)) file->console_mid_line = &console_mid_line_;
    file->on_standard_error = process::writes_to_standard_error(file->file.stream.handle);
    crt_files_add(&files_, &file->file);
  }
}

Runtime::~Runtime() { finish(); }

DosFile* Runtime::standard_output() const { return &stdout_->file; }
DosFile* Runtime::standard_error() const { return &stderr_->file; }

DosFile* Runtime::open(const char* name, const char* mode) {
  CrtMode asked;
  if (name == nullptr || !crt_parse_mode(mode, &asked)) {
    last_error_ = describe(name, crt_error_text(CRT_INVALID_ARGUMENT));
    return nullptr;
  }
  // A file that may be created is created where it can be, to tell one the program made
  // from one that was there before.
  const int flags = open_flags(asked) | O_CLOEXEC;
  int fd = (flags & O_CREAT) ? ::open(name, flags | O_EXCL, 0666) : -1;
  const bool created = fd >= 0;
  if (!created) fd = ::open(name, flags, 0666);
  if (fd < 0) {
    last_error_ = describe(name, std::strerror(errno));
    if (asked.access != CRT_READ || asked.update) note_failure(last_error_);
    return nullptr;
  }
  std::unique_ptr<File> file = new_file(fd, CRT_FULLY_BUFFERED, asked.text, false);
  file->name = name;
  file->created = created;
  crt_files_add(&files_, &file->file);
  return &file.release()->file;  // the list holds it until it is closed
}

Runtime::File* Runtime::find(const DosFile* file) const {
  DosFile* f = crt_files_find(&files_, file);
  return f != nullptr ? &file_of(f) : nullptr;
}

int Runtime::print(DosFile* file, const char* format_text, va_list args) {
  DosFile* f = crt_files_find_open(&files_, file);
  if (f == nullptr) return -1;
  const int n = crt_stream_vprint(&f->stream, format_text, args);
  return n >= 0 ? n : failed(file_of(f));
}

int Runtime::flush(DosFile* file) {
  DosFile* f = crt_files_find_open(&files_, file);
  if (f == nullptr) return -1;
  return crt_stream_flush(&f->stream) == 0 ? 0 : failed(file_of(f));
}

int Runtime::close(DosFile* file) {
  DosFile* f = crt_files_find_open(&files_, file);
  if (f == nullptr) return -1;
  return close_file(file_of(f)) ? 0 : -1;
}

bool Runtime::close_file(File& file) {
  const bool ok = crt_files_close(&files_, &file.file);
  if (!ok) failed(file);
  if (!file.file.standard) {
    crt_files_remove(&files_, &file.file);
    delete &file;
  }
  return ok;
}

int Runtime::failed(const File& file) {
  if (file.file.standard || file.error == 0) return -1;
  const std::string why = file.name + ": " + std::strerror(file.error);
  note_failure(why);
  if (lost_file_.empty()) {
    lost_file_ = why;
    lost_name_ = file.name;
    lost_was_created_ = file.created;
  }
  return -1;
}

void Runtime::remove_lost_file() {
  if (!lost_was_created_) return;
  ::unlink(lost_name_.c_str());
  lost_was_created_ = false;
}

void Runtime::note_failure(const std::string& why) {
  if (file_failure_.empty()) file_failure_ = why;
}

int Runtime::error(const DosFile* file) const {
  const File* f = find(file);
  return f != nullptr ? f->error : 0;
}

void Runtime::finish() {
  if (finished_) return;
  finished_ = true;
  for (DosFile* f = files_.first; f != nullptr;) {
    DosFile* next = f->next;
    if (!f->standard) {
      close_file(file_of(f));  // every file of the program's in the list is open
    } else if (f->open) {
      crt_stream_flush(&f->stream);  // and stays open: what comes after the end goes out
    }
    f = next;
  }
  // A console ends on a fresh line, as a DOS prompt comes on one whatever the program left
  // (its farewell may have no line end); a file or pipe keeps exactly the program's bytes.
  if (stdout_->console_mid_line != nullptr && console_mid_line_) {
    write_all(&stdout_->file.stream, "\n", 1);
  }
  // Anything written after the end goes out at once.
  stdout_->file.stream.buffering = CRT_UNBUFFERED;
}

}  // namespace pc
