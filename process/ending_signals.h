// The signals that end a process, caught so that a handler can put something right first
// (the terminal's modes, a temporary file) and then let the signal end the process as it
// would have. Everything a handler calls here is async-signal-safe (sigaction, raise).
#pragma once

#include <signal.h>

#include <cstddef>

namespace process {

class EndingSignals {
 public:
  using Handler = void (*)(int, siginfo_t*, void*);
  static constexpr size_t kMost = 64;

  // Every signal whose default action ends the process (man 7 signal: "Term" and "Core"),
  // the real-time ones included, but SIGKILL and SIGSTOP, which cannot be caught.
  EndingSignals();

  // Whether `signal` is to end the process: every one of them is but the SIGXFSZ that the
  // kernel sends the process itself when one of its writes would grow a file past the
  // limit on file sizes (from this process, as SI_USER): that write fails with EFBIG, and
  // is reported where it happens. A SIGXFSZ that another process sent ends it as the
  // others do. A handler asks this first, and returns at once when it is not.
  static bool ends(int signal, const siginfo_t* info);

  // Installs `handler` for each signal not already caught, with every signal blocked while
  // it runs. A signal the process was started to ignore stays ignored.
  void catch_all(Handler handler);
  // The actions found before catch_all() back, for every signal still caught.
  void release_all();
  // From the handler: the action found before back for `signal`, then the signal ends the
  // process as it would have. A fault the processor raised happens again as the
  // instruction is retried; a signal that was sent is sent again, and is delivered once
  // the handler returns.
  void end_as_before(int signal, const siginfo_t* info);
  // The set of these signals, to hold them back while a handler's data changes.
  sigset_t set() const;

 private:
  int signals_[kMost] = {};
  size_t count_ = 0;
  bool caught_[kMost] = {};
  // Read only where caught_ says catch_all() wrote it: left as it is found, so that an
  // object made at start-up, before main (a terminal's, the temporary files'), writes none
  // of these 9 KiB of pages the process may never use.
  struct sigaction previous_[kMost];
};

// From now on the SIGXFSZ of a file grown past its limit is ignored, its write failing with
// EFBIG, while one that another process sends ends the process as its default action does
// (unless the signal was caught already, or ignored from the start).
void ignore_file_size_limit_signals();

}  // namespace process
