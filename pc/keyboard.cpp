// The keyboard's key sources and the split of extended keys into two codes.
#include "pc/keyboard.h"

#include "pc/clock.h"

namespace pc {

bool KeyBuffer::push(BiosKey key) {
  if (keys_.size() >= kCapacity) return false;
  keys_.push_back(key);
  return true;
}

BiosKey KeyBuffer::take_key() {
  if (keys_.empty()) return 0;
  const BiosKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedKeys::add_at_time(uint64_t ns, BiosKey key) { script_.push_back({true, ns, key}); }

void ScriptedKeys::add_after_waits(uint64_t waits, BiosKey key) {
  script_.push_back({false, waits, key});
}

void ScriptedKeys::add_now(BiosKey key) { script_.push_front({true, 0, key}); }

bool ScriptedKeys::arrived(const Scripted& s) const {
  if (!s.by_time) return waits_ >= s.when;
  return (clock_ != nullptr ? clock_->now_ns() : 0) >= s.when;
}

bool ScriptedKeys::key_waiting() { return !script_.empty() && arrived(script_.front()); }

BiosKey ScriptedKeys::take_key() {
  if (!key_waiting()) return 0;
  const BiosKey key = script_.front().key;
  script_.pop_front();
  return key;
}

std::optional<uint64_t> ScriptedKeys::next_arrival_ns() const {
  if (script_.empty()) return std::nullopt;
  const Scripted& next = script_.front();
  if (next.by_time) return next.when;
  // A key that waits for the program's waits comes now or, while the program waits for a
  // key instead, never.
  if (arrived(next)) return clock_ != nullptr ? clock_->now_ns() : 0;
  return std::nullopt;
}

int Keyboard::read_code() {
  if (pending_scan_) {
    const uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  const BiosKey key = source_->take_key();
  const auto ascii = static_cast<uint8_t>(key);
  const auto scan = static_cast<uint8_t>(key >> 8);
  // E0h with a scan code is an extended key of the enhanced keyboard; with none it is the
  // character E0h typed on the numeric pad.
  if (ascii == 0 || (ascii == 0xE0 && scan != 0)) {
    pending_scan_ = scan;
    return 0;
  }
  return ascii;
}

}  // namespace pc
