// lightning-capture as a person runs it: from a fresh working directory, with its standard
// output and error caught, its exit status and the files it leaves checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lightning_config.h"
#include "tests/e2e/child.h"
#include "tests/pc/rom_image.h"
#include "tests/sanitized.h"
#include "tests/whole_files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kFarewell[] = "Dedicado a Tobrel por supuesto!!!!!!!!";

// The outputs this build has: the rest the program refuses.
struct Output {
  const char* option;
  bool built;
  const char* refusal;  // what the program says without it
};
constexpr Output kOutputs[] = {
    {"--framecrc", LIGHTNING_HAVE_ZLIB || LIGHTNING_HAVE_LIBDEFLATE,
     "this build has no frame checksum output (zlib was not found)"},
    {"--png", LIGHTNING_HAVE_PNG, "this build has no PNG output (libpng was not found)"},
    {"--gif", LIGHTNING_HAVE_GIF, "this build has no GIF output (giflib was not found)"},
    {"--video", LIGHTNING_HAVE_FFMPEG,
     "this build has no video output (libavformat, libavcodec or libswscale was not found)"},
};
bool built(const std::string& option) {
  for (const Output& output : kOutputs) {
    if (option == output.option) return output.built;
  }
  return true;
}

// Skips the test when the build left out one of the outputs it uses.
#define NEEDS_OUTPUTS(...)                                              \
  for (const char* option : {__VA_ARGS__}) {                            \
    if (!built(option)) GTEST_SKIP() << "this build has no " << option; \
  }

using testsupport::read_text;

struct Ran {
  int status = -1;  // the exit status, or 128 + n for a process that signal n ended
  std::string out, err;
};

// A program started as a shell starts it: signals at their defaults, no core dumps, and
// an environment without the test's display or PC settings.
struct Launch {
  Launch(std::vector<std::string> arguments = {}) : args(std::move(arguments)) {}
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to the environment, or in place of its own
  std::string program = LIGHTNING_CAPTURE;
  rlim_t file_size_limit = RLIM_INFINITY;  // bytes, as ulimit -f sets it
  rlim_t address_space = RLIM_INFINITY;    // bytes, as ulimit -v sets it (in KiB)
  int stdout_fd = -1;                      // standard output there instead of a file
  int stderr_fd = -1;                      // standard error there instead of a file
  std::vector<int> closed;                 // standard descriptors it starts without
  fs::path directory;                      // its working directory, if not cwd()
};

class CaptureProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "capture-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(cwd());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path cwd() const { return root_ / "cwd"; }

  // Starts the program in cwd() with no standard input; its process id.
  pid_t start(Launch launch) {
    const std::string tag = std::to_string(started_.size());
    const fs::path out = root_ / ("out" + tag), err = root_ / ("err" + tag);
    launch.args.insert(launch.args.begin(), launch.program);
    std::vector<char*> argv;
    for (std::string& a : launch.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry = *e;
      const bool replaced = launch.env.contains(std::string(entry.substr(0, entry.find('='))));
      if (!entry.starts_with("PC_") && !entry.starts_with("DISPLAY=") &&
          !entry.starts_with("WAYLAND_DISPLAY=") && !replaced) {
        env.emplace_back(entry);
      }
    }
    for (const auto& [name, value] : launch.env) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::fflush(nullptr);  // or the child's freopen() writes what is buffered once more
    const pid_t pid = fork();
    if (pid == 0) {
      for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) ::signal(signal, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const rlimit no_core{0, 0}, files{launch.file_size_limit, launch.file_size_limit},
          space{launch.address_space, launch.address_space};
      const fs::path directory = launch.directory.empty() ? cwd() : launch.directory;
      if (chdir(directory.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
          !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr) ||
          (launch.stdout_fd >= 0 && dup2(launch.stdout_fd, STDOUT_FILENO) < 0) ||
          (launch.stderr_fd >= 0 && dup2(launch.stderr_fd, STDERR_FILENO) < 0) ||
          setrlimit(RLIMIT_CORE, &no_core) != 0 || setrlimit(RLIMIT_FSIZE, &files) != 0 ||
          setrlimit(RLIMIT_AS, &space) != 0) {
        _exit(127);
      }
      for (int fd : launch.closed) close(fd);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    started_[pid] = {out, err};
    return pid;
  }

  // Waits for the program to end; one still running after `seconds` is killed, and its
  // status is -1.
  Ran finish(pid_t pid, int seconds = 240) {
    Ran ran;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t ended = 0;
    while (pid > 0 && (ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end) {
      usleep(2000);
    }
    if (pid > 0 && ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running after " << seconds << " s";
    } else if (ended == pid) {
      if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) ran.status = 128 + WTERMSIG(status);
    }
    ran.out = read_text(started_[pid].first);
    ran.err = read_text(started_[pid].second);
    return ran;
  }

  Ran run(Launch launch) { return finish(start(std::move(launch))); }
  Ran run(std::vector<std::string> args) { return run(Launch{std::move(args)}); }

  std::vector<std::string> files(const fs::path& below = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cwd() / below)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  std::map<pid_t, std::pair<fs::path, fs::path>> started_;  // standard output and error
};

using Files = std::vector<std::string>;

TEST_F(CaptureProgram, ChecksumsOnStandardOutputSendTheFarewellToStandardError) {
  NEEDS_OUTPUTS("--framecrc");
  const Ran to_stdout = run({"--frames", "4", "--framecrc", "-"});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.err, kFarewell);
  // "<index> <pause> <crc>" lines, the checksum as eight lowercase hex digits.
  std::istringstream lines(to_stdout.out);
  std::string index, pause, crc;
  std::vector<std::string> pauses;
  while (lines >> index >> pause >> crc) {
    EXPECT_EQ(index, std::to_string(pauses.size()));
    EXPECT_EQ(crc.size(), 8u);
    EXPECT_EQ(crc.find_first_not_of("0123456789abcdef"), std::string::npos) << crc;
    pauses.push_back(pause);
  }
  EXPECT_EQ(pauses, (std::vector<std::string>{"84", "60", "95", "55"}));
  EXPECT_EQ(to_stdout.out.back(), '\n');
  EXPECT_EQ(files(), Files{"log.txt"});

  const Ran to_file = run({"--frames=4", "--framecrc=crc.txt"});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, kFarewell);
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(read_text(cwd() / "crc.txt"), to_stdout.out);
}

// A line the PC writes of its own begins a line, also after the farewell, which ends
// without one: on standard error when the farewell went there, and when standard output
// and error are one file. A full disk is the full device's own number, made in the test's
// folder (it takes root, and a file system that allows device nodes).
TEST_F(CaptureProgram, ThePcsOwnLinesBeginLinesOfTheirOwn) {
  NEEDS_OUTPUTS("--framecrc");
  const fs::path full = root_ / "full";
  if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node here: " << std::strerror(errno);
  }
  const std::string farewell = kFarewell;
  struct Case {
    const char* what;
    Launch launch;
    bool log_on_full_disk;
    bool one_file;  // standard output and error
    int status;
    std::string err;  // or, with one_file, the file's bytes
  } cases[] = {
      {"checksums to a full disk on standard output", Launch({"--frames", "5", "--framecrc", "-"}),
       false, false, 1,
       farewell + "\nlightning-capture: standard output: No space left on device\n"},
      {"the demo's log on a full disk", Launch(), true, false, 1,
       "lightning: log.txt: No space left on device\n"},
      {"the demo's log on a full disk, its output and errors one file", Launch(), true, true, 1,
       farewell + "\nlightning: log.txt: No space left on device\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(cwd());
    fs::create_directory(cwd());
    Launch& launch = c.launch;
    if (launch.args.empty()) {
      launch.program = LIGHTNING_PROGRAM;
      launch.env = {{"PC_FRONTEND", "headless"}};
    }
    if (c.log_on_full_disk) {
      ASSERT_EQ(mknod((cwd() / "log.txt").c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    }
    const fs::path both = root_ / "both.txt";
    int fd = -1;
    if (c.one_file) {
      fd = open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      launch.stdout_fd = launch.stderr_fd = fd;
    } else if (!c.log_on_full_disk) {
      fd = open(full.c_str(), O_WRONLY);
      launch.stdout_fd = fd;
    }
    const Ran ran = run(launch);
    if (fd >= 0) close(fd);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(c.one_file ? read_text(both) : ran.err, c.err);
  }
}

TEST_F(CaptureProgram, BadCommandLinesAreRefusedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
    const char* needs = nullptr;  // an output the case needs the build to have
  };
  const Case cases[] = {
      {{"--frames", "ten"}, "--frames: 'ten' is not a whole number"},
      {{"--frames", "-3"}, "--frames: '-3' is not a whole number"},
      {{"--frames", "99999999999999999999999"}, "--frames: '99999999999999999999999' is too large"},
      {{"--scale", "0", "--gif", "a.gif"}, "--scale: 0 is out of range (1 to 16)"},
      {{"--scale", "17"}, "--scale: 17 is out of range"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"--gif"}, "--gif needs a value"},
      {{"--framecrc="}, "--framecrc needs a value"},
      {{"frames"}, "unexpected argument 'frames'"},
      {{"--frames", "0", "--gif", "a.gif"}, "--gif needs at least one frame", "--gif"},
      {{"--video", "run.avi"}, "--video: 'run.avi': a film's name ends in .mkv (FFV1)", "--video"},
      // One file can take one output, and the demo's log.txt none.
      {{"--framecrc", "x", "--gif", "x"},
       "--gif 'x' and --framecrc 'x' are the same file",
       "--gif"},
      {{"--video", "v.mkv", "--framecrc", "./v.mkv"},
       "--video 'v.mkv' and --framecrc './v.mkv' are the same file",
       "--video"},
      {{"--framecrc", "log.txt"},
       "--framecrc 'log.txt' and the demo's own log.txt are the same file"},
      // An output named twice would lose one of them; options are written out whole, as
      // the PC's are; a film's kind is named by its extension or --format.
      {{"--framecrc", "a.txt", "--framecrc", "b.txt"},
       "--framecrc given twice ('a.txt', then 'b.txt'): a capture writes each output once"},
      {{"--fram", "4", "--framecrc", "c.txt"}, "unknown option '--fram'"},
      {{"--framecrc", "c.txt", "--format", "mkv"},
       "--format names the film's kind, and there is no --video"},
      {{"--video", "-"}, "--video: '-': a film's name ends in .mkv (FFV1)", "--video"},
      {{"--video", "-", "--format", "avi"}, "--format: 'avi' is no film of this build", "--video"},
      {{"--video-bios"}, "--video-bios needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    if (c.needs != nullptr && !built(c.needs)) continue;  // refused for that reason first
    const Ran ran = run(c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find(std::string("lightning-capture: ") + c.says), std::string::npos)
        << ran.err;
    EXPECT_NE(ran.err.find("--help"), std::string::npos);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(files(), Files{});
  }
}

// Two names of one file, after following links, whether the file exists or not, standard
// output when it is the demo's log.txt, and a name that a --png folder gives its frames
// (any frame's, as --overwrite removes those past the last) or that one of its frames is:
// refused before anything runs, the files as they were.
TEST_F(CaptureProgram, OutputsThatAreOneFileAreRefused) {
  NEEDS_OUTPUTS("--framecrc", "--gif");
  std::ofstream(cwd() / "data.txt") << "kept";
  fs::create_symlink("data.txt", cwd() / "link");
  fs::create_hard_link(cwd() / "data.txt", cwd() / "hard");
  fs::create_symlink("log.txt", cwd() / "logs");
  fs::create_symlink("new.txt", cwd() / "dangling");
  fs::create_directory(cwd() / "dd");
  fs::create_hard_link(cwd() / "data.txt", cwd() / "dd" / "frame-000000.png");
  fs::create_symlink("dd/frame-000007.png", cwd() / "frame");
  const struct {
    std::vector<std::string> args;
    const char* says;
    bool stdout_to_log = false;
    const char* needs = nullptr;  // an output the case needs the build to have
  } cases[] = {
      {{"--framecrc", "link", "--gif", "data.txt"}, "--gif 'data.txt' and --framecrc 'link'"},
      {{"--framecrc", "hard", "--gif", "data.txt"}, "--gif 'data.txt' and --framecrc 'hard'"},
      {{"--framecrc", "dangling", "--gif", "new.txt"}, "--gif 'new.txt' and --framecrc 'dangling'"},
      {{"--gif", "logs"}, "--gif 'logs' and the demo's own log.txt"},
      {{"--framecrc", "-"}, "--framecrc '-' and the demo's own log.txt", true},
      {{"--frames", "3", "--png", "dd", "--gif", "dd/frame-000001.png"},
       "--gif 'dd/frame-000001.png' and a frame of --png 'dd'",
       false,
       "--png"},
      {{"--png", ".", "--framecrc", "frame-000000.png"},
       "--framecrc 'frame-000000.png' and a frame of --png '.'",
       false,
       "--png"},
      {{"--overwrite", "--frames", "3", "--png", "./dd/", "--framecrc", "frame"},
       "--framecrc 'frame' and a frame of --png './dd/'",
       false,
       "--png"},
      {{"--overwrite", "--png", "dd", "--gif", "hard"},
       "--gif 'hard' and a frame of --png 'dd'",
       false,
       "--png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    if (c.needs != nullptr && !built(c.needs)) continue;
    Launch launch(c.args);
    if (c.stdout_to_log) {
      launch.stdout_fd = open((cwd() / "log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const Ran ran = run(launch);
    if (launch.stdout_fd >= 0) close(launch.stdout_fd);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.err, std::string("lightning-capture: ") + c.says +
                           " are the same file\nTry 'lightning-capture --help'.\n");
    EXPECT_EQ(read_text(cwd() / "data.txt"), "kept");
    if (c.stdout_to_log) fs::remove(cwd() / "log.txt");  // the test's own, not the demo's
    EXPECT_EQ(files(), (Files{"dangling", "data.txt", "dd", "frame", "hard", "link", "logs"}));
    EXPECT_EQ(files("dd"), Files{"frame-000000.png"});
  }
}

TEST_F(CaptureProgram, AnOutputThatCannotBeWrittenLeavesNothingBehind) {
  NEEDS_OUTPUTS("--framecrc", "--gif");
  const Ran ran = run({"--frames", "5", "--framecrc", "crc.txt", "--gif", "missing/run.gif"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("missing/run.gif: No such file or directory"), std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(files(), Files{});
}

// A film beside the other outputs; FFmpeg's libraries say nothing on the terminal.
TEST_F(CaptureProgram, AFilmIsWrittenBesideTheOtherOutputs) {
  NEEDS_OUTPUTS("--framecrc", "--gif", "--video");
  const Ran ran =
      run({"--frames", "8", "--framecrc", "crc.txt", "--gif", "run.gif", "--video", "run.mkv"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, kFarewell);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(files(), (Files{"crc.txt", "log.txt", "run.gif", "run.mkv"}));
  EXPECT_EQ(read_text(cwd() / "run.mkv").substr(0, 4), "\x1a\x45\xdf\xa3");  // Matroska

  // The H.264 encoder reports to the terminal unless told not to.
  const Ran mp4 = run({"--frames", "8", "--video", "run.mp4"});
  if (mp4.status == 2) GTEST_SKIP() << mp4.err;
  EXPECT_EQ(mp4.status, 0) << mp4.err;
  EXPECT_EQ(mp4.err, "");
  EXPECT_EQ(read_text(cwd() / "run.mp4").substr(4, 4), "ftyp");
}

TEST_F(CaptureProgram, HelpDescribesEveryOptionAndVersionSaysWhichOneThisIs) {
  const Ran version = run({"--version", "--bogus"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lightning-capture " LIGHTNING_VERSION "\nCopyright", 0), 0u)
      << version.out;
  EXPECT_EQ(version.err, "");

  const Ran ran = run({"--help"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out.rfind("Usage: lightning-capture", 0), 0u);
  for (const char* option : {"--frames", "--scale"}) {
    EXPECT_NE(ran.out.find(option), std::string::npos) << option;
  }
  for (const Output& output : kOutputs) {
    EXPECT_EQ(ran.out.find(std::string("[") + output.option + " ") != std::string::npos,
              output.built)
        << output.option;
  }
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(files(), Files{});
}

TEST_F(CaptureProgram, OutputsTheBuildLeftOutAreRefusedWithTheReason) {
  const std::string help = run({"--help"}).out;
  int left_out = 0;
  for (const Output& output : kOutputs) {
    if (output.built) continue;
    SCOPED_TRACE(output.option);
    ++left_out;
    const Ran ran = run({output.option, "x"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find(std::string("lightning-capture: ") + output.refusal), std::string::npos)
        << ran.err;
    EXPECT_EQ(files(), Files{});
    EXPECT_NE(help.find(std::string(output.option) + "; "), std::string::npos) << help;
  }
  if (left_out == 0) {
    GTEST_SKIP() << "this build has every output (a build configured with, for instance, "
                    "-DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON runs this test)";
  }
}

// A capture maps the libraries of the outputs it writes and no others, as the dynamic
// loader reports what it loads (LD_DEBUG=files): the checksums no PNG, GIF or film library,
// the film FFmpeg's, and --help none of them.
TEST_F(CaptureProgram, ACaptureLoadsOnlyTheLibrariesOfItsOutputs) {
  NEEDS_OUTPUTS("--framecrc");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> loaded, not_loaded;
    const char* needs = nullptr;
  };
  const std::vector<std::string> everything = {"libpng",      "libgif",     "libavcodec",
                                               "libavformat", "libswscale", "libavutil"};
  const Case cases[] = {
      {{"--help"}, {}, everything},
      {{"--frames", "2", "--framecrc", "crc.txt"}, {}, everything},
      {{"--frames", "2", "--framecrc", "crc.txt", "--png", "."},
       {"lightning-png.so [0]", "file=libpng16.so"},
       {"libgif", "libavcodec"},
       "--png"},
      {{"--frames", "2", "--gif", "run.gif"},
       {"lightning-gif.so [0]", "file=libgif.so"},
       {"libpng", "libavcodec"},
       "--gif"},
      {{"--frames", "2", "--video", "run.mkv"},
       {"lightning-video.so [0]", "file=libavcodec.so", "file=libavformat.so"},
       {"libgif"},
       "--video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    if (c.needs != nullptr && !built(c.needs)) continue;
    Launch launch(c.args);
    launch.args.push_back("-y");  // the cases share their outputs' names
    launch.env["LD_DEBUG"] = "files";
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The loader's lines name each file it maps: "file=libpng16.so.16 [0];  needed by ...",
    // a module by its path.
    for (const std::string& name : c.loaded) {
      EXPECT_NE(ran.err.find(name), std::string::npos) << name;
    }
    for (const std::string& name : c.not_loaded) {
      EXPECT_EQ(ran.err.find("file=" + name), std::string::npos) << name;
    }
  }
}

// A film whose libraries cannot be loaded (here a copy of the film's module that asks for
// a libavcodec no machine has, beside a copy of the program) is refused with the reason,
// nothing having run; the checksums are written all the same.
TEST_F(CaptureProgram, AFilmWhoseLibrariesAreMissingIsRefusedWithTheReason) {
  NEEDS_OUTPUTS("--framecrc", "--video");
  const fs::path built_module =
      fs::path(LIGHTNING_CAPTURE).parent_path() / LIGHTNING_MODULE_FOLDER / "lightning-video.so";
  const fs::path bin = root_ / "bin", modules = bin / LIGHTNING_MODULE_FOLDER;
  fs::create_directories(modules);
  fs::copy_file(LIGHTNING_CAPTURE, bin / "lightning-capture");
  std::string module = read_text(built_module);
  const size_t soname = module.find("libavcodec.so.");
  ASSERT_NE(soname, std::string::npos);
  module.replace(soname, 10, "libavcodex");
  std::ofstream(modules / "lightning-video.so", std::ios::binary) << module;

  Launch launch({"--frames", "2", "--framecrc", "crc.txt", "--video", "run.mkv"});
  launch.program = (bin / "lightning-capture").string();
  const Ran ran = run(launch);
  EXPECT_EQ(ran.status, 2);
  EXPECT_NE(ran.err.find("lightning-capture: --video: lightning-video.so cannot be loaded: "
                         "libavcodex.so."),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(files(), Files{});

  launch.args = {"--frames", "2", "--framecrc", "crc.txt"};
  EXPECT_EQ(run(launch).status, 0);
  EXPECT_EQ(files(), (Files{"crc.txt", "log.txt"}));
}

// A sink of a module that runs out of memory ends the capture with the reason, as one of
// the program's own does: the exception crosses from the module into the program.
TEST_F(CaptureProgram, AModuleOutOfMemoryEndsTheCaptureWithTheReason) {
  NEEDS_OUTPUTS("--gif");
  const fs::path bin = root_ / "bin", modules = bin / LIGHTNING_MODULE_FOLDER;
  fs::create_directories(modules);
  fs::copy_file(LIGHTNING_CAPTURE, bin / "lightning-capture");
  fs::copy_file(OUT_OF_MEMORY_MODULE, modules / "lightning-gif.so");

  Launch launch({"--frames", "2", "--gif", "run.gif"});
  launch.program = (bin / "lightning-capture").string();
  const Ran ran = run(launch);
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("lightning-capture: out of memory"), std::string::npos) << ran.err;
  EXPECT_EQ(files(), Files{"log.txt"});
}

// The checksum list of the demo's first four frames, as a plain run writes it.
constexpr char kFourFrames[] = "0 84 b25e7510\n1 60 45b051ff\n2 95 d54b4277\n3 55 ";

std::string file_type(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISCHR(st.st_mode)) return "device";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

// Everything a descriptor gives until its end, read on a thread of its own.
class Reader {
 public:
  explicit Reader(int fd)
      : thread_([this, fd] {
          char buffer[4096];
          for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got_.append(buffer, n);
          close(fd);
        }) {}
  std::string text() {
    if (thread_.joinable()) thread_.join();
    return got_;
  }
  ~Reader() { text(); }

 private:
  std::string got_;
  std::thread thread_;
};

// What is there already is never replaced unasked, as ffmpeg asks first: a file, one a link
// leads to, and a --png folder's frames are refused, nothing having run, unless -y or
// --overwrite says to replace them.
TEST_F(CaptureProgram, OutputsThereAlreadyAreReplacedOnlyWhenTheCommandLineSaysSo) {
  NEEDS_OUTPUTS("--framecrc", "--png");
  std::ofstream(cwd() / "crc.txt") << "mine";
  fs::create_symlink("crc.txt", cwd() / "link");
  fs::create_directory(cwd() / "png");
  std::ofstream(cwd() / "png" / "frame-000000.png") << "mine";
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case refused[] = {
      {{"--framecrc", "crc.txt"},
       "--framecrc 'crc.txt' exists already; --overwrite (-y) replaces it"},
      {{"--framecrc", "link"}, "--framecrc 'link' exists already"},
      {{"--png", "png"},
       "--png 'png' holds the frames of an earlier capture (1); --overwrite (-y) replaces them"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args.back());
    const Ran ran = run(c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find(std::string("lightning-capture: ") + c.says), std::string::npos)
        << ran.err;
    EXPECT_EQ(read_text(cwd() / "crc.txt"), "mine");
    EXPECT_EQ(read_text(cwd() / "png" / "frame-000000.png"), "mine");
    EXPECT_FALSE(fs::exists(cwd() / "log.txt"));  // nothing ran
  }
  for (const char* consent : {"-y", "--overwrite"}) {
    SCOPED_TRACE(consent);
    const Ran ran = run({"--frames", "2", "--framecrc", "link", "--png", "png", consent});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(read_text(cwd() / "crc.txt").rfind("0 84 ", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(cwd() / "link"));
    EXPECT_NE(read_text(cwd() / "png" / "frame-000000.png"), "mine");
  }
}

// "--" ends the options: what follows is the program's command line, which the demo
// ignores, as on the PC. --video-bios and --dir are the capture's as they are every PC
// program's: the video BIOS wins over PC_VIDEO_BIOS, and the program runs in --dir's folder
// while the outputs' names stay the current directory's.
TEST_F(CaptureProgram, TheOptionsEndAtTheirEndAndTheVideoBiosIsAnOption) {
  NEEDS_OUTPUTS("--framecrc");
  const Ran ended = run({"--frames", "2", "--framecrc", "-", "--", "--gif", "x.gif", "-y"});
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(std::count(ended.out.begin(), ended.out.end(), '\n'), 2) << ended.out;
  EXPECT_EQ(files(), Files{"log.txt"});

  fs::create_directory(cwd() / "folder");
  const Ran moved = run({"--frames", "2", "--framecrc", "crc.txt", "--dir", "folder"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(read_text(cwd() / "crc.txt").rfind("0 84 ", 0), 0u);
  EXPECT_EQ(read_text(cwd() / "folder/log.txt").rfind("Logueando", 0), 0u);
  // A ROM image named by a relative path is the one where the command was given.
  const Ran rom = run({"--frames", "2", "--framecrc", "-", "--dir", "folder", "--video-bios", "."});
  EXPECT_EQ(rom.status, 2);
  EXPECT_NE(rom.err.find("'" + cwd().string() + "/.': Is a directory"), std::string::npos)
      << rom.err;
  const Ran nowhere = run({"--frames", "2", "--framecrc", "-", "--dir", "missing"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("--dir 'missing': No such file or directory"), std::string::npos)
      << nowhere.err;
  fs::remove(cwd() / "crc.txt");
  fs::remove(cwd() / "folder/log.txt");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    const char* says;  // on standard error
  };
  const Case cases[] = {
      {{"--video-bios", "builtin"}, {{"PC_VIDEO_BIOS", "missing.rom"}}, 0, ""},
      {{"--video-bios=folder"}, {}, 2, "folder"},
      {{}, {{"PC_VIDEO_BIOS", "folder"}}, 2, "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "PC_VIDEO_BIOS" : c.args.front());
    Launch launch(c.args);
    launch.args.insert(launch.args.end(), {"--frames", "2", "--framecrc", "-", "-q"});
    launch.env = c.env;
    const Ran ran = run(launch);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
  }
}

// A film on standard output, its kind named by --format (no extension says it there): a
// pipe into a player takes it, here FFmpeg's ffprobe, which names its codec.
TEST_F(CaptureProgram, AFilmStreamsToStandardOutputInTheKindFormatNames) {
  NEEDS_OUTPUTS("--video");
  struct Case {
    const char* format;
    std::string starts;  // the container's first bytes, or those from `at` on
    size_t at;
    const char* codec;
  };
  const Case cases[] = {
      {"mkv", "\x1a\x45\xdf\xa3", 0, "ffv1"},
      {"mp4", "ftyp", 4, "h264"},
      {"webm", "\x1a\x45\xdf\xa3", 0, "vp9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    Launch launch({"--frames", "3", "--video", "-", "--format", c.format});
    launch.stdout_fd = pipe_ends[1];
    const pid_t pid = start(launch);
    close(pipe_ends[1]);
    Reader reader(pipe_ends[0]);
    const Ran ran = finish(pid);
    const std::string film = reader.text();
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, kFarewell);  // the demo's own output, beside the film
    ASSERT_GT(film.size(), c.at + c.starts.size());
    EXPECT_EQ(film.substr(c.at, c.starts.size()), c.starts);
    EXPECT_EQ(files(), Files{"log.txt"});
    if (e2e::command_output("command -v ffprobe").empty()) continue;
    std::ofstream(root_ / "film", std::ios::binary) << film;
    EXPECT_EQ(
        e2e::command_output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 - <" +
                            (root_ / "film").string()),
        std::string(c.codec) + "\n");
  }
}

// What is not a regular file is written through, never replaced: the link stays a link
// (its target gets the list, a relative one from the link's folder), the FIFO and the
// socket stay, and their readers get the list as it is written.
TEST_F(CaptureProgram, WhatIsNotARegularFileIsWrittenNotReplaced) {
  NEEDS_OUTPUTS("--framecrc");
  const fs::path dir = cwd();
  fs::create_directory(dir / "data");
  fs::create_symlink("crc.txt", dir / "data" / "relative");
  fs::create_symlink("data/relative", dir / "chain");
  fs::create_symlink("new.txt", dir / "dangling");
  std::ofstream(dir / "kept.txt") << "an earlier list";
  fs::permissions(dir / "kept.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct Case {
    const char* path;
    const char* type;     // what the path is, before and after
    const char* written;  // where the list lands
  };
  const Case cases[] = {
      {"chain", "link", "data/crc.txt"},
      {"dangling", "link", "new.txt"},
      {"kept.txt", "file", "kept.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Ran ran = run({"--frames", "4", "--framecrc", c.path, "--overwrite"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(file_type(dir / c.path), c.type);
    EXPECT_EQ(read_text(dir / c.written).rfind(kFourFrames, 0), 0u) << read_text(dir / c.written);
  }
  EXPECT_EQ(fs::status(dir / "kept.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    const pid_t pid = start({{"--frames", "4", "--framecrc", "fifo"}});
    Reader reader(open((dir / "fifo").c_str(), O_RDONLY));  // the capture waits for it
    EXPECT_EQ(finish(pid).status, 0);
    EXPECT_EQ(reader.text().rfind(kFourFrames, 0), 0u);
  }
  EXPECT_EQ(file_type(dir / "fifo"), "fifo");

  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  {
    const pid_t pid = start({{"--frames", "4", "--framecrc", "socket"}});
    Reader reader(accept(listener, nullptr, nullptr));
    EXPECT_EQ(finish(pid).status, 0);
    EXPECT_EQ(reader.text().rfind(kFourFrames, 0), 0u);
  }
  close(listener);
  EXPECT_EQ(file_type(dir / "socket"), "socket");
  EXPECT_EQ(files(), (Files{"chain", "dangling", "data", "fifo", "kept.txt", "log.txt", "new.txt",
                            "socket"}));
}

TEST_F(CaptureProgram, ADeviceNodeIsWrittenAsAStream) {
  NEEDS_OUTPUTS("--framecrc");
  // The null device's own number, made in the test's folder.
  const std::string node = (cwd() / "null").string();
  if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno)
                 << "; it takes root)";
  }
  if (const int fd = open(node.c_str(), O_WRONLY); fd >= 0) {
    close(fd);
  } else {
    GTEST_SKIP() << "a device node here cannot be opened (" << std::strerror(errno)
                 << "; a file system mounted nodev)";
  }
  const Ran ran = run({"--frames", "200", "--framecrc", "null"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(file_type(cwd() / "null"), "device");
  EXPECT_EQ(files(), (Files{"log.txt", "null"}));
}

// Standard output as '-' or /dev/stdout (the program's farewell then goes to standard
// error), and a descriptor that process substitution names.
TEST_F(CaptureProgram, StandardOutputAndProcessSubstitutionTakeTheOutputs) {
  NEEDS_OUTPUTS("--framecrc", "--gif");
  for (const char* path : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(path);
    const Ran ran = run({"--frames", "4", "--gif", path});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.rfind("GIF89a", 0), 0u);
    EXPECT_EQ(ran.err, kFarewell);
    EXPECT_EQ(files(), Files{"log.txt"});
  }
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "process substitution needs /bin/bash";
  Launch bash{{"-c", "\"$0\" --frames 4 --framecrc >(cat > copy.txt); wait $!", LIGHTNING_CAPTURE}};
  bash.program = "/bin/bash";
  const Ran ran = run(bash);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(read_text(cwd() / "copy.txt").rfind(kFourFrames, 0), 0u);
  EXPECT_EQ(files(), (Files{"copy.txt", "log.txt"}));

  const Ran both = run({"--framecrc", "-", "--gif", "/dev/stdout"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--framecrc and --gif both write to standard output"), std::string::npos)
      << both.err;
}

// A GIF is not written to a terminal on standard output, however the path names it:
// nothing runs, and the terminal is left untouched. The checksums' lines may go there.
TEST_F(CaptureProgram, BinaryOutputsRefuseATerminalAsStandardOutput) {
  NEEDS_OUTPUTS("--framecrc", "--gif");
  fs::create_symlink("/dev/stdout", cwd() / "link.gif");
  const struct {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {{"--frames", "4", "--gif", "-"}, true},
      {{"--frames", "4", "--gif", "/dev/stdout"}, true},
      {{"--frames", "4", "--gif", "link.gif"}, true},
      {{"--frames", "4", "--framecrc", "-"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[3]);
    int terminal = -1, side = -1;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    Launch launch(c.args);
    launch.stdout_fd = side;
    const pid_t pid = start(launch);
    close(side);
    Reader reader(terminal);
    const Ran ran = finish(pid);
    const std::string shown = reader.text();
    if (c.refused) {
      EXPECT_EQ(ran.status, 2);
      EXPECT_EQ(ran.err,
                "lightning-capture: --gif: GIF not written to a terminal (standard output is "
                "one)\nTry 'lightning-capture --help'.\n");
      EXPECT_EQ(shown, "");
      EXPECT_EQ(files(), Files{"link.gif"});  // not even the demo's log.txt
    } else {
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(shown.rfind("0 ", 0), 0u) << shown;
      EXPECT_EQ(ran.err, kFarewell);
    }
  }
}

// The README shows docs/lightning.gif with the command that made it: that command, run
// now, makes the same bytes (a change to the demo or the GIF's encoder means running it
// again).
TEST_F(CaptureProgram, TheReadmesGifIsWhatItsCommandMakes) {
  NEEDS_OUTPUTS("--gif");
  const fs::path source = LIGHTNING_SOURCE_DIR;
  std::istringstream readme(read_text(source / "README.md"));
  std::vector<std::string> words;
  for (std::string line; words.empty() && std::getline(readme, line);) {
    if (line.find(" --gif docs/lightning.gif") == std::string::npos) continue;
    std::istringstream split(line);
    for (std::string word; split >> word;)
      words.push_back(word == "docs/lightning.gif" ? "shown.gif" : word);
  }
  ASSERT_FALSE(words.empty()) << "the README shows no command that makes docs/lightning.gif";
  ASSERT_EQ(words.front(), "build/apps/lightning-capture");
  words.erase(words.begin());
  const Ran ran = run(words);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(read_text(cwd() / "shown.gif") == read_text(source / "docs/lightning.gif"))
      << "docs/lightning.gif is not what the README's command makes now: run it again";
}

// The names that start with a dot below `dir`: the capture's temporaries.
size_t hidden_files(const fs::path& dir) {
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    count += entry.path().filename().string().starts_with('.');
  }
  return count;
}

// Every signal whose default action ends the process (man 7 signal: Term and Core), the
// real-time ones too, and the faults as another process sends them (kill's SI_USER): the
// temporaries go, then the signal ends the process as it would have.
TEST_F(CaptureProgram, ASignalLeavesNoFileBehind) {
  NEEDS_OUTPUTS("--framecrc", "--png", "--gif");
  fs::create_directory(cwd() / "png");
  std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT,  SIGPIPE, SIGABRT,
                              SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,   SIGTRAP, SIGSYS,
                              SIGUSR1, SIGUSR2,   SIGALRM, SIGXCPU,  SIGXFSZ, SIGPROF,
                              SIGIO,   SIGVTALRM, SIGPWR,  SIGSTKFLT};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = start(
        {{"--frames", "1000000", "--framecrc", "crc.txt", "--png", "png", "--gif", "run.gif"}});
    // Under way: the two files and some frames wait under their temporary names.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hidden_files(cwd()) < 6 && std::chrono::steady_clock::now() < end) usleep(2000);
    EXPECT_GE(hidden_files(cwd()), 6u);
    kill(pid, signal);
    const int status = finish(pid, 10).status;
    const bool fault =
        signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
    if (testsupport::kSanitized && fault) {
      EXPECT_NE(status, 0);  // the sanitizer's handler ends it, with its own status
    } else {
      EXPECT_EQ(status, 128 + signal);
    }
    EXPECT_EQ(files(), (Files{"log.txt", "png"}));
    EXPECT_EQ(files("png"), Files{});
  }
}

// The names that start with a dot in `dir`.
Files hidden_names(const fs::path& dir) {
  Files names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// SIGKILL cannot be caught: what it leaves, the next capture to the same outputs removes,
// saying so in one line. A process id that another process has taken since (it started at
// another time) owns no temporaries any more; one of a name that is not among the outputs
// stays, and so do those of a capture still running.
TEST_F(CaptureProgram, TemporariesLeftByAProcessThatNoLongerRunsAreRemoved) {
  NEEDS_OUTPUTS("--framecrc", "--png", "--gif");
  fs::create_directory(cwd() / "png");
  const std::vector<std::string> outputs = {"--framecrc", "crc.txt", "--png",      "png",
                                            "--gif",      "run.gif", "--overwrite"};
  auto capture = [&](const char* frames) {
    std::vector<std::string> args = {"--frames", frames};
    args.insert(args.end(), outputs.begin(), outputs.end());
    return Launch{args};
  };
  // Started, and run until its two files and some frames wait under temporary names.
  auto under_way = [&]() {
    const size_t before = hidden_files(cwd());
    const pid_t pid = start(capture("1000000"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (hidden_files(cwd()) < before + 6 && std::chrono::steady_clock::now() < end) {
      usleep(2000);
    }
    return pid;
  };
  const pid_t killed = under_way();
  kill(killed, SIGKILL);
  EXPECT_EQ(finish(killed).status, 128 + SIGKILL);
  const size_t left = hidden_files(cwd());
  ASSERT_GE(left, 6u);
  const pid_t reused = getpid();  // running, but not since the tick after boot
  const std::string other = ".other.txt." + std::to_string(killed) + "-1.abcdef";
  std::ofstream(cwd() / (".crc.txt." + std::to_string(reused) + "-1.abcdef")) << "x";
  std::ofstream(cwd() / other) << "x";

  const Ran ran = run(capture("3"));
  ASSERT_EQ(ran.status, 0) << ran.err;
  const auto [first, second] = std::minmax(killed, reused);
  EXPECT_EQ(ran.err, "lightning-capture: removed " + std::to_string(left + 1) +
                         " temporary files left by processes " + std::to_string(first) + ", " +
                         std::to_string(second) + ", which no longer run\n");
  EXPECT_EQ(hidden_names(cwd()), Files{other});
  EXPECT_EQ(hidden_names(cwd() / "png"), Files{});
  EXPECT_EQ(files("png"), (Files{"frame-000000.png", "frame-000001.png", "frame-000002.png"}));

  const pid_t running = under_way();
  const Files running_own = hidden_names(cwd() / "png");
  const Ran beside = run(capture("3"));
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.err, "");
  const Files still_there = hidden_names(cwd() / "png");
  EXPECT_TRUE(std::includes(still_there.begin(), still_there.end(), running_own.begin(),
                            running_own.end()));
  EXPECT_EQ(hidden_names(cwd()).size(), 3u);  // its checksums' and GIF's, and `other`
  kill(running, SIGTERM);
  EXPECT_EQ(finish(running).status, 128 + SIGTERM);
  EXPECT_EQ(hidden_names(cwd()), Files{other});
}

// A film's encoder runs threads of its own, and a signal may reach any of them.
TEST_F(CaptureProgram, ASignalLeavesNoFilmBehind) {
  NEEDS_OUTPUTS("--video");
  const char* film =
      run({"--frames", "1", "--video", "run.mp4"}).status == 0 ? "run.mp4" : "run.mkv";
  fs::remove(cwd() / film);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = start({{"--frames", "1000000", "--scale", "2", "--video", film}});
    // Under way: the film's temporary holds its first frames.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto written = [&] {
      for (const auto& entry : fs::directory_iterator(cwd())) {
        if (entry.path().filename().string().starts_with('.') && entry.file_size() > 65536) {
          return true;
        }
      }
      return false;
    };
    while (!written() && std::chrono::steady_clock::now() < end) usleep(2000);
    EXPECT_TRUE(written());
    kill(pid, signal);
    EXPECT_EQ(finish(pid).status, 128 + signal);
    EXPECT_EQ(files(), Files{"log.txt"});
  }
}

// One line of progress on a terminal's standard error, erased at the end; none elsewhere.
TEST_F(CaptureProgram, ALongCaptureShowsItsProgressOnATerminal) {
  NEEDS_OUTPUTS("--framecrc");
  // Long enough to take about two seconds in this build on this machine.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(run({"--frames", "5000", "--framecrc", "crc.txt"}).status, 0);
  const double seconds_per_frame =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() / 5000;
  const std::string frames = std::to_string(std::max(5000, int(2.0 / seconds_per_frame)));

  // At the same time: on terminals that take escapes, that TERM says take none, and with
  // --quiet; and with standard error a file.
  struct Case {
    const char* term;
    bool quiet;
    pid_t pid = -1;
    std::unique_ptr<Reader> reader;
  };
  Case cases[] = {{"xterm", false, -1, {}}, {"dumb", false, -1, {}}, {"xterm", true, -1, {}}};
  for (Case& c : cases) {
    int terminal = -1, side = -1;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    const std::string output = "crc-" + std::to_string(&c - cases) + ".txt";
    Launch launch({"--frames", frames, "--framecrc", output});
    if (c.quiet) launch.args.push_back("--quiet");
    launch.env["TERM"] = c.term;
    launch.stderr_fd = side;
    c.pid = start(launch);
    close(side);
    c.reader = std::make_unique<Reader>(terminal);
  }
  const pid_t to_file = start(Launch({"--frames", frames, "--framecrc", "crc-file.txt"}));
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.quiet ? " --quiet" : ""));
    const Ran ran = finish(c.pid);
    const std::string shown = c.reader->text();
    ASSERT_EQ(ran.status, 0);
    if (c.quiet) {
      EXPECT_EQ(shown, "");
      EXPECT_EQ(ran.out, "");  // not even the farewell
      continue;
    }
    EXPECT_NE(shown.find(" of " + frames + " frames, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" frames/s, "), std::string::npos) << shown;
    if (std::string_view(c.term) == "dumb") {
      EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
      EXPECT_TRUE(shown.ends_with(" \r")) << shown;  // the line blanked with spaces
    } else {
      EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
    }
    EXPECT_EQ(ran.out, kFarewell);
  }
  const Ran unshown = finish(to_file);
  ASSERT_EQ(unshown.status, 0);
  EXPECT_EQ(unshown.err, "");
}

// The README promises two captures the same to the byte, log.txt included, whose third
// line is a heap address: run after run, with the address space randomised as it is by
// default, the C runtime's heap never lands where the PC places its blocks.
TEST_F(CaptureProgram, ManyCapturesAreTheSameToTheByte) {
  NEEDS_OUTPUTS("--framecrc");
  const std::string randomised = read_text("/proc/sys/kernel/randomize_va_space");
  if (randomised.rfind("0", 0) == 0) {
    std::printf(
        "[   NOTE   ] address-space randomisation is off (randomize_va_space is 0): "
        "the runs cannot show the heap moving\n");
  }
  std::vector<std::string> args = {"--frames", "3", "--framecrc", "crc.txt", "-y"};
  std::vector<std::string> outputs = {"log.txt", "crc.txt"};
  if (built("--gif")) {
    args.insert(args.end(), {"--gif", "run.gif"});
    outputs.push_back("run.gif");
  }
  constexpr int kRuns = 400, kAtOnce = 4;
  std::string first;
  for (int run = 0; run < kRuns; run += kAtOnce) {
    std::vector<pid_t> started;
    for (int i = 0; i < kAtOnce; ++i) {
      Launch launch(args);
      launch.directory = root_ / ("run" + std::to_string(i));
      fs::create_directories(launch.directory);
      started.push_back(start(launch));
    }
    for (int i = 0; i < kAtOnce; ++i) {
      const Ran ran = finish(started[i]);
      ASSERT_EQ(ran.status, 0) << ran.err;
      std::string bytes;
      for (const std::string& output : outputs) {
        bytes += read_text(root_ / ("run" + std::to_string(i)) / output) + '\0';
      }
      if (first.empty()) first = bytes;
      ASSERT_TRUE(bytes == first) << "run " << run + i << " differs; its log.txt:\n"
                                  << read_text(root_ / ("run" + std::to_string(i)) / "log.txt");
    }
  }
  EXPECT_EQ(first.substr(0, 14), "Logueando...\r\n");
}

// The one scheme every program follows, each case as a person meets it.
TEST_F(CaptureProgram, EveryProgramFollowsOneSchemeOfExitStatuses) {
  NEEDS_OUTPUTS("--framecrc");
  const bool rom = romtest::missing(true).empty();
  const std::map<std::string, std::string> headless = {{"PC_FRONTEND", "headless"}};
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env = {};
    int status;
    const char* says;  // on standard error
    bool needs_rom = false;
    rlim_t file_size_limit = RLIM_INFINITY;
    std::vector<int> closed = {};  // standard descriptors it starts without
    // Makes what the case needs in its working directory; false: it cannot be had here.
    bool (*prepare)(const fs::path& cwd) = nullptr;
    rlim_t address_space = RLIM_INFINITY;
    // Holds once the film's libraries are loaded only for a film: a capture without one
    // then never maps them.
    bool needs_film_on_demand = false;
  };
  // The libraries the dynamic loader maps before the capture's main runs.
  const std::string loaded_at_start =
      e2e::command_output("LD_TRACE_LOADED_OBJECTS=1 " + std::string(LIGHTNING_CAPTURE));
  const bool film_at_start = loaded_at_start.find("libavcodec") != std::string::npos;
  const auto make_fifo = [](const fs::path& dir) {
    return mkfifo((dir / "bios.fifo").c_str(), 0600) == 0;
  };
  // log.txt on a full disk: the full device's own number, made in the test's folder (it
  // takes root, and a file system that allows device nodes).
  const auto full_log = [](const fs::path& dir) {
    const std::string node = (dir / "log.txt").string();
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) return false;
    const int fd = open(node.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
    return fd >= 0;
  };
  const Case cases[] = {
      {"a capture", LIGHTNING_CAPTURE, {"--frames", "2", "--framecrc", "crc.txt"}, {}, 0, ""},
      {"a failed output",
       LIGHTNING_CAPTURE,
       {"--framecrc", "missing/crc.txt"},
       {},
       1,
       "missing/crc.txt: No such file or directory"},
      {"a program that fails",
       LIGHTNING_CAPTURE,
       {"--frames", "4", "--framecrc", "crc.txt"},
       {{"PC_VIDEO_BIOS", romtest::kVgaRom}},
       1,
       "the program ended with status 1 after 0 of 4 frames",
       true},
      {"a log.txt the disk has no room for",
       LIGHTNING_CAPTURE,
       {"--frames", "2", "--framecrc", "crc.txt"},
       {},
       1,
       "lightning-capture: the program's log.txt: No space left on device",
       false,
       RLIM_INFINITY,
       {},
       full_log},
      // ulimit -v 100000: the film's libraries alone would not fit, and the dynamic loader
      // would end the process (127) before the PC's exit statuses apply.
      {.what = "a capture without a film in 100,000 KiB of address space",
       .program = LIGHTNING_CAPTURE,
       .args = {"--frames", "2", "--framecrc", "crc.txt"},
       .status = 0,
       .says = "",
       .address_space = rlim_t{100000} * 1024,
       .needs_film_on_demand = true},
      {"a bad option", LIGHTNING_CAPTURE, {"--colour"}, {}, 2, "unknown option '--colour'"},
      {"no output", LIGHTNING_CAPTURE, {"--frames", "4"}, {}, 2, "nothing to record"},
      {"a folder as the BIOS",
       LIGHTNING_CAPTURE,
       {"--framecrc", "crc.txt"},
       {{"PC_VIDEO_BIOS", "/etc"}},
       2,
       "'/etc': Is a directory",
       true},
      {"files limited",
       LIGHTNING_CAPTURE,
       {"--framecrc", "crc.txt"},
       {},
       70,
       "File too large",
       false,
       1 << 20},
      // Nothing of the PC takes a closed descriptor's number: output that must be written
      // there fails as writing to a closed descriptor does.
      {"a capture to a closed standard output",
       LIGHTNING_CAPTURE,
       {"--frames", "5", "--framecrc", "-"},
       {},
       1,
       "lightning-capture: standard output: Bad file descriptor",
       false,
       RLIM_INFINITY,
       {STDOUT_FILENO}},
      {"the demo", LIGHTNING_PROGRAM, {}, headless, 0, ""},
      // As a DOS program does, the demo does not look at what its farewell's write answers.
      {"the demo with its standard input and output closed",
       LIGHTNING_PROGRAM,
       {},
       headless,
       0,
       "",
       false,
       RLIM_INFINITY,
       {STDIN_FILENO, STDOUT_FILENO}},
      {"the demo without its mode",
       LIGHTNING_PROGRAM,
       {},
       {{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", romtest::kVgaRom}},
       1,
       "",
       true},
      {"an unknown front-end",
       LIGHTNING_PROGRAM,
       {},
       {{"PC_FRONTEND", "tty"}},
       2,
       "PC_FRONTEND=tty"},
      {"the demo with a folder as the BIOS",
       LIGHTNING_PROGRAM,
       {},
       {{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", "/etc"}},
       2,
       "'/etc': Is a directory",
       true},
      // As a DOS program does, the demo does not look at what its log's writes answer: the
      // PC says it.
      {"the demo with a log.txt the disk has no room for",
       LIGHTNING_PROGRAM,
       {},
       headless,
       1,
       "lightning: log.txt: No space left on device",
       false,
       RLIM_INFINITY,
       {},
       full_log},
      {"the demo with a FIFO no one writes to as the BIOS",
       LIGHTNING_PROGRAM,
       {},
       {{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", "bios.fifo"}},
       2,
       "'bios.fifo': a FIFO, not a regular file",
       true,
       RLIM_INFINITY,
       {},
       make_fifo},
      {"the demo with files limited",
       LIGHTNING_PROGRAM,
       {},
       headless,
       70,
       "File too large",
       false,
       1 << 20},
      {"the report", VBEINFO_PROGRAM, {}, headless, 0, ""},
      {"the report to a closed standard output",
       VBEINFO_PROGRAM,
       {},
       headless,
       1,
       "vbeinfo: standard output: Bad file descriptor",
       false,
       RLIM_INFINITY,
       {STDOUT_FILENO}},
      {"the report with a folder as the BIOS",
       VBEINFO_PROGRAM,
       {},
       {{"PC_FRONTEND", "headless"}, {"PC_VIDEO_BIOS", "/etc"}},
       2,
       "'/etc': Is a directory",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_rom && !rom) continue;
    if (c.address_space != RLIM_INFINITY && testsupport::kSanitized) continue;  // shadow memory
    if (c.needs_film_on_demand && film_at_start) {
      std::printf(
          "[   NOTE   ] left out: %s (the film's libraries are linked at load time; "
          "they are to load on demand)\n",
          c.what);
      continue;
    }
    fs::remove_all(cwd());
    fs::create_directory(cwd());
    Launch launch(c.args);
    launch.env = c.env;
    launch.program = c.program;
    launch.file_size_limit = c.file_size_limit;
    launch.closed = c.closed;
    launch.address_space = c.address_space;
    if (c.prepare != nullptr && !c.prepare(cwd())) {
      std::printf("[   NOTE   ] left out here: %s\n", c.what);
      continue;
    }
    const Ran ran = run(launch);
    if (c.status != 0 && c.program == std::string(LIGHTNING_CAPTURE)) {
      EXPECT_FALSE(fs::exists(cwd() / "crc.txt"));  // none of its outputs
    }
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    if (c.status == 2) {
      EXPECT_FALSE(fs::exists(cwd() / "log.txt"));  // nothing ran
    }
  }
  // A signal: 128 + its number, as the shell reports it (ASignalLeavesNoFileBehind).
  const pid_t pid = start({{"--frames", "1000000", "--framecrc", "crc.txt"}});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (hidden_files(cwd()) == 0 && std::chrono::steady_clock::now() < end) usleep(2000);
  kill(pid, SIGTERM);
  EXPECT_EQ(finish(pid).status, 128 + SIGTERM);
  if (!rom)
    std::printf("[   NOTE   ] the ROM's cases left out: %s\n", romtest::missing(true).c_str());
}

}  // namespace
