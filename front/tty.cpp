// The taken terminal and its way back. What a signal handler needs lives in one module
// record; the handlers use only async-signal-safe calls (write, tcsetattr,
// sigaction, sigprocmask, raise). An ending signal gives the terminal back with TCSANOW,
// then lets the signal end the process; a stop (Ctrl-Z) gives it back while the process is
// stopped and takes it again, picture and all, when the process continues.
#include "front/tty.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "front/keys.h"
#include "process/ending_signals.h"

namespace front {

namespace {

constexpr std::string_view kShowPicture = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr std::string_view kHidePicture = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

struct TakenTerminal {
  volatile sig_atomic_t held = 0;     // a session holds the terminal
  volatile sig_atomic_t picture = 0;  // the alternate screen may be up
  int fd = -1;
  termios modes{};  // as found
  termios keys{};   // as the PC set them
  // The signals that end a process and would leave the terminal as the PC set it.
  process::EndingSignals ending;
  struct sigaction previous_stop = {};
  bool stop_caught = false;
  volatile sig_atomic_t redraw = 0;  // the screen was given away and taken back
  bool exit_hooked = false;
};

TakenTerminal taken_terminal;

// Async-signal-safe: writes the way back to the normal screen, then the modes as found.
void restore_terminal(int when) {
  if (!taken_terminal.held) return;
  if (taken_terminal.picture) {
    write_all(taken_terminal.fd, kHidePicture);
    taken_terminal.picture = 0;
  }
  tcsetattr(taken_terminal.fd, when, &taken_terminal.modes);
  taken_terminal.held = 0;
}

// A library that ends the process with exit(), so that no destructor of the PC runs, still
// leaves the terminal as it was found.
void restore_at_exit() { restore_terminal(TCSANOW); }

void on_ending_signal(int signal, siginfo_t* info, void*) {
  if (!process::EndingSignals::ends(signal, info)) return;
  const int saved_errno = errno;
  restore_terminal(TCSANOW);
  taken_terminal.ending.end_as_before(signal, info);
  errno = saved_errno;
}

// Ctrl-Z: the shell gets the terminal as it was while the process is stopped; when the
// process continues, the handler takes the terminal again and asks for a whole redraw.
void on_stop_signal(int) {
  const int saved_errno = errno;
  if (taken_terminal.held) {
    const bool picture = taken_terminal.picture;
    restore_terminal(TCSANOW);

    struct sigaction stop_now = {};
    stop_now.sa_handler = SIG_DFL;
    sigemptyset(&stop_now.sa_mask);
    struct sigaction ours = {};
    sigaction(SIGTSTP, &stop_now, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // the process stops here, and goes on here when continued
    sigaction(SIGTSTP, &ours, nullptr);

    tcsetattr(taken_terminal.fd, TCSANOW, &taken_terminal.keys);
    taken_terminal.held = 1;
    if (picture) {
      taken_terminal.picture = 1;
      write_all(taken_terminal.fd, kShowPicture);
      taken_terminal.redraw = 1;
    }
  }
  errno = saved_errno;
}

void catch_stop_signal() {
  struct sigaction previous = {};
  sigaction(SIGTSTP, nullptr, &previous);
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigfillset(&action.sa_mask);
  taken_terminal.previous_stop = previous;
  taken_terminal.stop_caught = true;
  sigaction(SIGTSTP, &action, nullptr);
}

void catch_ending_signals() { taken_terminal.ending.catch_all(on_ending_signal); }

void release_ending_signals() {
  taken_terminal.ending.release_all();
  if (taken_terminal.stop_caught) {
    sigaction(SIGTSTP, &taken_terminal.previous_stop, nullptr);
    taken_terminal.stop_caught = false;
  }
}

// What the terminal has waiting, read now; the rest of a sequence it ends inside is given
// the time a key's sequence may take. At most a few KiB: what lies beyond stays unread.
std::string read_waiting(int fd) {
  constexpr size_t kMost = 4096;
  std::string waiting;
  int wait_ms = 0;
  while (waiting.size() < kMost) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) break;
    char buffer[512];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, kMost - waiting.size()));
    if (n <= 0) break;
    waiting.append(buffer, static_cast<size_t>(n));
    // Whatever more is there already, or the rest of an unfinished sequence a little later.
    wait_ms = keys_for_the_shell(waiting).complete ? 0 : TerminalKeys::kSequenceWaitMs;
  }
  return waiting;
}

// The keys left waiting stay for the shell only when each is one plain byte: the terminal's
// input is read and the plain keys are put back as if typed again (TIOCSTI). Where the
// system refuses that, they are gone too, which hurts no shell.
void leave_plain_keys(int fd) {
  const std::string waiting = read_waiting(fd);
  for (const char c : keys_for_the_shell(waiting).kept) {
    if (ioctl(fd, TIOCSTI, &c) != 0) break;
  }
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool TerminalSession::take(int fd, std::string& why) {
  if (taken_) return true;
  if (taken_terminal.held) {
    why = "another session holds the terminal";
    return false;
  }
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!taken_terminal.exit_hooked) taken_terminal.exit_hooked = std::atexit(restore_at_exit) == 0;
  taken_terminal.fd = fd;
  taken_terminal.modes = modes;
  taken_terminal.picture = 0;
  taken_terminal.redraw = 0;
  catch_ending_signals();
  catch_stop_signal();
  taken_terminal.held = 1;

  termios keys = modes;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  taken_terminal.keys = keys;
  tcsetattr(fd, TCSANOW, &keys);
  fd_ = fd;
  taken_ = true;
  return true;
}

void TerminalSession::show_picture() {
  if (!taken_ || picture_) return;
  picture_ = true;
  taken_terminal.picture = 1;  // before the bytes: a signal meanwhile still leaves it
  write(kShowPicture);
}

void TerminalSession::hide_picture() {
  if (!taken_ || !picture_) return;
  write(kHidePicture);
  taken_terminal.picture = 0;
  picture_ = false;
}

bool TerminalSession::write(std::string_view bytes) { return write_all(fd_, bytes); }

void keep_terminal_modes() {
  if (!taken_terminal.held) return;
  termios now{};
  if (tcgetattr(taken_terminal.fd, &now) != 0) return;
  if (now.c_lflag & (ICANON | ECHO)) tcsetattr(taken_terminal.fd, TCSANOW, &taken_terminal.keys);
}

bool TerminalSession::take_redraw_request() {
  if (!taken_terminal.redraw) return false;
  taken_terminal.redraw = 0;
  return true;
}

void TerminalSession::give_back() {
  if (!taken_) return;
  leave_plain_keys(fd_);
  hide_picture();
  // TCSADRAIN: what was drawn reaches the terminal first; keys typed stay queued.
  restore_terminal(TCSADRAIN);
  release_ending_signals();
  taken_ = false;
  fd_ = -1;
}

}  // namespace front
