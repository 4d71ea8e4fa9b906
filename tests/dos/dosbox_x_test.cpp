// The DOS programs in DOSBox-X, a second PC we did not write: the npm package `emulators`'s
// WebAssembly build, run headless in Node by dosbox_x.js. Each test runs DOS once from a
// description (the programs on drive C:, the configuration, the batch around one program,
// the keys and what to wait for) and holds what it showed against the PC's: the demo's
// pictures against lightning-capture's frames, the texts against the PC's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "record/crc32.h"
#include "tests/dos/dos_runs.h"
#include "tests/e2e/child.h"
#include "tests/wait_for.h"
#include "tests/whole_files.h"
#include "tests/working_directory.h"
#include "tools/json.h"

namespace {

namespace fs = std::filesystem;
using dostest::lines_of;
using testsupport::read_text;

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items)
    out += (out.size() > 1 ? "," : "") + tools::json_quote(item);
  return out + "]";
}

// The batch's last line, on the console: what a run waits for.
constexpr const char* kEnded = "lightning: the batch ended";
constexpr const char* kUntilEnded = R"({"console": "lightning: the batch ended"})";

// A run of DOSBox-X: the configuration's lines beyond the S3 card's, and the steps while
// DOS runs, each a JSON object of dosbox_x.js's.
struct Description {
  std::vector<std::string> config;
  std::vector<std::string> steps = {kUntilEnded};
};

class DosboxXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(DOSBOX_X_TESTS_NEED) != "") {
      DOS_JUDGE_MISSING("these tests need " DOSBOX_X_TESTS_NEED);
    }
    ASSERT_TRUE(dir_.enter("dosbox-x"));
  }

  void TearDown() override {
    if (dir_.path().empty()) return;
    if (HasFailure()) {
      std::cout << "dosbox_x.js said: " << errors_ << "\nconsole:\n"
                << read_text(dir_.path() / "out/console.txt")
                << "\nmessages (the last 2000 bytes):\n";
      const std::string messages = read_text(dir_.path() / "out/messages.txt");
      std::cout << messages.substr(messages.size() > 2000 ? messages.size() - 2000 : 0) << "\n";
      for (const char* name : {"RC.TXT", "SCREEN.TXT", "OUT.TXT"}) {
        std::cout << name << ":\n" << file(name) << "\n";
      }
    }
    dir_.leave();
  }

  // Runs `command` in the batch around it, in DOSBox-X: whether the driver did every step.
  bool run(const std::string& command, const Description& d = {}) {
    std::vector<std::string> config = {
        "[dosbox]",     "machine=svga_s3", "memsize=16",      "[cpu]",      "cycles=max", "[mixer]",
        "nosound=true", "[speaker]",       "pcspeaker=false", "[sblaster]", "sbtype=none"};
    config.insert(config.end(), d.config.begin(), d.config.end());
    std::string files = "{";
    for (const fs::path& program : dostest::dos_programs()) {
      files += (files.size() > 1 ? "," : "") + tools::json_quote(program.filename().string()) +
               ":" + tools::json_quote(program.string());
    }
    dostest::write_file(dir_.path() / "RUN.BAT",
                        dostest::batch_for(command, false, std::string("ECHO ") + kEnded, true));
    files += ",\"RUN.BAT\":" + tools::json_quote((dir_.path() / "RUN.BAT").string()) + "}";
    std::string steps = "[";
    for (const std::string& step : d.steps) steps += (steps.size() > 1 ? "," : "") + step;
    steps += "]";
    const std::string description = "{\"files\":" + files + ",\"config\":" + json_list(config) +
                                    ",\"commands\":[\"CALL RUN.BAT\"],\"steps\":" + steps +
                                    ",\"read\":[\"RC.TXT\",\"SCREEN.TXT\",\"OUT.TXT\",\"LOG.TXT\"]"
                                    ",\"deadline_s\":" +
                                    std::to_string(testsupport::kPatienceSeconds * 2) + "}";
    dostest::write_file(dir_.path() / "run.json", description);
    // DOSBox-X itself now and then traps in its WebAssembly module as a program whose
    // output its shell redirected into a file ends (in DOS_CloseFile, under DOS_Terminate;
    // a program run without redirection never did here), more often on a loaded machine:
    // that run is DOSBox-X's failure, not the program's, and is made again, up to five
    // times in all. SCREEN.COM writes its file itself, so a run has one redirection.
    int status = -1;
    for (int attempt = 1; attempt <= 5; ++attempt) {
      fs::remove_all(dir_.path() / "out");
      e2e::Child node(NODE, {{"HOME", dir_.path().string()}}, dir_.path().string(),
                      {DOSBOX_X_DRIVER, EMULATORS_DIR, (dir_.path() / "run.json").string(),
                       (dir_.path() / "out").string()});
      node.end_input();
      status = node.wait(testsupport::kPatienceSeconds * 4 * 1000);
      errors_ = node.errors();
      if (!(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 3)) break;
      std::cout << "DOSBox-X trapped (run " << attempt << "): " << errors_;
    }
    const bool done = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(done) << "dosbox_x.js ended with " << status << ": " << errors_;
    return done;
  }

  std::string file(const std::string& name) { return read_text(dir_.path() / "out/files" / name); }
  std::string status() { return dostest::status_in(file("RC.TXT")); }
  std::vector<std::string> screen() { return lines_of(file("SCREEN.TXT")); }

  // The pictures DOSBox-X showed, as they changed: "WIDTHxHEIGHT CRC" or "WIDTHxHEIGHT -".
  std::vector<std::string> pictures() {
    return lines_of(read_text(dir_.path() / "out/pictures.txt"));
  }

  testsupport::OwnWorkingDirectory dir_;
  std::string errors_;
};

TEST_F(DosboxXTest, TheDemoShowsThePcsFramesInOrder) {
  const dostest::PcChecksums pc = dostest::pc_checksums(dir_.path() / "pc", 400);
  ASSERT_EQ(pc.error, "");
  ASSERT_TRUE(
      run("LIGHTNIN.EXE > OUT.TXT",
          {.config = {}, .steps = {R"({"pictures": 120})", R"({"key": "q"})", kUntilEnded}}));
  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(file("OUT.TXT"), dostest::kFarewell);
  const std::string log = file("LOG.TXT");
  ASSERT_EQ(log.size(), 79u);
  EXPECT_EQ(log.substr(0, 32), pc.log.substr(0, 32));
  EXPECT_TRUE(
      dostest::with_address(log.substr(32), "Posicion del buffer32 al principio ", 8, " =\r\n"))
      << log.substr(32);

  // The mode's pictures are the PC's frames one after the other from the first; a picture
  // caught while a frame was being drawn is none of them: at most one at each change. The
  // black of the mode set before the first frame is passed over. On a loaded machine more
  // of the pictures are caught mid-frame.
  std::map<std::string, int> frame_of;
  for (int i = static_cast<int>(pc.crc.size()) - 1; i >= 0; --i) frame_of[pc.crc[i]] = i;
  const std::vector<uint8_t> black(320 * 240 * 2, 0);
  char black_crc[16];
  std::snprintf(black_crc, sizeof black_crc, "%08x", record::crc32(0, black.data(), black.size()));
  std::vector<int> order;
  int torn = 0, torn_in_a_row = 0, worst_in_a_row = 0;
  for (const std::string& picture : pictures()) {
    if (picture.rfind("640x480 ", 0) != 0 || picture.substr(8) == "-") continue;
    const std::string crc = picture.substr(8);
    if (order.empty() && crc == black_crc) continue;
    const auto it = frame_of.find(crc);
    if (it == frame_of.end()) {
      ++torn;
      worst_in_a_row = std::max(worst_in_a_row, ++torn_in_a_row);
      continue;
    }
    torn_in_a_row = 0;
    order.push_back(it->second);
  }
  ASSERT_GE(order.size(), 60u) << torn << " torn pictures";
  EXPECT_EQ(order[0], 0);
  for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(order[i], order[i - 1] + 1) << i;
  EXPECT_LE(worst_in_a_row, 1) << "torn pictures in a row";
  std::cout << "DOSBox-X: frames " << order.front() << "-" << order.back() << " in order, " << torn
            << " torn pictures\n";
}

// DOSBox-X's S3 is not DOSBox's: its BIOS lists 38 modes to DOSBox's 42 and numbers some
// of them otherwise (its 153h is 320x200x8, DOSBox's 320x480x8). The card's name, its VBE
// version and the demo's mode are the same.
TEST_F(DosboxXTest, VbeinfoReportsTheS3AsDosBoxDoes) {
  ASSERT_TRUE(run("VBEINFO.EXE > OUT.TXT"));
  EXPECT_EQ(status(), "status 0");
  const std::string out = file("OUT.TXT");
  EXPECT_EQ(out.find('\n'), out.find("\r\n") + 1);  // a text stream: CR LF
  const std::vector<std::string> here = lines_of(out), dosbox = lines_of(read_text(VBEINFO_S3));
  ASSERT_GE(here.size(), 4u);
  ASSERT_GE(dosbox.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(here.begin(), here.begin() + 3),
            std::vector<std::string>(dosbox.begin(), dosbox.begin() + 3));
  const std::string demo = "Mode = 0x170\tx= 320\ty= 240\tbits=16\tMM=6";
  EXPECT_TRUE(dostest::has_line(here, demo));
  EXPECT_TRUE(dostest::has_line(dosbox, demo));
}

TEST_F(DosboxXTest, VbetestFillsTheScreenUntilTheThirdKey) {
  // Every pixel 10000 (RGB565 2710h), little-endian.
  std::string filled;
  for (int i = 0; i < 320 * 240; ++i) filled += "\x10\x27";
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", record::crc32(0, filled.data(), filled.size()));
  ASSERT_TRUE(run("VBETEST.EXE > OUT.TXT",
                  {.config = {},
                   .steps = {std::string(R"({"picture": ")") + crc + "\"}", R"({"key": "space"})",
                             R"({"wait_ms": 500})", R"({"key": "space"})", R"({"wait_ms": 1000})",
                             R"({"not_yet": "status "})", R"({"key": "space"})", kUntilEnded}}));
  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(screen().at(0), "mode 03");
}

// Machines the programs refuse, each with its status and its line: the extender's on the
// text screen (standard error), the demo's own on standard output.
TEST_F(DosboxXTest, TheRefusalsSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> config;
    const char* status;
    const char* out;     // the demo's standard output
    const char* screen;  // a line of the text screen after it, or null
  };
  const Case cases[] = {
      {"a card without a linear frame buffer",
       {"[dosbox]", "machine=vesa_nolfb"},
       "status 1",
       "Mode has no Linear Frame Buffer\r\n",
       nullptr},
      {"a card without VBE 2.0",
       {"[dosbox]", "machine=svga_et4000"},
       "status 1",
       "Mode not found\r\n",
       nullptr},
      {"1 MiB of memory",
       {"[dosbox]", "memsize=1"},
       "status 2",
       "",
       "extender: there is no extended memory"},
      {"a 386",
       {"[cpu]", "cputype=386"},
       "status 2",
       "",
       "extender: this program needs a 486 or later processor with a floating-point unit"},
      {"no floating-point unit",
       {"[cpu]", "fpu=false"},
       "status 2",
       "",
       "extender: this program needs a floating-point unit (a 486DX, or a 487 beside a 486SX)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!run("LIGHTNIN.EXE > OUT.TXT", {.config = c.config})) continue;
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(file("OUT.TXT"), c.out);
    const std::vector<std::string> text = screen();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], "mode 03");
    if (c.screen != nullptr) {
      EXPECT_TRUE(dostest::shows_line(text, c.screen)) << file("SCREEN.TXT");
    }
  }
}

TEST_F(DosboxXTest, ACpuExceptionEndsInTextModeAndDosGoesOn) {
  ASSERT_TRUE(run("FAULT.EXE"));
  EXPECT_EQ(status(), "status 70");
  const std::vector<std::string> text = screen();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], "mode 03");
  EXPECT_TRUE(dostest::with_address(
      text[1], "extender: CPU exception 06h (invalid opcode) at CS:EIP 0008:", 8, ""))
      << text[1];
}

TEST_F(DosboxXTest, TheDpmiHostAnswersAsThePcsDoes) {
  const std::vector<std::string> pc = dostest::dpmi_answers_on_pc(dir_.path());
  ASSERT_FALSE(pc.empty());
  ASSERT_TRUE(run("DPMI.EXE > OUT.TXT"));
  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(lines_of(file("OUT.TXT")), pc);
}

}  // namespace
