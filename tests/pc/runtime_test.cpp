// The runtime's streams as the program relies on them: CR LF text files byte for byte,
// files left open flushed at the end of the process, standard output buffered as C stdio
// buffers it and never flushed early, and a failed open that says why.
#include "pc/runtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/dos.h"
#include "pc/machine.h"
#include "tests/wait_for.h"
#include "tests/whole_files.h"
#include "tests/working_directory.h"

namespace {

using testsupport::read_text;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file name of this test's own, in its own working directory.
std::string own_file(const char* suffix) {
  return std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix;
}

// Each test runs in a temporary working directory of its own, removed with what it holds.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.enter("runtime")); }
  void TearDown() override { dir_.leave(); }

 private:
  testsupport::OwnWorkingDirectory dir_;
};

// Whatever arrives on `fd` within `timeout_ms` of the last byte, once `least` bytes have:
// a pseudo-terminal passes bytes on in the kernel's own time, which a loaded machine
// stretches, so those are waited for as long as it may take.
std::string drain(int fd, int timeout_ms, size_t least = 0) {
  std::string text;
  pollfd p{fd, POLLIN, 0};
  char chunk[8192];
  while (poll(&p, 1, text.size() < least ? testsupport::kPatienceSeconds * 1000 : timeout_ms) > 0) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

int print(pc::Runtime& runtime, DosFile* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = runtime.print(file, format, args);
  va_end(args);
  return n;
}

int exit_status_of(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RuntimeTest, TheLogIsWrittenByteForByteWithCrLf) {
  pc::Machine machine{pc::MachineConfig{}};
  const std::string path = own_file(".txt");
  write_file(path, "an older and longer log than this one");
  DosFile* log = dos_fopen(path.c_str(), "w");
  ASSERT_NE(log, nullptr) << dos_last_error();

  EXPECT_EQ(dos_fprintf(log, "Logueando...\n"), 13);
  EXPECT_EQ(dos_fflush(log), 0);
  EXPECT_EQ(read_text(path), "Logueando...\r\n");  // handed over while the file is open
  dos_fprintf(log, "sqrt1 %f..\n", std::sqrt(10.0));
  dos_fflush(log);
  EXPECT_EQ(read_text(path).size(), 32u);
  dos_fprintf(log, "Posicion del buffer32 al principio %p =\n", dos_flat(0x40001000));
  dos_fflush(log);
  EXPECT_EQ(read_text(path),
            "Logueando...\r\nsqrt1 3.162278..\r\nPosicion del buffer32 al principio 40001000 "
            "=\r\n");
  EXPECT_EQ(read_text(path).size(), 79u);

  EXPECT_EQ(dos_fclose(log), 0);
  EXPECT_EQ(dos_fprintf(log, "after\n"), -1);
  EXPECT_EQ(dos_fclose(log), -1);
}

TEST_F(RuntimeTest, ModesDecideTruncationAndLineEnds) {
  pc::Machine machine{pc::MachineConfig{}};
  struct Case {
    const char* mode;
    const char* before;
    const char* after;
  };
  for (const Case& c : {Case{"w", "old\n", "a\r\nb\r\n"}, Case{"wt", "", "a\r\nb\r\n"},
                        Case{"wb", "old\n", "a\nb\n"}, Case{"a", "old\r\n", "old\r\na\r\nb\r\n"},
                        Case{"ab", "old\n", "old\na\nb\n"}, Case{"w+", "old", "a\r\nb\r\n"}}) {
    SCOPED_TRACE(c.mode);
    const std::string path = own_file(".txt");
    write_file(path, c.before);
    DosFile* file = dos_fopen(path.c_str(), c.mode);
    ASSERT_NE(file, nullptr) << dos_last_error();
    dos_fprintf(file, "a\n%s", "b\n");
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(read_text(path), c.after);
  }
}

TEST_F(RuntimeTest, AFailedOpenGivesTheNullStreamAndItsReason) {
  pc::Machine machine{pc::MachineConfig{}};
  struct Case {
    const char* name;
    const char* mode;
    const char* reason;
  };
  for (const Case& c :
       {Case{"no-such-folder/log.txt", "w", "no-such-folder/log.txt: No such file or directory"},
        Case{".", "w", ".: Is a directory"}, Case{"log.txt", "x", "log.txt: Invalid argument"},
        Case{"never-written.txt", "r", "never-written.txt: No such file or directory"}}) {
    EXPECT_EQ(dos_fopen(c.name, c.mode), nullptr);
    EXPECT_STREQ(dos_last_error(), c.reason);
  }
  // The null stream takes writes, flushes and closes as failures, never as a crash.
  EXPECT_EQ(dos_fprintf(nullptr, "Logueando...\n"), -1);
  EXPECT_EQ(dos_fflush(nullptr), -1);
  EXPECT_EQ(dos_fclose(nullptr), -1);
}

TEST_F(RuntimeTest, FilesLeftOpenAreWrittenWhenTheProcessEnds) {
  enum class Ending { finish, machine_destroyed };
  for (Ending ending : {Ending::finish, Ending::machine_destroyed}) {
    const std::string path = own_file(ending == Ending::finish ? ".finish.txt" : ".scope.txt");
    unlink(path.c_str());
    const pid_t child = fork();
    if (child == 0) {
      {
        pc::Machine machine{pc::MachineConfig{}};
        DosFile* log = dos_fopen(path.c_str(), "w");
        dos_fprintf(log, "Logueando...\n");
        dos_fprintf(log, "left open\n");
        if (ending == Ending::finish) _exit(machine.finish(0));
      }
      _exit(0);
    }
    EXPECT_EQ(exit_status_of(child), 0);
    EXPECT_EQ(read_text(path), "Logueando...\r\nleft open\r\n");
  }
}

TEST_F(RuntimeTest, StandardOutputToAPipeWaitsForTheEndOfTheProcess) {
  int output[2], ready[2], go[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    pc::Machine machine{pc::MachineConfig{}};
    dos_printf("a whole line\n");  // fully buffered: not a console
    dos_printf("Dedicado a Tobrel por supuesto!!!!!!!!");
    char byte = 0;
    (void)!write(ready[1], "r", 1);
    (void)!read(go[0], &byte, 1);
    _exit(machine.finish(0));
  }
  close(output[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(drain(output[0], 100), "");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(exit_status_of(child), 0);
  EXPECT_EQ(drain(output[0], 1000), "a whole line\nDedicado a Tobrel por supuesto!!!!!!!!");
}

TEST_F(RuntimeTest, StandardOutputOnAConsoleGoesOutByTheLineAndEndsOnAFreshOne) {
  int console = -1, device = -1;
  ASSERT_EQ(openpty(&console, &device, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(device, &raw);
  cfmakeraw(&raw);  // so the bytes that arrive are the runtime's own, untranslated
  tcsetattr(device, TCSANOW, &raw);
  {
    pc::MachineConfig config;
    config.stdout_fd = device;
    pc::Machine machine(std::move(config));
    dos_printf("abc");
    EXPECT_EQ(drain(console, 100), "");
    dos_printf("def\nghi");
    EXPECT_EQ(drain(console, 500, 7), "abcdef\n");
    machine.finish(0);
    // Left mid-line, the console gets a line end, as a DOS prompt comes on a fresh line.
    EXPECT_EQ(drain(console, 500, 4), "ghi\n");
  }
  {
    pc::MachineConfig config;
    config.stdout_fd = device;
    pc::Machine machine(std::move(config));
    dos_printf("ended\n");
    machine.finish(0);
    EXPECT_EQ(drain(console, 500, 6), "ended\n");  // not a second one
  }
  close(device);
  close(console);
}

TEST_F(RuntimeTest, StandardErrorIsUnbufferedAndAFullBufferIsWritten) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pc::Runtime runtime(out[1], err[1]);
  print(runtime, runtime.standard_error(), "warning\n");
  EXPECT_EQ(drain(err[0], 100), "warning\n");  // and not CR LF translated

  const std::string block(5000, 'x');
  print(runtime, runtime.standard_output(), "%s", block.c_str());
  const size_t early = drain(out[0], 100).size();
  EXPECT_GE(early, 4096u);
  EXPECT_LT(early, 5000u);
  runtime.finish();
  EXPECT_EQ(early + drain(out[0], 100).size(), 5000u);
  print(runtime, runtime.standard_output(), "after the end");  // goes out at once
  EXPECT_EQ(drain(out[0], 100), "after the end");
  for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
}

// A write that fails drops its bytes, as C stdio does, so a later write that succeeds
// carries only its own; the first failure stays what the PC reports.
TEST_F(RuntimeTest, AFailedWriteDropsItsBytesAndIsRemembered) {
  write_file("read-only.txt", "");
  const int out = open("read-only.txt", O_RDONLY);
  ASSERT_GE(out, 0);
  pc::Runtime runtime(out, STDERR_FILENO);
  DosFile* standard_output = runtime.standard_output();
  print(runtime, standard_output, "lost");  // fully buffered: written by the flush
  EXPECT_EQ(runtime.flush(standard_output), -1);
  EXPECT_EQ(runtime.error(standard_output), EBADF);

  const int writable = open("written.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(writable, 0);
  ASSERT_EQ(dup2(writable, out), out);  // the same descriptor takes bytes now
  close(writable);
  print(runtime, standard_output, "kept");
  EXPECT_EQ(runtime.flush(standard_output), 0);
  runtime.finish();
  EXPECT_EQ(read_text("written.txt"), "kept");
  EXPECT_EQ(runtime.error(standard_output), EBADF);
  EXPECT_EQ(runtime.file_failure(), "");  // standard output is no file the program opened
  close(out);
}

// The first file the program could not create or write whole, with the reason; a file
// opened only to be read, and missing, is none.
TEST_F(RuntimeTest, AFileThatCouldNotBeWrittenWholeIsTheRuntimesFailure) {
  pc::Machine machine{pc::MachineConfig{}};  // files past the size limit fail with EFBIG
  pc::Runtime& runtime = machine.runtime();
  EXPECT_EQ(dos_fopen("never-written.txt", "r"), nullptr);
  DosFile* log = dos_fopen("log.txt", "w");
  ASSERT_NE(log, nullptr);
  dos_fprintf(log, "Logueando...\n");
  EXPECT_EQ(dos_fflush(log), 0);
  EXPECT_EQ(runtime.file_failure(), "");

  rlimit limit{}, lowered{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  lowered = limit;
  lowered.rlim_cur = 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  dos_fprintf(log, "sqrt1 %f..\n", std::sqrt(10.0));
  EXPECT_EQ(dos_fflush(log), -1);
  dos_fprintf(log, "Posicion\n");  // a later write that fits does not clear it
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  EXPECT_EQ(dos_fopen("no-such-folder/more.txt", "w"), nullptr);
  machine.finish(0);
  EXPECT_EQ(runtime.file_failure(), "log.txt: File too large");

  pc::Runtime fresh(STDOUT_FILENO, STDERR_FILENO);
  EXPECT_EQ(fresh.open("no-such-folder/log.txt", "w"), nullptr);
  EXPECT_EQ(fresh.file_failure(), "no-such-folder/log.txt: No such file or directory");
}

}  // namespace
