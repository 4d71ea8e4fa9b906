// lightning-capture as a person runs it: from a fresh working directory, with its standard
// output and error caught, its exit status and the files it leaves checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kFarewell[] = "Dedicado a Tobrel por supuesto!!!!!!!!";

// The outputs this build has: the rest the program refuses.
#ifndef LIGHTNING_HAVE_ZLIB
#define LIGHTNING_HAVE_ZLIB 0
#endif
#ifndef LIGHTNING_HAVE_PNG
#define LIGHTNING_HAVE_PNG 0
#endif
#ifndef LIGHTNING_HAVE_GIF
#define LIGHTNING_HAVE_GIF 0
#endif
#ifndef LIGHTNING_HAVE_FFMPEG
#define LIGHTNING_HAVE_FFMPEG 0
#endif
struct Output {
  const char* option;
  bool built;
  const char* refusal;  // what the program says without it
};
constexpr Output kOutputs[] = {
    {"--framecrc", LIGHTNING_HAVE_ZLIB,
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

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ran {
  int status = -1;
  std::string out, err;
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

  // Runs the program in cwd() with no standard input.
  Ran run(std::vector<std::string> args) {
    const fs::path out = root_ / "out", err = root_ / "err";
    args.insert(args.begin(), LIGHTNING_CAPTURE);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd().c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
          !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) {
        _exit(127);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    Ran ran;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      ran.status = WEXITSTATUS(status);
    }
    ran.out = read_text(out);
    ran.err = read_text(err);
    return ran;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cwd())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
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

TEST_F(CaptureProgram, HelpDescribesEveryOption) {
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

}  // namespace
