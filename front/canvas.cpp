// The canvas front-end: pictures as RGBA for the page, the page's key events as BIOS keys;
// and the page's turns.
#include "front/canvas.h"

#include "front/keys.h"
#include "pc/machine.h"

namespace front {

namespace {

// How long the program may keep the browser from its page: about one refresh.
constexpr auto kLongestWithoutYield = std::chrono::nanoseconds(pc::FrontEnd::kRefreshIntervalNs);

// The character a key types unshifted, by its position; 0 for none.
char unshifted_character(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<char>(code[3] - 'A' + 'a');
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5];
  }
  struct Named {
    std::string_view code;
    char character;
  };
  static constexpr Named kNamed[] = {
      {"Enter", '\r'},      {"NumpadEnter", '\r'}, {"Escape", 0x1B},    {"Backspace", '\b'},
      {"Tab", '\t'},        {"Space", ' '},        {"Minus", '-'},      {"Equal", '='},
      {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'}, {"Semicolon", ';'},
      {"Quote", '\''},      {"Backquote", '`'},    {"Comma", ','},      {"Period", '.'},
      {"Slash", '/'},
  };
  for (const Named& n : kNamed) {
    if (n.code == code) return n.character;
  }
  return 0;
}

std::optional<uint8_t> extended_scan(std::string_view code) {
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12) return static_cast<uint8_t>(function_key(n) >> 8);
    return std::nullopt;
  }
  struct Named {
    std::string_view code;
    uint8_t scan_code;
  };
  static constexpr Named kNamed[] = {
      {"ArrowUp", scan::kUp},       {"ArrowDown", scan::kDown},    {"ArrowLeft", scan::kLeft},
      {"ArrowRight", scan::kRight}, {"Home", scan::kHome},         {"End", scan::kEnd},
      {"PageUp", scan::kPageUp},    {"PageDown", scan::kPageDown}, {"Insert", scan::kInsert},
      {"Delete", scan::kDelete},
  };
  for (const Named& n : kNamed) {
    if (n.code == code) return n.scan_code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<pc::BiosKey> bios_key_for_page(const PageKey& key) {
  if (const std::optional<uint8_t> scan_code = extended_scan(key.code)) {
    return extended_key(*scan_code);
  }
  const char plain = unshifted_character(key.code);
  if (plain == 0) {
    // A position this keyboard lacks, or none given: by what it typed, if one character.
    if (key.key.size() == 1 && static_cast<uint8_t>(key.key[0]) >= 0x20 &&
        static_cast<uint8_t>(key.key[0]) < 0x7F) {
      return key_for_character(static_cast<uint8_t>(key.key[0]));
    }
    return std::nullopt;
  }
  const auto scan_code = static_cast<uint8_t>(key_for_character(static_cast<uint8_t>(plain)) >> 8);
  const bool letter = plain >= 'a' && plain <= 'z';
  if (key.alt) return extended_key(scan_code);
  if (key.ctrl && (letter || plain == '[' || plain == '\\' || plain == ']')) {
    return pc::bios_key(scan_code, static_cast<uint8_t>(plain & 0x1F));
  }
  bool shift = key.shift;
  if (letter && key.caps_lock) shift = !shift;
  return pc::bios_key(scan_code, static_cast<uint8_t>(us_character(scan_code, shift)));
}

// ---- keys ---------------------------------------------------------------------------

void CanvasFrontEnd::PageKeys::gather() {
  // As a keyboard fills the BIOS buffer: a key that finds it full is lost.
  while (std::optional<PageKey> event = page_.next_key()) {
    if (const std::optional<pc::BiosKey> key = bios_key_for_page(*event)) buffer_.push(*key);
  }
}

bool CanvasFrontEnd::PageKeys::key_waiting() {
  gather();
  return buffer_.key_waiting();
}

pc::BiosKey CanvasFrontEnd::PageKeys::take_key() {
  gather();
  return buffer_.take_key();
}

// ---- the front-end --------------------------------------------------------------------

namespace {
uint64_t steady_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

void CanvasFrontEnd::delay(uint32_t ms) {
  const uint64_t start = steady_ns();
  if (wait_ended_ns_ && timings_.work_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.work_ms.push_back(static_cast<double>(start - *wait_ended_ns_) / 1e6);
  }
  PictureFrontEnd::delay(ms);
  const uint64_t end = steady_ns();
  if (timings_.late_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.late_ms.push_back(static_cast<double>(end - start) / 1e6 - ms);
  }
  wait_ended_ns_ = end;
}

void CanvasFrontEnd::display_changed(bool text_mode) {
  if (text_mode) {
    page_.show_text_screen();
  } else {
    feed_.invalidate();
  }
}

void CanvasFrontEnd::refresh() {
  const uint64_t start = steady_ns();
  const std::vector<uint32_t>* picture = feed_.next(*machine_);
  if (picture == nullptr) return;
  rgba_.resize(picture->size() * 4);
  uint8_t* out = rgba_.data();
  for (uint32_t pixel : *picture) {
    *out++ = static_cast<uint8_t>(pixel >> 16);
    *out++ = static_cast<uint8_t>(pixel >> 8);
    *out++ = static_cast<uint8_t>(pixel);
    *out++ = 0xFF;
  }
  page_.show_picture(rgba_.data(), feed_.width(), feed_.height());
  ++timings_.pictures;
  if (timings_.paint_ms.size() < CanvasTimings::kMaxSamples) {
    timings_.paint_ms.push_back(static_cast<double>(steady_ns() - start) / 1e6);
  }
}

// ---- the page's turns -------------------------------------------------------------------

void PageTurns::attach(pc::Machine& machine) {
  FrontEnd::attach(machine);
  inner_->attach(machine);
}

void PageTurns::service() {
  inner_->service();
  give_turn_if_due();
}

void PageTurns::delay(uint32_t ms) {
  inner_->delay(ms);
  waited();
}

void PageTurns::wait_for_key() {
  inner_->wait_for_key();
  waited();
}

void PageTurns::waited() {
  if (machine_->clock().is_virtual()) {
    give_turn_if_due();
  } else {
    last_turn_ = std::chrono::steady_clock::now();  // the real clock's wait yields
  }
}

void PageTurns::give_turn_if_due() {
  if (std::chrono::steady_clock::now() - last_turn_ < kLongestWithoutYield) return;
  page_.yield();
  last_turn_ = std::chrono::steady_clock::now();
}

}  // namespace front
