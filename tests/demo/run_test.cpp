// The demo's run, demo_main(): its whole run on the emulated PC with the virtual clock and
// a scripted key (the log byte for byte, the frames on the card equal to the effect's own,
// the pauses, the farewell reaching the console only at exit, everything given back, and
// the runs that end early, with what they leave untouched); and over a test BIOS, as the
// display module's caller, the order in which it gives everything back and the clear of
// the visible frame it does itself.
#include "demo/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "demo/bolt.h"
#include "demo/frame.h"
#include "demo/random.h"
#include "pc/machine.h"
#include "tests/front/pty.h"
#include "tests/pc/front_end_slot.h"
#include "tests/vbe/test_pc.h"
#include "tests/wait_for.h"
#include "vbe/vbe.h"

namespace {

constexpr const char* kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";
constexpr pc::BiosKey kKey = pc::bios_key(0x10, 'q');

// Notes, at each of the program's waits, its length, the time and the picture shown; the
// picture seen by the last poll in graphics; and each change of the display.
class RecordingFrontEnd : public pc::ScriptedFrontEnd {
 public:
  struct Wait {
    uint32_t ms;
    uint64_t at_ns;
    pc::Scanout picture;
  };
  std::vector<Wait> waits;
  std::vector<bool> display_changes;  // true: text mode
  pc::Scanout last_graphics;
  std::function<void(bool)> on_display_change;

  void service() override {
    if (!machine_->card().console()) machine_->card().scanout(last_graphics);
  }
  void delay(uint32_t ms) override {
    waits.push_back({ms, machine_->clock().now_ns(), machine_->card().scanout()});
    ScriptedFrontEnd::delay(ms);
  }
  void display_changed(bool text_mode) override {
    display_changes.push_back(text_mode);
    if (on_display_change) on_display_change(text_mode);
  }
};

// A PC for one run, in a directory of its own: standard output on a pseudo-terminal (a
// console: line-buffered), standard error on a pipe.
class DemoPc {
 public:
  explicit DemoPc(const std::function<void(pc::MachineConfig&)>& adjust = {}) {
    termios raw{};
    tcgetattr(console_.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(console_.slave, TCSANOW, &raw);
    EXPECT_EQ(pipe(errors_), 0);
    pc::MachineConfig config;
    config.clock = pc::ClockKind::virtual_time;
    config.trace = true;
    config.stdout_fd = console_.slave;
    config.stderr_fd = errors_[1];
    front_end_ = &install_front_end<RecordingFrontEnd>(config);
    if (adjust) adjust(config);
    machine_ = std::make_unique<pc::Machine>(std::move(config));
  }
  ~DemoPc() {
    machine_.reset();
    close(errors_[0]);
    close(errors_[1]);
  }

  pc::Machine& machine() { return *machine_; }
  RecordingFrontEnd& front_end() { return *front_end_; }
  // What reached the console, waiting up to `ms` for `until`.
  std::string console(const std::string& until, int ms = testsupport::kPatienceSeconds * 1000) {
    return console_.read_until(until, ms);
  }
  std::string errors() {
    std::string got;
    char buffer[512];
    pollfd p{errors_[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(errors_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  fronttest::Pty console_;
  int errors_[2] = {-1, -1};
  RecordingFrontEnd* front_end_ = nullptr;
  std::unique_ptr<pc::Machine> machine_;
};

class DemoRunTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    char pattern[] = "/tmp/demo-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }
  static std::string log() {
    std::ifstream in("log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path home_, dir_;
};

// The first `count` frames of the effect, packed, from a fresh seed.
std::vector<std::vector<uint8_t>> effect_frames(size_t count) {
  auto work = std::make_unique<WorkFrame>();
  auto screen = std::make_unique<ScreenFrame>();
  demo_seed(953);
  std::vector<std::vector<uint8_t>> frames;
  for (size_t i = 0; i < count; ++i) {
    std::memset(work.get(), 0, sizeof *work);
    render_bolt_frame(work.get());
    pack_rgb565(work.get(), screen.get());
    const auto* bytes = reinterpret_cast<const uint8_t*>(screen.get());
    frames.emplace_back(bytes, bytes + sizeof *screen);
  }
  return frames;
}

void expect_full_log(const std::string& log) {
  const std::string head =
      "Logueando...\r\nsqrt1 3.162278..\r\nPosicion del buffer32 al principio ";
  ASSERT_EQ(log.size(), 79u) << log;
  EXPECT_EQ(log.substr(0, head.size()), head);
  const std::string address = log.substr(head.size(), 8);
  EXPECT_EQ(address.find_first_not_of("0123456789abcdef"), std::string::npos) << address;
  EXPECT_NE(address, "00000000");
  EXPECT_EQ(log.substr(head.size() + 8), " =\r\n");
}

constexpr const char* kTwoLineLog = "Logueando...\r\nsqrt1 3.162278..\r\n";

TEST_F(DemoRunTest, ARunShowsTheEffectsFramesAndSaysGoodbyeOnTheTextScreen) {
  DemoPc pc;
  pc.front_end().script().add_after_waits(6, kKey);
  std::string console_at_text_mode = "?";
  pc.front_end().on_display_change = [&](bool text_mode) {
    if (text_mode) console_at_text_mode = pc.console(kFarewell, 50);
  };

  const int status = demo_main();

  EXPECT_EQ(status, 0);
  expect_full_log(log());
  const auto& waits = pc.front_end().waits;
  ASSERT_EQ(waits.size(), 6u);
  const uint32_t first_pauses[] = {84, 60, 95, 55};
  uint64_t at = waits[0].at_ns;
  const auto frames = effect_frames(waits.size());
  for (size_t i = 0; i < waits.size(); ++i) {
    if (i < 4) {
      EXPECT_EQ(waits[i].ms, first_pauses[i]) << "pause " << i;
    }
    EXPECT_GE(waits[i].ms, 30u);
    EXPECT_LE(waits[i].ms, 99u);
    EXPECT_EQ(waits[i].at_ns, at) << "frame " << i << " drawn in no time after the pause";
    at += waits[i].ms * 1'000'000ull;
    const pc::Scanout& shown = waits[i].picture;
    ASSERT_FALSE(shown.console);
    EXPECT_EQ(shown.width, 320);
    EXPECT_EQ(shown.height, 240);
    EXPECT_EQ(shown.bits_per_pixel, 16);
    EXPECT_TRUE(shown.pixels == frames[i]) << "frame " << i << " differs from the effect's";
  }
  EXPECT_EQ(pc.front_end().display_changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(console_at_text_mode, "") << "the farewell came before the end";
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
  EXPECT_EQ(pc.machine().memory().heap_blocks(), 0u);
  EXPECT_TRUE(pc.machine().keyboard().key_waiting()) << "the key was read";

  EXPECT_EQ(pc.console(kFarewell, 50), "") << "written before the process ends";
  EXPECT_EQ(pc.machine().finish(status), 0);
  // The farewell has no line end; on a console the PC ends its line when the program is done.
  EXPECT_EQ(pc.console(std::string(kFarewell) + "\n"), std::string(kFarewell) + "\n");
  EXPECT_EQ(pc.errors(), "");
}

TEST_F(DemoRunTest, AKeyWaitingBeforeTheLoopMeansNoFrameAndABlackScreen) {
  DemoPc pc;
  pc.front_end().script().add_after_waits(0, kKey);
  EXPECT_EQ(demo_main(), 0);
  EXPECT_TRUE(pc.front_end().waits.empty());
  const pc::Scanout& last = pc.front_end().last_graphics;
  ASSERT_FALSE(last.console);
  EXPECT_EQ(last.pixels, std::vector<uint8_t>(320 * 240 * 2, 0));
  EXPECT_EQ(pc.front_end().display_changes, (std::vector<bool>{false, true}));
  expect_full_log(log());
  pc.machine().finish(0);
  EXPECT_EQ(pc.console(std::string(kFarewell) + "\n"), std::string(kFarewell) + "\n");
}

TEST_F(DemoRunTest, AFailedModeCheckLeavesTheDisplayAsItWas) {
  struct Row {
    const char* name;
    std::function<void(std::vector<pc::VideoMode>&)> change;
    std::string message;
  };
  const Row rows[] = {
      {"no 320x240x16 mode",
       [](auto& modes) {
         std::erase_if(modes, [](const pc::VideoMode& m) {
           return m.width == 320 && m.height == 240 && m.bits_per_pixel == 16;
         });
       },
       "Mode not found\n"},
      {"320x240x16 without a linear frame buffer",
       [](auto& modes) {
         for (pc::VideoMode& m : modes) {
           if (m.width == 320 && m.height == 240 && m.bits_per_pixel == 16) m.linear = false;
         }
       },
       "Mode has no Linear Frame Buffer\n"},
  };
  for (const Row& row : rows) {
    DemoPc pc([&](pc::MachineConfig& config) {
      config.video.modes = pc::default_mode_table();
      row.change(config.video.modes);
    });
    const int status = demo_main();
    EXPECT_NE(status, 0) << row.name;
    EXPECT_EQ(log(), kTwoLineLog) << row.name;
    EXPECT_TRUE(pc.front_end().display_changes.empty()) << row.name;
    EXPECT_TRUE(pc.machine().trace().bios_calls(0x4F02).empty()) << row.name;
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing()) << row.name << ": module left open";
    EXPECT_EQ(pc.machine().memory().heap_blocks(), 0u) << row.name;
    pc.machine().finish(status);
    EXPECT_EQ(pc.console(row.message), row.message) << row.name;
    EXPECT_EQ(pc.console("", 50), "") << row.name << ": a line that ended is not ended again";
    EXPECT_EQ(pc.errors(), "") << row.name;
  }
}

TEST_F(DemoRunTest, ALogThatCannotBeCreatedStopsTheRunBeforeAnythingElse) {
  std::filesystem::create_directory("log.txt");
  DemoPc pc;
  const int status = demo_main();
  EXPECT_NE(status, 0);
  const std::string said = pc.errors();
  EXPECT_EQ(said, std::string("Cannot create log.txt: ") + std::strerror(EISDIR) + "\n");
  EXPECT_TRUE(pc.machine().trace().entries().empty()) << "the display module was touched";
  EXPECT_TRUE(pc.front_end().display_changes.empty());
  pc.machine().finish(status);
  EXPECT_EQ(pc.console("", 50), "");
  EXPECT_TRUE(std::filesystem::is_directory("log.txt"));
}

TEST_F(DemoRunTest, ARefusedMappingOrFrameEndsTheRunInTextModeWithEverythingBack) {
  struct Row {
    const char* name;
    std::function<void(pc::MachineConfig&)> configure;
    std::function<void(pc::Machine&)> prepare;
    std::string message;
    bool full_log;
  };
  const Row rows[] = {
      {"mapping refused", [](pc::MachineConfig& c) { c.refused_dpmi_functions = {0x0800}; },
       [](pc::Machine&) {}, "Frame buffer not mapped\n", false},
      {"no memory for the work frame",
       {},
       [](pc::Machine& m) { m.memory().limit_heap(4096); },
       "Not enough memory for the frames\n",
       false},
      {"no memory for the screen frame",
       {},
       [](pc::Machine& m) { m.memory().limit_heap(sizeof(WorkFrame) + 4096); },
       "Not enough memory for the frames\n",
       true},
  };
  for (const Row& row : rows) {
    std::filesystem::remove("log.txt");
    DemoPc pc(row.configure);
    row.prepare(pc.machine());
    const int status = demo_main();
    EXPECT_NE(status, 0) << row.name;
    EXPECT_EQ(pc.errors(), row.message) << row.name;
    EXPECT_EQ(pc.front_end().display_changes, (std::vector<bool>{false, true})) << row.name;
    EXPECT_TRUE(pc.machine().card().console()) << row.name;
    EXPECT_TRUE(pc.machine().dpmi().holds_nothing()) << row.name;
    EXPECT_EQ(pc.machine().memory().heap_blocks(), 0u) << row.name;
    if (row.full_log) {
      expect_full_log(log());
    } else {
      EXPECT_EQ(log(), kTwoLineLog) << row.name;
    }
    pc.machine().finish(status);
    EXPECT_EQ(pc.console("", 50), "") << row.name;
  }
}

}  // namespace

namespace {

using pc::TraceEntry;
using vbetest::InTempDirectory;
using vbetest::ProbeFrontEnd;
using vbetest::TestPc;

TestPc::Options key_waiting() {
  TestPc::Options options;
  options.front_end = std::make_unique<ProbeFrontEnd>(std::vector<pc::BiosKey>{'x'});
  return options;
}

// One line for each entry of the trace, naming the frames by their role.
std::string describe(const TraceEntry& e, uint32_t work, uint32_t screen) {
  char text[64];
  switch (e.kind) {
    case TraceEntry::Kind::allocate:
      std::snprintf(text, sizeof text, "allocate %u", e.in.eax);
      break;
    case TraceEntry::Kind::release:
      return e.in.eax == work     ? "release WorkFrame"
             : e.in.eax == screen ? "release ScreenFrame"
                                  : "release another block";
    default:
      std::snprintf(text, sizeof text, "%s %02Xh AX=%04Xh",
                    e.kind == TraceEntry::Kind::program ? "int" : "real-mode int", e.vector,
                    e.in.ax());
  }
  return text;
}

// Text mode 3, then the mapping and the two blocks back (the module's close), then the
// WorkFrame, then the ScreenFrame, and nothing after.
TEST(DemoRun, GivesBackTextModeThenTheModuleThenTheWorkFrameThenTheScreenFrame) {
  InTempDirectory directory;
  TestPc pc(key_waiting());
  pc.install(vbetest::listing({{0x113, 320, 240, 16}}));
  ASSERT_EQ(demo_main(), 0);

  uint32_t work = 0, screen = 0;
  for (const TraceEntry& e : pc.trace().entries()) {
    if (e.kind != TraceEntry::Kind::allocate) continue;
    if (e.in.eax == sizeof(WorkFrame)) work = e.out.eax;
    if (e.in.eax == sizeof(ScreenFrame)) screen = e.out.eax;
  }
  ASSERT_NE(work, 0u);
  ASSERT_NE(screen, 0u);
  std::vector<std::string> trace;
  for (const TraceEntry& e : pc.trace().entries()) trace.push_back(describe(e, work, screen));
  const std::vector<std::string> teardown = {
      "int 10h AX=0003h", "int 31h AX=0801h",  "int 31h AX=0101h",
      "int 31h AX=0101h", "release WorkFrame", "release ScreenFrame",
  };
  ASSERT_GE(trace.size(), teardown.size());
  EXPECT_EQ(std::vector<std::string>(trace.end() - teardown.size(), trace.end()), teardown);
  // The blocks go back mode block first, as the module's close gives them.
  const auto frees = pc.host_requests(0x0101);
  const auto allocations = pc.host_requests(0x0100);
  ASSERT_EQ(frees.size(), 2u);
  ASSERT_EQ(allocations.size(), 2u);
  EXPECT_EQ(frees[0].in.dx(), allocations[1].out.dx());
  EXPECT_EQ(frees[1].in.dx(), allocations[0].out.dx());
  EXPECT_TRUE(pc.machine().dpmi().holds_nothing());
}

// The test BIOS leaves display memory as it was on every mode set, clear asked for or not:
// the black screen before the first frame is the run's own clear of the visible frame.
TEST(DemoRun, ClearsTheVisibleFrameAfterMappingItself) {
  InTempDirectory directory;
  TestPc pc(key_waiting());
  pc.install(vbetest::listing({{0x113, 320, 240, 16}}));
  uint8_t* memory = pc.machine().card().memory().data();
  const uint32_t size = pc.machine().card().memory().size();
  std::memset(memory, 0x5A, size);
  ASSERT_EQ(demo_main(), 0);
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + kScreenFrameBytes),
            std::vector<uint8_t>(kScreenFrameBytes, 0));
  EXPECT_EQ(std::vector<uint8_t>(memory + kScreenFrameBytes, memory + size),
            std::vector<uint8_t>(size - kScreenFrameBytes, 0x5A));
}

}  // namespace
