// What starting the demo costs, beside /bin/true's whole run in the same run: each program
// started as a shell starts one (posix_spawn, then waitpid), the demo headless, both with
// the same small environment. Two figures for the demo:
//   key_waiting  the whole run with empty input: its end counts as a key, so the demo ends
//                at its first look at the keys, before the first frame.
//   first_wait   from the exec to the first frame's wait: input that stays open and empty,
//                and the kernel telling the bench (a seccomp user notification, nothing
//                else of the process touched) when the process first sleeps, the wait
//                after frame 1; the process is then killed, outside the time.
// Every iteration runs /bin/true just before the demo; the `ratio` column is the demo's time
// over /bin/true's, repeated and reported as mean, median and spread.
//   capture_one_frame  `lightning-capture --frames 1 --framecrc f -y`, whole, beside /bin/true
//                      and a C++ hello world (this build's, iostream), in an order that
//                      turns every iteration; the capture starts without the files of the
//                      run before it.
// Another build's program may be named with --program=PATH, and its capture with
// --capture=PATH; --beside=PATH times another build's capture in the same iterations, for
// a before and after from one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string lightning_program = LIGHTNING_PROGRAM;
std::string capture_program = LIGHTNING_CAPTURE;
std::string beside_capture;  // another build's, timed beside this one when named
int output_fd = -1;  // the programs' standard output and error: a file in the scratch folder

char kFrontEnd[] = "PC_FRONTEND=headless";
char* const kEnvironment[] = {kFrontEnd, nullptr};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point began) {
  return std::chrono::duration<double>(Clock::now() - began).count();
}

// A started program: its process, the writing end of its standard input, and the listener
// that hears of its first sleep (clock_nanosleep, the PC clock's wait).
struct Child {
  pid_t pid = -1;
  int input = -1;
  int sleeps = -1;
};

// What the new process does before its exec, sharing the bench's memory until then (as
// posix_spawn's does): only system calls.
struct Launch {
  char* const* argv;           // the program's path first
  int input, output, channel;  // channel: where the listener is sent
};

int launch(void* argument) {
  const Launch& l = *static_cast<const Launch*>(argument);
  // clock_nanosleep stops and the listener is told; every other call goes on untouched.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
  const long listener =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) _exit(126);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  char byte = 0;
  iovec data{&byte, 1};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  const int listener_fd = static_cast<int>(listener);
  std::memcpy(CMSG_DATA(header), &listener_fd, sizeof listener_fd);
  if (sendmsg(l.channel, &message, 0) != 1) _exit(126);
  if (dup2(l.input, STDIN_FILENO) < 0 || dup2(l.output, STDOUT_FILENO) < 0 ||
      dup2(l.output, STDERR_FILENO) < 0) {
    _exit(126);
  }
  execve(l.argv[0], l.argv, kEnvironment);
  _exit(127);
}

// The listener the new process sent, or -1.
int receive_listener(int channel) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  char byte = 0;
  iovec data{&byte, 1};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

// Starts `args` (the program's path first) with standard input from a new pipe, kept open for
// writing when `keep_input` and otherwise already closed (the program reads its end straight away).
// Without `keep_input` nobody listens: a sleep fails at once and never blocks.
Child start(const std::vector<std::string>& args, bool keep_input, std::string& error) {
  Child child;
  int input[2], channel[2];
  if (pipe2(input, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return child;
  }
  // Input that ends is closed before the process starts: however soon it looks, and
  // whenever the bench runs again, the end is there.
  if (!keep_input) close(input[1]);
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, channel) != 0) {
    error = std::string("socketpair: ") + std::strerror(errno);
    close(input[0]);
    if (keep_input) close(input[1]);
    return child;
  }
  alignas(16) static char stack[64 * 1024];
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Launch l{argv.data(), input[0], output_fd, channel[1]};
  child.pid = clone(launch, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &l);
  if (child.pid < 0) error = std::string("clone: ") + std::strerror(errno);
  close(input[0]);
  close(channel[1]);
  if (child.pid >= 0) child.sleeps = receive_listener(channel[0]);
  close(channel[0]);
  if (child.pid >= 0 && child.sleeps < 0) error = "the process could not be set up to be watched";
  if (keep_input) {
    child.input = input[1];
  } else {
    if (child.sleeps >= 0) close(child.sleeps);
    child.sleeps = -1;
  }
  return child;
}

// Waits for the program's end; an empty string when it ended well.
std::string finish(Child& child) {
  if (child.input >= 0) close(child.input);
  if (child.sleeps >= 0) close(child.sleeps);  // later sleeps fail at once
  child.input = child.sleeps = -1;
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid)
    return std::string("waitpid: ") + strerror(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) return "the process could not be set up";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "the program could not be started";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the program ended with status " + std::to_string(status);
  }
  return "";
}

// The seconds of one whole run of `args`, or a negative number with `error`.
double whole_run(const std::vector<std::string>& args, std::string& error) {
  const Clock::time_point began = Clock::now();
  Child child = start(args, false, error);
  if (child.pid < 0) return -1;
  if (const std::string ended = finish(child); error.empty()) error = ended;
  return error.empty() ? seconds_since(began) : -1;
}

// The seconds from the demo's exec to its first frame's wait, or a negative number: the
// moment its first sleep begins. The process is then ended (its teardown is no part of
// this figure), so that no wait of its holds up the next run.
double to_first_wait(std::string& error) {
  const Clock::time_point began = Clock::now();
  Child child = start({lightning_program}, true, error);
  if (child.pid < 0) return -1;
  double seconds = -1;
  if (error.empty()) {
    pollfd p{child.sleeps, POLLIN, 0};  // hung up instead if it ends without a sleep
    seccomp_notif notification{};
    if (poll(&p, 1, 10'000) == 1 && (p.revents & POLLIN) &&
        ioctl(child.sleeps, SECCOMP_IOCTL_NOTIF_RECV, &notification) == 0) {
      seconds = seconds_since(began);
    } else {
      error = "the program never waited";
    }
  }
  kill(child.pid, SIGKILL);
  close(child.input);
  close(child.sleeps);
  int status = 0;
  if (waitpid(child.pid, &status, 0) != child.pid && error.empty()) {
    error = std::string("waitpid: ") + strerror(errno);
  }
  return error.empty() ? seconds : -1;
}

// Each iteration runs /bin/true and then the demo, so both meet the same noise; the time is
// the demo's, and the counters give /bin/true's mean and the demo's time over it.
void beside_true(benchmark::State& state, double (*figure)(std::string&)) {
  double true_seconds = 0, demo_seconds = 0;
  for (auto _ : state) {
    std::string error;
    const double reference = whole_run({"/bin/true"}, error);
    const double demo = reference < 0 ? -1 : figure(error);
    if (demo < 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    true_seconds += reference;
    demo_seconds += demo;
    state.SetIterationTime(demo);
  }
  state.counters["true_us"] = true_seconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["ratio"] = demo_seconds / true_seconds;
}

double key_waiting(std::string& error) { return whole_run({lightning_program}, error); }

// The capture of one frame's checksum, beside /bin/true and the hello world (and another
// build's capture, when named), each once an iteration: the order turns by one every
// iteration, so that none always follows the same program (the one started just after
// /bin/true ends takes longer). The time is the capture's, the counters the others' means
// and the capture's time over each; `beside_ratio` is the other build's capture over this
// one.
void capture_one_frame(benchmark::State& state) {
  const std::vector<std::string> capture_args = {"--frames", "1", "--framecrc", "f", "-y"};
  std::vector<std::vector<std::string>> programs = {{"/bin/true"}, {HELLO_PROGRAM}};
  for (const std::string& capture : {capture_program, beside_capture}) {
    if (capture.empty()) continue;
    programs.push_back({capture});
    programs.back().insert(programs.back().end(), capture_args.begin(), capture_args.end());
  }
  std::vector<double> seconds(programs.size(), 0);
  size_t turn = 0;
  for (auto _ : state) {
    std::string error;
    std::vector<double> run(programs.size(), -1);
    for (size_t i = 0; i < programs.size() && error.empty(); ++i) {
      const size_t which = (turn + i) % programs.size();
      fs::remove("f");
      fs::remove("log.txt");
      run[which] = whole_run(programs[which], error);
    }
    ++turn;
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    for (size_t i = 0; i < programs.size(); ++i) seconds[i] += run[i];
    state.SetIterationTime(run[2]);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["true_us"] = seconds[0] * 1e6 / n;
  state.counters["hello_us"] = seconds[1] * 1e6 / n;
  state.counters["ratio"] = seconds[2] / seconds[0];
  state.counters["hello_ratio"] = seconds[2] / seconds[1];
  if (programs.size() > 3) {
    state.counters["beside_ratio"] = seconds[3] / seconds[2];
    state.counters["beside_true_ratio"] = seconds[3] / seconds[0];
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Repeated, the two figures interleaved, and only the aggregates reported, unless asked
  // otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=15",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  const auto given = [&](std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]).starts_with(flag)) return true;
    }
    return false;
  };
  for (std::string& flag : defaults) {
    if (!given(flag.substr(0, flag.find('=')))) args.insert(args.begin() + 1, flag.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  for (int i = 1; i < count; ++i) {
    const std::string_view arg = args[i];
    if (arg.starts_with("--program=")) {
      lightning_program = fs::absolute(std::string(arg.substr(10))).string();
    } else if (arg.starts_with("--capture=")) {
      capture_program = fs::absolute(std::string(arg.substr(10))).string();
    } else if (arg.starts_with("--beside=")) {
      beside_capture = fs::absolute(std::string(arg.substr(9))).string();
    } else {
      std::fprintf(stderr, "startup_bench: unknown argument %s\n", args[i]);
      return 1;
    }
  }

  benchmark::RegisterBenchmark("key_waiting", beside_true, key_waiting)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("first_wait", beside_true, to_first_wait)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("capture_one_frame", capture_one_frame)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);

  // The demo writes log.txt into its working directory, and the programs' output goes to a
  // file beside it: a scratch folder, removed at the end.
  std::string scratch = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("startup_bench: scratch folder");
    return 1;
  }
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  output_fd = open("output.txt", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output_fd >= 0) {
    benchmark::RunSpecifiedBenchmarks();
    close(output_fd);
  } else {
    std::perror("startup_bench: output.txt");
  }
  benchmark::Shutdown();
  fs::current_path(home);
  fs::remove_all(scratch);
  return output_fd >= 0 ? 0 : 1;
}
