// Starting one of the programs as a person would, in a directory of the test's own, with
// an environment of the test's choosing (no display, no PC settings unless given), its
// standard input on a pipe the test writes to, its output and errors collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/wait_for.h"

extern char** environ;

namespace e2e {

// The standard output of a shell command, once it has ended.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

class Child {
 public:
  // `variables` are added to the environment, in place of the test's own of those names;
  // DISPLAY, WAYLAND_DISPLAY and PC_* are not passed on from the test's own. Signals start at their
  // defaults, as from a shell. The command line is the program and `arguments`; by default a DOS
  // program's own, which the programs ignore (the first is no option of the PC's, so the rest are
  // not either).
  Child(const std::string& program, const std::map<std::string, std::string>& variables,
        const std::string& directory, std::vector<std::string> arguments = {"/?", "--help"}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          entry.rfind("PC_", 0) == 0 || variables.contains(entry.substr(0, entry.find('=')))) {
        continue;
      }
      env.push_back(entry);
    }
    for (const auto& [name, value] : variables) env.push_back(name + "=" + value);
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Ended with the test however the test ends, SIGKILL included: no program under test
      // (an emulator, an X server, Node) outlives it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != test) _exit(126);
      for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal, SIG_DFL);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        if (fd > STDERR_FILENO) close(fd);
      }
      if (chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> envp;
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    input_ = in[1];
    unread_input_ = in[0];  // kept open here too: what the program leaves unread stays
    close(out[1]);
    close(err[1]);
    output_ = out[0];
    errors_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, unread_input_, output_, errors_}) {
      if (fd >= 0) close(fd);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void type(const std::string& bytes) const { (void)!write(input_, bytes.data(), bytes.size()); }
  void end_input() {
    close(input_);
    input_ = -1;
  }
  // What is still in the pipe to the program's standard input, without waiting.
  std::string unread_input() const {
    fcntl(unread_input_, F_SETFL, O_NONBLOCK);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(unread_input_, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    return got;
  }

  // Whether the program is still running after `ms`.
  bool still_running_after(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (reap(false)) return false;
      usleep(5000);
    }
    return !reap(false);
  }
  // The wait status once the program has ended; -1 after killing it when it runs too long.
  int wait(int timeout_ms = testsupport::kPatienceSeconds * 1000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reap(false)) {
      collect(10);
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        reap(true);
        return -1;
      }
    }
    collect(0);
    return status_;
  }
  int exit_status() {  // -1 unless it exited normally
    const int status = wait();
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& output() const { return out_; }
  const std::string& errors() const { return err_; }
  pid_t pid() const { return pid_; }

 private:
  bool reap(bool block) {
    if (ended_) return true;
    if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  void collect(int wait_ms) {
    pollfd p[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    while (poll(p, 2, wait_ms) > 0) {
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = read(p[i].fd, buffer, sizeof buffer);
        if (n > 0) (i == 0 ? out_ : err_).append(buffer, n), any = true;
      }
      if (!any) break;
      wait_ms = 0;
    }
  }

  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  int input_ = -1, unread_input_ = -1, output_ = -1, errors_ = -1;
  std::string out_, err_;
};

}  // namespace e2e
