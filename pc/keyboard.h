// The keyboard as a DOS program sees it: a key waits or not, and a key read gives DOS key
// codes (ASCII; an extended key as 0 and then its scan code). Behind it is a key source:
// the BIOS-style buffer fed by a window or a script, or the terminal polled without reading.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace pc {

class Clock;

// A key as the BIOS keyboard buffer holds it: scan code high, ASCII low (ASCII 0 or E0h
// marks an extended key).
using BiosKey = uint16_t;
constexpr BiosKey bios_key(uint8_t scan, uint8_t ascii) {
  return static_cast<BiosKey>((scan << 8) | ascii);
}

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool key_waiting() = 0;  // never removes the key
  virtual BiosKey take_key() = 0;  // only when key_waiting()
  // Called after each of the program's waits has ended (scripts that count waits).
  virtual void program_waited() {}
  // On a virtual clock: when the next key arrives, if one ever will.
  virtual std::optional<uint64_t> next_arrival_ns() const { return std::nullopt; }
};

// The BIOS type-ahead buffer: holds 15 keys; a key pushed into a full buffer is dropped.
class KeyBuffer : public KeySource {
 public:
  static constexpr size_t kCapacity = 15;
  bool push(BiosKey key);
  bool key_waiting() override { return !keys_.empty(); }
  BiosKey take_key() override;
  size_t size() const { return keys_.size(); }

 private:
  std::deque<BiosKey> keys_;
};

// Keys that arrive at a virtual time, or once the program has waited N times. They come
// in the order they were added: each waits for its own moment and for the keys before it.
class ScriptedKeys : public KeySource {
 public:
  // Keys by time need the machine's clock; a front-end sets it when it is attached.
  void set_clock(const Clock* clock) { clock_ = clock; }
  void add_at_time(uint64_t ns, BiosKey key);
  void add_after_waits(uint64_t waits, BiosKey key);
  // A key that waits at once, ahead of the rest of the script.
  void add_now(BiosKey key);
  bool key_waiting() override;
  BiosKey take_key() override;
  void program_waited() override { ++waits_; }
  std::optional<uint64_t> next_arrival_ns() const override;
  uint64_t waits() const { return waits_; }

 private:
  struct Scripted {
    bool by_time;
    uint64_t when;  // ns, or a count of waits
    BiosKey key;
  };
  bool arrived(const Scripted& s) const;
  const Clock* clock_ = nullptr;
  std::deque<Scripted> script_;
  uint64_t waits_ = 0;
};

// Splits extended keys into their two codes; the second code waits like a key.
class Keyboard {
 public:
  explicit Keyboard(KeySource* source) : source_(source) {}
  void set_source(KeySource* source) { source_ = source; }
  KeySource& source() { return *source_; }
  bool key_waiting() { return pending_scan_.has_value() || source_->key_waiting(); }
  int read_code();  // only when key_waiting(): 0-255

 private:
  KeySource* source_;
  std::optional<uint8_t> pending_scan_;
};

}  // namespace pc
