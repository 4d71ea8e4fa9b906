// Whole processes timed as an outsider times them: a small launcher, no part of the programs
// it measures nor of the benchmark that asks, starts each command in turn, round after round,
// and prints each one's wall-clock and processor time, their medians and ranges, and the
// ratio of each command's time to each earlier one's, taken round by round (the two ran one
// after the other, so they met the same load).
//
//   launcher [--rounds N] [--warmup N] [--cpu N] [--empty PATH]... [--env NAME=VALUE]...
//            [--output FILE] [--tsv]
//            :: NAME [--first-sleep] [--empty PATH]... PROGRAM [ARG]... [:: ...]...
//
//   --rounds N      rounds counted (default 9); each runs every command once, the order
//                   turned by one a round, so that no command always follows the same one
//   --warmup N      rounds run first and not counted (default 1)
//   --cpu N         the launcher, and so every command, held to processor N (for figures
//                   of single-threaded programs)
//   --empty PATH    emptied before every run (given after a command's name, before each of
//                   its own): a folder's contents removed, a file removed
//   --env NAME=VALUE  the commands' whole environment, one variable an option (without
//                   any, they get the launcher's)
//   --output FILE   the commands' standard output and error, appended (default: discarded)
//   --tsv           one line a figure, tab-separated, for a program to read
//   --first-sleep   the command's time is from its start to its first sleep
//                   (clock_nanosleep), with its standard input open; it is then killed
//
// A command's standard input is a pipe already closed: it reads its end at once. A command
// that fails (a status other than 0, a signal) ends the launcher with status 1, saying which.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Command {
  std::string name;
  bool first_sleep = false;
  std::vector<std::string> empty;  // emptied before each of its runs
  std::string program;             // argv[0], found on PATH
  std::vector<std::string> argv;
  std::vector<double> wall, cpu;  // seconds, one a counted round
};

struct Settings {
  int rounds = 9, warmup = 1, cpu = -1;
  std::vector<std::string> empty, environment;
  std::string output;
  bool tsv = false;
};

// The program `name` names: itself when it holds a slash, else the first executable of that
// name on PATH (found here, so that the new process only has to exec it); empty when none.
std::string program_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    at = end + 1;
  }
  return "";
}

[[noreturn]] void usage(const char* problem);

// `path` for --empty, refused when emptying it would take the working directory, or a folder
// above it, with it.
std::string emptied(const char* path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  const fs::path here = fs::current_path(error);
  if (error || std::string_view(path).empty()) usage("--empty needs a path");
  const auto [end, at] = std::mismatch(resolved.begin(), resolved.end(), here.begin(), here.end());
  if (end == resolved.end()) {
    usage(("--empty " + std::string(path) + " would empty the working directory").c_str());
  }
  return path;
}

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "launcher: %s\nusage: launcher [--rounds N] [--warmup N] [--cpu N] "
               "[--empty PATH]... [--env NAME=VALUE]... [--output FILE] [--tsv] :: NAME "
               "[--first-sleep] [--empty PATH]... PROGRAM [ARG]... [:: ...]...\n",
               problem);
  std::exit(2);
}

int whole_number(const char* text, const char* option) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 1000000) {
    usage((std::string(option) + " takes a whole number").c_str());
  }
  return static_cast<int>(value);
}

double seconds_of(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return seconds_of(t);
}

double cpu_of(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A message of one byte with room for one descriptor, as the sleep listener is sent.
struct FdMessage {
  FdMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  char byte = 0;
  iovec data{&byte, 1};
  msghdr message{};
};

// What the new process does between clone and exec, in the launcher's memory: only system
// calls.
struct Start {
  const char* program;
  char* const* argv;
  char* const* envp;
  int input, output;
  int channel;  // where the sleep listener is sent, or -1
};

int start_child(void* argument) {
  const Start& s = *static_cast<const Start*>(argument);
  if (s.channel >= 0) {
    // clock_nanosleep stops and the listener hears of it; every other call goes on.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(126);
    const long listener =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0) _exit(126);
    FdMessage sent;
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = static_cast<int>(listener);
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    if (sendmsg(s.channel, &sent.message, 0) != 1) _exit(126);
  }
  if (dup2(s.input, STDIN_FILENO) < 0 || dup2(s.output, STDOUT_FILENO) < 0 ||
      dup2(s.output, STDERR_FILENO) < 0) {
    _exit(126);
  }
  execve(s.program, s.argv, s.envp);
  _exit(127);
}

// The listener the new process sent, or -1.
int receive_listener(int channel) {
  FdMessage received;
  if (recvmsg(channel, &received.message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr* header = CMSG_FIRSTHDR(&received.message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return fd;
}

// One run of `command`: its wall-clock and processor seconds, or an error.
struct Run {
  double wall = 0, cpu = 0;
  std::string error;
};

Run run_once(const Command& command, char* const* envp, int output) {
  Run run;
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int input[2], channel[2] = {-1, -1};
  if (pipe2(input, O_CLOEXEC) != 0) {
    run.error = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  if (!command.first_sleep) close(input[1]);  // its end is there before it starts
  if (command.first_sleep && socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, channel) != 0) {
    run.error = std::string("socketpair: ") + std::strerror(errno);
    close(input[0]);
    close(input[1]);
    return run;
  }
  alignas(16) static char stack[64 * 1024];
  Start start{command.program.c_str(), argv.data(), envp, input[0], output, channel[1]};
  const double began = now();
  const pid_t pid =
      clone(start_child, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  close(input[0]);
  if (channel[1] >= 0) close(channel[1]);
  if (pid < 0) {
    run.error = std::string("clone: ") + std::strerror(errno);
    if (command.first_sleep) close(input[1]), close(channel[0]);
    return run;
  }
  bool slept = false;
  double ended = 0;
  if (command.first_sleep) {
    const int sleeps = receive_listener(channel[0]);
    close(channel[0]);
    pollfd p{sleeps, POLLIN, 0};  // hung up instead when it ends without a sleep
    seccomp_notif notification{};
    if (sleeps >= 0 && poll(&p, 1, 60'000) == 1 && (p.revents & POLLIN) &&
        ioctl(sleeps, SECCOMP_IOCTL_NOTIF_RECV, &notification) == 0) {
      ended = now();
      slept = true;
    }
    kill(pid, SIGKILL);
    close(input[1]);
    if (sleeps >= 0) close(sleeps);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    run.error = std::string("wait4: ") + std::strerror(errno);
    return run;
  }
  if (!command.first_sleep) ended = now();
  run.wall = ended - began;
  run.cpu = cpu_of(usage);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126) {
    run.error = "could not be set up";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    run.error = "could not be started";
  } else if (command.first_sleep) {
    if (!slept) run.error = "never slept";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.error = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                  : "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return run;
}

// Removes what `path` holds (a folder's contents) or is (a file); it is fine for it to be
// missing.
void empty_path(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_directory(status)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
      fs::remove_all(entry.path(), error);
    }
  } else if (fs::exists(status)) {
    fs::remove(path, error);
  }
}

struct Spread {
  double median, least, most;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<Command> commands;
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "::"; ++i) {
    const std::string_view option = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage((std::string(option) + " needs a value").c_str());
      return argv[++i];
    };
    if (option == "--rounds") {
      settings.rounds = whole_number(value(), "--rounds");
    } else if (option == "--warmup") {
      settings.warmup = whole_number(value(), "--warmup");
    } else if (option == "--cpu") {
      settings.cpu = whole_number(value(), "--cpu");
    } else if (option == "--empty") {
      settings.empty.push_back(emptied(value()));
    } else if (option == "--env") {
      settings.environment.push_back(value());
    } else if (option == "--output") {
      settings.output = value();
    } else if (option == "--tsv") {
      settings.tsv = true;
    } else {
      usage(("unknown option " + std::string(option)).c_str());
    }
  }
  while (i < argc) {  // at a "::"
    Command command;
    if (++i >= argc) usage("a command needs a name and a program");
    command.name = argv[i++];
    for (; i < argc && std::string_view(argv[i]).starts_with("--"); ++i) {
      const std::string_view option = argv[i];
      if (option == "--first-sleep") {
        command.first_sleep = true;
      } else if (option == "--empty" && i + 1 < argc) {
        command.empty.push_back(emptied(argv[++i]));
      } else {
        usage(("unknown option of a command: " + std::string(option)).c_str());
      }
    }
    for (; i < argc && std::string_view(argv[i]) != "::"; ++i) command.argv.push_back(argv[i]);
    if (command.argv.empty()) usage(("command " + command.name + " has no program").c_str());
    command.program = program_path(command.argv[0]);
    if (command.program.empty()) {
      std::fprintf(stderr, "launcher: %s: %s is not found\n", command.name.c_str(),
                   command.argv[0].c_str());
      return 1;
    }
    commands.push_back(std::move(command));
  }
  if (commands.empty()) usage("no command to run");
  if (settings.rounds < 1) usage("--rounds must be at least 1");

  if (settings.cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(settings.cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::fprintf(stderr, "launcher: processor %d: %s\n", settings.cpu, std::strerror(errno));
      return 1;
    }
  }
  std::vector<char*> envp;
  for (std::string& variable : settings.environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char* const* environment = settings.environment.empty() ? environ : envp.data();
  const int output =
      settings.output.empty()
          ? open("/dev/null", O_WRONLY | O_CLOEXEC)
          : open(settings.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output < 0) {
    std::fprintf(stderr, "launcher: %s: %s\n",
                 settings.output.empty() ? "/dev/null" : settings.output.c_str(),
                 std::strerror(errno));
    return 1;
  }

  const size_t n = commands.size();
  for (int round = 0; round < settings.warmup + settings.rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      Command& command = commands[(static_cast<size_t>(round) + k) % n];
      for (const std::string& path : settings.empty) empty_path(path);
      for (const std::string& path : command.empty) empty_path(path);
      const Run run = run_once(command, environment, output);
      if (!run.error.empty()) {
        std::fprintf(stderr, "launcher: %s (%s): %s\n", command.name.c_str(),
                     command.argv[0].c_str(), run.error.c_str());
        return 1;
      }
      if (round < settings.warmup) continue;
      command.wall.push_back(run.wall);
      command.cpu.push_back(run.cpu);
      if (settings.tsv) {
        std::printf("run\t%d\t%s\t%.9f\t%.9f\n", round - settings.warmup, command.name.c_str(),
                    run.wall, run.cpu);
      }
    }
  }
  close(output);

  if (!settings.tsv) {
    std::printf(
        "%d rounds, interleaved%s; median (least-most):\n", settings.rounds,
        settings.cpu >= 0 ? (", on processor " + std::to_string(settings.cpu)).c_str() : "");
  }
  for (const Command& command : commands) {
    const Spread wall = spread_of(command.wall), cpu = spread_of(command.cpu);
    if (settings.tsv) {
      std::printf("time\t%s\t%.9f\t%.9f\t%.9f\t%.9f\n", command.name.c_str(), wall.median,
                  wall.least, wall.most, cpu.median);
    } else {
      std::printf("  %-24s %10.3f ms (%.3f-%.3f), processor %.3f ms\n", command.name.c_str(),
                  wall.median * 1e3, wall.least * 1e3, wall.most * 1e3, cpu.median * 1e3);
    }
  }
  for (size_t a = 1; a < n; ++a) {
    for (size_t b = 0; b < a; ++b) {
      std::vector<double> ratios, cpu_ratios;
      for (size_t r = 0; r < commands[a].wall.size(); ++r) {
        ratios.push_back(commands[a].wall[r] / commands[b].wall[r]);
        if (commands[b].cpu[r] > 0) cpu_ratios.push_back(commands[a].cpu[r] / commands[b].cpu[r]);
      }
      const Spread ratio = spread_of(ratios);
      const double cpu_ratio = cpu_ratios.empty() ? 0 : spread_of(cpu_ratios).median;
      if (settings.tsv) {
        std::printf("ratio\t%s\t%s\t%.6f\t%.6f\t%.6f\t%.6f\n", commands[a].name.c_str(),
                    commands[b].name.c_str(), ratio.median, ratio.least, ratio.most, cpu_ratio);
      } else {
        std::printf("  %s over %s: %.3f (%.3f-%.3f), processor %.3f\n", commands[a].name.c_str(),
                    commands[b].name.c_str(), ratio.median, ratio.least, ratio.most, cpu_ratio);
      }
    }
  }
  return 0;
}
