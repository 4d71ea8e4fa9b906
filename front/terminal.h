// The terminal front-end: the card's picture in character cells on the terminal's
// alternate screen, in 24-bit colour or the 256-colour palette as the terminal says it
// shows, keys from the terminal polled without being read, and the terminal given back on
// every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "front/half_block.h"
#include "front/keys.h"
#include "front/picture_feed.h"
#include "front/tty.h"
#include "pc/front_end.h"

namespace front {

// What the terminal says of itself: 24-bit colour when COLORTERM is truecolor or 24bit, or
// its terminfo entry says so (the RGB or Tc flag, or 2^24 colours); none for TERM=dumb or
// no TERM; else the palette, which every terminal with cursor addressing has nowadays.
TerminalColours terminal_colours(const char* term, const char* colorterm);

class TerminalFrontEnd : public PictureFrontEnd {
 public:
  // The controlling terminal, /dev/tty, in the colours it says it shows; null with `why`
  // when there is none, or it shows no colours.
  static std::unique_ptr<TerminalFrontEnd> open(std::string& why);
  // Owns `fd`, a terminal.
  explicit TerminalFrontEnd(int fd, TerminalColours colours = TerminalColours::true_colour);
  ~TerminalFrontEnd() override;

  void attach(pc::Machine& machine) override;
  pc::KeySource& keys() override { return keys_; }
  void display_changed(bool text_mode) override;
  void detach() override;
  void wait_until(uint64_t deadline_ns) override;

 private:
  void refresh() override;
  void show(bool picture);

  int fd_;
  TerminalKeys keys_;
  TerminalSession session_;
  HalfBlockPicture cells_;
  int term_cols_ = 0, term_rows_ = 0;
  bool attached_ = false;
};

}  // namespace front
