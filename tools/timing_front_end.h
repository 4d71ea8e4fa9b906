// Measuring a run: a front-end around a real one that notes how long each of the program's
// waits really took against what was asked, and adds a key at a set time on the clock (the
// real one's keys count too, unless told otherwise: a pipe's end would end the run); the
// demo's run timed; and the quantiles of what was noted.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "demo/run.h"
#include "pc/front_end.h"
#include "pc/machine.h"

namespace tools {

class TimingFrontEnd : public pc::FrontEnd {
 public:
  TimingFrontEnd(std::unique_ptr<pc::FrontEnd> inner, uint64_t key_at_ns, bool inner_keys = true)
      : inner_(std::move(inner)), key_at_ns_(key_at_ns) {
    if (inner_keys) keys_.inner = &inner_->keys();
  }
  struct Wait {
    uint32_t asked_ms;
    uint64_t started_ns, ended_ns;
    int64_t late_ns() const {
      return int64_t(ended_ns - started_ns) - int64_t{asked_ms} * 1'000'000;
    }
  };
  const std::vector<Wait>& waits() const { return waits_; }

  void attach(pc::Machine& machine) override {
    FrontEnd::attach(machine);
    keys_.script.set_clock(&machine.clock());
    keys_.script.add_at_time(key_at_ns_, pc::bios_key(0x10, 'q'));
    inner_->attach(machine);
  }
  pc::KeySource& keys() override { return keys_; }
  void service() override { inner_->service(); }
  void delay(uint32_t ms) override {
    const uint64_t start = machine_->clock().now_ns();
    inner_->delay(ms);
    waits_.push_back({ms, start, machine_->clock().now_ns()});
  }
  void wait_until(uint64_t deadline_ns) override { inner_->wait_until(deadline_ns); }
  void wait_for_key() override { inner_->wait_for_key(); }
  void display_changed(bool text_mode) override { inner_->display_changed(text_mode); }
  void detach() override { inner_->detach(); }

 private:
  struct Keys : pc::KeySource {
    pc::ScriptedKeys script;
    pc::KeySource* inner = nullptr;
    bool key_waiting() override {
      return script.key_waiting() || (inner != nullptr && inner->key_waiting());
    }
    pc::BiosKey take_key() override {
      return script.key_waiting() || inner == nullptr ? script.take_key() : inner->take_key();
    }
  };
  std::unique_ptr<pc::FrontEnd> inner_;
  uint64_t key_at_ns_;
  Keys keys_;
  std::vector<Wait> waits_;
};

// Processor time of this process so far, user and system, in seconds.
inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The demo's whole run on `machine`, timed: its exit status, its length on the PC's clock
// and the processor time it took, in seconds. The machine, and its front-end with what it
// noted, stay for the caller to read.
struct TimedRun {
  int status;
  double wall_seconds, cpu_seconds;
};
inline TimedRun timed_demo_run(pc::Machine& machine) {
  const double cpu_before = cpu_seconds();
  const int status = demo_main();
  const double wall = machine.clock().now_ns() / 1e9;
  const double cpu = cpu_seconds() - cpu_before;
  machine.finish(status);
  return {status, wall, cpu};
}

// The value below which `share` of `values` lie (0.5: the median).
inline double quantile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

}  // namespace tools
