// The demo's web page in headless Chromium: the recorded run's checksums against the
// native recorder's, line for line; the live run's canvas against the effect's frames, a
// key ending it with the farewell on the text screen; two pages at once; a key before the
// first frame. LIGHTNING_PAGE, CHROMIUM and LIGHTNING_CAPTURE come from the build.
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

#include "record/crc32.h"
#include "tests/e2e/child.h"
#include "tools/browser.h"

namespace {

using tools::Browser;
using tools::Json;

const std::string kFarewell = "Dedicado a Tobrel por supuesto!!!!!!!!";
constexpr int kNativeFrames = 300;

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
    const bool page = std::string_view(request, n).starts_with("GET /lightning.html");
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
  }
  void TearDown() override {
    browser_.reset();  // every process of the browser ended first
    std::filesystem::remove_all(dir_);
  }

  std::string file_url(const std::string& query = "") const {
    return "file://" + std::string(LIGHTNING_PAGE) + query;
  }
  std::string open(const std::string& url, const std::string& before_load = "") {
    const std::string session = browser_->open_page(url, before_load);
    EXPECT_FALSE(session.empty()) << browser_->error();
    return session;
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

  std::string dir_;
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
  sleep(1);
  EXPECT_GT(state(session)["pictures"].number(), 0);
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
  sleep(1);
  for (const std::string& session : {first, second}) {
    EXPECT_TRUE(frames.contains(canvas_checksum(session)));
  }
  browser_->press_key(first, "KeyQ", "q");
  EXPECT_EQ(browser_->evaluate(first, "window.lightningDone").number(), 0);
  expect_text_screen(first);
  // The other still runs: it shows frame after frame until its own key.
  const double shown = state(second)["pictures"].number();
  usleep(500'000);
  EXPECT_FALSE(state(second)["ended"].boolean());
  EXPECT_GT(state(second)["pictures"].number(), shown);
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

}  // namespace
