// The keyboard as the program sees it through kbhit and getch: a poll that leaves the key,
// a read that takes it, extended keys as two codes, and scripted keys that come by time or
// by the program's waits, or never.
#include "pc/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "dos/dos.h"
#include "front_end_slot.h"
#include "pc/machine.h"

namespace {

constexpr pc::BiosKey kEnter = pc::bios_key(0x1C, '\r');
constexpr pc::BiosKey kF1 = pc::bios_key(0x3B, 0);
constexpr pc::BiosKey kGreyUp = pc::bios_key(0x48, 0xE0);
constexpr uint64_t kMs = 1'000'000;

TEST(KeyboardTest, ExtendedKeysAreReadAsTwoCodes) {
  struct Case {
    pc::BiosKey key;
    std::vector<int> codes;
  };
  for (const Case& c : {Case{pc::bios_key(0x1E, 'a'), {'a'}}, Case{kEnter, {13}},
                        Case{kF1, {0, 0x3B}}, Case{kGreyUp, {0, 0x48}},
                        Case{pc::bios_key(0, 0xE0), {0xE0}}}) {  // E0h typed on the keypad
    pc::KeyBuffer buffer;
    pc::Keyboard keyboard(&buffer);
    buffer.push(c.key);
    std::vector<int> codes;
    while (keyboard.key_waiting()) codes.push_back(keyboard.read_code());
    EXPECT_EQ(codes, c.codes) << std::hex << c.key;
  }
}

TEST(KeyboardTest, TheBufferHoldsFifteenKeys) {
  pc::KeyBuffer buffer;
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(buffer.push(pc::bios_key(0x02, static_cast<uint8_t>('a' + i))));
  EXPECT_FALSE(buffer.push(kEnter));
  EXPECT_EQ(buffer.take_key() & 0xFF, 'a');
  EXPECT_TRUE(buffer.push(kEnter));
  EXPECT_EQ(buffer.size(), 15u);
}

TEST(KeyboardTest, KbhitLeavesTheKeyAndGetchTakesIt) {
  pc::MachineConfig config;
  pc::KeyBuffer& buffer = install_front_end<pc::NullFrontEnd>(config).buffer();
  pc::Machine machine(std::move(config));

  EXPECT_EQ(dos_kbhit(), 0);
  buffer.push(pc::bios_key(0x1E, 'a'));
  buffer.push(kF1);
  EXPECT_NE(dos_kbhit(), 0);
  EXPECT_NE(dos_kbhit(), 0);
  EXPECT_EQ(buffer.size(), 2u);  // still there
  EXPECT_EQ(dos_getch(), 'a');
  EXPECT_EQ(dos_getch(), 0);
  EXPECT_NE(dos_kbhit(), 0);  // the scan code waits like a key
  EXPECT_EQ(dos_getch(), 0x3B);
  EXPECT_EQ(dos_kbhit(), 0);
}

class ScriptedKeysTest : public testing::Test {
 protected:
  ScriptedKeysTest() {
    pc::MachineConfig config;
    config.clock = pc::ClockKind::virtual_time;
    script = &install_front_end<pc::ScriptedFrontEnd>(config).script();
    machine = std::make_unique<pc::Machine>(std::move(config));
  }
  pc::ScriptedKeys* script = nullptr;
  std::unique_ptr<pc::Machine> machine;
};

TEST_F(ScriptedKeysTest, KeysArriveAtTheirTime) {
  script->add_at_time(100 * kMs, kEnter);
  EXPECT_EQ(dos_kbhit(), 0);
  dos_delay(99);
  EXPECT_EQ(dos_kbhit(), 0);
  dos_delay(1);
  EXPECT_NE(dos_kbhit(), 0);
  EXPECT_EQ(dos_getch(), '\r');
  EXPECT_EQ(machine->clock().now_ns(), 100 * kMs);
}

TEST_F(ScriptedKeysTest, KeysArriveAfterTheirWaits) {
  script->add_after_waits(2, kGreyUp);
  dos_delay(84);
  EXPECT_EQ(dos_kbhit(), 0);
  dos_delay(60);
  EXPECT_NE(dos_kbhit(), 0);
  EXPECT_EQ(script->waits(), 2u);
  EXPECT_EQ(dos_getch(), 0);
  EXPECT_EQ(dos_getch(), 0x48);
}

TEST_F(ScriptedKeysTest, AKeyAddedNowComesAheadOfTheScript) {
  script->add_after_waits(2, kGreyUp);
  script->add_now(kEnter);
  EXPECT_NE(dos_kbhit(), 0);
  EXPECT_EQ(dos_getch(), '\r');
  EXPECT_EQ(dos_kbhit(), 0);  // the scripted key still waits for its waits
}

TEST_F(ScriptedKeysTest, AKeyReadJumpsVirtualTimeToTheNextKey) {
  script->add_at_time(5000 * kMs, pc::bios_key(0x2C, 'z'));
  script->add_at_time(7000 * kMs, pc::bios_key(0x2D, 'x'));
  EXPECT_EQ(dos_getch(), 'z');
  EXPECT_EQ(machine->clock().now_ns(), 5000 * kMs);
  EXPECT_EQ(dos_getch(), 'x');
  EXPECT_EQ(machine->clock().now_ns(), 7000 * kMs);
}

TEST_F(ScriptedKeysTest, AKeyReadThatNoKeyWillAnswerStopsThePc) {
  EXPECT_EXIT(dos_getch(), testing::ExitedWithCode(70),
              "pc: the program waits for a key, and none");
  script->add_after_waits(1, kEnter);  // only a wait brings it, and a key read is no wait
  EXPECT_EXIT(dos_getch(), testing::ExitedWithCode(70), "none will ever arrive");
}

TEST(KeyboardDeathTest, AnEmptyBufferWithNothingFeedingItStopsAKeyRead) {
  pc::Machine machine{pc::MachineConfig{}};  // real clock, NullFrontEnd
  EXPECT_EXIT(dos_getch(), testing::ExitedWithCode(70), "none will ever arrive");
}

}  // namespace
