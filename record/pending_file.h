// The files a capture writes, so that they never destroy what a person has and never leave
// half of themselves behind. A new path or an existing regular file is written under a
// temporary name beside it and renamed over it by commit() (an existing file's permission
// bits are kept); a symbolic link is followed and its target written so, the link staying;
// a character device, FIFO or socket, and a path that names an open descriptor ("-",
// /dev/stdout, /dev/fd/N as process substitution gives), is written directly, as a stream.
// A temporary not committed is removed, also when a signal ends the process.
#pragma once

#include <memory>
#include <string>

namespace record {

// "<path>: <the reason for errno>"; EFBIG says which limit it met.
std::string describe(const std::string& path, int error_number);

// Whether writing to `path` writes to the process's standard output.
bool names_standard_output(const std::string& path);

struct PendingName;

class PendingFile {
 public:
  // What a path may be: `any` follows the rules above; `plain` takes only a new path or
  // a regular file (the frames a capture writes into a directory).
  enum class Kind { any, plain };

  PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  ~PendingFile();  // removes a temporary not committed

  // Opens `path` for writing: a descriptor the caller closes, or -1 with the reason.
  int create(const std::string& path, std::string& error, Kind kind = Kind::any);
  // Gives a temporary its name; false, with the reason, if it cannot be (a target that is
  // no longer a regular file is left as it is). A signal still removes the file until
  // release().
  bool commit(std::string& error);
  // The capture succeeded: the file is the person's now.
  void release();
  // Removes the file under whichever name it has (a stream's bytes are gone already).
  void remove();

  // How errors name it: the path, or "standard output" for "-".
  const std::string& name() const { return name_; }
  // Whether it is written directly, as a stream that cannot be sought in.
  bool is_stream() const { return state_ == State::stream; }

 private:
  enum class State { none, stream, temporary, committed };
  std::string name_, path_, temp_;
  State state_ = State::none;
  std::unique_ptr<PendingName> listed_;  // on the signal handlers' list while not released
};

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and a crash remove every pending
// file before the signal ends the process as it would have (a shell reports 128 + n). A
// signal the process was started to ignore stays ignored.
void remove_pending_files_on_signals();

}  // namespace record
