// The terminal and headless front-ends in a running PC: the picture drawn on the terminal's
// alternate screen at most at 70 Hz and never through standard output, the normal screen
// back with text mode, and keys through the seam from a pipe or a terminal.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos.h"
#include "front/headless.h"
#include "front/terminal.h"
#include "pc/machine.h"
#include "tests/front/cell_screen.h"
#include "tests/front/pty.h"
#include "tests/pc/front_end_slot.h"
#include "tests/wait_for.h"
#include "vbe/vbe.h"

namespace {

using fronttest::CellScreen;
using fronttest::Pty;

constexpr const char* kAlternateScreen = "\x1b[?1049h";
constexpr const char* kNormalScreen = "\x1b[?1049l";

// The 320x240 16-bit mode, set and mapped through the display module.
uint16_t* graphics_mode() {
  vbe_open();
  const uint16_t mode = vbe_find_mode(320, 240, 16);
  vbe_set_mode(mode, 1, 1);
  return static_cast<uint16_t*>(dos_flat(vbe_map_frame_buffer(mode)));
}

void paint(uint16_t* frame_buffer, uint16_t background, int line_x, uint16_t line) {
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) frame_buffer[y * 320 + x] = x == line_x ? line : background;
  }
}

// What the cells show after the bytes that follow the switch to the alternate screen.
CellScreen cells_after_switch(const std::string& bytes, int cols, int rows) {
  CellScreen screen(cols, rows);
  const size_t at = bytes.find(kAlternateScreen);
  EXPECT_NE(at, std::string::npos);
  // Past the switch and "cursor hidden, no wrapping"; colours reset and clearing follow.
  const std::string after = bytes.substr(at + std::strlen(kAlternateScreen) + 11);
  EXPECT_TRUE(screen.apply(after)) << "not understood: " << after.substr(0, 40);
  return screen;
}

TEST(TerminalFrontEndTest, DrawsTheGraphicsOnTheAlternateScreenAndGivesItBackAtTextMode) {
  Pty pty(80, 24);
  ASSERT_TRUE(pty.ok());
  termios before{};
  tcgetattr(pty.slave, &before);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  config.stdout_fd = output[1];
  install_front_end<front::TerminalFrontEnd>(config, dup(pty.slave));
  {
    pc::Machine machine(std::move(config));
    EXPECT_EQ(pty.read_available(), "");  // text mode: the terminal is left as it is

    uint16_t* frame_buffer = graphics_mode();
    paint(frame_buffer, 0x0000, 171, 0x001F);
    dos_kbhit();
    const CellScreen shown = cells_after_switch(pty.read_available(), 80, 24);
    for (int r = 0; r < 24; ++r) EXPECT_EQ(shown.at(8 + 171 / 5, r).upper, 0x0000FFu) << r;
    EXPECT_EQ(shown.at(8, 0).upper, 0u);
    EXPECT_FALSE(shown.at(7, 0).drawn);  // the letterbox stays as cleared

    vbe_set_mode(3, 0, 1);
    EXPECT_NE(pty.read_available().find(kNormalScreen), std::string::npos);
    vbe_close();
    machine.finish(0);
  }
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(fronttest::same_modes(before, after));
  close(output[1]);
  char byte;
  EXPECT_EQ(read(output[0], &byte, 1), 0) << "the front-end wrote to standard output";
  close(output[0]);
}

TEST(TerminalFrontEndTest, ANewPictureIsDrawnAtMostSeventyTimesASecond) {
  Pty pty(80, 24);
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  install_front_end<front::TerminalFrontEnd>(config, dup(pty.slave));
  pc::Machine machine(std::move(config));
  uint16_t* frame_buffer = graphics_mode();
  paint(frame_buffer, 0x0000, 10, 0xFFFF);
  dos_kbhit();
  EXPECT_NE(pty.read_available(), "");

  paint(frame_buffer, 0x0000, 200, 0xFFFF);
  dos_kbhit();
  dos_delay(5);
  dos_delay(9);  // 14 ms after the last picture: not yet due
  dos_kbhit();
  EXPECT_EQ(pty.read_available(), "");
  dos_delay(1);
  dos_kbhit();  // 15 ms: due
  EXPECT_NE(pty.read_available(), "");
  dos_delay(100);
  EXPECT_EQ(pty.read_available(), "");  // nothing changed, nothing written
  machine.finish(0);
}

TEST(HeadlessFrontEndTest, KeysComeFromAPipeAndItsEnd) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  install_front_end<front::HeadlessFrontEnd>(config, input[0]);
  pc::Machine machine(std::move(config));
  EXPECT_FALSE(dos_kbhit());
  ASSERT_EQ(write(input[1], "\x1b[Ax", 4), 4);
  EXPECT_TRUE(dos_kbhit());
  EXPECT_EQ(dos_getch(), 0);  // an extended key: two codes
  EXPECT_EQ(dos_getch(), 0x48);
  EXPECT_EQ(dos_getch(), 'x');
  EXPECT_FALSE(dos_kbhit());
  close(input[1]);
  EXPECT_TRUE(dos_kbhit());
  EXPECT_EQ(dos_getch(), 0x1B);
  EXPECT_TRUE(dos_kbhit());  // the end stays
  machine.finish(0);
  close(input[0]);
}

TEST(HeadlessFrontEndTest, ATerminalOnStandardInputLendsItsKeysUntilTheEnd) {
  Pty pty;
  termios before{};
  tcgetattr(pty.slave, &before);
  pc::MachineConfig config;
  config.clock = pc::ClockKind::virtual_time;
  install_front_end<front::HeadlessFrontEnd>(config, pty.slave);
  pc::Machine machine(std::move(config));
  ASSERT_EQ(write(pty.master, "k", 1), 1);  // no line end: taken, the terminal passes it on
  testsupport::wait_for([] { return dos_kbhit() != 0; }, testsupport::kPatienceSeconds, 2);
  EXPECT_TRUE(dos_kbhit());
  machine.finish(0);
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(fronttest::same_modes(before, after));
  EXPECT_EQ(pty.read_available(), "");  // nothing shown, no echo
}

}  // namespace
