// The ending signals' catching and putting back, shared by the terminal's way back and the
// capture's temporary files.
#include "process/ending_signals.h"

#include <unistd.h>

#include <cerrno>

namespace process {

namespace {

// Keeps a table of process-ending signals and, beside it, the action each one had before it was
// caught, so that a handler can run first and the signal then take its former course. catch_all()
// fills in the saved actions, while release_all() and end_as_before() put them back; caught_ says
// which entries are valid. SIGXFSZ also has a handler of its own, which drops a signal the process
// sent itself.
bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

// The standard signals whose default action ends the process, as Linux numbers them.
constexpr int kStandardEnding[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The action of SIGXFSZ that ignore_file_size_limit_signals() installs.
void on_file_size_signal(int signal, siginfo_t* info, void*) {
  if (!EndingSignals::ends(signal, info)) return;
  const int saved_errno = errno;
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal, &default_action, nullptr);
  raise(signal);  // delivered once this handler returns
  errno = saved_errno;
}

}  // namespace

bool EndingSignals::ends(int signal, const siginfo_t* info) {
  return !(signal == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
           info->si_pid == getpid());
}

void ignore_file_size_limit_signals() {
  struct sigaction previous = {};
  sigaction(SIGXFSZ, nullptr, &previous);
  // The flag is tested first, since sa_handler has meaning only without SA_SIGINFO.
  if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL) return;
  struct sigaction action = {};
  action.sa_sigaction = on_file_size_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

EndingSignals::EndingSignals() {
  for (int signal : kStandardEnding) signals_[count_++] = signal;
  // SIGRTMIN may be a run-time value, so the bound on count_ keeps the table from overflowing.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && count_ < kMost; ++signal) {
    signals_[count_++] = signal;
  }
}

void EndingSignals::catch_all(Handler handler) {
  for (size_t i = 0; i < count_; ++i) {
    // Saving again would record our own handler as the previous action.
    if (caught_[i]) continue;
    struct sigaction previous = {};
    sigaction(signals_[i], nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    // Saved before the handler is installed, as a signal may arrive at once and end_as_before()
    // needs the entry.
    previous_[i] = previous;
    caught_[i] = true;
    sigaction(signals_[i], &action, nullptr);
  }
}

void EndingSignals::release_all() {
  for (size_t i = 0; i < count_; ++i) {
    if (!caught_[i]) continue;
    sigaction(signals_[i], &previous_[i], nullptr);
    caught_[i] = false;
  }
}

void EndingSignals::end_as_before(int signal, const siginfo_t* info) {
  for (size_t i = 0; i < count_; ++i) {
    if (signals_[i] == signal && caught_[i]) {
      sigaction(signal, &previous_[i], nullptr);
      caught_[i] = false;
    }
  }
  // A positive si_code marks a fault from the kernel, which recurs on return; a SIGSEGV sent by
  // kill() has SI_USER, 0, so it is raised.
  if (!(is_fault(signal) && info != nullptr && info->si_code > 0)) raise(signal);
}

sigset_t EndingSignals::set() const {
  sigset_t set;
  sigemptyset(&set);
  for (size_t i = 0; i < count_; ++i) sigaddset(&set, signals_[i]);
  return set;
}

}  // namespace process
