// Time of the emulated PC: real (monotonic, sleeping) or virtual (a wait advances time at
// once, so a recorded run is fast and exactly repeatable), or virtual until the run has
// reached a chosen moment and real from there on.
#pragma once

#include <cstdint>
#include <memory>

namespace pc {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_ns() const = 0;
  // Blocks until `deadline_ns`; the virtual clock jumps there (never backwards).
  virtual void sleep_until(uint64_t deadline_ns) = 0;
  virtual bool is_virtual() const = 0;
  // The PC is paused (true) and goes on (false): its time stands still in between. The
  // real clock leaves the paused time out of its count, so a wait the pause came into
  // ends that much later; virtual time moves only when the program waits anyway.
  virtual void hold(bool paused) { (void)paused; }
  // The clock that is virtual until a chosen moment goes on in real time from where it
  // stands: is_virtual() is false from here on. The others stay what they are.
  virtual void go_live() {}
};

// The monotonic clock, counted from when the PC was switched on (so both clocks start at 0).
class RealClock final : public Clock {
 public:
  RealClock();
  uint64_t now_ns() const override;
  void sleep_until(uint64_t deadline_ns) override;  // sleeps; no busy wait
  bool is_virtual() const override { return false; }
  void hold(bool paused) override;

 private:
  uint64_t epoch_ns_;  // CLOCK_MONOTONIC at construction, moved on by every pause
  bool held_ = false;
  uint64_t held_at_ns_ = 0;  // CLOCK_MONOTONIC when the pause began
};

class VirtualClock final : public Clock {
 public:
  uint64_t now_ns() const override { return now_; }
  void sleep_until(uint64_t deadline_ns) override {
    if (deadline_ns > now_) now_ = deadline_ns;
  }
  bool is_virtual() const override { return true; }
  void advance(uint64_t ns) { now_ += ns; }

 private:
  uint64_t now_ = 0;
};

// Virtual time, then, from go_live(), real time counted on from where the virtual time
// stood: a run brought at once to a moment (a frame to show as a still), and played on
// from there as it would have gone on live.
class VirtualThenRealClock final : public Clock {
 public:
  uint64_t now_ns() const override;
  void sleep_until(uint64_t deadline_ns) override;
  bool is_virtual() const override { return !real_; }
  void hold(bool paused) override;
  void go_live() override;

 private:
  VirtualClock virtual_;
  std::unique_ptr<RealClock> real_;  // from go_live(), started at the virtual time's 0
  uint64_t live_from_ns_ = 0;        // the virtual time when it went live
};

}  // namespace pc
