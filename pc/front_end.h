// Where the emulated PC meets a person: a front-end shows the card's scan-out and owns the
// key source. It is driven only from the program's own polling and waiting calls (key poll,
// key read, wait), so the program stays single-threaded and deterministic.
#pragma once

#include <cstdint>

#include "pc/keyboard.h"

namespace pc {

class Machine;

class FrontEnd {
 public:
  static constexpr uint64_t kRefreshIntervalNs = 1'000'000'000ull / 70;  // at most 70 Hz

  virtual ~FrontEnd() = default;
  virtual void attach(Machine& machine) { machine_ = &machine; }
  virtual KeySource& keys() = 0;
  // From every key poll, key read and wait: show the picture if it is due, gather input.
  virtual void service() {}
  // The program's millisecond wait. Default: wait_until(now + ms).
  virtual void delay(uint32_t ms);
  // Blocks until the deadline on the machine's clock, servicing at most every refresh
  // interval while it sleeps (the process is idle in between).
  virtual void wait_until(uint64_t deadline_ns);
  // A key read found nothing: blocks until a key waits. On a virtual clock time jumps to
  // the key source's next arrival; if no key will ever arrive the PC stops with a clear
  // message instead of hanging.
  virtual void wait_for_key();
  // The display left (false) or entered (true) text mode 3: the console is the terminal's.
  virtual void display_changed(bool text_mode) { (void)text_mode; }
  // The process ends: give everything back (terminal modes, window).
  virtual void detach() {}

 protected:
  Machine* machine_ = nullptr;
};

// Shows nothing; keys come from a BIOS buffer that tests may feed.
class NullFrontEnd : public FrontEnd {
 public:
  KeySource& keys() override { return buffer_; }
  KeyBuffer& buffer() { return buffer_; }
  // Nothing feeds the buffer while the program waits: an empty one stops the PC.
  void wait_for_key() override;

 private:
  KeyBuffer buffer_;
};

// Shows nothing; keys come from a script on the machine's clock (tests, the recorder).
class ScriptedFrontEnd : public FrontEnd {
 public:
  void attach(Machine& machine) override;
  KeySource& keys() override { return script_; }
  ScriptedKeys& script() { return script_; }

 private:
  ScriptedKeys script_;
};

}  // namespace pc
