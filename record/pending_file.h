// The files a capture writes, so that they never destroy what a person has and never leave
// half of themselves behind. A new path or an existing regular file is written under a
// temporary name beside it and renamed over it by commit() (an existing file's permission
// bits are kept); a symbolic link is followed and its target written so, the link staying;
// a character device, FIFO or socket, and a path that names an open descriptor ("-",
// /dev/stdout, /dev/fd/N as process substitution gives), is written directly, as a stream.
// A temporary not committed is removed, also when a signal ends the process; its name
// carries its owner's process id and start, and one that a process which no longer runs
// left behind (it was killed, or the machine stopped) is removed by the next capture to
// the same output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace record {

// "<path>: <the reason for errno>"; EFBIG says which limit it met.
std::string describe(const std::string& path, int error_number);

// Whether writing to `path` writes to the process's standard output.
bool names_standard_output(const std::string& path);

// Where writing to a path lands, links followed, to tell two names of one file: the file
// itself when it exists (or the descriptor's file), and the folder it lies or would be
// made in with its name there.
struct FileIdentity {
  struct Node {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Node&) const = default;
  };
  bool exists = false;
  Node file;    // when it exists
  Node folder;  // when name is not empty
  std::string name;
};
// False when the path cannot be followed that far (its opening then says why).
bool identify(const std::string& path, FileIdentity& identity);
// Whether the two are one file: the same file, or the same name in the same folder.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// Removes the temporaries in `directory` (empty: the current one) that processes which no
// longer run left for the targets whose names `is_target` accepts. A new file's create()
// does this for its own name; an output of many files does it for its names when it opens.
void remove_abandoned(const std::string& directory,
                      const std::function<bool(std::string_view)>& is_target);
// What remove_abandoned() removed since this was last asked, in one line ("removed 3
// temporary files left by process 4242, which no longer runs"), or empty.
std::string take_abandoned_notice();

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

// From now on every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, SIGALRM, SIGXCPU, a SIGXFSZ another process sent, a crash...
// process/ending_signals.h) removes every pending file before it ends the process as it
// would have (a shell reports 128 + n). A signal the process was started to ignore stays
// ignored.
void remove_pending_files_on_signals();

}  // namespace record
