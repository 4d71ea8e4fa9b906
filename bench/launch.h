// Whole processes measured by the launcher (bench/launcher.cpp), a small program of its own
// that starts them outside the benchmark's process: the benchmarks name the commands, the
// launcher runs them interleaved, round after round, and this reads back what it measured.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

// What to run: the commands (a name, then the program and its arguments, and what is emptied
// before each of its runs; the first is the reference), how many rounds, whether held to one
// processor (for single-threaded programs), what is emptied before every run, and the
// commands' environment (the bench's own when empty).
struct LaunchPlan {
  struct Command {
    std::string name;
    std::vector<std::string> argv;
    bool first_sleep = false;             // timed to its first sleep, then killed
    std::vector<std::string> empty = {};  // emptied before each of its runs
  };
  std::vector<Command> commands;
  int rounds = 9;
  bool one_processor = true;
  std::vector<std::string> empty;
  std::vector<std::string> environment;
};

// The medians and ranges, in seconds, of each command, and the ratio of each command's time
// to each earlier one's, taken round by round.
struct Launched {
  struct Figure {
    double median = 0, least = 0, most = 0, cpu = 0;  // cpu: the processor time's median
  };
  std::map<std::string, Figure> time;
  std::map<std::pair<std::string, std::string>, Figure> ratio;  // {command, over}
  int rounds = 0;
  std::string error;
};

// The processor this process may run on first, for the launcher to hold the commands to.
inline int first_processor() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return 0;
}

inline Launched launch(const LaunchPlan& plan) {
  Launched result;
  result.rounds = plan.rounds;
  std::vector<std::string> args = {LIGHTNING_LAUNCHER, "--tsv", "--rounds",
                                   std::to_string(plan.rounds)};
  if (plan.one_processor) args.insert(args.end(), {"--cpu", std::to_string(first_processor())});
  for (const std::string& path : plan.empty) args.insert(args.end(), {"--empty", path});
  for (const std::string& variable : plan.environment) args.insert(args.end(), {"--env", variable});
  for (const LaunchPlan::Command& command : plan.commands) {
    args.insert(args.end(), {"::", command.name});
    if (command.first_sleep) args.push_back("--first-sleep");
    for (const std::string& path : command.empty) args.insert(args.end(), {"--empty", path});
    args.insert(args.end(), command.argv.begin(), command.argv.end());
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.error = "pipe failed";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    result.error = "the launcher failed (its reason is on standard error)";
    return result;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, name, over;
    Launched::Figure f;
    std::getline(fields, kind, '\t');
    if (kind == "time") {
      std::getline(fields, name, '\t');
      fields >> f.median >> f.least >> f.most >> f.cpu;
      result.time[name] = f;
    } else if (kind == "ratio") {
      std::getline(fields, name, '\t');
      std::getline(fields, over, '\t');
      fields >> f.median >> f.least >> f.most >> f.cpu;
      result.ratio[{name, over}] = f;
    }
  }
  if (result.time.size() != plan.commands.size()) result.error = "the launcher said too little";
  return result;
}

// The plan run by the launcher as a benchmark's one iteration, its time `timed`'s median;
// false, with the reason in the state, when it failed.
inline bool launch_as_iteration(benchmark::State& state, const LaunchPlan& plan,
                                const std::string& timed, Launched& launched) {
  for (auto _ : state) {
    launched = launch(plan);
    if (!launched.error.empty()) {
      state.SkipWithError(launched.error.c_str());
      return false;
    }
    state.SetIterationTime(launched.time[timed].median);
  }
  return true;
}

}  // namespace bench
