// Keys as the BIOS gives them, and terminal input decoded into them: a poll never takes a
// byte, a key read takes exactly the bytes of one key, and the end of the input is a key.
#include "front/keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using front::extended_key;
using front::function_key;
using front::kLeaveKey;
using front::TerminalKeys;
using pc::bios_key;
namespace scan = front::scan;

// A pipe whose write end stays open unless the test closes it.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_end = fds[0], write_end = fds[1];
  }
  ~Pipe() {
    close(read_end);
    close_writer();
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  std::string rest() const {  // what is still unread, without waiting
    fcntl(read_end, F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[64];
    for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }
};

TEST(KeysTest, CharactersGiveTheKeysOfAUsKeyboard) {
  struct Row {
    uint8_t character;
    pc::BiosKey key;
  };
  const Row rows[] = {
      {'a', 0x1E61},  {'A', 0x1E41},  {'1', 0x0231},  {'!', 0x0221},  {'0', 0x0B30},
      {' ', 0x3920},  {'/', 0x352F},  {'?', 0x353F},  {'~', 0x297E},  {'\r', 0x1C0D},
      {0x1B, 0x011B}, {'\b', 0x0E08}, {'\t', 0x0F09}, {0x03, 0x2E03}, {0x1A, 0x2C1A},
      {0x7F, 0x0E7F}, {0xA4, 0x00A4},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(front::key_for_character(row.character), row.key) << int{row.character};
  }
}

TEST(KeysTest, TerminalInputBecomesBiosKeys) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<pc::BiosKey> keys;
  };
  const pc::BiosKey escape = bios_key(scan::kEscape, 0x1B);
  const Row rows[] = {
      {"letters", "qZ", {0x1071, 0x2C5A}},
      {"Enter and Backspace as terminals send them", "\n\r\x7f", {0x1C0D, 0x1C0D, 0x0E08}},
      {"cursor keys",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {extended_key(scan::kUp), extended_key(scan::kDown), extended_key(scan::kRight),
        extended_key(scan::kLeft)}},
      {"application cursor keys",
       "\x1bOA\x1bOH",
       {extended_key(scan::kUp), extended_key(scan::kHome)}},
      {"a modifier changes nothing", "\x1b[1;5C", {extended_key(scan::kRight)}},
      {"editing keys",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       {extended_key(scan::kInsert), extended_key(scan::kDelete), extended_key(scan::kPageUp),
        extended_key(scan::kPageDown), extended_key(scan::kHome), extended_key(scan::kEnd)}},
      {"function keys",
       "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~\x1b[[B",
       {function_key(1), function_key(4), function_key(5), function_key(10), function_key(11),
        function_key(12), function_key(2)}},
      {"F1, F10 and F12 scan codes", "\x1bOP\x1b[21~\x1b[24~", {0x3B00, 0x4400, 0x8600}},
      {"Escape before a character leaves the character", "\x1bx", {escape, 0x2D78}},
      {"Escape on its own", "\x1b", {escape}},
      {"unknown sequence", "\x1b[99~z", {escape, 0x2C7A}},
      {"UTF-8 in code page 437", "\xc3\xb1\xc2\xbf\xe2\x82\xac", {0x00A4, 0x00A8, 0x003F}},
  };
  for (const Row& row : rows) {
    Pipe input;
    input.put(row.bytes);
    TerminalKeys keys(input.read_end);
    std::vector<pc::BiosKey> got;
    while (keys.key_waiting() && got.size() < row.keys.size() + 2) got.push_back(keys.take_key());
    EXPECT_EQ(got, row.keys) << row.name;
    EXPECT_EQ(input.rest(), "") << row.name;
  }
}

TEST(KeysTest, APollTakesNothingAndAKeyReadOnlyItsOwnBytes) {
  Pipe input;
  TerminalKeys keys(input.read_end);
  EXPECT_FALSE(keys.key_waiting());
  input.put("\x1b[Aq");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(keys.key_waiting());
  EXPECT_EQ(keys.take_key(), extended_key(scan::kUp));
  EXPECT_EQ(input.rest(), "q");  // still there for whoever reads next
}

TEST(KeysTest, TheEndOfTheInputIsAKeyThatStaysWaiting) {
  Pipe input;
  TerminalKeys keys(input.read_end);
  input.put("x");
  input.close_writer();
  EXPECT_EQ(keys.take_key(), 0x2D78);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(keys.key_waiting());
    EXPECT_EQ(keys.take_key(), kLeaveKey);
  }

  int unused = 900;
  while (fcntl(unused, F_GETFD) != -1) ++unused;
  TerminalKeys closed(unused);  // no such descriptor: nothing will ever come
  ASSERT_TRUE(closed.key_waiting());
  EXPECT_EQ(closed.take_key(), kLeaveKey);
}

TEST(KeysTest, OnlyKeysOfOnePlainByteStayForTheShell) {
  struct Row {
    const char* waiting;
    const char* kept;
    bool complete;
  };
  const Row rows[] = {
      {"q", "q", true},
      {"ls\n", "ls\n", true},
      {"\x7f", "\x7f", true},          // Backspace
      {"\x1b", "", false},             // Esc, or a sequence still coming
      {"\x1b[A", "", true},            // Up
      {"\x1bOP", "", true},            // F1
      {"\x1b[15~", "", true},          // F5
      {"\x1b[1;5C", "", true},         // Ctrl-Right
      {"\x1b[[A", "", true},           // F1 on the Linux console
      {"\x1b[Aq\x1b[Bw", "qw", true},  // keys between the sequences stay
      {"\x1bx", "x", true},            // Esc, then a key of its own
      {"\x1b[1;", "", false},          // cut inside its parameters
      {"\x1bO", "", false},
      {"\x04\t\x0c", "", true},  // Ctrl-D, Tab, Ctrl-L
      {"\xc3\xb1"
       "a",
       "a", true},              // ñ, then a
      {"\xe2\x82", "", false},  // a character cut short
      {"\xff"
       "b",
       "b", true},  // no character at all
  };
  for (const Row& row : rows) {
    const front::ShellKeys keys = front::keys_for_the_shell(row.waiting);
    EXPECT_EQ(keys.kept, row.kept) << testing::PrintToString(std::string(row.waiting));
    EXPECT_EQ(keys.complete, row.complete) << testing::PrintToString(std::string(row.waiting));
  }
}

}  // namespace
