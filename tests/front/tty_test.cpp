// The taken terminal over a pseudo-terminal: keys pollable while it is taken, the queued
// key kept when it is given back, and every way out restoring its screen and modes before
// the process ends as the signal would end it.
#include "front/tty.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "front/keys.h"
#include "tests/front/pty.h"
#include "tests/sanitized.h"
#include "tests/wait_for.h"

namespace {

using fronttest::Pty;
using fronttest::same_modes;

using testsupport::kSanitized;

constexpr const char* kNormalScreen = "\x1b[?1049l";
constexpr const char* kAlternateScreen = "\x1b[?1049h";

termios modes_of(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

TEST(TerminalSessionTest, KeysArePolledWhileTakenAndGivenBackWithTheModes) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = modes_of(pty.slave);
  {
    front::TerminalSession session;
    std::string why;
    ASSERT_TRUE(session.take(pty.slave, why)) << why;
    const termios taken = modes_of(pty.slave);
    EXPECT_EQ(taken.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(taken.c_cc[VMIN], 1);

    ASSERT_EQ(write(pty.master, "k", 1), 1);
    front::TerminalKeys keys(pty.slave);
    testsupport::wait_for([&] { return keys.key_waiting(); }, testsupport::kPatienceSeconds, 2);
    EXPECT_TRUE(keys.key_waiting());
    session.give_back();
  }
  EXPECT_TRUE(same_modes(before, modes_of(pty.slave)));
  EXPECT_EQ(pty.read_available(), "");  // no echo of the key, nothing else written
}

// A program started in the pty (its controlling terminal) takes it; `typed` arrives and
// is seen waiting; the terminal is given back. What is then left for whoever reads next.
std::string left_for_the_shell(const std::string& typed) {
  Pty pty;
  if (!pty.ok()) return "no pty";
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(90);
    front::TerminalSession session;
    std::string why;
    if (!session.take(pty.slave, why)) _exit(91);
    if (write(pty.master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
      _exit(92);
    }
    front::TerminalKeys keys(pty.slave);
    testsupport::wait_for([&] { return keys.key_waiting(); }, testsupport::kPatienceSeconds, 2);
    session.give_back();
    _exit(0);
  }
  const int status = fronttest::wait_for_exit(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  fcntl(pty.slave, F_SETFL, O_NONBLOCK);
  std::string left;
  char buffer[64];
  for (ssize_t n; (n = read(pty.slave, buffer, sizeof buffer)) > 0;) left.append(buffer, n);
  return left;
}

// A key of one plain byte stays queued (TCSAFLUSH would drop it); an escape sequence, which
// a shell would read as the start of a command of its own, is taken whole.
TEST(TerminalSessionTest, OnlyAPlainKeyStaysForTheShell) {
  EXPECT_EQ(left_for_the_shell("k"), "k");
  EXPECT_EQ(left_for_the_shell("\x1b"), "");
  EXPECT_EQ(left_for_the_shell("\x1b[A"), "");
  EXPECT_EQ(left_for_the_shell("\x1b[21~q"), "q");
}

TEST(TerminalSessionTest, AnotherTerminalOrNoneIsRefused) {
  Pty pty;
  std::string why;
  front::TerminalSession first, second, none;
  ASSERT_TRUE(first.take(pty.slave, why));
  EXPECT_FALSE(second.take(pty.slave, why));
  first.give_back();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(none.take(fds[0], why));
  EXPECT_FALSE(why.empty());
  close(fds[0]);
  close(fds[1]);
}

volatile sig_atomic_t handled = 0;

TEST(TerminalSessionTest, SignalHandlersAreTheProcesssOwnAgainAfterwards) {
  struct sigaction mine = {};
  mine.sa_handler = [](int) { handled = handled + 1; };
  sigaction(SIGTERM, &mine, nullptr);
  signal(SIGHUP, SIG_IGN);

  Pty pty;
  front::TerminalSession session;
  std::string why;
  ASSERT_TRUE(session.take(pty.slave, why));
  struct sigaction now = {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);  // started ignored, stays ignored
  session.give_back();

  raise(SIGTERM);
  EXPECT_EQ(handled, 1);
}

// Each way out, in a child that has taken the terminal and shows a picture.
TEST(TerminalSessionTest, EveryWayOutGivesTheTerminalBack) {
  // raise: the process sends itself the signal; sent: another process sends it; limit: a
  // write past the limit on file sizes, which fails with EFBIG and ends nothing.
  enum class How { raise, fault, exit, sent, limit };
  struct Row {
    int signal;
    How how;
  };
  const Row rows[] = {
      {SIGINT, How::raise},  {SIGTERM, How::raise}, {SIGHUP, How::raise}, {SIGQUIT, How::raise},
      {SIGSEGV, How::fault}, {SIGILL, How::fault},  {SIGBUS, How::raise}, {SIGFPE, How::raise},
      {SIGABRT, How::raise}, {0, How::exit},  // a library's exit(), past every destructor
      {SIGXFSZ, How::sent},  {SIGXFSZ, How::limit},
  };
  for (const Row& row : rows) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const termios before = modes_of(pty.slave);
    const pid_t child = fork();
    if (child == 0) {
      signal(row.signal, SIG_DFL);  // as a process started from a shell has it
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);                  // nothing left in the working directory
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);  // a sanitizer's report
      front::TerminalSession session;
      std::string why;
      if (!session.take(pty.slave, why)) _exit(90);
      session.show_picture();
      if (row.how == How::exit) exit(3);
      if (row.how == How::limit) {
        const int file = memfd_create("limited", 0);
        const rlimit one_byte{1, 1};
        setrlimit(RLIMIT_FSIZE, &one_byte);
        const bool refused = write(file, "a", 1) == 1 && write(file, "b", 1) < 0 && errno == EFBIG;
        exit(refused ? 3 : 92);
      }
      if (row.how == How::sent) {
        if (fork() == 0) {
          kill(getppid(), row.signal);
          _exit(0);
        }
        for (;;) pause();
      }
      if (row.signal == SIGABRT) abort();
      if (row.how == How::raise) raise(row.signal);
      volatile uintptr_t unmapped = 16;
      if (row.signal == SIGSEGV) *reinterpret_cast<volatile int*>(unmapped) = 1;
      if (row.signal == SIGILL) __builtin_trap();
      _exit(91);
    }
    const int status = fronttest::wait_for_exit(child);
    const std::string shown = pty.read_available();
    const char* name = row.how == How::exit ? "exit" : strsignal(row.signal);
    SCOPED_TRACE(row.how == How::limit ? "a file-size limit" : name);
    ASSERT_NE(shown.find(kAlternateScreen), std::string::npos) << name;
    EXPECT_GT(shown.rfind(kNormalScreen), shown.find(kAlternateScreen)) << name;
    EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << name << ": cursor hidden";
    EXPECT_TRUE(same_modes(before, modes_of(pty.slave))) << name;
    const bool sanitizer_reports =
        kSanitized && (row.signal == SIGSEGV || row.signal == SIGBUS || row.signal == SIGFPE);
    if (row.how == How::exit || row.how == How::limit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    } else if (sanitizer_reports) {
      EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << name;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal)
          << name << ": ended with status " << status;
    }
  }
}

}  // namespace
