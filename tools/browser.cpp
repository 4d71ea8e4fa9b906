// Headless Chromium on a DevTools pipe: starting it, messages both ways, and its end.
#include "tools/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

// Starts a Chromium child process, exchanges NUL-ended JSON messages with it over two pipes, and
// drives pages through them. Commands go through call(), which numbers each message, sends it and
// reads until the answer with that number comes. Both call() and wait_event() read through
// receive(), so each queues in events_ the events it passes over, and wait_event() searches that
// queue before reading more. A page is known by its session id: open_page() gives it out, and the
// input and evaluation calls take it. Failures come back as JSON with an "error" member, or as
// text in error_. stop() ends the whole process group.
extern char** environ;

namespace tools {

namespace {

using Clock = std::chrono::steady_clock;

// Has the same shape as a protocol error passed on by call(), so callers need to check only the
// "error" member.
Json error_value(const std::string& what) {
  return Json::parse("{\"error\":" + json_quote(what) + "}");
}

// Goes negative once the deadline has passed, which receive() takes as no time left.
double seconds_left(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// The end of the browser's own messages, for a failure to say why.
std::string log_tail(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fd);
  // Keeps the last 2000 bytes: of a 5000-byte log, those from offset 3000 on.
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

}  // namespace

Browser::Browser(const std::string& executable, const std::string& directory) {
  // This holds for the whole process; with it a write to a closed pipe fails with EPIPE, and
  // send() returns false.
  signal(SIGPIPE, SIG_IGN);  // a browser gone away is an error, not the test's end
  int commands[2], answers[2];
  // Close-on-exec keeps these descriptors out of any other program this process starts; a stray
  // copy of a write end would hide the end of the stream from its reader.
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const std::string log = directory + "/chromium.log";
  std::vector<std::string> args = {
      executable,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",  // containers often have a small /dev/shm
      // Pages opened side by side keep their timers as a page in front would.
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--user-data-dir=" + directory + "/profile",
      "--remote-debugging-pipe",
  };
  if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
  args.push_back("about:blank");
  // These pointers lead into the strings of `args`, which must not be changed or resized from here
  // until execve.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its home, temporary files, settings and caches in `directory` too: it would otherwise
  // keep crash reports and caches in the home directory, and its downloads on their way in
  // /tmp.
  std::vector<std::string> variables = {"HOME=" + directory, "TMPDIR=" + directory,
                                        "XDG_CONFIG_HOME=" + directory + "/config",
                                        "XDG_CACHE_HOME=" + directory + "/cache"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    // The inherited values of the four names set above are left out, so that no name stands twice
    // in the new environment.
    if (name != "HOME" && name != "TMPDIR" && name != "XDG_CONFIG_HOME" &&
        name != "XDG_CACHE_HOME") {
      variables.emplace_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  // The argument and environment arrays are built before this, so the child does no allocation
  // between fork and execve; another thread could have held the allocator's lock at the fork.
  pid_ = fork();
  if (pid_ == 0) {
    // A group of its own lets stop() signal the browser and its helpers together without hitting
    // the caller's group.
    setpgid(0, 0);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Out of the way of 3 and 4 first, then to them.
    const int in = fcntl(commands[0], F_DUPFD_CLOEXEC, 10);
    const int out = fcntl(answers[1], F_DUPFD_CLOEXEC, 10);
    // The browser reads commands on 3 and writes answers on 4. dup2 clears close-on-exec on the
    // new descriptor, except when both numbers are equal: had commands[0] been 3 already, dup2(3,
    // 3) would leave the flag set and execve would close it. Copies numbered 10 or more rule that
    // out.
    if (log_fd < 0 || in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0 ||
        dup2(log_fd, STDOUT_FILENO) < 0 || dup2(log_fd, STDERR_FILENO) < 0) {
      // _exit skips the exit handlers and the buffered output copied from the parent. 126 means
      // the descriptors could not be set up, 127 below that the program could not be started.
      _exit(126);
    }
    // An ignored signal stays ignored across execve, so the SIG_IGN set above would otherwise pass
    // to the browser.
    for (int s : {SIGPIPE, SIGINT, SIGTERM}) signal(s, SIG_DFL);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop the child's ends: while it held answers[1] itself, read() would never
  // report the end of the stream after the browser died.
  close(commands[0]);
  close(answers[1]);
  to_browser_ = commands[1];
  from_browser_ = answers[0];
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return;
  }
  setpgid(pid_, pid_);  // as the child does, whichever runs first
  // This first exchange doubles as the wait for startup. If execve failed, the child's exit closes
  // the pipe and the call ends early rather than after 60 seconds.
  const Json version = call("Browser.getVersion", "{}", "", 60);
  if (version["product"].string().empty()) {
    error_ = executable + " did not answer on its DevTools pipe (" + version.dump() +
             "); its log ends:\n" + log_tail(log);
  }
}

Browser::~Browser() { stop(); }

void Browser::stop() {
  // pid_ is -1 after a stop or a failed fork, so a second call, such as the destructor's, does
  // nothing.
  if (pid_ <= 0) return;
  if (to_browser_ >= 0) call("Browser.close", "{}", "", 5);
  // Wait for it without reaping it, so its process group cannot be reused by another
  // before the rest of the group (renderers, zygotes) is ended.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  siginfo_t info{};
  while (Clock::now() < deadline) {
    // waitid also returns 0 when nothing has exited yet; only a si_pid that is no longer zero
    // tells the two apart, so it is cleared on each pass.
    info.si_pid = 0;
    if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) break;
    usleep(20'000);
  }
  // Sent even after a clean exit, for helpers that outlived the browser; if the 10 seconds ran
  // out, it ends the browser too. Only then is the process reaped.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  for (int* fd : {&to_browser_, &from_browser_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool Browser::send(const std::string& message) {
  // The NUL marks the end of a message. JSON text cannot hold a raw one, so it cannot occur
  // inside.
  const std::string framed = message + '\0';
  // A pipe may take only part of a long message, so the rest is written from where the last write
  // stopped.
  for (size_t done = 0; done < framed.size();) {
    const ssize_t n = write(to_browser_, framed.data() + done, framed.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<Json> Browser::receive(double timeout_s) {
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(timeout_s));
  for (;;) {
    // Buffered messages are looked for before the time is checked, so one that has already arrived
    // is returned even with no time left. One read may bring several messages or part of one: from
    // "A\0B", A is returned and B stays in unread_ until its NUL comes.
    const size_t end = unread_.find('\0');
    if (end != std::string::npos) {
      const Json message = Json::parse(std::string_view(unread_).substr(0, end));
      unread_.erase(0, end + 1);
      return message;
    }
    const double left = seconds_left(deadline);
    if (left <= 0) return std::nullopt;
    pollfd p{from_browser_, POLLIN, 0};
    // The added millisecond makes up for the truncation: with 0.0004 s left, poll waits 1 ms
    // instead of returning at once.
    const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = read(from_browser_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // the browser went away
    unread_.append(buffer, static_cast<size_t>(n));
  }
}

// `params` is inserted as it stands and must be a JSON object's text. An empty `session` addresses
// the browser itself rather than a page.
Json Browser::call(const std::string& method, const std::string& params, const std::string& session,
                   double timeout_s) {
  const int id = next_id_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + json_quote(method) +
                        ",\"params\":" + params;
  if (!session.empty()) message += ",\"sessionId\":" + json_quote(session);
  message += "}";
  if (!send(message)) return error_value("the browser's pipe is closed");
  // One deadline covers the whole wait, so a steady run of events cannot prolong it.
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(timeout_s));
  for (;;) {
    const std::optional<Json> answer = receive(seconds_left(deadline));
    // receive() gives nothing for a closed pipe as well as for time run out, and both end here.
    if (!answer) return error_value(method + ": timed out");
    // Events carry a "method" and answers do not. An answer with another id is dropped: if call 7
    // timed out and its answer comes during call 8, it is read and passed over.
    if (!(*answer)["method"].is_null()) {
      events_.push_back(*answer);
    } else if ((*answer)["id"].number() == id) {
      if (!(*answer)["error"].is_null())
        return Json::parse("{\"error\":" + (*answer)["error"].dump() + "}");
      return (*answer)["result"];
    }
  }
}

std::optional<Json> Browser::wait_event(const std::string& method, const std::string& session,
                                        double timeout_s) {
  const auto matches = [&](const Json& event) {
    return event["method"].string() == method && event["sessionId"].string() == session;
  };
  // The event may have come while call() was waiting for an answer. The oldest match is taken and
  // removed, so each event is handed out once.
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (matches(*it)) {
      Json event = *it;
      events_.erase(it);
      return event;
    }
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(timeout_s));
  for (;;) {
    const std::optional<Json> message = receive(seconds_left(deadline));
    if (!message) return std::nullopt;
    if ((*message)["method"].is_null()) continue;  // an answer nobody waits for any more
    if (matches(*message)) return message;
    events_.push_back(*message);
  }
}

std::string Browser::open_page(const std::string& url, const std::string& before_load,
                               const std::string& media_features) {
  // The page starts blank so that the script and media settings are in place before `url` begins
  // to load.
  const Json target = call("Target.createTarget", "{\"url\":\"about:blank\"}");
  const std::string target_id = target["targetId"].string();
  const Json attached = call("Target.attachToTarget",
                             "{\"targetId\":" + json_quote(target_id) + ",\"flatten\":true}");
  const std::string session = attached["sessionId"].string();
  if (session.empty()) {
    error_ = "cannot open a page: " + target.dump() + " " + attached.dump();
    return "";
  }
  targets_[session] = target_id;
  // Without this the page sends no load event, and the wait below would run out.
  call("Page.enable", "{}", session);
  if (!media_features.empty()) {
    call("Emulation.setEmulatedMedia", "{\"features\":" + media_features + "}", session);
  }
  if (!before_load.empty()) {
    call("Page.addScriptToEvaluateOnNewDocument", "{\"source\":" + json_quote(before_load) + "}",
         session);
  }
  const Json navigated = call("Page.navigate", "{\"url\":" + json_quote(url) + "}", session);
  // A failed load, such as a refused connection, is reported as "errorText" inside a normal
  // result; "error" means the command itself failed.
  if (!navigated["errorText"].string().empty() || !navigated["error"].is_null()) {
    error_ = "cannot open " + url + ": " + navigated.dump();
    return "";
  }
  if (!wait_event("Page.loadEventFired", session, 60)) {
    error_ = url + " did not finish loading";
    return "";
  }
  return session;
}

void Browser::close_page(const std::string& session) {
  const auto target = targets_.find(session);
  // An unknown or already closed session is ignored.
  if (target == targets_.end()) return;
  call("Target.closeTarget", "{\"targetId\":" + json_quote(target->second) + "}");
  targets_.erase(target);
}

// Gives the expression's value, after waiting for it if it is a promise, or an object with "error"
// when the command failed or "exception" when the script threw.
Json Browser::evaluate(const std::string& session, const std::string& expression,
                       double timeout_s) {
  const Json answer = call("Runtime.evaluate",
                           "{\"expression\":" + json_quote(expression) +
                               ",\"awaitPromise\":true,\"returnByValue\":true}",
                           session, timeout_s);
  if (!answer["error"].is_null()) return answer;
  if (!answer["exceptionDetails"].is_null()) {
    const Json& details = answer["exceptionDetails"];
    const std::string& description = details["exception"]["description"].string();
    // A thrown Error has a description; a thrown plain value, as in `throw "x"`, has none, and the
    // general text stands in.
    return Json::parse("{\"exception\":" +
                       json_quote(description.empty() ? details["text"].string() : description) +
                       "}");
  }
  return answer["result"]["value"];
}

void Browser::press_key(const std::string& session, const std::string& code, const std::string& key,
                        int modifiers) {
  // Enter types a carriage return, as a keyboard's does: a focused button takes it so.
  const std::string typed = key == "Enter" ? "\r" : key;
  // Only a single character without Alt, Ctrl or Meta enters text: "a" does, with Shift too, while
  // "ArrowLeft" or Ctrl with "c" sends just the key events.
  const bool types = typed.size() == 1 && (modifiers & (kAlt | kCtrl | kMeta)) == 0;
  const std::string text = types ? ",\"text\":" + json_quote(typed) : "";
  const std::string fields = ",\"code\":" + json_quote(code) + ",\"key\":" + json_quote(key) +
                             ",\"modifiers\":" + std::to_string(modifiers);
  call("Input.dispatchKeyEvent", "{\"type\":\"keyDown\"" + fields + text + "}", session);
  call("Input.dispatchKeyEvent", "{\"type\":\"keyUp\"" + fields + "}", session);
}

void Browser::tap(const std::string& session, double x, double y) {
  const std::string point =
      "[{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"id\":1}]";
  call("Input.dispatchTouchEvent", "{\"type\":\"touchStart\",\"touchPoints\":" + point + "}",
       session);
  // The end of a touch lists the points still down, here none.
  call("Input.dispatchTouchEvent", "{\"type\":\"touchEnd\",\"touchPoints\":[]}", session);
}

void Browser::click(const std::string& session, double x, double y) {
  // Closes the JSON object itself, so the three messages below add only their type in front.
  const std::string where = ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                            ",\"button\":\"left\",\"clickCount\":1}";
  call("Input.dispatchMouseEvent", "{\"type\":\"mouseMoved\"" + where, session);
  call("Input.dispatchMouseEvent", "{\"type\":\"mousePressed\"" + where, session);
  call("Input.dispatchMouseEvent", "{\"type\":\"mouseReleased\"" + where, session);
}

}  // namespace tools
