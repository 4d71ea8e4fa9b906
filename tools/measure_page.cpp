// Measures the demo's web page in headless Chromium beside the PC run natively, side by side
// in one run: the page's size, load to first frame, the program's work per frame, handing
// a picture to the page, how late pauses end against their schedule, how far the frames
// fall behind the sum of their pauses, and processor time per wall second. The browser's
// is the whole browser's, every process it started counted from /proc, less the same
// browser showing a black page that does nothing, beside what a canvas of the card's size
// changed as often and nothing else costs it (the least the page can spend); the native
// figure is measure_run's (`lightning --headless` in this process), and the work per frame
// is set against the same canvas front-end run natively. Rounds of the idle page, each page
// and the native runs follow each other, and each ratio is the median of its rounds' with
// their range. Several pages (builds to compare) are measured in the same rounds. A tool
// for people, not a test:
//   measure_page PAGE... [SECONDS [ROUNDS]]   (10 s, 3 rounds; Chromium from $CHROMIUM)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "demo/run.h"
#include "front/canvas.h"
#include "front/headless.h"
#include "pc/machine.h"
#include "process/exit_status.h"
#include "tools/browser.h"
#include "tools/timing_front_end.h"

namespace {

using tools::Json;

// What one run showed: the medians of its samples, the pauses against their schedule and
// its processor time per wall second.
struct Figures {
  double work_ms = 0, work_mean_ms = 0, paint_ms = 0, late_ms = 0, late_p90_ms = 0;
  double last_behind_ms = 0, most_behind_ms = 0;  // the frames against the pauses' sum
  double cpu_share = 0;
  size_t frames = 0;
};

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

Figures figures_of(const std::vector<double>& work, const std::vector<double>& paint,
                   const std::vector<double>& late, const std::vector<double>& behind) {
  Figures f;
  f.work_ms = tools::quantile(work, 0.5);
  f.work_mean_ms = mean(work);
  f.paint_ms = tools::quantile(paint, 0.5);
  f.late_ms = tools::quantile(late, 0.5);
  f.late_p90_ms = tools::quantile(late, 0.9);
  f.last_behind_ms = behind.empty() ? 0 : behind.back();
  f.most_behind_ms = tools::quantile(behind, 1);
  f.frames = work.size();
  return f;
}

// An item that is not a number counts as 0; a value that is not an array gives an empty list.
std::vector<double> numbers(const Json& list) {
  std::vector<double> out;
  for (size_t i = 0; i < list.size(); ++i) out.push_back(list[i].number());
  return out;
}

// The processor time, in seconds, of process `root` and every process below it, their
// children that ended and were waited for included.
double tree_cpu_seconds(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, double> seconds;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t name_end = stat.rfind(')');  // the name may hold spaces and parentheses
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 2));
    std::string state;
    long long ppid = 0, skip = 0, utime = 0, stime = 0, cutime = 0, cstime = 0;
    fields >> state >> ppid;
    for (int i = 0; i < 9; ++i) fields >> skip;  // pgrp to cmajflt
    fields >> utime >> stime >> cutime >> cstime;
    if (!fields) continue;
    parent[pid] = static_cast<pid_t>(ppid);
    seconds[pid] = static_cast<double>(utime + stime + cutime + cstime) / tick;
  }
  closedir(proc);
  double total = 0;
  for (const auto& [pid, used] : seconds) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += used;
        break;
      }
    }
  }
  return total;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole browser's processor time per wall second while it shows `url` for `seconds`
// (for the demo, from its first picture on), and the page's timings.
struct Shown {
  double cpu_share = 0;
  double first_picture_ms = 0;
  Json timings;
};
Shown show_for(tools::Browser& browser, const std::string& url, double seconds, bool demo) {
  Shown shown;
  // As a browser that was shown the warning of the flashes before: the demo plays at once.
  const std::string session =
      browser.open_page(url, demo ? "localStorage.setItem('lightning.warning', 'seen');" : "");
  if (session.empty()) return shown;
  for (int i = 0;
       demo && i < 200 && browser.evaluate(session, "lightningState.firstPictureMs").is_null();
       ++i) {
    usleep(50'000);
  }
  if (demo)
    shown.first_picture_ms = browser.evaluate(session, "lightningState.firstPictureMs").number();
  usleep(500'000);  // settled
  const double cpu_before = tree_cpu_seconds(browser.pid());
  const auto start = std::chrono::steady_clock::now();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double cpu = tree_cpu_seconds(browser.pid()) - cpu_before;
  shown.cpu_share = cpu / seconds_since(start);
  if (demo) shown.timings = browser.evaluate(session, "lightningTimings()");
  browser.close_page(session);
  return shown;
}

// The least a page that shows the demo spends: a canvas of the card's size, enlarged as the
// page enlarges it, given a new picture (the two colours of a flash in turn) as often as
// the demo shows one (its pauses are 64.5 ms on average) and doing nothing else.
const char* const kFloorPage =
    "data:text/html,<!doctype html>"
    "<body style='margin:0;background:%23000;display:flex;align-items:center;"
    "justify-content:center;height:100vh'><canvas id=c width=320 height=240 "
    "style='image-rendering:pixelated'></canvas><script>"
    "const c=document.getElementById('c'),s=Math.max(1,Math.min(Math.floor(innerWidth/320),"
    "Math.floor(innerHeight/240)));c.style.width=320*s+'px';c.style.height=240*s+'px';"
    "const x=c.getContext('2d',{alpha:false,desynchronized:true}),p=new ImageData(320,240),"
    "w=new Uint32Array(p.data.buffer),t=performance.now();let n=0;"
    "(function f(){w.fill(n&1?0xFFFFFFFF:0xFF000000);x.putImageData(p,0,0);n++;"
    "setTimeout(f,Math.max(0,t+n*64.5-performance.now()))})();</script>";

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

// The canvas front-end natively, over a page that shows nothing: the same figures as the
// page's.
Figures native_canvas(double seconds) {
  QuietPage page(seconds);
  pc::MachineConfig config;
  config.stdout_fd = 2;  // the figures go to standard output, the farewell not among them
  auto owned = std::make_unique<front::CanvasFrontEnd>(page);
  const front::CanvasFrontEnd& canvas = *owned;
  config.front_end = std::move(owned);
  pc::Machine machine(std::move(config));
  const auto [status, wall, cpu] = tools::timed_demo_run(machine);
  const front::CanvasTimings& t = canvas.timings();
  Figures f = figures_of(t.work_ms, t.paint_ms, t.late_ms, t.behind_ms);
  f.cpu_share = cpu / wall;
  return f;
}

// measure_run's figure: the demo headless on the real clock, its processor time per wall
// second.
double native_headless(double seconds) {
  pc::MachineConfig config;
  config.stdout_fd = 2;
  auto timing = std::make_unique<tools::TimingFrontEnd>(
      std::make_unique<front::HeadlessFrontEnd>(), static_cast<uint64_t>(seconds * 1e9), false);
  config.front_end = std::move(timing);
  pc::Machine machine(std::move(config));
  const auto [status, wall, cpu] = tools::timed_demo_run(machine);
  return cpu / wall;
}

// The median of `values` and their range, as "m (lo–hi)".
std::string spread(std::vector<double> values, double scale, const char* unit) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.2f%s (%.2f-%.2f)", scale * values[values.size() / 2], unit,
                scale * values.front(), scale * values.back());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> pages;
  double seconds = 10;
  int rounds = 3;
  int numbers_given = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    const double value = std::strtod(arg.c_str(), &end);
    if (!arg.empty() && *end == '\0') {
      if (numbers_given++ == 0) {
        seconds = value;
      } else {
        rounds = static_cast<int>(value);
      }
    } else {
      pages.push_back(std::filesystem::absolute(arg).string());
    }
  }
  if (pages.empty() || seconds <= 0 || rounds < 1 || numbers_given > 2) {
    std::fprintf(stderr, "usage: measure_page PAGE... [SECONDS [ROUNDS]]\n");
    return process::exit_status::kBadSetting;
  }
  const char* chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
  for (const std::string& page : pages) {
    struct stat st {};
    if (stat(page.c_str(), &st) != 0) {
      std::perror(page.c_str());
      return process::exit_status::kFailure;
    }
  }

  std::string dir = (std::filesystem::temp_directory_path() / "measure-page-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return process::exit_status::kFailure;
  std::vector<double> idle, floor, native;
  std::vector<std::vector<double>> browser_share(pages.size()), page_share(pages.size());
  std::vector<Figures> last(pages.size());
  Figures canvas;  // the canvas front-end natively, the last round's
  // Each round's mean work per frame of each page over the native canvas front-end's in
  // the same round: the machine's speed drifts from one minute to the next.
  std::vector<std::vector<double>> work_ratio(pages.size());
  std::vector<double> first_picture(pages.size());
  {
    tools::Browser browser(chromium, dir);
    if (!browser.ok()) {
      std::fprintf(stderr, "%s\n", browser.error().c_str());
      std::filesystem::remove_all(dir);
      return process::exit_status::kFailure;
    }
    for (int round = 0; round < rounds; ++round) {
      const double quiet =
          show_for(browser, "data:text/html,<body style='background:%23000'>", seconds, false)
              .cpu_share;
      idle.push_back(quiet);
      floor.push_back(show_for(browser, kFloorPage, seconds, false).cpu_share - quiet);
      for (size_t p = 0; p < pages.size(); ++p) {
        const Shown shown = show_for(browser, "file://" + pages[p], seconds, true);
        browser_share[p].push_back(shown.cpu_share);
        page_share[p].push_back(shown.cpu_share - quiet);
        first_picture[p] = shown.first_picture_ms;
        const Json& t = shown.timings;
        last[p] = figures_of(numbers(t["work_ms"]), numbers(t["paint_ms"]), numbers(t["late_ms"]),
                             numbers(t["behind_ms"]));
      }
      native.push_back(native_headless(seconds));
      canvas = native_canvas(seconds);
      for (size_t p = 0; p < pages.size(); ++p) {
        work_ratio[p].push_back(canvas.work_mean_ms > 0 ? last[p].work_mean_ms / canvas.work_mean_ms
                                                        : 0);
      }
    }
  }
  std::filesystem::remove_all(dir);

  for (size_t p = 0; p < pages.size(); ++p) {
    std::printf("page %zu: %s, %lld bytes; load to first frame %.1f ms\n", p + 1, pages[p].c_str(),
                static_cast<long long>(std::filesystem::file_size(pages[p])), first_picture[p]);
  }
  std::printf(
      "%d rounds of %g s each: an idle black page, a canvas changed as often and nothing else, "
      "each page, the native run\n\n",
      rounds, seconds);
  std::printf("%-40s", "the last round's run, medians");
  for (size_t p = 0; p < pages.size(); ++p) std::printf(" %11s%zu", "page ", p + 1);
  std::printf(" %12s\n", "native");
  const auto row = [&](const char* what, double Figures::*field) {
    std::printf("%-40s", what);
    for (const Figures& f : last) std::printf(" %12.3f", f.*field);
    std::printf(" %12.3f\n", canvas.*field);
  };
  std::printf("%-40s", "frames");
  for (const Figures& f : last) std::printf(" %12zu", f.frames);
  std::printf(" %12zu\n", canvas.frames);
  row("program's work per frame (ms)", &Figures::work_ms);
  row("program's work per frame, mean (ms)", &Figures::work_mean_ms);
  row("picture to the page (ms)", &Figures::paint_ms);
  row("pause late by (ms)", &Figures::late_ms);
  row("pause late by, 90th centile (ms)", &Figures::late_p90_ms);
  row("last frame behind its schedule (ms)", &Figures::last_behind_ms);
  row("most behind its schedule (ms)", &Figures::most_behind_ms);
  std::printf("\nprocessor per wall second, median (range) of %d rounds\n", rounds);
  std::printf("  idle black page, whole browser          %s\n", spread(idle, 100, "%").c_str());
  std::printf("  a canvas changed as often, less idle    %s\n", spread(floor, 100, "%").c_str());
  for (size_t p = 0; p < pages.size(); ++p) {
    std::printf("  page %zu, whole browser                  %s\n", p + 1,
                spread(browser_share[p], 100, "%").c_str());
    std::printf("  page %zu, less the idle page             %s\n", p + 1,
                spread(page_share[p], 100, "%").c_str());
  }
  std::printf("  native, lightning --headless (measure_run) %s\n",
              spread(native, 100, "%").c_str());
  // Each round's figure over the native run's in the same round.
  const auto over_native = [&native](const std::vector<double>& shares) {
    std::vector<double> ratios;
    for (size_t r = 0; r < native.size(); ++r) {
      ratios.push_back(native[r] > 0 ? shares[r] / native[r] : 0);
    }
    return ratios;
  };
  const std::vector<double> floors = over_native(floor);
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::vector<double> ratios = over_native(page_share[p]);
    std::printf("  page %zu against native, round by round  %s\n", p + 1,
                spread(ratios, 1, "x").c_str());
    if (p == 0) {
      std::printf("  the canvas alone against native         %s\n", spread(floors, 1, "x").c_str());
    }
    std::printf("  page %zu's work per frame against native %s (means, round by round)\n", p + 1,
                spread(work_ratio[p], 1, "x").c_str());
  }
  return 0;
}
