// Measures the demo's web page in headless Chromium beside the same canvas front-end run
// natively (over a page that shows nothing): the page's size, load to first frame, the
// program's work per frame, handing a picture to the page, how late pauses end against
// their schedule, how far the frames fall behind the sum of their pauses, and processor
// time per wall second (the page's main thread from Chromium's performance
// metrics; the process natively). A tool for people, not a test:
//   measure_page build-web/lightning.html [seconds]     (Chromium from $CHROMIUM or PATH)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo/run.h"
#include "front/canvas.h"
#include "pc/machine.h"
#include "process/exit_status.h"
#include "tools/browser.h"
#include "tools/timing_front_end.h"

namespace {

using tools::Json;

struct Figures {
  double work_ms = 0, paint_ms = 0, late_ms = 0, late_p90_ms = 0, cpu_share = 0;
  double last_behind_ms = 0, most_behind_ms = 0;  // the frames against the pauses' sum
  size_t frames = 0;
};

// The last and the most of how far the pauses ended behind the sum of those before.
std::pair<double, double> behind(const std::vector<double>& samples) {
  if (samples.empty()) return {0, 0};
  return {samples.back(), tools::quantile(samples, 1)};
}

std::vector<double> numbers(const Json& list) {
  std::vector<double> out;
  for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i].number());
  return out;
}

double metric(const Json& metrics, const std::string& name) {
  const Json& list = metrics["metrics"];
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]["name"].string() == name) return list[i]["value"].number();
  }
  return 0;
}

// Shows nothing; Escape once `seconds` have passed on the wall clock.
class QuietPage final : public front::CanvasPage {
 public:
  explicit QuietPage(double seconds)
      : end_(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::duration<double>(seconds))) {}
  void show_picture(const uint8_t*, int, int) override {}
  void show_text_screen() override {}
  std::optional<front::PageKey> next_key() override {
    if (sent_ || std::chrono::steady_clock::now() < end_) return std::nullopt;
    sent_ = true;
    front::PageKey key;
    key.code = "Escape";
    return key;
  }
  void yield() override {}
  void show_paused(bool, std::optional<uint64_t>) override {}
  void rest(uint32_t) override {}

 private:
  std::chrono::steady_clock::time_point end_;
  bool sent_ = false;
};

Figures native_run(double seconds) {
  QuietPage page(seconds);
  pc::MachineConfig config;
  config.stdout_fd = 2;  // the figures go to standard output, the farewell not among them
  auto owned = std::make_unique<front::CanvasFrontEnd>(page);
  const front::CanvasFrontEnd& canvas = *owned;
  config.front_end = std::move(owned);
  pc::Machine machine(std::move(config));
  const auto [status, wall, cpu] = tools::timed_demo_run(machine);
  const front::CanvasTimings& t = canvas.timings();
  const auto [last, most] = behind(t.behind_ms);
  return {tools::quantile(t.work_ms, 0.5),
          tools::quantile(t.paint_ms, 0.5),
          tools::quantile(t.late_ms, 0.5),
          tools::quantile(t.late_ms, 0.9),
          cpu / wall,
          last,
          most,
          t.work_ms.size()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_page PAGE [seconds]\n");
    return process::exit_status::kBadSetting;
  }
  const std::string page = std::filesystem::absolute(argv[1]).string();
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  const char* chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
  struct stat st {};
  if (stat(page.c_str(), &st) != 0) {
    std::perror(page.c_str());
    return process::exit_status::kFailure;
  }

  std::string dir = (std::filesystem::temp_directory_path() / "measure-page-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return process::exit_status::kFailure;
  Figures web;
  double first_frame_ms = 0;
  {
    tools::Browser browser(chromium, dir);
    if (!browser.ok()) {
      std::fprintf(stderr, "%s\n", browser.error().c_str());
      std::filesystem::remove_all(dir);
      return process::exit_status::kFailure;
    }
    // As a browser that was shown the warning of the flashes before: the demo plays at once.
    const std::string session =
        browser.open_page("file://" + page, "localStorage.setItem('lightning.warning', 'seen');");
    browser.call("Performance.enable", "{}", session);
    for (int i = 0; i < 100 && browser.evaluate(session, "lightningState.firstPictureMs").is_null();
         ++i) {
      usleep(50'000);
    }
    first_frame_ms = browser.evaluate(session, "lightningState.firstPictureMs").number();
    const Json before = browser.call("Performance.getMetrics", "{}", session);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const Json after = browser.call("Performance.getMetrics", "{}", session);
    const Json timings = browser.evaluate(session, "lightningTimings()");
    browser.press_key(session, "Escape", "Escape");
    browser.evaluate(session, "lightningDone");
    const double wall = metric(after, "Timestamp") - metric(before, "Timestamp");
    const double busy = metric(after, "TaskDuration") - metric(before, "TaskDuration");
    const std::vector<double> late = numbers(timings["late_ms"]);
    const auto [last, most] = behind(numbers(timings["behind_ms"]));
    web = {tools::quantile(numbers(timings["work_ms"]), 0.5),
           tools::quantile(numbers(timings["paint_ms"]), 0.5),
           tools::quantile(late, 0.5),
           tools::quantile(late, 0.9),
           wall > 0 ? busy / wall : 0,
           last,
           most,
           late.size()};
  }
  std::filesystem::remove_all(dir);
  const Figures native = native_run(seconds);

  std::printf("page %s: %lld bytes (%.1f KiB); load to first frame %.1f ms\n", page.c_str(),
              static_cast<long long>(st.st_size), st.st_size / 1024.0, first_frame_ms);
  std::printf("%-34s %12s %12s\n", "median over the run", "page", "native");
  std::printf("%-34s %12zu %12zu\n", "frames", web.frames, native.frames);
  std::printf("%-34s %12.3f %12.3f\n", "program's work per frame (ms)", web.work_ms,
              native.work_ms);
  std::printf("%-34s %12.3f %12.3f\n", "picture to the page (ms)", web.paint_ms, native.paint_ms);
  std::printf("%-34s %12.3f %12.3f\n", "pause late by (ms)", web.late_ms, native.late_ms);
  std::printf("%-34s %12.3f %12.3f\n", "pause late by, 90th centile (ms)", web.late_p90_ms,
              native.late_p90_ms);
  std::printf("%-34s %12.3f %12.3f\n", "last frame behind its schedule (ms)", web.last_behind_ms,
              native.last_behind_ms);
  std::printf("%-34s %12.3f %12.3f\n", "most behind its schedule (ms)", web.most_behind_ms,
              native.most_behind_ms);
  std::printf("%-34s %11.2f%% %11.2f%%\n", "processor per wall second", 100 * web.cpu_share,
              100 * native.cpu_share);
  return 0;
}
