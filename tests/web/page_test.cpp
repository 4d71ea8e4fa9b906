// The web page in headless Chromium: the recorded run's checksums against the native
// recorder's, line for line, served with no other request; the live run's canvas against
// the effect's frames, a key ending it with the farewell on the text screen; two pages at
// once; a key before the first frame; the page's own keys and controls, the browser's
// keys, Tab to the controls, taps; starting again with the same first frames; pause, the
// keys it holds back, the screenshot and the link to the frame; a still of frame N and
// the way to a far one; the warning of the flashes before anything moves, reduced motion
// and the softened picture; the pauses on their schedule over a long run; the
// diagnostics; the page's size, its text's contrast and sizes, and no promise left
// rejected. LIGHTNING_PAGE, CHROMIUM, LIGHTNING_CAPTURE and VBEINFO come from the build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "demo/run.h"
#include "front/flashes.h"
#include "lightning_config.h"
#include "record/crc32.h"
#include "tests/demo/effect_frames.h"
#include "tests/e2e/child.h"
#include "tests/wait_for.h"
#include "tests/whole_files.h"
#include "tests/working_directory.h"
#include "tools/browser.h"
#if LIGHTNING_HAVE_PNG
#include "tests/front/read_png.h"
#endif

namespace {

using tools::Browser;
using tools::Json;

const std::string kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";
constexpr int kNativeFrames = 300;
constexpr double kMostBytes = 320'000;  // the page, one file

// Run in the page before its own script: the checksum of every picture the page puts on
// its canvas, in window.shownPictures, as the recorder takes a frame's (the CRC-32 of its
// pixels as RGB565, little-endian), and when it was put there (window.shownAt, from
// performance.now()); with window.measureBrightness set, the highest relative luminance of
// each picture's pixels too (window.shownBrightest).
const char* const kRecordPictures = R"((() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  const light = [];
  for (let v = 0; v < 256; v++) {
    const c = v / 255;
    light.push(c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4));
  }
  window.shownPictures = [];
  window.shownAt = [];
  window.shownBrightest = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, x, y) {
    if (this.canvas.id !== 'canvas') return put.call(this, image, x, y);
    window.shownAt.push(performance.now());
    const d = image.data;
    let c = 0xFFFFFFFF;
    for (let i = 0; i < d.length; i += 4) {
      const p = (d[i] >> 3) << 11 | (d[i + 1] >> 2) << 5 | d[i + 2] >> 3;
      c = table[(c ^ p) & 0xFF] ^ (c >>> 8);
      c = table[(c ^ (p >> 8)) & 0xFF] ^ (c >>> 8);
    }
    window.shownPictures.push(((c ^ 0xFFFFFFFF) >>> 0).toString(16).padStart(8, '0'));
    if (window.measureBrightness) {
      let most = 0;
      for (let i = 0; i < d.length; i += 4) {
        most = Math.max(most, 0.2126 * light[d[i]] + 0.7152 * light[d[i + 1]] + 0.0722 * light[d[i + 2]]);
      }
      window.shownBrightest.push(most);
    }
    return put.call(this, image, x, y);
  };
})();)";

// Run in the page before its own script, as in a browser where the warning of the flashes
// was seen and played through before.
const char* const kWarningSeen = "localStorage.setItem('lightning.warning', 'seen');";
const char* const kReducedMotion = R"([{"name":"prefers-reduced-motion","value":"reduce"}])";

// The warning as the demo's own frames say it (front/flashes.h), counted natively.
std::string flash_warning() {
  testsupport::OwnWorkingDirectory dir;
  if (!dir.enter("flash-count")) return "";
  const int output = ::open("output", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  front::FlashCounter counter;
  const int status = front::count_flashes(demo_main, 600, output, counter);
  close(output);
  if (status != 0) return "";
  return "This demo flashes the whole screen white, up to " +
         std::to_string(counter.most_in_a_second()) +
         " times in one second, which may trigger seizures in people with photosensitive "
         "epilepsy.";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// As the recorder writes a frame's CRC-32.
std::string checksum(const std::vector<uint8_t>& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", record::crc32(0, bytes.data(), bytes.size()));
  return text;
}

std::string base64_decode(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (value < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(value);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Serves one file on 127.0.0.1 to whoever asks, until it goes out of scope. Each
// connection has a thread of its own: the browser opens some that never ask.
class FileServer {
 public:
  explicit FileServer(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    body_.assign(std::istreambuf_iterator<char>(in), {});
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~FileServer() {
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    close(listener_);
    std::lock_guard lock(mutex_);
    for (const int client : clients_) shutdown(client, SHUT_RDWR);
    for (std::thread& t : connections_) t.join();
    for (const int client : clients_) close(client);
  }
  std::string url(const std::string& query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/lightning.html" + query;
  }
  // The request lines it was sent, in order.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_all() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      clients_.push_back(client);
      connections_.emplace_back([this, client] { answer(client); });
    }
  }
  void answer(int client) {
    char request[4096];
    const ssize_t n = recv(client, request, sizeof request, 0);
    if (n <= 0) return;
    const std::string_view asked(request, static_cast<size_t>(n));
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(asked.substr(0, asked.find('\r')));
    }
    const bool page = asked.starts_with("GET /lightning.html");
    const std::string head = page ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                    "Content-Length: " +
                                        std::to_string(body_.size()) + "\r\n"
                                  : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
    const std::string response = head + "Connection: close\r\n\r\n" + (page ? body_ : "");
    for (size_t done = 0; done < response.size();) {
      const ssize_t sent =
          send(client, response.data() + done, response.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) break;
      done += static_cast<size_t>(sent);
    }
    shutdown(client, SHUT_WR);
  }

  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> connections_;
  std::vector<std::string> requests_;
};

class WebPageTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string_view(WEB_PAGE_NEEDS) != "") GTEST_SKIP() << "these tests need " WEB_PAGE_NEEDS;
    std::string pattern = testing::TempDir() + "lightning-web-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    browser_ = std::make_unique<Browser>(CHROMIUM, dir_);
    ASSERT_TRUE(browser_->ok()) << browser_->error();
    downloads_ = dir_ + "/downloads";
    ASSERT_TRUE(std::filesystem::create_directory(downloads_));
    const Json allowed = browser_->call(
        "Browser.setDownloadBehavior",
        "{\"behavior\":\"allow\",\"downloadPath\":" + tools::json_quote(downloads_) + "}");
    ASSERT_TRUE(allowed["error"].is_null()) << allowed.dump();
  }
  void TearDown() override {
    browser_.reset();  // every process of the browser ended first
    std::filesystem::remove_all(dir_);
  }

  std::string file_url(const std::string& query = "") const {
    return "file://" + std::string(LIGHTNING_PAGE) + query;
  }
  // The page at `url` in a browser where the warning was seen before.
  std::string open(const std::string& url, const std::string& before_load = "") {
    return open_afresh(url, kWarningSeen + std::string("\n") + before_load);
  }
  // The page at `url` as the browser remembers it: the warning not seen in a fresh
  // profile, unless a page before this one played through it.
  std::string open_afresh(const std::string& url, const std::string& before_load = "",
                          const std::string& media_features = "") {
    const std::string session = browser_->open_page(url, before_load, media_features);
    EXPECT_FALSE(session.empty()) << browser_->error();
    return session;
  }
  bool shows(const std::string& session, const std::string& id) {
    return browser_
        ->evaluate(session, "(() => { const e = document.getElementById('" + id +
                                "'); return !e.hidden && getComputedStyle(e).display !== "
                                "'none' && getComputedStyle(e).opacity !== '0'; })()")
        .boolean();
  }

  // What the native recorder prints for `frames` frames, run in the test's directory.
  std::string native_capture(int frames) const {
    return e2e::command_output("cd '" + dir_ + "' && '" + LIGHTNING_CAPTURE + "' --frames " +
                               std::to_string(frames) + " --framecrc - 2>capture.err");
  }
  // The checksums of the effect's first frames, natively.
  std::set<std::string> native_checksums() const {
    std::set<std::string> checksums;
    for (const std::string& line : lines_of(native_capture(kNativeFrames))) {
      checksums.insert(line.substr(line.rfind(' ') + 1));
    }
    return checksums;
  }
  // The checksum of what the page's canvas shows now, as the recorder takes a frame's: the
  // CRC-32 of its pixels as RGB565, little-endian.
  std::string canvas_checksum(const std::string& session) {
    const Json pixels = browser_->evaluate(session, R"((() => {
      const canvas = document.getElementById('canvas');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let bytes = '';
      for (let i = 0; i < data.length; i += 0x8000) {
        bytes += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      }
      return btoa(bytes);
    })())");
    const std::string rgba = base64_decode(pixels.string());
    std::vector<uint8_t> rgb565;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      const auto r = static_cast<uint8_t>(rgba[i]), g = static_cast<uint8_t>(rgba[i + 1]),
                 b = static_cast<uint8_t>(rgba[i + 2]);
      const uint16_t pixel = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      rgb565.push_back(static_cast<uint8_t>(pixel));
      rgb565.push_back(static_cast<uint8_t>(pixel >> 8));
    }
    return checksum(rgb565);
  }
  static std::string black_checksum() { return checksum(std::vector<uint8_t>(320 * 240 * 2, 0)); }
  Json state(const std::string& session) {
    return browser_->evaluate(session, "window.lightningState");
  }
  std::string text_of(const std::string& session, const std::string& id) {
    return browser_->evaluate(session, "document.getElementById('" + id + "').textContent")
        .string();
  }
  void expect_text_screen(const std::string& session) {
    EXPECT_EQ(text_of(session, "console"), kFarewell);
    const std::vector<std::string> log = lines_of(text_of(session, "log"));
    ASSERT_EQ(log.size(), 3u) << text_of(session, "log");
    EXPECT_EQ(log[0], "Logueando...");
    EXPECT_EQ(log[1], "sqrt1 3.162278..");
    EXPECT_TRUE(log[2].starts_with("Posicion del buffer32 al principio ")) << log[2];
    EXPECT_TRUE(browser_->evaluate(session, "document.body.classList.contains('text')").boolean());
  }

  // The frames' checksums as the native recorder prints them, frame by frame.
  std::vector<std::string> native_frames(int frames) const {
    std::vector<std::string> checksums;
    for (const std::string& line : lines_of(native_capture(frames))) {
      checksums.push_back(line.substr(line.rfind(' ') + 1));
    }
    return checksums;
  }
  // Whether `condition`, a script expression, comes true in the page within `timeout_s`.
  bool comes_true(const std::string& session, const std::string& condition,
                  double timeout_s = testsupport::kPatienceSeconds) {
    const Json met = browser_->evaluate(session,
                                        R"(new Promise((done) => {
      const until = performance.now() + )" + std::to_string(timeout_s * 1000) +
                                            R"(;
      const look = () => {
        if ()" + condition + R"() return done(true);
        if (performance.now() > until) return done(false);
        setTimeout(look, 20);
      };
      look();
    }))",
                                        timeout_s + 10);
    return met.type() == Json::Type::boolean && met.boolean();
  }
  // The centre of the element `selector` in CSS pixels.
  std::pair<double, double> centre_of(const std::string& session, const std::string& selector) {
    const Json box =
        browser_->evaluate(session, "(() => { const r = document.querySelector('" + selector +
                                        "').getBoundingClientRect();"
                                        " return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    return {box[0].number(), box[1].number()};
  }
  void click(const std::string& session, const std::string& selector) {
    const auto [x, y] = centre_of(session, selector);
    browser_->click(session, x, y);
  }
  void tap(const std::string& session, const std::string& selector) {
    const auto [x, y] = centre_of(session, selector);
    browser_->tap(session, x, y);
  }
  // A tap near the top left corner of the element, clear of what lies over its centre.
  void tap_corner(const std::string& session, const std::string& selector) {
    const Json box = browser_->evaluate(
        session, "(() => { const r = document.querySelector('" + selector +
                     "').getBoundingClientRect(); return [r.x + 10, r.y + 10]; })()");
    browser_->tap(session, box[0].number(), box[1].number());
  }
  // The checksums of the pictures the page has shown so far (kRecordPictures).
  std::vector<std::string> shown(const std::string& session) {
    const Json list = browser_->evaluate(session, "window.shownPictures");
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i].string());
    return out;
  }
  // The picture the page downloaded as `name`, once it is whole; its path.
  std::string downloaded(const std::string& name) const {
    const std::string path = downloads_ + "/" + name;
    EXPECT_TRUE(testsupport::wait_for([&] { return testsupport::whole_png(path); },
                                      testsupport::kPatienceSeconds, 20))
        << name << " was not downloaded";
    return path;
  }

#if LIGHTNING_HAVE_PNG
  // The checksum of the screenshot the page downloaded as `name`, as the recorder takes a
  // frame's; empty unless it is a picture of the card's size.
  std::string screenshot_checksum(const std::string& name) const {
    const fronttest::Picture picture = fronttest::read_png(downloaded(name));
    if (picture.width != 320 || picture.height != 240) return "";
    std::vector<uint8_t> rgb565;
    for (const uint32_t rgb : picture.rgb) {
      const uint16_t pixel = static_cast<uint16_t>((rgb >> 19) << 11 | ((rgb >> 10) & 0x3F) << 5 |
                                                   ((rgb >> 3) & 0x1F));
      rgb565.push_back(static_cast<uint8_t>(pixel));
      rgb565.push_back(static_cast<uint8_t>(pixel >> 8));
    }
    return checksum(rgb565);
  }
#endif

  std::string dir_, downloads_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(WebPageTest, TheRecordedRunPrintsTheNativeRecordersLinesServedOverHttp) {
  FileServer server(LIGHTNING_PAGE);
  for (const int frames : {kNativeFrames, 0}) {
    SCOPED_TRACE("frames=" + std::to_string(frames));
    const std::string session = open(server.url("?frames=" + std::to_string(frames)));
    const Json capture = browser_->evaluate(session, "window.lightningCapture", 120);
    ASSERT_EQ(capture.type(), Json::Type::string) << capture.dump();
    const std::vector<std::string> page = lines_of(capture.string());
    const std::vector<std::string> native = lines_of(native_capture(frames));
    ASSERT_EQ(native.size(), static_cast<size_t>(frames));
    ASSERT_EQ(page.size(), native.size());
    for (size_t i = 0; i < native.size(); ++i) ASSERT_EQ(page[i], native[i]) << "line " << i;
    EXPECT_EQ(capture.string(), native_capture(frames));  // byte for byte, line ends too
    expect_text_screen(session);
  }
  // Nothing asked for but the page: no icon, no script, no module of its own.
  for (const std::string& request : server.requests()) {
    EXPECT_TRUE(request.starts_with("GET /lightning.html?frames=")) << request;
  }
}

TEST_F(WebPageTest, AFrameCountThatIsNoNumberIsRefusedWithTheReason) {
  const std::string session = open(file_url("?frames=12x"));
  const Json capture = browser_->evaluate(session, "window.lightningCapture");
  EXPECT_NE(capture["exception"].string().find("frames: '12x' is not a whole number"),
            std::string::npos)
      << capture.dump();
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 2);
  EXPECT_NE(text_of(session, "console").find("is not a whole number"), std::string::npos);
}

TEST_F(WebPageTest, TheLivePageFromDiskShowsTheEffectsFramesAndAKeyEndsIt) {
  const std::set<std::string> frames = native_checksums();
  const std::string session = open(file_url());
  // The mode set's black first, then the effect's frames.
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 1"));
  EXPECT_TRUE(frames.contains(canvas_checksum(session)));
  // Shown whole-number scaled, pixel for pixel.
  const Json shown = browser_->evaluate(session, R"((() => {
    const canvas = document.getElementById('canvas');
    const style = getComputedStyle(canvas);
    return [canvas.width, canvas.height, parseFloat(style.width) * devicePixelRatio,
            parseFloat(style.height) * devicePixelRatio, style.imageRendering];
  })())");
  EXPECT_EQ(shown[0].number(), 320);
  EXPECT_EQ(shown[1].number(), 240);
  EXPECT_GE(shown[2].number(), 320);
  EXPECT_EQ(std::fmod(shown[2].number(), 320), 0);
  EXPECT_EQ(shown[2].number() / 320, shown[3].number() / 240);
  EXPECT_EQ(shown[4].string(), "pixelated");

  browser_->press_key(session, "Space", " ");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
  expect_text_screen(session);
}

TEST_F(WebPageTest, TwoPagesOpenedAtOnceRunEachOnItsOwn) {
  const std::set<std::string> frames = native_checksums();
  const std::string first = open(file_url());
  const std::string second = open(file_url());
  for (const std::string& session : {first, second}) {
    ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 1"));
    EXPECT_TRUE(frames.contains(canvas_checksum(session)));
  }
  browser_->press_key(first, "KeyQ", "q");
  EXPECT_EQ(browser_->evaluate(first, "window.lightningDone").number(), 0);
  expect_text_screen(first);
  // The other still runs: it shows frame after frame until its own key.
  const double shown = state(second)["pictures"].number();
  EXPECT_TRUE(comes_true(second, "window.lightningState.pictures > " + std::to_string(shown)));
  EXPECT_FALSE(state(second)["ended"].boolean());
  browser_->press_key(second, "Escape", "Escape");
  EXPECT_EQ(browser_->evaluate(second, "window.lightningDone").number(), 0);
  expect_text_screen(second);
}

TEST_F(WebPageTest, AKeyBeforeTheFirstFrameGoesStraightToTheTextScreen) {
  // Pressed as soon as the page's own script is there, before the module has started.
  const std::string session = open(file_url(), R"(
    document.addEventListener('DOMContentLoaded', () => {
      window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyA', key: 'a'}));
    });)");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
  // At most the black of the mode set, as a window shows it; never a frame of the effect.
  EXPECT_LE(state(session)["pictures"].number(), 1);
  EXPECT_EQ(canvas_checksum(session), black_checksum());
  expect_text_screen(session);
}

TEST_F(WebPageTest, ThePageIsOneFileWithinItsSizeItsControlsNamed) {
  EXPECT_LE(std::filesystem::file_size(LIGHTNING_PAGE), kMostBytes);
  const std::string session = open(file_url());
  const Json named = browser_->evaluate(session, R"((() => {
    const unnamed = [...document.querySelectorAll('button, canvas')]
        .filter((e) => !e.getAttribute('aria-label') && !e.textContent.trim())
        .map((e) => e.id || e.tagName);
    return [document.querySelectorAll('canvas').length, unnamed.join(' ')];
  })())");
  EXPECT_EQ(named[0].number(), 1);
  EXPECT_EQ(named[1].string(), "");
  for (const std::string id :
       {"restart", "pause", "fullscreen", "screenshot", "soften", "link", "play", "reach-stop"}) {
    EXPECT_EQ(browser_->evaluate(session, "document.getElementById('" + id + "').tagName").string(),
              "BUTTON");
  }
  EXPECT_EQ(browser_->evaluate(session, "document.querySelector('label').control.id").string(),
            "soften-choice");
}

// Every text the page shows is 4.5:1 or more against what lies behind it, a white flash
// behind the picture's marks included; nothing scrolls that need not; the text screen's 80
// columns fill a desktop's width, and its letters are 12 pixels or more on a phone.
TEST_F(WebPageTest, ItsTextIsReadableOnEveryScreenAndNothingScrollsThatNeedNot) {
  // The contrast of each shown text against its panels, over black and over white.
  const char* const kContrasts = R"((() => {
    const rgba = (text) => (text.match(/[\d.]+/g) || []).map(Number).concat([1]).slice(0, 4);
    const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3]));
    const light = (c) => { c /= 255; return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
    const luminance = (c) => 0.2126 * light(c[0]) + 0.7152 * light(c[1]) + 0.0722 * light(c[2]);
    const worst = [];
    for (const e of document.querySelectorAll('#hint, #mark, #softened, #controls button, #controls a, #loading-text, h1, h2, p, label')) {
      if (!e.offsetParent && getComputedStyle(e).position !== 'fixed') continue;
      if (getComputedStyle(e).display === 'none' || !e.textContent.trim() || e.disabled) continue;
      // Over the picture a white flash may lie behind; the text screen is black.
      const behinds = e.closest('#text-screen') ? [[0, 0, 0]] : [[0, 0, 0], [255, 255, 255]];
      let least = Infinity;
      for (const behind of behinds) {
        let under = behind;
        const layers = [];
        for (let p = e; p; p = p.parentElement) layers.unshift(rgba(getComputedStyle(p).backgroundColor));
        // The body's black covers the page but not the picture: the white is the picture's.
        for (const layer of layers.slice(2)) under = over(layer, under);
        const text = over(rgba(getComputedStyle(e).color), under);
        const [a, b] = [luminance(text), luminance(under)].sort((x, y) => y - x);
        least = Math.min(least, (a + 0.05) / (b + 0.05));
      }
      worst.push([e.id || e.tagName, least]);
    }
    return worst;
  })())";
  struct Screen {
    int width, height;
    bool phone;
  };
  for (const Screen screen :
       {Screen{390, 844, true}, Screen{844, 390, true}, Screen{1920, 1080, false}}) {
    SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
    const std::string session = open_afresh(file_url());  // the warning, then the picture
    browser_->call("Emulation.setDeviceMetricsOverride",
                   "{\"width\":" + std::to_string(screen.width) +
                       ",\"height\":" + std::to_string(screen.height) +
                       ",\"deviceScaleFactor\":1,\"mobile\":" + (screen.phone ? "true" : "false") +
                       "}",
                   session);
    for (const char* stage : {"the warning", "playing", "paused", "the text screen"}) {
      SCOPED_TRACE(stage);
      const std::string now = stage;
      if (now == "playing") {
        click(session, "#play");
        ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 2"));
        browser_->evaluate(session,
                           "document.body.dispatchEvent(new PointerEvent('pointermove', {bubbles: "
                           "true, pointerType: 'mouse'}))");
      } else if (now == "paused") {
        browser_->press_key(session, "Pause", "Pause");
        ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
      } else if (now == "the text screen") {
        browser_->press_key(session, "Pause", "Pause");
        ASSERT_TRUE(comes_true(session, "!window.lightningState.paused"));
        browser_->press_key(session, "KeyQ", "q");
        ASSERT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
      }
      const Json contrasts = browser_->evaluate(session, kContrasts);
      ASSERT_GT(contrasts.size(), 0u);
      for (size_t i = 0; i < contrasts.size(); ++i) {
        EXPECT_GE(contrasts[i][1].number(), 4.5) << contrasts[i][0].string();
      }
      const Json overflow = browser_->evaluate(session, R"((() => {
        const d = document.documentElement;
        const boxes = [...document.querySelectorAll('pre')].filter((e) => e.offsetParent)
            .filter((e) => e.scrollHeight > e.clientHeight).map((e) => e.id);
        return [d.scrollWidth - d.clientWidth, boxes.join(' ')];
      })())");
      EXPECT_LE(overflow[0].number(), 0);
      EXPECT_EQ(overflow[1].string(), "");
    }
    const Json text = browser_->evaluate(session, R"((() => {
      const console = document.getElementById('console');
      const probe = document.createElement('span');
      probe.textContent = 'M'.repeat(80);
      console.appendChild(probe);
      const wide = probe.getBoundingClientRect().width;
      probe.remove();
      return [wide, console.clientWidth, parseFloat(getComputedStyle(console).fontSize),
              parseFloat(getComputedStyle(document.querySelector('h2')).fontSize)];
    })())");
    EXPECT_GE(text[2].number(), 12);
    EXPECT_GE(text[3].number(), 12);
    if (!screen.phone) {
      EXPECT_LE(text[0].number(), text[1].number());
      EXPECT_GE(text[0].number(), 0.9 * text[1].number());
    }
  }
}

// The page's keys and controls, as the window's: each toggles the page, never the
// program, which runs on. Screenshots are numbered in the page's session.
TEST_F(WebPageTest, ThePagesKeysAndControlsActOnThePageAndTheRunGoesOn) {
  const std::string session = open(file_url());
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 2"));
  struct Way {
    const char* what;
    const char* code;  // a key pressed, or else the control clicked
    int modifiers;
    const char* control;
    const char* on;  // the script that says the page did it
  };
  const Way ways[] = {
      {"Pause", "Pause", 0, nullptr, "window.lightningState.paused"},
      {"Alt+P", "KeyP", Browser::kAlt, nullptr, "window.lightningState.paused"},
      {"the pause control", nullptr, 0, "#pause", "window.lightningState.paused"},
      {"Alt+Enter", "Enter", Browser::kAlt, nullptr, "document.fullscreenElement !== null"},
      {"the full-screen control", nullptr, 0, "#fullscreen", "document.fullscreenElement !== null"},
      {"the softening control", nullptr, 0, "#soften",
       "document.body.classList.contains('softened')"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    for (const bool expected : {true, false}) {
      if (way.code != nullptr) {
        browser_->press_key(session, way.code, way.code == std::string("KeyP") ? "p" : way.code,
                            way.modifiers);
      } else {
        click(session, way.control);
      }
      EXPECT_TRUE(comes_true(session, std::string(expected ? "" : "!") + "(" + way.on + ")"));
    }
  }
  browser_->press_key(session, "KeyS", "s", Browser::kAlt);
  click(session, "#screenshot");
  for (const char* name : {"lightning-0001.png", "lightning-0002.png"}) {
    EXPECT_GT(std::filesystem::file_size(downloaded(name)), 0u);
  }
  const double pictures = state(session)["pictures"].number();
  EXPECT_TRUE(comes_true(session, "window.lightningState.pictures > " + std::to_string(pictures)));
  EXPECT_FALSE(state(session)["ended"].boolean());
}

// Keys that drive the browser are left to it: the page neither takes them nor passes them
// to the program, which runs on until a key of its own.
TEST_F(WebPageTest, TheBrowsersKeysDoNotEndTheRun) {
  const std::string session = open(file_url());
  browser_->evaluate(session, R"(
    window.keptFromTheBrowser = [];  // heard after the page's own listener
    window.addEventListener('keydown', (e) => {
      if (e.defaultPrevented) window.keptFromTheBrowser.push(e.code);
    });)");
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 1"));
  struct Key {
    const char* code;
    const char* key;
    int modifiers;
  };
  const Key keys[] = {{"Equal", "=", Browser::kCtrl},
                      {"Minus", "-", Browser::kCtrl},
                      {"KeyT", "t", Browser::kCtrl},
                      {"KeyL", "l", Browser::kMeta},
                      {"F5", "F5", 0},
                      {"F11", "F11", 0},
                      {"F12", "F12", 0},
                      {"KeyR", "R", Browser::kCtrl | Browser::kShift}};
  for (const Key& key : keys) browser_->press_key(session, key.code, key.key, key.modifiers);
  // The program looks at the keyboard before each frame: two more frames, and it has seen
  // whatever reached it.
  const double pictures = state(session)["pictures"].number();
  EXPECT_TRUE(
      comes_true(session, "window.lightningState.pictures > " + std::to_string(pictures + 1)));
  EXPECT_FALSE(state(session)["ended"].boolean());
  EXPECT_EQ(browser_->evaluate(session, "window.keptFromTheBrowser.join(' ')").string(), "");
  browser_->press_key(session, "F1", "F1");  // a function key of the program's
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
  EXPECT_EQ(browser_->evaluate(session, "window.keptFromTheBrowser.join(' ')").string(), "F1");
}

// A tap on the picture ends the run as a key does; a tap on the text screen starts it
// again on a fresh PC, and the restart control does so in the middle of a paused run: each
// new run shows the same first pictures, the mode set's black and the effect's frames.
TEST_F(WebPageTest, TapsAndTheRestartControlStartTheRunAgainWithItsFirstFrames) {
  const std::vector<std::string> frames = native_frames(3);
  const std::vector<std::string> first = {black_checksum(), frames[0], frames[1], frames[2]};
  const std::string session = open(file_url(), kRecordPictures);
  const auto first_pictures = [&] {
    EXPECT_TRUE(comes_true(session, "window.shownPictures.length >= 4"));
    const std::vector<std::string> pictures = shown(session);
    return std::vector<std::string>(pictures.begin(),
                                    pictures.begin() + std::min<size_t>(4, pictures.size()));
  };
  EXPECT_EQ(first_pictures(), first);
  tap(session, "#canvas");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
  expect_text_screen(session);

  browser_->evaluate(session, "window.shownPictures = []");
  tap(session, "#text-screen");
  EXPECT_FALSE(state(session)["ended"].boolean());
  EXPECT_EQ(first_pictures(), first);

  browser_->press_key(session, "Pause", "Pause");
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  browser_->evaluate(session, "window.shownPictures = []");
  click(session, "#restart");
  EXPECT_EQ(first_pictures(), first);
  EXPECT_FALSE(state(session)["paused"].boolean());
  // The run before was switched off: one run draws, frame after frame, until its key.
  const size_t drawn = shown(session).size();
  EXPECT_TRUE(comes_true(session, "window.shownPictures.length > " + std::to_string(drawn + 2)));
  const std::vector<std::string> later = shown(session);
  const std::vector<std::string> more = native_frames(static_cast<int>(later.size()));
  for (size_t i = 1; i < later.size(); ++i) EXPECT_EQ(later[i], more[i - 1]) << "picture " << i;
  browser_->press_key(session, "Space", " ");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
}

// Paused, the picture and the PC's clock stand still, and the screenshot is the picture
// exactly: the card's scan-out at 1x.
TEST_F(WebPageTest, APauseHoldsThePictureAndTheClockAndTheScreenshotIsTheScanOut) {
  const std::set<std::string> frames = native_checksums();
  const std::string session = open(file_url());
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 3"));
  browser_->press_key(session, "Pause", "Pause");
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  EXPECT_TRUE(browser_->evaluate(session, "document.body.classList.contains('paused')").boolean());
  const std::string held = canvas_checksum(session);
  const double clock = browser_->evaluate(session, "lightningClock()").number();
  const double pictures = state(session)["pictures"].number();
  usleep(600'000);
  EXPECT_EQ(canvas_checksum(session), held);
  EXPECT_EQ(browser_->evaluate(session, "lightningClock()").number(), clock);
  EXPECT_EQ(state(session)["pictures"].number(), pictures);
  EXPECT_TRUE(frames.contains(held));

  click(session, "#screenshot");
#if LIGHTNING_HAVE_PNG
  EXPECT_EQ(screenshot_checksum("lightning-0001.png"), held);
  // Each channel widened from the card's bits as the canvas shows it, none rounded.
  const Json widened = browser_->evaluate(session, R"((() => {
    const d = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 320, 240).data;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] !== ((d[i] >> 3) << 3 | d[i] >> 5) || d[i + 1] !== ((d[i + 1] >> 2) << 2 | d[i + 1] >> 6)) return false;
    }
    return true;
  })())");
  EXPECT_TRUE(widened.boolean());
#else
  downloaded("lightning-0001.png");
#endif

  browser_->press_key(session, "Pause", "Pause");
  ASSERT_TRUE(comes_true(session, "!window.lightningState.paused"));
  EXPECT_TRUE(comes_true(session, "window.lightningState.pictures > " + std::to_string(pictures)));
  EXPECT_GT(browser_->evaluate(session, "lightningClock()").number(), clock);
}

// ?frame=N shows frame N of the run, as lightning-capture numbers its frames, as a still
// with the PC paused, without the warning of the flashes: a still does not flash. Going on
// from there, the warning comes first, then frame N + 1.
TEST_F(WebPageTest, AFrameLinkShowsThatFrameAsAStillAndPlaysOnAfterTheWarning) {
  constexpr int kFrame = 150;
  const std::vector<std::string> frames = native_frames(kFrame + 3);
  const std::string session =
      open_afresh(file_url("?frame=" + std::to_string(kFrame)), kRecordPictures);
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  EXPECT_FALSE(shows(session, "notice"));
  EXPECT_EQ(shown(session), std::vector<std::string>{frames[kFrame]});
  EXPECT_EQ(canvas_checksum(session), frames[kFrame]);
  EXPECT_EQ(text_of(session, "mark"), "frame " + std::to_string(kFrame) + " · paused");
  usleep(300'000);
  EXPECT_EQ(shown(session).size(), 1u);

  click(session, "#pause");
  ASSERT_TRUE(comes_true(session, "document.body.classList.contains('warning')"));
  usleep(300'000);
  EXPECT_EQ(shown(session).size(), 1u);
  EXPECT_TRUE(state(session)["paused"].boolean());
  click(session, "#play");
  ASSERT_TRUE(comes_true(session, "window.shownPictures.length >= 3"));
  const std::vector<std::string> played = shown(session);
  EXPECT_EQ(played[1], frames[kFrame + 1]);
  EXPECT_EQ(played[2], frames[kFrame + 2]);
  browser_->press_key(session, "Escape", "Escape");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
  expect_text_screen(session);
}

// The two diagnostics on the page's PC: vbeinfo's report as the native vbeinfo prints it;
// vbetest's fill until three keys or taps. A program the page does not have is refused.
TEST_F(WebPageTest, TheDiagnosticsRunInThePage) {
  const std::string report = e2e::command_output("cd '" + dir_ + "' && PC_FRONTEND=headless '" +
                                                 VBEINFO + "' </dev/null 2>&1");
  ASSERT_NE(report.find("VBE Version: 2.0"), std::string::npos) << report;
  // Neither flashes: no warning comes first.
  std::string session = open_afresh(file_url("?program=vbeinfo"));
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
  EXPECT_EQ(text_of(session, "console"), report);

  session = open_afresh(file_url("?program=vbetest"));
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 0"));
  EXPECT_FALSE(shows(session, "notice"));
  std::vector<uint8_t> fill;  // the test's colour, 10000 as RGB565, little-endian
  for (int i = 0; i < 320 * 240; ++i) fill.insert(fill.end(), {0x10, 0x27});
  // The mode set's black may come first: the fill follows while the test waits for keys.
  std::string shown_now;
  EXPECT_TRUE(testsupport::wait_for([&] {
    return (shown_now = canvas_checksum(session)) == checksum(fill);
  })) << "the canvas shows "
      << shown_now << ", not the test's colour";
  tap(session, "#canvas");
  browser_->press_key(session, "KeyA", "a");
  usleep(200'000);
  EXPECT_FALSE(state(session)["ended"].boolean());
  tap(session, "#canvas");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);

  session = open(file_url("?program=mine"));
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 2);
  EXPECT_NE(text_of(session, "console").find("'mine' is none of lightning, vbeinfo, vbetest"),
            std::string::npos);
}

// Opened for the first time, the page shows the warning of the flashes, with the figure
// the demo's frames give, over a still of the first frame, and nothing moves: no other
// picture, the PC's clock standing, keys doing nothing, until Play. Played once, the
// browser remembers: the next page plays at once, from the mode set's black.
TEST_F(WebPageTest, TheWarningComesFirstAndNothingMovesUntilPlay) {
  const std::vector<std::string> frames = native_frames(3);
  const std::string session = open_afresh(file_url(), kRecordPictures);
  EXPECT_TRUE(shows(session, "notice"));
  EXPECT_EQ(text_of(session, "notice-text"), flash_warning());
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  EXPECT_EQ(browser_->evaluate(session, "document.activeElement.id").string(), "play");
  const double clock = browser_->evaluate(session, "lightningClock()").number();
  browser_->press_key(session, "KeyA", "a");
  tap_corner(session, "#canvas");
  usleep(800'000);
  EXPECT_EQ(shown(session), std::vector<std::string>{frames[0]});
  EXPECT_EQ(browser_->evaluate(session, "lightningClock()").number(), clock);
  EXPECT_TRUE(shows(session, "notice"));
  EXPECT_FALSE(state(session)["ended"].boolean());

  // The tap took the focus from Play: the keyboard reaches it past the softening's box.
  browser_->press_key(session, "Tab", "Tab");
  browser_->press_key(session, "Tab", "Tab");
  EXPECT_EQ(browser_->evaluate(session, "document.activeElement.id").string(), "play");
  browser_->press_key(session, "Enter", "Enter");
  ASSERT_TRUE(comes_true(session, "window.shownPictures.length >= 3"));
  EXPECT_FALSE(shows(session, "notice"));
  EXPECT_EQ(shown(session), (std::vector<std::string>{frames[0], frames[1], frames[2]}));
  EXPECT_FALSE(state(session)["ended"].boolean());  // the keys before were not kept

  const std::string again = open_afresh(file_url(), kRecordPictures);
  EXPECT_FALSE(shows(again, "notice"));
  ASSERT_TRUE(comes_true(again, "window.shownPictures.length >= 2"));
  EXPECT_EQ(shown(again)[0], black_checksum());
  EXPECT_EQ(shown(again)[1], frames[0]);
}

// When the system asks for reduced motion, the warning shows every time, played or not,
// and the flashes are softened unless the person chose otherwise.
TEST_F(WebPageTest, WithReducedMotionTheWarningShowsEveryTimeAndTheFlashesAreSoftened) {
  for (int time = 0; time < 2; ++time) {
    SCOPED_TRACE("time " + std::to_string(time + 1));
    const std::string session = open_afresh(file_url(), "", kReducedMotion);
    EXPECT_TRUE(shows(session, "notice"));
    EXPECT_TRUE(
        browser_->evaluate(session, "document.getElementById('soften-choice').checked").boolean());
    ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
    click(session, "#play");
    ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 2"));
    EXPECT_TRUE(shows(session, "softened"));
  }
}

// Softened, no picture the page shows is brighter than the threshold, flash or not; the
// screenshot is the card's picture exactly, and so is the canvas once softening is off.
TEST_F(WebPageTest, SoftenedPicturesAreNeverBrighterThanTheThresholdAndScreenshotsStayExact) {
  // The first white flash, and a run after it with more.
  const std::vector<effect_frames::Shown> effect = effect_frames::first(80);
  int flash = -1, later_flashes = 0;
  for (int i = 0; i < static_cast<int>(effect.size()); ++i) {
    const bool white = effect[i].screen.front() == 0xFFFF && effect[i].screen.back() == 0xFFFF;
    if (white && flash < 0) flash = i;
    if (white && flash >= 0 && i > flash) ++later_flashes;
  }
  ASSERT_GE(flash, 0);
  ASSERT_GT(later_flashes, 2);
  const std::vector<std::string> frames = native_frames(flash + 1);
  const std::string session = open(
      file_url("?frame=" + std::to_string(flash)),
      std::string(kRecordPictures) +
          "window.measureBrightness = true; localStorage.setItem('lightning.softened', 'on');");
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  EXPECT_TRUE(shows(session, "softened"));
  const auto brightest = [&] {
    return browser_->evaluate(session, "Math.max(...window.shownBrightest)").number();
  };
  EXPECT_LE(brightest(), front::kSoftenedMost);
  EXPECT_NE(canvas_checksum(session), frames[flash]);

  click(session, "#screenshot");
#if LIGHTNING_HAVE_PNG
  EXPECT_EQ(screenshot_checksum("lightning-0001.png"), frames[flash]);
#endif
  click(session, "#soften");
  ASSERT_TRUE(comes_true(session, "!document.body.classList.contains('softened')"));
  EXPECT_EQ(canvas_checksum(session), frames[flash]);
  EXPECT_GT(brightest(), 0.99);  // the flash, exact

  click(session, "#soften");
  browser_->evaluate(session, "window.shownBrightest = []");
  click(session, "#pause");
  ASSERT_TRUE(comes_true(session, "window.shownBrightest.length >= 70"));
  EXPECT_LE(brightest(), front::kSoftenedMost);
}

// The page's pauses end on the run's schedule, not each after the last: over a long run,
// on a clock running four times as fast, frame N comes when the pauses before it add up
// to, within one refresh of a 60 Hz screen, however late single pauses end.
TEST_F(WebPageTest, OverALongRunEachFrameComesWhenItsPausesAddUpTo) {
  constexpr double kFaster = 4;
  constexpr double kRunMs = 150'000;  // on the page's clock
  constexpr double kRefreshMs = 1000.0 / 60;
  const std::string faster = R"((() => {
    const faster = )" + std::to_string(kFaster) +
                             R"(;
    const now = performance.now.bind(performance), from = now();
    performance.now = () => from + (now() - from) * faster;
    const later = window.setTimeout;
    window.setTimeout = (f, ms, ...rest) => later(f, (ms || 0) / faster, ...rest);
  })();)";
  const std::string session = open(file_url(), faster + kRecordPictures);
  usleep(static_cast<useconds_t>(kRunMs / kFaster * 1000));
  const Json at = browser_->evaluate(session, "window.shownAt.slice(1)");  // after the black
  const size_t count = at.size();
  ASSERT_GT(count, 1000u);
  const std::vector<effect_frames::Shown> effect = effect_frames::first(static_cast<int>(count));
  // Each frame against the sum of the pauses before it, from where the first frames put
  // the schedule (the first of all may wait up to a refresh behind the mode set's black).
  std::vector<double> behind;
  double pauses = 0;
  for (size_t i = 0; i < count; ++i) {
    behind.push_back(at[i].number() - pauses);
    pauses += effect[i].wait_ms;
  }
  std::vector<double> first(behind.begin() + 1, behind.begin() + 51);
  std::sort(first.begin(), first.end());
  const double origin = first[first.size() / 2];
  double latest = 0;
  for (double& b : behind) latest = std::max(latest, b -= origin);
  std::vector<double> last(behind.end() - 200, behind.end());
  std::sort(last.begin(), last.end());
  EXPECT_LE(std::abs(last[100]), kRefreshMs) << "the median of the last 200 frames";
  EXPECT_LE(std::abs(behind.back()), 2 * kRefreshMs) << "frame " << count - 1;
  RecordProperty("latest_ms", std::to_string(latest));
}

// ?frame=N for a far frame shows how far it got and the time left; one more than a minute
// away is asked about first, nothing computed meanwhile. Any key stops there: the frame
// reached is shown as the still, behind the warning when it has not been seen; a tap or
// the control does the same, and then plays on from there when it has.
TEST_F(WebPageTest, AFarFrameShowsItsProgressAsksFirstAndStopsAtAKeyOrATap) {
  const std::string far = file_url("?frame=99999999");
  const std::string session = open_afresh(far, kRecordPictures);
  ASSERT_TRUE(comes_true(session, "!document.getElementById('far').hidden"));
  EXPECT_NE(text_of(session, "far").find("Frame 99,999,999 is about "), std::string::npos)
      << text_of(session, "far");
  const auto reached = [&] {
    const std::string said = text_of(session, "loading-text");
    const size_t colon = said.find(": ");
    EXPECT_NE(colon, std::string::npos) << said;
    std::string digits;
    for (size_t i = colon + 2; i < said.size() && said[i] != ' '; ++i) {
      if (said[i] != ',') digits += said[i];
    }
    return std::stoull(digits);
  };
  const uint64_t asked_at = reached();
  usleep(300'000);
  EXPECT_EQ(reached(), asked_at);  // held while it asks
  click(session, "#reach-on");
  ASSERT_TRUE(comes_true(session, "document.getElementById('far').hidden"));
  EXPECT_TRUE(testsupport::wait_for([&] { return reached() > asked_at; }));
  EXPECT_NE(text_of(session, "loading-text").find(" left"), std::string::npos);
  EXPECT_EQ(shown(session).size(), 0u);

  browser_->press_key(session, "KeyQ", "q");
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  const uint64_t stopped = static_cast<uint64_t>(state(session)["frame"].number());
  EXPECT_GE(stopped, asked_at);
  EXPECT_TRUE(shows(session, "notice"));  // not seen yet: the warning before it plays
  EXPECT_FALSE(state(session)["ended"].boolean());
  const std::vector<std::string> frames = native_frames(static_cast<int>(stopped) + 2);
  EXPECT_EQ(shown(session), std::vector<std::string>{frames[stopped]});

  // Seen: a tap stops it there, and the run plays on from the frame reached.
  const std::string seen = open(far, kRecordPictures);
  ASSERT_TRUE(comes_true(seen, "!document.getElementById('far').hidden"));
  tap_corner(seen, "#canvas");
  ASSERT_TRUE(comes_true(seen, "window.shownPictures.length >= 2"));
  EXPECT_FALSE(shows(seen, "notice"));
  const uint64_t from = static_cast<uint64_t>(state(seen)["frame"].number());
  const std::vector<std::string> more = native_frames(static_cast<int>(from) + 2);
  EXPECT_EQ(shown(seen)[0], more[from]);
  EXPECT_EQ(shown(seen)[1], more[from + 1]);
  EXPECT_FALSE(state(seen)["ended"].boolean());
}

// Tab, the key a keyboard reaches a page's controls with, shows them and moves the focus
// among them; the program, which ends on any key, never sees it and runs on.
TEST_F(WebPageTest, TabReachesTheControlsAndTheRunGoesOn) {
  const std::string session = open(file_url());
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 1"));
  ASSERT_TRUE(comes_true(session, "document.body.classList.contains('idle')", 10));
  browser_->press_key(session, "Tab", "Tab");
  EXPECT_EQ(browser_->evaluate(session, "document.activeElement.id").string(), "restart");
  EXPECT_TRUE(shows(session, "controls"));
  browser_->press_key(session, "Tab", "Tab");
  EXPECT_EQ(browser_->evaluate(session, "document.activeElement.id").string(), "pause");
  const double pictures = state(session)["pictures"].number();
  EXPECT_TRUE(
      comes_true(session, "window.lightningState.pictures > " + std::to_string(pictures + 1)));
  EXPECT_FALSE(state(session)["ended"].boolean());
  browser_->press_key(session, "Enter", "Enter");  // the focused control's
  EXPECT_TRUE(comes_true(session, "window.lightningState.paused"));
}

// A paused PC holds its keyboard too: keys pressed while it is paused are not kept for the
// program, which runs on when it goes on, until a key pressed then.
TEST_F(WebPageTest, KeysPressedWhilePausedAreNotKeptForTheProgram) {
  const std::string session = open(file_url());
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 1"));
  browser_->press_key(session, "Pause", "Pause");
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  browser_->press_key(session, "KeyA", "a");
  browser_->press_key(session, "Space", " ");
  browser_->press_key(session, "Escape", "Escape");
  browser_->press_key(session, "Pause", "Pause");
  ASSERT_TRUE(comes_true(session, "!window.lightningState.paused"));
  const double pictures = state(session)["pictures"].number();
  EXPECT_TRUE(
      comes_true(session, "window.lightningState.pictures > " + std::to_string(pictures + 2)));
  EXPECT_FALSE(state(session)["ended"].boolean());
  browser_->press_key(session, "KeyB", "b");
  EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 0);
}

// Paused, the page names the frame and links to it: the link is copied and becomes the
// page's address without loading it again, and opened it shows the same picture.
TEST_F(WebPageTest, APausedFrameIsNamedAndItsLinkShowsTheSamePicture) {
  const std::string session = open(file_url(), R"(
    window.copied = [];
    navigator.clipboard.writeText = (text) => { window.copied.push(text); return Promise.resolve(); };
    window.sameDocument = true;)");
  ASSERT_TRUE(comes_true(session, "window.lightningState.pictures > 3"));
  EXPECT_FALSE(shows(session, "link"));
  browser_->press_key(session, "Pause", "Pause");
  ASSERT_TRUE(comes_true(session, "window.lightningState.paused"));
  const std::string frame = std::to_string(static_cast<uint64_t>(state(session)["frame"].number()));
  EXPECT_EQ(text_of(session, "mark"), "frame " + frame + " · paused");
  ASSERT_TRUE(shows(session, "link"));
  click(session, "#link");
  ASSERT_TRUE(comes_true(session, "window.copied.length === 1"));
  const std::string link = browser_->evaluate(session, "window.copied[0]").string();
  EXPECT_EQ(link, file_url("?frame=" + frame));
  EXPECT_EQ(browser_->evaluate(session, "location.href").string(), link);
  EXPECT_TRUE(browser_->evaluate(session, "window.sameDocument").boolean());
  EXPECT_EQ(text_of(session, "mark"), "frame " + frame + " · link copied");
  const std::string held = canvas_checksum(session);

  const std::string opened = open(link);
  ASSERT_TRUE(comes_true(opened, "window.lightningState.paused"));
  EXPECT_EQ(canvas_checksum(opened), held);
}

// Addresses the module refuses end the run with their reason and leave no promise
// rejected without a handler.
TEST_F(WebPageTest, RefusedAddressesLeaveNoUncaughtRejection) {
  for (const char* query : {"?frames=-1", "?frame=5&frames=5"}) {
    SCOPED_TRACE(query);
    const std::string session = open(file_url(query), R"(
      window.uncaught = [];
      window.addEventListener('unhandledrejection', (e) => window.uncaught.push(String(e.reason)));
      window.addEventListener('error', (e) => window.uncaught.push(String(e.message)));)");
    EXPECT_EQ(browser_->evaluate(session, "window.lightningDone").number(), 2);
    usleep(200'000);
    EXPECT_EQ(browser_->evaluate(session, "window.uncaught.join('; ')").string(), "");
  }
}

// The page's loops (the canvas's pixels, the comparison of pictures) run in its vector
// module where the browser has WebAssembly SIMD, and in the main module where it has not
// (as a browser that refuses the vector module): the frames are exact either way.
TEST_F(WebPageTest, TheFramesAreExactWithAndWithoutWebAssemblySimd) {
  const std::vector<std::string> frames = native_frames(8);
  for (const bool simd : {true, false}) {
    SCOPED_TRACE(simd ? "with SIMD" : "without");
    const std::string session =
        open(file_url(),
             std::string(simd ? "" : "WebAssembly.validate = () => false;\n") + kRecordPictures);
    ASSERT_TRUE(comes_true(session, "window.shownPictures.length >= 9"));
    EXPECT_EQ(state(session)["simd"].boolean(), simd);
    const std::vector<std::string> pictures = shown(session);
    EXPECT_EQ(pictures[0], black_checksum());
    for (size_t i = 0; i < frames.size(); ++i)
      EXPECT_EQ(pictures[i + 1], frames[i]) << "frame " << i;
    EXPECT_EQ(canvas_checksum(session), pictures.back());
  }
}

}  // namespace
