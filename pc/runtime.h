// The C runtime services of the emulated PC: formatted output, text files with CR LF line
// ends, standard output buffered as C stdio buffers it (by line on a console, fully
// otherwise; never flushed behind the program's back), and everything pending written out
// as the process ends, a console's last line ended.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "crt/files.h"

namespace pc {

struct RuntimeFile;  // a DosFile with what the PC knows of it

// Formats by the C runtime's one formatter (crt/format.h): as glibc does, with flags, width,
// precision and length; "%p" is exactly eight lowercase hex digits of the flat address and
// a null "%s" prints nothing.
std::string format(const char* format, va_list args);

class Runtime {
 public:
  Runtime(int stdout_fd, int stderr_fd);
  ~Runtime();  // finish()

  DosFile* standard_output() const;
  DosFile* standard_error() const;
  DosFile* open(const char* name, const char* mode);  // null, with last_error()
  int print(DosFile* file, const char* format, va_list args);
  int flush(DosFile* file);
  int close(DosFile* file);
  // The process ends: standard output and error written out, open files flushed and closed;
  // on a console (standard output a terminal) whose cursor the program's output left past
  // the start of a line, a line end after them.
  void finish();

  // The errno of the first write to `file` that failed (standard output's included), or 0:
  // what the program does not look at, the PC may report.
  int error(const DosFile* file) const;
  // The first file the program could not create or write whole, with the reason
  // ("log.txt: No space left on device"); empty while every one was.
  const std::string& file_failure() const { return file_failure_; }
  // The first file the program opened whose bytes could not all be written (a write, a
  // flush or its closing failed), with the reason; empty while none. The program may not
  // look at what its writes answer, as a DOS program often does not: the PC says it.
  const std::string& lost_file() const { return lost_file_; }
  // Removes that file when the program's opening created it (one that was there before
  // stays).
  void remove_lost_file();

  const char* last_error() const { return last_error_.c_str(); }
  void set_last_error(std::string why) { last_error_ = std::move(why); }

 private:
  using File = RuntimeFile;

  File* find(const DosFile* file) const;  // ours, open or closed, else null
  // Writes out what is pending and closes the file; one the program opened then leaves the
  // list and is freed, a standard stream stays in it, closed. False when the last write to
  // it, or its closing, failed.
  bool close_file(File& file);
  // After a write to `file` failed: a file the program opened becomes file_failure() if
  // it is the first. Answers -1, what the failed call answers.
  int failed(const File& file);
  void note_failure(const std::string& why);

  // The open files: the standard ones, then those the program opened (each freed when it
  // is closed), in the C runtime's list (crt/files.h).
  CrtFiles files_ = {};
  std::unique_ptr<File> stdout_;
  std::unique_ptr<File> stderr_;
  std::string last_error_;
  std::string file_failure_;
  std::string lost_file_, lost_name_;
  bool lost_was_created_ = false;
  bool console_mid_line_ = false;  // the program's last bytes on a terminal ended mid-line
  bool finished_ = false;
};

}  // namespace pc
