// The house's programs in a web page: the same programs on the same PC, shown on the
// page's canvas (the page's script is web/page.js). Each run is an instance of its own of
// this module, so a run started again begins on a fresh PC with the program's records as
// new. The page's arguments come from its address:
//   --program NAME  lightning (the demo, when none is named), vbeinfo or vbetest;
//   --frame N       the run brought at once to frame N on the virtual clock (the page
//                   told how far it got a few times a second, and it may stop it sooner),
//                   shown there as a still with the PC paused, and played on from there on
//                   the real clock when the page lets it go on;
//   --softened      the pictures shown softened (front/flashes.h) from the first;
//   --frames N      recorded by the recorder on the virtual clock, as lightning-capture
//                   --frames N --framecrc records it, the lines left in /framecrc.
// Otherwise live on the real clock. What the program printed is left in /screen, for the
// page to show as the text screen once the program has ended.
#include <emscripten.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/programs.h"
#include "front/canvas.h"
#include "front/page_turns.h"
#include "pc/machine.h"
#include "process/command_line.h"
#include "process/exit_status.h"
#include "record/capture.h"
#include "record/checksums.h"
#include "record/recorder.h"

// The page's side of the canvas, in web/page.js: the page this instance was started for.
EM_JS(void, page_show_picture, (const uint8_t* rgba, int width, int height),
      { Module.page.showPicture(HEAPU8, rgba, width, height); });
EM_JS(void, page_show_text_screen, (), { Module.page.showTextScreen(); });
// `frame` is -1 when the picture is none of the program's frames.
EM_JS(void, page_show_paused, (int paused, double frame),
      { Module.page.showPaused(paused != 0, frame < 0 ? null : frame); });
// What the page wants of a run on its way to a still: 0 go on, 1 hold, 2 stop here.
EM_JS(int, page_reaching, (double reached, double frame),
      { return Module.page.reaching(reached, frame); });
// The next key event's code and key into the buffers, and its modifiers; -1 for none.
EM_JS(int, page_next_key, (char* code, int code_size, char* key, int key_size), {
  const event = Module.page.nextKey();
  if (!event) return -1;
  stringToUTF8(event.code, code, code_size);
  stringToUTF8(event.key, key, key_size);
  return event.modifiers;
});

namespace {

// The page's modifier bits, as page.js sends them.
constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kCapsLock = 8;

// A run the page switched off (to start another) ends as a process that was sent SIGTERM.
constexpr int kSwitchedOff = process::exit_status::kSignalBase + SIGTERM;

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
  void show_paused(bool paused, std::optional<uint64_t> frame) override {
    page_show_paused(paused ? 1 : 0, frame ? static_cast<double>(*frame) : -1);
  }
  void rest(uint32_t ms) override { emscripten_sleep(ms); }
  Reach reaching(uint64_t reached, uint64_t frame) override {
    switch (page_reaching(static_cast<double>(reached), static_cast<double>(frame))) {
      case 1:
        return Reach::hold;
      case 2:
        return Reach::stop_here;
      default:
        return Reach::go_on;
    }
  }
};

// What one page holds while the program runs.
struct WebRun {
  front::CanvasFrontEnd* front_end = nullptr;  // while a live run shows its pictures
  std::string timings;                         // the last answer of lightning_timings()
};

WebRun web_run;

// What the page's address asked for.
struct PageArguments {
  const apps::ProgramMain* program = &apps::kProgramMains[0];  // the demo
  std::optional<uint64_t> frames;                              // recorded, this many frames
  std::optional<uint64_t> still;                               // shown as a still at this frame
  bool softened = false;                                       // the pictures shown softened
  std::string error;                                           // why the arguments cannot be run
};

const apps::ProgramMain* program_named(std::string_view name) {
  for (const apps::ProgramMain& program : apps::kProgramMains) {
    if (name == program.name) return &program;
  }
  return nullptr;
}

PageArguments parse_arguments(int argc, char** argv) {
  PageArguments page;
  for (int i = 1; i < argc && page.error.empty(); i += 2) {
    const std::string_view option = argv[i];
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--softened") {
      page.softened = true;
      --i;  // takes no value
    } else if (option == "--program") {
      page.program = program_named(value);
      if (page.program == nullptr) {
        page.error = "program: '" + std::string(value) + "' is none of lightning, vbeinfo, vbetest";
      }
    } else if (option == "--frames" || option == "--frame") {
      uint64_t n = 0;
      page.error = process::parse_count(option.substr(2), value, n);
      (option == "--frames" ? page.frames : page.still) = n;
    } else {
      page.error = "the page takes ?program=NAME, ?frame=N or ?frames=N";
    }
  }
  if (page.error.empty() && page.frames && page.still) {
    page.error = "?frame=N shows a still, ?frames=N records: not both at once";
  }
  return page;
}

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
// {"pictures":N,"work_ms":[...],"paint_ms":[...],"late_ms":[...],"behind_ms":[...]}; null
// before the run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* lightning_timings() {
  if (web_run.front_end == nullptr) return "null";
  const front::CanvasTimings& t = web_run.front_end->timings();
  web_run.timings = "{\"pictures\":" + std::to_string(t.pictures) + ",";
  append_samples(web_run.timings, "work_ms", t.work_ms);
  web_run.timings += ',';
  append_samples(web_run.timings, "paint_ms", t.paint_ms);
  web_run.timings += ',';
  append_samples(web_run.timings, "late_ms", t.late_ms);
  web_run.timings += ',';
  append_samples(web_run.timings, "behind_ms", t.behind_ms);
  web_run.timings += '}';
  return web_run.timings.c_str();
}

// The page's pause control: pauses the live run or lets it go on; whether it is paused.
extern "C" EMSCRIPTEN_KEEPALIVE int lightning_set_paused(int paused) {
  if (web_run.front_end == nullptr) return 0;
  web_run.front_end->set_paused(paused != 0);
  return web_run.front_end->paused() ? 1 : 0;
}

// The page's softened pictures (front/flashes.h) on or off, the one shown now again so.
extern "C" EMSCRIPTEN_KEEPALIVE void lightning_set_softened(int softened) {
  if (web_run.front_end != nullptr) web_run.front_end->set_softened(softened != 0);
}

// The picture shown last, exact whether or not it is shown softened: RGBA, as large as the
// canvas; null before the first.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* lightning_exact_picture() {
  if (web_run.front_end == nullptr) return nullptr;
  const std::vector<uint32_t>& rgba = web_run.front_end->exact_picture();
  return rgba.empty() ? nullptr : reinterpret_cast<const uint8_t*>(rgba.data());
}

// The PC's clock in milliseconds, for the page's tests and people measuring; -1 when no
// PC is on.
extern "C" EMSCRIPTEN_KEEPALIVE double lightning_clock_ms() {
  pc::Machine* machine = pc::Machine::current_or_null();
  return machine == nullptr ? -1 : static_cast<double>(machine->clock().now_ns()) / 1e6;
}

// The page starts the run again: this instance ends at once, wherever its program is.
extern "C" EMSCRIPTEN_KEEPALIVE void lightning_switch_off() { emscripten_force_exit(kSwitchedOff); }

int main(int argc, char** argv) {
  const PageArguments arguments = parse_arguments(argc, argv);
  if (!arguments.error.empty()) {
    std::fprintf(stderr, "lightning: %s\n", arguments.error.c_str());
    return process::exit_status::kBadSetting;
  }

  // The text screen: standard output and error in the order they were written.
  const int screen = open("/screen", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (screen < 0) {
    std::perror("lightning: /screen");
    return process::exit_status::kFailure;
  }
  WebPage page;
  pc::MachineConfig config;
  config.stdout_fd = config.stderr_fd = screen;
  std::unique_ptr<pc::FrontEnd> shown;
  record::Recorder* recorder = nullptr;
  std::string lines;
  if (arguments.frames) {
    std::vector<std::unique_ptr<record::FrameSink>> sinks;
    sinks.push_back(std::make_unique<record::ChecksumLines>(lines));
    auto owned = std::make_unique<record::Recorder>(*arguments.frames, std::move(sinks), -1);
    recorder = owned.get();
    shown = std::move(owned);
    config.clock = pc::ClockKind::virtual_time;
  } else {
    auto owned = std::make_unique<front::CanvasFrontEnd>(page, arguments.still);
    owned->set_softened(arguments.softened);
    web_run.front_end = owned.get();
    shown = std::move(owned);
    if (arguments.still) config.clock = pc::ClockKind::virtual_then_real;
  }
  config.front_end = std::make_unique<front::PageTurns>(std::move(shown), page);
  pc::Machine machine(std::move(config));
  if (recorder == nullptr) {
    const int status = machine.finish(arguments.program->main());
    close(screen);
    web_run.front_end = nullptr;
    return status;
  }

  // Recorded as lightning-capture records: the lines only when the whole capture succeeded.
  const record::CaptureResult result =
      record::run_recorded(machine, *recorder, arguments.program->main);
  close(screen);
  if (result.status != process::exit_status::kNormal || !write_file("/framecrc", lines)) {
    std::fprintf(stderr, "lightning-capture: %s\n",
                 result.error.empty() ? "/framecrc: cannot be written" : result.error.c_str());
    return process::exit_status::kFailure;
  }
  return process::exit_status::kNormal;
}
