// The lightning demo in a web page: the same program on the same PC, shown on the page's
// canvas (the page's script is web/page.js). Live on the real clock; with "--frames N"
// (the page's ?frames=N) recorded by the recorder on the virtual clock, as
// lightning-capture --frames N --framecrc records it, the lines left in /framecrc. What the
// program printed is left in /screen, for the page to show as the text screen once the
// program has ended.
#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "demo/run.h"
#include "front/canvas.h"
#include "front/page_turns.h"
#include "pc/command_line.h"
#include "pc/exit_status.h"
#include "pc/machine.h"
#include "record/capture.h"
#include "record/checksums.h"
#include "record/recorder.h"

// The page's side of the canvas, in web/page.js.
EM_JS(void, page_show_picture, (const uint8_t* rgba, int width, int height),
      { LightningPage.showPicture(HEAPU8, rgba, width, height); });
EM_JS(void, page_show_text_screen, (), { LightningPage.showTextScreen(); });
// The next key event's code and key into the buffers, and its modifiers; -1 for none.
EM_JS(int, page_next_key, (char* code, int code_size, char* key, int key_size), {
  const event = LightningPage.nextKey();
  if (!event) return -1;
  stringToUTF8(event.code, code, code_size);
  stringToUTF8(event.key, key, key_size);
  return event.modifiers;
});

namespace {

// The page's modifier bits, as page.js sends them.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8;

class WebPage final : public front::CanvasPage {
 public:
  void show_picture(const uint8_t* rgba, int width, int height) override {
    page_show_picture(rgba, width, height);
  }
  void show_text_screen() override { page_show_text_screen(); }
  std::optional<front::PageKey> next_key() override {
    char code[64], key[64];
    const int modifiers = page_next_key(code, sizeof code, key, sizeof key);
    if (modifiers < 0) return std::nullopt;
    front::PageKey event;
    event.code = code;
    event.key = key;
    event.shift = (modifiers & kShift) != 0;
    event.ctrl = (modifiers & kCtrl) != 0;
    event.alt = (modifiers & kAlt) != 0;
    event.caps_lock = (modifiers & kCapsLock) != 0;
    return event;
  }
  void yield() override { emscripten_sleep(0); }
};

// What one page holds while the program runs.
struct WebRun {
  const front::CanvasFrontEnd* front_end = nullptr;
  std::string timings;  // the last answer of lightning_timings()
};

WebRun web_run;

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && ok;
}

void append_samples(std::string& json, const char* name, const std::vector<double>& samples) {
  json += '"';
  json += name;
  json += "\":[";
  char number[32];
  for (size_t i = 0; i < samples.size(); ++i) {
    const int n = std::snprintf(number, sizeof number, "%s%.4f", i ? "," : "", samples[i]);
    json.append(number, static_cast<size_t>(n));
  }
  json += ']';
}

}  // namespace

// The run's timings so far as JSON, for people measuring the page:
// {"pictures":N,"work_ms":[...],"paint_ms":[...],"late_ms":[...]}; null before the run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lightning_timings() {
  if (web_run.front_end == nullptr) return "null";
  const front::CanvasTimings& t = web_run.front_end->timings();
  web_run.timings = "{\"pictures\":" + std::to_string(t.pictures) + ",";
  append_samples(web_run.timings, "work_ms", t.work_ms);
  web_run.timings += ',';
  append_samples(web_run.timings, "paint_ms", t.paint_ms);
  web_run.timings += ',';
  append_samples(web_run.timings, "late_ms", t.late_ms);
  web_run.timings += '}';
  return web_run.timings.c_str();
}

int main(int argc, char** argv) {
  std::optional<uint64_t> frames;
  if (argc == 3 && std::string_view(argv[1]) == "--frames") {
    uint64_t n = 0;
    if (const std::string error = pc::parse_count("frames", argv[2], n); !error.empty()) {
      std::fprintf(stderr, "lightning: %s\n", error.c_str());
      return pc::exit_status::kBadSetting;
    }
    frames = n;
  } else if (argc != 1) {
    std::fprintf(stderr, "lightning: the page takes ?frames=N and nothing else\n");
    return pc::exit_status::kBadSetting;
  }

  // The text screen: standard output and error in the order they were written.
  const int screen = open("/screen", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (screen < 0) {
    std::perror("lightning: /screen");
    return pc::exit_status::kFailure;
  }
  WebPage page;
  pc::MachineConfig config;
  config.stdout_fd = config.stderr_fd = screen;
  std::unique_ptr<pc::FrontEnd> shown;
  record::Recorder* recorder = nullptr;
  std::string lines;
  if (frames) {
    std::vector<std::unique_ptr<record::FrameSink>> sinks;
    sinks.push_back(std::make_unique<record::ChecksumLines>(lines));
    auto owned = std::make_unique<record::Recorder>(*frames, std::move(sinks), -1);
    recorder = owned.get();
    shown = std::move(owned);
    config.clock = pc::ClockKind::virtual_time;
  } else {
    auto owned = std::make_unique<front::CanvasFrontEnd>(page);
    web_run.front_end = owned.get();
    shown = std::move(owned);
  }
  config.front_end = std::make_unique<front::PageTurns>(std::move(shown), page);
  pc::Machine machine(std::move(config));
  if (recorder == nullptr) {
    const int status = machine.finish(demo_main());
    close(screen);
    web_run.front_end = nullptr;
    return status;
  }

  // Recorded as lightning-capture records: the lines only when the whole capture succeeded.
  const record::CaptureResult result = record::run_recorded(machine, *recorder, demo_main);
  close(screen);
  if (result.status != pc::exit_status::kNormal || !write_file("/framecrc", lines)) {
    std::fprintf(stderr, "lightning-capture: %s\n",
                 result.error.empty() ? "/framecrc: cannot be written" : result.error.c_str());
    return pc::exit_status::kFailure;
  }
  return pc::exit_status::kNormal;
}
