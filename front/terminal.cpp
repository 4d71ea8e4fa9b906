// The terminal front-end: the half-block picture (front/half_block.h) written with write(2)
// to the terminal itself (never through the program's standard output), only where it
// changed.
#include "front/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "front/terminfo.h"
#include "pc/machine.h"
#include "process/fatal.h"

namespace front {

namespace {
constexpr int kDefaultCols = 80, kDefaultRows = 24;
}

TerminalColours terminal_colours(const char* term, const char* colorterm) {
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) {
    return TerminalColours::none;
  }
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return TerminalColours::true_colour;
  }
  return terminfo_true_colour(term) ? TerminalColours::true_colour : TerminalColours::palette;
}

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::open(std::string& why) {
  const char* term = std::getenv("TERM");
  const TerminalColours colours = terminal_colours(term, std::getenv("COLORTERM"));
  if (colours == TerminalColours::none) {
    why = term == nullptr || term[0] == '\0' ? "TERM is not set"
                                             : std::string("TERM=") + term + " shows no picture";
    return nullptr;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("/dev/tty: ") + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<TerminalFrontEnd>(fd, colours);
}

TerminalFrontEnd::TerminalFrontEnd(int fd, TerminalColours colours)
    : fd_(fd), keys_(fd), cells_(colours) {}

TerminalFrontEnd::~TerminalFrontEnd() {
  detach();
  ::close(fd_);
}

void TerminalFrontEnd::attach(pc::Machine& machine) {
  FrontEnd::attach(machine);
  std::string why;
  if (!session_.take(fd_, why)) process::fatal("the terminal cannot be used: %s", why.c_str());
  attached_ = true;
  show(!machine.card().console());
}

void TerminalFrontEnd::display_changed(bool text_mode) {
  if (attached_) show(!text_mode);
}

void TerminalFrontEnd::show(bool picture) {
  if (!picture) {
    session_.hide_picture();
    return;
  }
  session_.show_picture();  // a cleared alternate screen
  cells_.forget();
  feed_.invalidate();
}

void TerminalFrontEnd::refresh() {
  if (!session_.picture_shown()) return;
  if (session_.take_redraw_request()) {
    cells_.forget();
    feed_.invalidate();
  }
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = kDefaultCols, size.ws_row = kDefaultRows;
  }
  if (size.ws_col != term_cols_ || size.ws_row != term_rows_) {
    term_cols_ = size.ws_col, term_rows_ = size.ws_row;
    feed_.invalidate();
  }
  const std::vector<uint32_t>* pixels = feed_.next(*machine_);
  if (pixels == nullptr) return;
  session_.write(
      cells_.update(pixels->data(), feed_.width(), feed_.height(), term_cols_, term_rows_));
}

// Once the picture the program drew is on the screen, nothing changes there until the
// program runs again: the wait sleeps until its end, or until the terminal sends a byte or
// a signal arrives (Ctrl-Z and fg), instead of looking every refresh interval. With input
// waiting, or a picture still due, it waits as every front-end does.
void TerminalFrontEnd::wait_until(uint64_t deadline_ns) {
  pc::Clock& clock = machine_->clock();
  while (!clock.is_virtual()) {
    service();
    const uint64_t now = clock.now_ns();
    if (now >= deadline_ns) return;
    if (!feed_.settled()) break;
    const uint64_t left = deadline_ns - now;
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000),
                           static_cast<long>(left % 1'000'000'000)};
    pollfd input{fd_, POLLIN, 0};
    if (ppoll(&input, 1, &timeout, nullptr) > 0) break;  // a key: looked at as it comes
  }
  PictureFrontEnd::wait_until(deadline_ns);
}

void TerminalFrontEnd::detach() {
  if (!attached_) return;
  attached_ = false;
  session_.give_back();
}

}  // namespace front
