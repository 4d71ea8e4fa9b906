// The line begun on standard error: the file it was begun in (a regular file with the size
// it then had), so that a line end goes only where that line still ends the file.
#include "process/own_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace process {

namespace {

struct BegunLine {
  bool begun = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;  // a regular file's; -1 for a terminal or pipe
};
BegunLine begun_line;

#ifndef __EMSCRIPTEN__
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

}  // namespace

bool writes_to_standard_error(int fd) {
  if (fd == STDERR_FILENO) return true;
#ifdef __EMSCRIPTEN__
  return false;  // a page's standard streams are its own
#else
  struct stat a, b;
  return fstat(fd, &a) == 0 && fstat(STDERR_FILENO, &b) == 0 && same_file(a, b);
#endif
}

void note_standard_error_mid_line(int fd, bool mid_line) {
  begun_line = {};
  if (!mid_line) return;
#ifdef __EMSCRIPTEN__
  (void)fd;
  begun_line.begun = true;
#else
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  begun_line = {true, st.st_dev, st.st_ino, S_ISREG(st.st_mode) ? st.st_size : -1};
#endif
}

void begin_own_line() {
  if (!begun_line.begun) return;
#ifndef __EMSCRIPTEN__
  const BegunLine line = begun_line;
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0 || st.st_dev != line.device || st.st_ino != line.inode ||
      (S_ISREG(st.st_mode) ? st.st_size : -1) != line.size) {
    begun_line = {};
    return;
  }
#endif
  begun_line = {};
  const int saved_errno = errno;
  while (write(STDERR_FILENO, "\n", 1) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

}  // namespace process
