// lightning-capture's command line, its help, and the capture's run.
#include "record/capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "process/exit_status.h"
#include "record/pending_file.h"
#include "record/recorder.h"

namespace record {

namespace {

// The log the demo writes in the working directory, whichever outputs a capture has.
constexpr char kDemoLog[] = "log.txt";

// Compares the option's text exactly, dashes included. Null means the name belongs to no output;
// the parser then accepts it only as --frames or --scale. A match may still be an output left out
// of the build, so callers must check `kind` before using it.
const CaptureOutput* find_output(std::span<const CaptureOutput> outputs, std::string_view option) {
  for (const CaptureOutput& output : outputs) {
    if (option == output.option) return &output;
  }
  return nullptr;
}

// The value the command line gave the option of `output`, a built one; null when it gave
// none.
const std::string* asked_value(const CaptureOptions& options, const CaptureOutput& output) {
  // Callers rely on this test: once they hold a non-null value they use `output.kind` without
  // checking it again. The pointer returned leads into `options.outputs`, so it is good only while
  // that entry stays there.
  if (output.kind == nullptr) return nullptr;
  const auto asked = options.outputs.find(output.option);
  return asked != options.outputs.end() ? &asked->second : nullptr;
}

// Whether the output, asked for with `value`, is written to standard output.
bool goes_to_standard_output(const CaptureOutput& output, const std::string& value) {
  // Both halves are needed: a value that names standard output counts only for a kind that can
  // write there. `kind` must not be null here.
  return output.kind->standard_output && names_standard_output(value);
}

// Whether an output of the capture goes to standard output (which then is not the
// program's).
bool writes_standard_output(const CaptureOptions& options) {
  // Walks the full table from capture_outputs(), not a list handed in, so the answer depends on
  // the options alone and not on which sinks the caller made.
  for (const CaptureOutput& output : capture_outputs()) {
    const std::string* value = asked_value(options, output);
    if (value != nullptr && goes_to_standard_output(output, *value)) return true;
  }
  return false;
}

// Whether `file` is, or would be, one of the files that an output writes into `folder`
// (whose `own_file` tells them by name): by its name there, links followed, or as the
// file that one of them is now (a hard link, a descriptor).
bool is_own_file_of(const std::string& folder, bool (*own_file)(std::string_view),
                    const FileIdentity& file) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;  // opening says why
  if (!file.name.empty() && file.folder == FileIdentity::Node{st.st_dev, st.st_ino} &&
      own_file(file.name)) {
    return true;
  }
  if (!file.exists) return false;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    if (!own_file(entry->d_name)) continue;
    if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        file.file == FileIdentity::Node{st.st_dev, st.st_ino}) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

// Two outputs of one file each that name the same file, one that names the log.txt the
// demo writes in the working directory, or one that is a file of its own to an output
// written into a folder (a --png folder's frames): one of them would be lost. Empty when
// none do.
std::string check_same_files(const CaptureOptions& options,
                             std::span<const CaptureOutput> outputs) {
  struct Named {
    std::string what;
    FileIdentity identity;
  };
  std::vector<Named> named;
  const std::string log_path = options.folder.empty() ? kDemoLog : options.folder + "/" + kDemoLog;
  if (FileIdentity log; identify(log_path, log)) {
    named.push_back({std::string("the demo's own ") + kDemoLog, log});
  }
  for (const CaptureOutput& output : outputs) {
    const std::string* value = asked_value(options, output);
    if (value == nullptr || std::string_view(output.kind->value) != "FILE") continue;
    Named next{std::string(output.option) + " '" + *value + "'", {}};
    if (!identify(*value, next.identity)) continue;
    for (const Named& earlier : named) {
      if (same_file(earlier.identity, next.identity)) {
        return next.what + " and " + earlier.what + " are the same file";
      }
    }
    named.push_back(std::move(next));
  }
  for (const CaptureOutput& output : outputs) {
    const std::string* value = asked_value(options, output);
    if (value == nullptr || output.kind->own_file == nullptr) continue;
    for (const Named& file : named) {
      if (is_own_file_of(*value, output.kind->own_file, file.identity)) {
        return file.what + " and a " + output.kind->own_file_is + " of " + output.option + " '" +
               *value + "' are the same file";
      }
    }
  }
  return "";
}

// An output that is already there, which the capture would replace: a file (links
// followed) for an output of one file, the frames of an earlier capture for an output into
// a folder. What is no regular file (a FIFO, a device, standard output) is written, not
// replaced. Empty when there is none, or --overwrite lets it go.
std::string check_existing(const CaptureOptions& options, const CaptureOutput& output,
                           const std::string& value) {
  if (options.overwrite) return "";
  struct stat st;
  if (output.kind->own_file != nullptr) {
    DIR* listing = opendir(value.c_str());
    if (listing == nullptr) return "";  // opening says why
    size_t held = 0;
    while (const dirent* entry = readdir(listing)) held += output.kind->own_file(entry->d_name);
    closedir(listing);
    if (held == 0) return "";
    return std::string(output.option) + " '" + value + "' holds the " + output.kind->own_file_is +
           "s of an earlier capture (" + std::to_string(held) + "); --overwrite (-y) replaces them";
  }
  if (goes_to_standard_output(output, value) || stat(value.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    return "";
  }
  return std::string(output.option) + " '" + value +
         "' exists already; --overwrite (-y) replaces it";
}

// What the sinks are made with, as the options say: the same for the refusals of the
// command line and for the sinks of the run.
SinkSettings sink_settings(const CaptureOptions& options) {
  SinkSettings settings;
  settings.scale = options.scale;
  settings.overwrite = options.overwrite;
  settings.film_format = options.film_format;
  return settings;
}

// What is wrong with the outputs a command line asks for, or empty.
std::string check_outputs(const CaptureOptions& options, std::span<const CaptureOutput> outputs) {
  const SinkSettings settings = sink_settings(options);
  if (!options.film_format.empty() && !options.outputs.contains("--video")) {
    return "--format names the film's kind, and there is no --video";
  }
  std::string built, to_standard_output;
  for (const CaptureOutput& output : outputs) {
    if (output.kind == nullptr) continue;
    built.append(built.empty() ? "" : ", ").append(output.option);
    const std::string* value = asked_value(options, output);
    if (value == nullptr) continue;
    if (output.kind->refusal != nullptr) {
      if (std::string why = output.kind->refusal(*value, settings); !why.empty()) return why;
    }
    if (options.frames == 0 && output.kind->needs_a_frame) {
      return std::string(output.option) + " needs at least one frame, and --frames 0 shows none";
    }
    if (goes_to_standard_output(output, *value)) {
      if (!output.kind->text && isatty(STDOUT_FILENO)) {
        return std::string(output.option) + ": " + output.name +
               " not written to a terminal (standard output is one)";
      }
      if (!to_standard_output.empty()) {
        return to_standard_output + " and " + output.option +
               " both write to standard output, which can take one";
      }
      to_standard_output = output.option;
    }
  }
  if (options.outputs.empty()) {
    return built.empty() ? "this build has no outputs to record into"
                         : "nothing to record: name at least one output (" + built + ")";
  }
  if (std::string same = check_same_files(options, outputs); !same.empty()) return same;
  for (const CaptureOutput& output : outputs) {
    const std::string* value = asked_value(options, output);
    if (value == nullptr) continue;
    if (std::string there = check_existing(options, output, *value); !there.empty()) return there;
  }
  return "";
}

// Where a quiet capture's program writes: the null device, open while the capture runs.
struct Discarded {
  explicit Discarded(bool quiet) : fd(quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1) {}
  ~Discarded() {
    if (fd >= 0) close(fd);
  }
  Discarded(const Discarded&) = delete;
  Discarded& operator=(const Discarded&) = delete;
  int fd;
};

std::string missing_output(const CaptureOutput& output) {
  return std::string("this build has no ") + output.name + " output (" + output.library +
         " was not found)";
}

// The exit statuses of every program on the PC (process/exit_status.h), lightning-capture's
// words for them.
struct ExitStatus {
  int code;
  const char* meaning;
};
constexpr ExitStatus kExitStatuses[] = {
    {process::exit_status::kNormal, "the capture is complete"},
    {process::exit_status::kFailure,
     "the capture failed: an output or the demo's log.txt could not be written, or the "
     "program failed or ended before its key (the message says which)"},
    {process::exit_status::kBadSetting,
     "the command line or the PC's configuration (PC_VIDEO_BIOS) is wrong; nothing ran"},
    {process::exit_status::kPcStopped, "the PC stopped while the program ran"},
};

// "GIF (--gif), film (--video)." or, for none, "none."
std::string listed(std::vector<std::string> items) {
  if (items.empty()) return "none.";
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text + ".";
}

}  // namespace

process::ProgramHelp capture_help(std::span<const CaptureOutput> outputs) {
  process::ProgramHelp help;
  help.program = "lightning-capture";
  help.summary = "record the lightning demo's frames exactly, on a virtual clock";
  help.usage = {"[--frames N]"};
  const CaptureOutput* film = find_output(outputs, "--video");
  const bool films = film != nullptr && film->kind != nullptr;  // --format names their kind
  std::vector<std::string> built, missing;
  for (const CaptureOutput& output : outputs) {
    const std::string named = std::string(output.name) + " (" + output.option;
    if (output.kind == nullptr) {
      missing.push_back(named + "; " + output.library + " was not found)");
      continue;
    }
    built.push_back(named + ")");
    help.usage.push_back(std::string("[") + output.option + " " + output.kind->value +
                         (output.kind->standard_output ? "|-]" : "]"));
  }
  if (films) {
    help.usage.push_back("[--format mkv|mp4|webm]");
  }
  help.usage.insert(help.usage.end(), {"[--scale K]", "[--video-bios builtin|FILE]", "[--dir DIR]",
                                       "[-y|--overwrite]", "[-q|--quiet]", "[--]"});
  help.parts.push_back(
      {"",
       {"Runs the lightning demo on the emulated PC with a virtual clock, as fast as it can "
        "draw, with a key that arrives after N frames, and writes down what it showed."},
       {}});

  process::HelpPart options{"Options", {}, {}};
  options.rows.push_back(
      {"--frames", "N", "frames to record (default 100; 0: the key waits from the start)"});
  for (const CaptureOutput& output : outputs) {
    if (output.kind == nullptr) continue;
    options.rows.push_back(
        {output.option,
         std::string(output.kind->value) + (output.kind->standard_output ? "|-" : ""),
         output.kind->help});
  }
  if (films) {
    options.rows.push_back({"--format", "mkv|mp4|webm",
                            "the film's kind, where its name does not end in it (--video -, "
                            "a FIFO); over the name's own"});
  }
  options.rows.push_back({"--scale", "K",
                          "enlarge the pictures K times (1 to " +
                              std::to_string(process::kMaxScale) + "; default 1)"});
  options.rows.push_back({"--video-bios", "builtin|FILE",
                          std::string(pc::VideoBiosChoice::kOptionHelp) + "; over PC_VIDEO_BIOS"});
  options.rows.push_back({"--dir", "DIR",
                          "the folder the program runs in, where it writes log.txt; the "
                          "outputs' names are the current directory's all the same"});
  options.rows.push_back({"-y, --overwrite", "",
                          "replace outputs that are there already: files, and the frames a "
                          "--png DIR holds (those beyond this capture's last frame are removed "
                          "once it succeeded); without it, the capture refuses them"});
  options.rows.push_back(
      {"-q, --quiet", "", "show neither the program's own output (its farewell) nor progress"});
  options.rows.push_back({"-h, --help", "", "print this help"});
  options.rows.push_back({"--version", "", "print the version"});
  help.parts.push_back(std::move(options));

  std::string outputs_line = "Outputs of this build: " + listed(built);
  if (!missing.empty()) outputs_line += "\nLeft out of this build: " + listed(missing);
  help.parts.push_back(
      {"Outputs",
       {outputs_line,
        "The outputs appear only when the whole capture succeeded; nothing of them is left "
        "when it fails or a signal ends it (Ctrl-C, SIGTERM, SIGHUP...; what SIGKILL leaves, "
        "the next capture to the same outputs removes). A file is "
        "written under a temporary name beside it and renamed over it at the end, keeping "
        "an existing file's permissions; a symbolic link's target is written so and the "
        "link stays; a FIFO, a character device, a socket and '-' are written directly, "
        "as the frames come. An output given twice is refused, and so is one that is there "
        "already, unless --overwrite; '--' ends the options, and what follows is the "
        "program's command line, which it ignores. Options are written out whole. The PC "
        "runs the video BIOS that --video-bios or PC_VIDEO_BIOS names, as for the other "
        "programs. The demo writes log.txt in the current directory (or --dir's), as it "
        "always does. On a terminal, standard error shows a long capture's progress."},
       {}});

  process::HelpPart statuses{"Exit status", {}, {}};
  for (const ExitStatus& status : kExitStatuses) {
    statuses.rows.push_back({std::to_string(status.code), "", status.meaning});
  }
  statuses.rows.push_back(
      {std::to_string(process::exit_status::kSignalBase) + "+N", "", "signal N ended the process"});
  help.parts.push_back(
      {"Files",
       {},
       {{"log.txt", "",
         "the demo's log, written anew in the current directory (or --dir's) and part of what "
         "a capture gives: one that cannot be written fails the capture"},
        {"../lib/lightning/", "",
         "from the program's own folder (/usr/lib/lightning installed): the outputs' modules, "
         "lightning-png.so, lightning-gif.so and lightning-video.so, each loaded only for its "
         "option"}}});
  help.parts.push_back(std::move(statuses));
  help.parts.push_back(
      {"Examples",
       {},
       {{"lightning-capture --frames 4 --framecrc -", "", "the first four frames' checksums"},
        {"lightning-capture --frames 60 --gif lightning.gif --scale 1 --overwrite", "",
         "the README's picture, made again"},
        {"lightning-capture --frames 2000 --video lightning.mp4 --scale 3", "",
         "the first two minutes as a film to share, 960x720"},
        {"lightning-capture --frames 2000 --video - --format mkv | ffplay -", "",
         "the film played as it is recorded"}}});
  return help;
}

std::string capture_usage(std::span<const CaptureOutput> outputs) {
  return process::help_text(capture_help(outputs));
}

std::string capture_version(std::span<const CaptureOutput> outputs) {
  std::string licences;
  for (const CaptureOutput& output : outputs) {
    if (output.kind != nullptr && output.kind->licence != nullptr) licences += output.kind->licence;
  }
  return process::version_text("lightning-capture", licences);
}

CaptureCommand parse_capture_command(int argc, const char* const argv[],
                                     std::span<const CaptureOutput> outputs) {
  CaptureCommand command;
  CaptureOptions& options = command.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;  // the program's command line follows, which the demo ignores
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      return command;
    }
    if (arg == "--version") {
      command.version = true;
      return command;
    }
    if (arg == "--overwrite" || arg == "-y") {
      options.overwrite = true;
      continue;
    }
    if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
      continue;
    }
    const process::OptionArgument option = process::split_option(arg);
    const std::string_view name = option.name;
    const CaptureOutput* output = find_output(outputs, name);
    const bool valued = name == "--frames" || name == "--scale" || name == "--video-bios" ||
                        name == "--format" || name == "--dir";
    if (output == nullptr && !valued) {
      command.error = arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                           : "unexpected argument '" + std::string(arg) + "'";
      return command;
    }
    const std::string_view value = process::option_value(option, argc, argv, i);
    if (value.empty()) {
      command.error = std::string(name) + " needs a value";
      return command;
    }
    if (output != nullptr && output->kind == nullptr) {
      command.error = missing_output(*output);
      return command;
    }
    if (output != nullptr) {
      const auto [earlier, first] = options.outputs.emplace(output->option, value);
      if (!first) {
        command.error = std::string(name) + " given twice ('" + earlier->second + "', then '" +
                        std::string(value) + "'): a capture writes each output once";
        return command;
      }
    } else if (name == "--video-bios") {
      options.video_bios = pc::VideoBiosChoice::named(value);
      command.video_bios_given = true;
    } else if (name == "--format") {
      options.film_format = value;
    } else if (name == "--dir") {
      options.folder = value;
    } else {
      command.error = name == "--frames" ? process::parse_count(name, value, options.frames)
                                         : process::parse_scale(name, value, options.scale);
      if (!command.error.empty()) return command;
    }
  }
  command.error = check_outputs(options, outputs);
  return command;
}

bool enter_folder(CaptureOptions& options, std::string& why) {
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) {
    why = std::string("the current directory: ") + std::strerror(errno);
    return false;
  }
  const std::string from = here;
  std::free(here);
  if (chdir(options.folder.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  for (auto& [option, value] : options.outputs) {
    if (!value.starts_with('/') && !names_standard_output(value)) value = from + "/" + value;
  }
  options.video_bios = options.video_bios.from(from);
  return true;
}

CaptureResult run_capture(const CaptureOptions& options, int (*program)()) {
  const SinkSettings settings = sink_settings(options);
  std::vector<std::unique_ptr<FrameSink>> sinks;
  for (const CaptureOutput& output : capture_outputs()) {
    if (const std::string* value = asked_value(options, output)) {
      sinks.push_back(output.kind->make(*value, settings));
    }
  }
  return run_capture(options, std::move(sinks), program);
}

CaptureResult run_capture(const CaptureOptions& options,
                          std::vector<std::unique_ptr<FrameSink>> sinks, int (*program)()) {
  // The progress line stays off a terminal that an output is written to as well, and off
  // a quiet capture, whose program's own output goes nowhere.
  const bool to_standard_output = writes_standard_output(options);
  const int progress_fd =
      options.quiet || (to_standard_output && isatty(STDOUT_FILENO)) ? -1 : STDERR_FILENO;
  const Discarded discarded(options.quiet);
  auto owned = std::make_unique<Recorder>(options.frames, std::move(sinks), progress_fd);
  Recorder& recorder = *owned;
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  config.video.bios = options.video_bios;
  config.front_end = std::move(owned);
  if (to_standard_output) config.stdout_fd = STDERR_FILENO;
  if (discarded.fd >= 0) config.stdout_fd = discarded.fd;
  // The PC first: a configuration it cannot be built from stops it before any output
  // exists. The machine's end then takes outputs that could not all be opened with it.
  pc::Machine machine(std::move(config));
  return run_recorded(machine, recorder, program);
}

CaptureResult run_recorded(pc::Machine& machine, Recorder& recorder, int (*program)()) {
  CaptureResult result;
  const bool opened = recorder.open(result.error);
  result.notice = take_abandoned_notice();
  if (!opened) {
    result.status = process::exit_status::kFailure;
    return result;
  }
  const int status = program();
  recorder.program_returned();
  machine.finish(status);
  // The program's own files are part of what a capture gives (log.txt, the same on every
  // run): one it could not write whole fails the capture, though the program ignored it.
  // One that the program created is not left behind, as none of the outputs are.
  if (const std::string& failure = machine.runtime().file_failure(); !failure.empty()) {
    recorder.fail("the program's " + failure);
    machine.runtime().remove_lost_file();
  }
  result.frames = recorder.frames();
  if (!recorder.finish(status, result.error)) result.status = process::exit_status::kFailure;
  return result;
}

}  // namespace record
