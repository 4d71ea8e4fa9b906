// What the capture benchmarks share: a scratch working directory, the demo's own output
// kept out of the report, the frames of a run, and the peers run as child processes.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo/run.h"
#include "process/shared_library.h"
#include "record/capture.h"

extern char** environ;

namespace bench {

// The outputs' modules lie in the build's apps/, not beside the benchmarks.
inline const bool kModulesFromTheBuild = [] {
  process::set_module_folder(LIGHTNING_MODULE_FOLDER_PATH);
  return true;
}();

namespace fs = std::filesystem;

// The demo writes log.txt into the working directory, and the captures their outputs: both
// go to a scratch directory that is removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() : home_(fs::current_path()) {
    std::string path = (fs::temp_directory_path() / "capture-bench-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) {
      std::perror("scratch directory");
      std::exit(1);
    }
    path_ = path;
    fs::current_path(path_);
  }
  ~ScratchDirectory() {
    fs::current_path(home_);
    fs::remove_all(path_);
  }

 private:
  fs::path home_, path_;
};

// The demo's farewell goes to /dev/null while a capture runs, not into the report.
class QuietOutput {
 public:
  QuietOutput() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietOutput() {
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// Runs a capture of `frames` frames into `outputs` ({"--png", "dir"}, ...); false with the
// reason in the benchmark's state when it fails.
inline bool capture(benchmark::State& state, uint64_t frames,
                    const std::map<std::string, std::string>& outputs, bool overwrite = false) {
  record::CaptureOptions options;
  options.frames = frames;
  options.outputs = outputs;
  options.overwrite = overwrite;
  QuietOutput quiet;
  const record::CaptureResult result = record::run_capture(options, demo_main);
  if (result.status != 0) state.SkipWithError(result.error.c_str());
  return result.status == 0;
}

// The frames of a run as the recorder receives them.
struct RunFrames {
  int width = 0, height = 0;
  std::vector<uint8_t> raw;                   // every frame's scan-out, one after the other
  std::vector<std::vector<uint32_t>> pixels;  // XRGB8888
  std::vector<uint32_t> pause_ms;
};

class CollectingSink final : public record::FrameSink {
 public:
  explicit CollectingSink(RunFrames& frames) : frames_(frames) {}
  bool open(std::string&) override { return true; }
  bool add(const record::Frame& frame, std::string&) override {
    frames_.width = frame.scanout.width, frames_.height = frame.scanout.height;
    const std::span<const uint8_t> bytes = frame.scanout.bytes();
    frames_.raw.insert(frames_.raw.end(), bytes.begin(), bytes.end());
    frames_.pixels.push_back(frame.pixels);
    frames_.pause_ms.push_back(frame.pause_ms);
    return true;
  }
  bool close(std::string&) override { return true; }

 private:
  RunFrames& frames_;
};

inline RunFrames record_frames(uint64_t count) {
  RunFrames frames;
  std::vector<std::unique_ptr<record::FrameSink>> sinks;
  sinks.push_back(std::make_unique<CollectingSink>(frames));
  record::CaptureOptions options;
  options.frames = count;
  QuietOutput quiet;
  if (record::run_capture(options, std::move(sinks), demo_main).status != 0) {
    std::fprintf(stderr, "the run's frames could not be recorded\n");
    std::exit(1);
  }
  return frames;
}

// Whether `program` is found on PATH.
inline bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The processor time, user and system, in seconds, that `usage` counts.
inline double cpu_seconds_in(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time, in seconds, used so far by this process (all its threads) or by its
// children that have ended.
inline double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return cpu_seconds_in(usage);
}

// A process run to its end: its wall-clock seconds (from before its start to after its
// end) and the processor seconds of all its threads; seconds < 0 when it failed.
struct ProcessRun {
  double seconds = -1, cpu_seconds = 0;
};

// Runs `args` (the program found on PATH) with its standard input and output on /dev/null;
// the reason in `error` when it fails.
inline ProcessRun run_process(const std::vector<std::string>& args, std::string& error) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ProcessRun run;
  timespec began{}, ended{};
  clock_gettime(CLOCK_MONOTONIC, &began);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    error = args[0] + " failed";
    return run;
  }
  clock_gettime(CLOCK_MONOTONIC, &ended);
  run.seconds = static_cast<double>(ended.tv_sec - began.tv_sec) +
                static_cast<double>(ended.tv_nsec - began.tv_nsec) / 1e9;
  run.cpu_seconds = cpu_seconds_in(usage);
  return run;
}

// Runs a peer to its end as run_process() does; false with the reason in the benchmark's
// state when it fails.
inline bool run_peer(benchmark::State& state, const std::vector<std::string>& args) {
  std::string error;
  if (run_process(args, error).seconds >= 0) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The bytes of the regular files under `path`, or of the file itself.
inline double bytes_of(const fs::path& path) {
  if (!fs::is_directory(path)) return static_cast<double>(fs::file_size(path));
  double total = 0;
  for (const auto& entry : fs::directory_iterator(path)) {
    if (entry.is_regular_file()) total += static_cast<double>(entry.file_size());
  }
  return total;
}

}  // namespace bench
