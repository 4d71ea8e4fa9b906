// The ending signals' catching and putting back, shared by the terminal's way back and the
// capture's temporary files.
#include "process/ending_signals.h"

namespace process {

namespace {

bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

// The standard signals whose default action ends the process, as Linux numbers them.
constexpr int kStandardEnding[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

}  // namespace

EndingSignals::EndingSignals() {
  for (int signal : kStandardEnding) signals_[count_++] = signal;
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && count_ < kMost; ++signal) {
    signals_[count_++] = signal;
  }
}

void EndingSignals::catch_all(Handler handler) {
  for (size_t i = 0; i < count_; ++i) {
    if (caught_[i]) continue;
    struct sigaction previous = {};
    sigaction(signals_[i], nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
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
  if (!(is_fault(signal) && info != nullptr && info->si_code > 0)) raise(signal);
}

sigset_t EndingSignals::set() const {
  sigset_t set;
  sigemptyset(&set);
  for (size_t i = 0; i < count_; ++i) sigaddset(&set, signals_[i]);
  return set;
}

}  // namespace process
