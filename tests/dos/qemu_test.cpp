// The DOS programs on QEMU with a real DOS, a third PC we did not write: SeaBIOS, QEMU's
// standard VGA with SeaVGABIOS, QEMU's own processor emulation and the FreeDOS kernel. Each
// test boots a copy of the FreeDOS floppy whose AUTOEXEC.BAT calls the batch around one
// program on drive C: (a folder of the test's, which QEMU shows as a FAT disk), waits for the
// file the batch writes last, and takes a screenshot through QEMU's monitor, whose socket is
// in the test's directory too. QEMU is killed however the test ends.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/dos_runs.h"
#include "tests/e2e/child.h"
#include "tests/wait_for.h"
#include "tests/whole_files.h"
#include "tests/working_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dostest::lines_of;
using testsupport::read_text;

constexpr const char* kSeaVgaBios = "/usr/share/seabios/vgabios-stdvga.bin";

// QEMU's human monitor on a Unix socket: a command, and what it answered up to its prompt.
class Monitor {
 public:
  ~Monitor() {
    if (fd_ >= 0) close(fd_);
  }
  bool connect_to(const fs::path& socket_path) {
    return testsupport::wait_for([&] {
      if (fd_ < 0) fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
      return !until_prompt().empty();
    });
  }
  std::string command(const std::string& line) {
    const std::string text = line + "\n";
    if (fd_ < 0 || write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return "";
    }
    return until_prompt();
  }

 private:
  std::string until_prompt() {
    std::string got;
    char buffer[4096];
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    while (got.find("(qemu) ") == std::string::npos) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return "";
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  int fd_ = -1;
};

class QemuFreedosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(QEMU_TESTS_NEED) != "") {
      DOS_JUDGE_MISSING("these tests need " QEMU_TESTS_NEED);
    }
    if (!fs::is_regular_file(FREEDOS_IMAGE)) {
      DOS_JUDGE_MISSING("these tests need the FreeDOS boot floppy " FREEDOS_IMAGE
                        " (the CMake option LIGHTNING_FREEDOS_IMAGE names another)");
    }
    ASSERT_TRUE(dir_.enter("qemu"));
    drive_ = dir_.path() / "c";
    fs::create_directories(drive_);
    for (const fs::path& program : dostest::dos_programs()) {
      fs::copy_file(program, drive_ / program.filename());
    }
    fs::copy_file(FREEDOS_IMAGE, dir_.path() / "boot.img");
    fs::permissions(dir_.path() / "boot.img", fs::perms::owner_write, fs::perm_options::add);
  }

  void TearDown() override {
    if (dir_.path().empty()) return;
    if (HasFailure() && qemu_) {
      std::cout << "QEMU's output:\n" << qemu_->output() << qemu_->errors() << "\n";
      for (const char* name : {"rc.txt", "screen.txt", "out.txt"}) {
        std::cout << name << ":\n" << file(name) << "\n";
      }
    }
    monitor_.reset();
    qemu_.reset();  // killed if it still runs
    dir_.leave();
  }

  // Boots FreeDOS on the batch around `command` and waits until it has ended and DOS's
  // files are on the host: whether it did. Then the screenshot, in text_screen_.
  bool run(const std::string& command) {
    dostest::write_file(drive_ / "RUN.BAT",
                        dostest::batch_for(command, false, "ECHO done > DONE.TXT"));
    dostest::write_file(dir_.path() / "AUTOEXEC.BAT", "@ECHO OFF\r\nC:\r\nCALL RUN.BAT\r\n");
    const std::string copied = e2e::command_output(
        "'" MCOPY "' -o -i '" + (dir_.path() / "boot.img").string() + "' '" +
        (dir_.path() / "AUTOEXEC.BAT").string() + "' ::AUTOEXEC.BAT 2>&1 && echo copied");
    if (copied.find("copied") == std::string::npos) {
      ADD_FAILURE() << "mcopy: " << copied;
      return false;
    }
    qemu_ = std::make_unique<e2e::Child>(
        QEMU, std::map<std::string, std::string>{{"HOME", dir_.path().string()}},
        dir_.path().string(),
        std::vector<std::string>{
            "-m",         "32",
            "-no-reboot", "-display",
            "none",       "-serial",
            "none",       "-parallel",
            "none",       "-nodefaults",
            "-drive",     "file=" + (dir_.path() / "boot.img").string() + ",format=raw,if=floppy",
            "-boot",      "a",
            "-drive",     "file=fat:rw:" + drive_.string() + ",format=raw,if=ide,index=0",
            "-vga",       "none",
            "-device",    "VGA,vgamem_mb=4",
            "-monitor",   "unix:" + (dir_.path() / "monitor").string() + ",server,nowait"});
    qemu_->end_input();
    monitor_ = std::make_unique<Monitor>();
    if (!monitor_->connect_to(dir_.path() / "monitor")) {
      ADD_FAILURE() << "QEMU's monitor did not answer";
      return false;
    }
    // DOS writes DONE.TXT last; QEMU puts what DOS wrote into the folder as it commits the
    // disk's changes, not in DOS's order: the batch's other files are waited for too.
    const bool ended = testsupport::wait_for(
        [&] {
          return !qemu_->still_running_after(0) ||
                 (file("done.txt").rfind("done", 0) == 0 && file("done.txt").back() == '\n' &&
                  !file("rc.txt").empty() && !file("screen.txt").empty());
        },
        testsupport::kPatienceSeconds * 2, 100);
    if (!ended || !qemu_->still_running_after(0)) {
      ADD_FAILURE() << (qemu_->still_running_after(0) ? "the batch did not end" : "QEMU ended")
                    << "; the text screen's last rows:\n"
                    << screen_memory_tail();
      return false;
    }
    std::this_thread::sleep_for(2s);  // what DOS wrote just before, committed too
    screenshot_size_ = screenshot_size();
    return true;
  }

  // The text screen as VGA memory holds it, through the monitor: its last rows that are not
  // blank. What a boot that got stuck last printed.
  std::string screen_memory_tail() {
    const std::string dump = monitor_ ? monitor_->command("xp /2000hx 0xb8000") : "";
    // Lines of "ADDRESS: 0xCELL 0xCELL ...", each cell a character and its attribute.
    std::string text;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      const size_t colon = line.find(": 0x");
      if (colon == std::string::npos) continue;
      std::istringstream cells(line.substr(colon + 1));
      for (std::string cell; cells >> cell;) {
        const unsigned long value = std::strtoul(cell.c_str(), nullptr, 16);
        const char c = static_cast<char>(value & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : ' ';
      }
    }
    std::vector<std::string> rows;
    for (size_t row = 0; row * 80 < text.size(); ++row) {
      std::string line = text.substr(row * 80, 80);
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    std::string tail;
    for (size_t i = rows.size() > 8 ? rows.size() - 8 : 0; i < rows.size(); ++i) {
      tail += rows[i] + "\n";
    }
    return tail.empty() ? "(none could be read)\n" : tail;
  }

  // A screenshot through the monitor: "WIDTHxHEIGHT" of the picture, or what failed.
  std::string screenshot_size() {
    const fs::path shot = dir_.path() / "screen.ppm";
    monitor_->command("screendump " + shot.string());
    std::string head;
    testsupport::wait_for([&] {
      head = read_text(shot);
      return head.size() >= 15;
    });
    std::istringstream in(head);
    std::string magic;
    int width = 0, height = 0;
    in >> magic >> width >> height;
    if (magic != "P6") return "no screenshot";
    return std::to_string(width) + "x" + std::to_string(height);
  }

  // After the program, text mode 3 is back: SCREEN.COM says so, and the screenshot is the
  // 80x25 text screen in QEMU's 9x16 font.
  void expect_text_mode() {
    const std::vector<std::string> text = screen();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], "mode 03");
    EXPECT_EQ(screenshot_size_, "720x400");
  }

  std::string file(const std::string& name) { return read_text(drive_ / name); }
  std::string status() { return dostest::status_in(file("rc.txt")); }
  std::vector<std::string> screen() { return lines_of(file("screen.txt")); }

  // A program on the PC with SeaVGABIOS on its card, in `dir`: its standard output.
  std::string on_pc_with_seavgabios(const char* program, const fs::path& dir) {
    fs::create_directories(dir);
    e2e::Child pc(program, {}, dir.string(), {"--headless", "--video-bios", kSeaVgaBios});
    pc.end_input();
    const int status = pc.exit_status();
    if (pc.errors().find("libx86emu") != std::string::npos) {
      ADD_FAILURE() << "the PC runs no ROM BIOS here: " << pc.errors();
    }
    pc_status_ = status;
    return pc.output();
  }

  testsupport::OwnWorkingDirectory dir_;
  fs::path drive_;
  std::unique_ptr<e2e::Child> qemu_;
  std::unique_ptr<Monitor> monitor_;
  std::string screenshot_size_;
  int pc_status_ = -1;
};

// The same video BIOS on QEMU's card and on ours, both with 4 MiB: the same report, byte for
// byte but the line ends (the PC's are a Linux program's).
TEST_F(QemuFreedosTest, VbeinfoReportsSeaVgaBiosAsOurPcDoes) {
  const std::string pc = on_pc_with_seavgabios(VBEINFO, dir_.path() / "pc");
  ASSERT_EQ(pc_status_, 0);
  ASSERT_TRUE(run("VBEINFO.EXE > OUT.TXT"));
  EXPECT_EQ(status(), "status 0");
  std::string dos = file("out.txt");
  EXPECT_EQ(dos.find('\n'), dos.find("\r\n") + 1);  // a text stream: CR LF
  for (size_t at; (at = dos.find("\r\n")) != std::string::npos;) dos.erase(at, 1);
  EXPECT_EQ(dos, pc);
  EXPECT_GT(lines_of(pc).size(), 60u);  // SeaVGABIOS's list, not a refusal
  expect_text_mode();
}

// SeaVGABIOS has no 320x240 mode with 16 bits per pixel: the demo says so, as on our PC
// with the same BIOS, and its log is the PC's.
TEST_F(QemuFreedosTest, TheDemoRefusesSeaVgaBiosAsOnThePc) {
  const std::string pc = on_pc_with_seavgabios(LIGHTNING, dir_.path() / "pc");
  EXPECT_EQ(pc_status_, 1);
  ASSERT_TRUE(run("LIGHTNIN.EXE > OUT.TXT"));
  EXPECT_EQ(status(), "status 1");
  EXPECT_EQ(file("out.txt"), "Mode not found\r\n");
  EXPECT_EQ(lines_of(file("log.txt")), lines_of(read_text(dir_.path() / "pc/log.txt")));
  EXPECT_EQ(lines_of(file("log.txt")).size(), 2u);
  EXPECT_EQ(pc, "Mode not found\n");
  expect_text_mode();
}

// Run twice in one DOS: the second run finds the machine as the first left it (A20, the
// BIOS's extended memory, DOS's memory given back) and ends alike.
TEST_F(QemuFreedosTest, TheDemoRunsTwiceAlike) {
  ASSERT_TRUE(run("LIGHTNIN.EXE > OUT1.TXT\r\nLIGHTNIN.EXE > OUT.TXT"));
  EXPECT_EQ(status(), "status 1");
  EXPECT_EQ(file("out1.txt"), "Mode not found\r\n");
  EXPECT_EQ(file("out.txt"), file("out1.txt"));
  expect_text_mode();
}

TEST_F(QemuFreedosTest, ACpuExceptionEndsInTextModeAndDosGoesOn) {
  ASSERT_TRUE(run("FAULT.EXE"));
  EXPECT_EQ(status(), "status 70");
  const std::vector<std::string> text = screen();
  EXPECT_EQ(std::count_if(
                text.begin(), text.end(),
                [](const std::string& row) {
                  return dostest::with_address(
                      row, "extender: CPU exception 06h (invalid opcode) at CS:EIP 0008:", 8, "");
                }),
            1)
      << file("screen.txt");
  expect_text_mode();
}

TEST_F(QemuFreedosTest, AHeapBlockFreedTwiceStopsTheProgramAsOnThePc) {
  ASSERT_TRUE(run("TWICE.EXE"));
  EXPECT_EQ(status(), "status 70");
  const std::vector<std::string> text = screen();
  EXPECT_EQ(std::count_if(text.begin(), text.end(),
                          [](const std::string& row) {
                            return dostest::with_address(row, "extender: the program freed ", 8,
                                                         ", which is no heap block (freed twice?)");
                          }),
            1)
      << file("screen.txt");
  expect_text_mode();
}

// The DPMI host's answers, held against the PC's with the same video BIOS (its frame
// buffer, which the program maps, is SeaVGABIOS's on both).
TEST_F(QemuFreedosTest, TheDpmiHostAnswersAsThePcsDoes) {
  const std::vector<std::string> pc = dostest::dpmi_answers_on_pc(dir_.path(), kSeaVgaBios);
  ASSERT_FALSE(pc.empty());
  ASSERT_TRUE(run("DPMI.EXE > OUT.TXT"));
  EXPECT_EQ(status(), "status 0");
  EXPECT_EQ(lines_of(file("out.txt")), pc);
  expect_text_mode();
}

}  // namespace
