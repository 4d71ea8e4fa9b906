// The headless front-end: nothing is shown. Keys come from standard input: typed, when it
// is a terminal (taken as the terminal front-end takes its own, and given back), or else
// any byte of it, its end included, counts as a key.
#pragma once

#include <unistd.h>

#include "front/keys.h"
#include "front/tty.h"
#include "pc/front_end.h"

namespace front {

class HeadlessFrontEnd : public pc::FrontEnd {
 public:
  explicit HeadlessFrontEnd(int input_fd = STDIN_FILENO) : fd_(input_fd), keys_(input_fd) {}
  ~HeadlessFrontEnd() override { detach(); }

  void attach(pc::Machine& machine) override;
  pc::KeySource& keys() override { return keys_; }
  void detach() override { session_.give_back(); }

 private:
  int fd_;
  TerminalKeys keys_;
  TerminalSession session_;
};

}  // namespace front
