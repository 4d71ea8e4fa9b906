// Headless Chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe:
// JSON messages ending in NUL, commands on its descriptor 3, answers and events on 4), so
// the page's tests need nothing but the browser itself. The browser runs in a process
// group of its own with a fresh profile, and every process of it is ended on the way out.
#pragma once

#include <sys/types.h>

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "tools/json.h"

namespace tools {

class Browser {
 public:
  // Starts `executable` headless with its profile in `directory` (which it writes only
  // inside, its own messages going to directory/chromium.log). ok() says whether it came up.
  Browser(const std::string& executable, const std::string& directory);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // A command to the browser (no session) or to a page's session: its result, or the
  // protocol's error as {"error": ...}; {"error": "timed out"} when no answer came.
  Json call(const std::string& method, const std::string& params = "{}",
            const std::string& session = "", double timeout_s = 60);
  // The next event `method` of `session` (events that came before are kept for later
  // waits); none when it does not come in time.
  std::optional<Json> wait_event(const std::string& method, const std::string& session,
                                 double timeout_s);

  // A new page showing `url`, once it has loaded; its session, or empty with error().
  // `before_load` is script run in the page before any of its own; `media_features`, the
  // CSS media features it is shown with, as Emulation.setEmulatedMedia's list of them
  // ([{"name":"prefers-reduced-motion","value":"reduce"}]).
  std::string open_page(const std::string& url, const std::string& before_load = "",
                        const std::string& media_features = "");
  // The page of `session` closed, its processes with it.
  void close_page(const std::string& session);
  // The value of `expression` in the page, promises awaited; a thrown error or a rejected
  // promise comes back as {"exception": text}.
  Json evaluate(const std::string& session, const std::string& expression, double timeout_s = 60);
  // The DevTools protocol's modifier bits, for press_key.
  static constexpr int kAlt = 1, kCtrl = 2, kMeta = 4, kShift = 8;
  // A key pressed and released in the page: KeyboardEvent.code, .key and the character
  // (none with Ctrl, Alt or Meta held; a carriage return for Enter), with `modifiers` held.
  void press_key(const std::string& session, const std::string& code, const std::string& key,
                 int modifiers = 0);
  // A finger put down on the page at (x, y), in CSS pixels, and lifted again.
  void tap(const std::string& session, double x, double y);
  // The mouse moved to (x, y), in CSS pixels, and its left button pressed and let go there.
  void click(const std::string& session, double x, double y);

  pid_t pid() const { return pid_; }

 private:
  bool send(const std::string& message);
  std::optional<Json> receive(double timeout_s);  // the next message
  void stop();

  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  std::string unread_;                          // bytes after the last whole message
  std::deque<Json> events_;                     // events not yet waited for
  std::map<std::string, std::string> targets_;  // each page's target, by its session
  int next_id_ = 1;
  std::string error_;
};

}  // namespace tools
