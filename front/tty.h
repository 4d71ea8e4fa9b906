// A terminal the PC has taken: its input non-canonical and without echo, so keys can be
// polled one by one and stay unread, and, while a picture is up, its alternate screen with
// the cursor hidden. On every way out — the end of the process, a fatal stop, a signal that
// ends it, a stop — the terminal gets its modes and its normal screen back. One at a time.
#pragma once

#include <string>
#include <string_view>

namespace front {

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession() { give_back(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes the terminal at `fd` (not owned). False, with `why`, for a descriptor that is no
  // terminal or while another session holds one.
  bool take(int fd, std::string& why);
  bool taken() const { return taken_; }

  // The alternate screen, cleared, the cursor hidden, no wrapping at the right edge; and
  // back to the normal screen as it was. Both write at once.
  void show_picture();
  void hide_picture();
  bool picture_shown() const { return picture_; }

  // Writes all of `bytes` to the terminal; false once the terminal is gone.
  bool write(std::string_view bytes);

  // True once after the process was stopped (Ctrl-Z) and continued: the terminal was the
  // shell's meanwhile, and the alternate screen came back cleared.
  bool take_redraw_request();

  // The normal screen and the modes as they were (queued keys stay queued), signal
  // handlers as they were. Nothing when not taken.
  void give_back();

 private:
  bool taken_ = false;
  bool picture_ = false;
  int fd_ = -1;
};

// A shell that continues a stopped run may put back the terminal modes it saw while the run
// was stopped (line input, echo); the key poll calls this to take the PC's modes again.
void keep_terminal_modes();

// Writes all of `bytes` to `fd` with write(2), through interruptions; false on failure.
bool write_all(int fd, std::string_view bytes);

}  // namespace front
