// Time: the virtual clock advancing exactly by each wait, the front-end serviced at most at
// its refresh rate while a wait lasts, the real clock sleeping instead of spinning and
// standing still while the PC is paused.
#include "pc/clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "front_end_slot.h"
#include "pc/machine.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

// Notes the machine's time at every service.
class ServiceLog : public pc::NullFrontEnd {
 public:
  explicit ServiceLog(std::vector<uint64_t>* times) : times_(times) {}
  void service() override { times_->push_back(machine_->clock().now_ns()); }

 private:
  std::vector<uint64_t>* times_;
};

pc::MachineConfig logging(pc::ClockKind clock, std::vector<uint64_t>* times) {
  pc::MachineConfig config;
  config.clock = clock;
  install_front_end<ServiceLog>(config, times);
  return config;
}

uint64_t cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(t.tv_nsec);
}

// How often this thread has given up the processor of its own accord (slept or blocked):
// unlike the time a call takes, the count does not grow when a loaded machine takes the
// processor away.
long voluntary_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

TEST(ClockTest, TheVirtualClockMovesOnlyByWaits) {
  pc::VirtualClock clock;
  EXPECT_TRUE(clock.is_virtual());
  clock.sleep_until(50);
  clock.sleep_until(20);  // never backwards
  EXPECT_EQ(clock.now_ns(), 50u);
  clock.advance(5);
  EXPECT_EQ(clock.now_ns(), 55u);
}

// Brought at once to a moment, then on in real time from there, pausable only then.
TEST(ClockTest, TheVirtualThenRealClockGoesOnFromWhereTheVirtualTimeStood) {
  pc::VirtualThenRealClock clock;
  clock.hold(true);  // virtual time moves only by waits: nothing to hold
  clock.sleep_until(5'000 * kMs);
  EXPECT_TRUE(clock.is_virtual());
  EXPECT_EQ(clock.now_ns(), 5'000 * kMs);

  const auto wall_start = std::chrono::steady_clock::now();
  clock.go_live();
  EXPECT_FALSE(clock.is_virtual());
  EXPECT_GE(clock.now_ns(), 5'000 * kMs);
  clock.sleep_until(clock.now_ns() + 60 * kMs);
  const uint64_t live = clock.now_ns();
  const auto wall = std::chrono::steady_clock::now() - wall_start;
  EXPECT_GE(wall, std::chrono::milliseconds(60));
  // On from 5 s by the real time that passed since, and no more.
  EXPECT_GE(live, 5'060 * kMs);
  EXPECT_LE(live - 5'000 * kMs, static_cast<uint64_t>(std::chrono::nanoseconds(wall).count()));

  clock.hold(true);
  const uint64_t held = clock.now_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(clock.now_ns(), held);
  clock.hold(false);
  const long switches = voluntary_switches();
  clock.sleep_until(held - kMs);
  EXPECT_EQ(voluntary_switches(), switches) << "a deadline passed did not return at once";
  EXPECT_GE(clock.now_ns(), held);
}

TEST(ClockTest, AWaitOnTheVirtualClockTakesExactlyItsTime) {
  std::vector<uint64_t> services;
  pc::Machine machine(logging(pc::ClockKind::virtual_time, &services));
  for (uint32_t ms : {84u, 60u, 95u, 55u, 0u}) dos_delay(ms);
  EXPECT_EQ(machine.clock().now_ns(), 294 * kMs);

  // Serviced as the wait begins, then at most once per refresh interval.
  ASSERT_FALSE(services.empty());
  EXPECT_EQ(services.front(), 0u);
  for (size_t i = 1; i < services.size(); ++i) {
    if (services[i] - services[i - 1] >= pc::FrontEnd::kRefreshIntervalNs) continue;
    EXPECT_TRUE(services[i] == 84 * kMs || services[i] == 144 * kMs ||  // a wait began
                services[i] == 239 * kMs || services[i] == 294 * kMs)
        << services[i];
  }
  EXPECT_EQ(services.size(), 6u + 5u + 7u + 4u + 1u);  // ceil(ms / interval) per wait
}

TEST(ClockTest, AWaitOnTheRealClockSleeps) {
  std::vector<uint64_t> services;
  pc::Machine machine(logging(pc::ClockKind::real, &services));
  const uint64_t cpu_before = cpu_ns();
  const uint64_t start = machine.clock().now_ns();
  dos_delay(200);
  const uint64_t waited = machine.clock().now_ns() - start;
  const uint64_t cpu = cpu_ns() - cpu_before;
  EXPECT_GE(waited, 200 * kMs);
  EXPECT_LT(waited, 1000 * kMs);
  EXPECT_LT(cpu, 40 * kMs) << "a wait of 200 ms used " << cpu / kMs << " ms of CPU";
  EXPECT_GE(services.size(), 5u);  // serviced while it slept, but not more often than 70 Hz
  EXPECT_LE(services.size(), 15u);
}

TEST(ClockTest, AKeyReadOnTheRealClockWaitsForAScriptedKey) {
  pc::MachineConfig config;
  pc::ScriptedKeys& script = install_front_end<pc::ScriptedFrontEnd>(config).script();
  pc::Machine machine(std::move(config));
  script.add_at_time(machine.clock().now_ns() + 50 * kMs, pc::bios_key(0x39, ' '));
  const uint64_t cpu_before = cpu_ns();
  EXPECT_EQ(dos_getch(), ' ');
  EXPECT_GE(machine.clock().now_ns(), 50 * kMs);
  EXPECT_LT(cpu_ns() - cpu_before, 20 * kMs);
}

// Pauses the PC for `pause_ms` of wall time at its third service, as a person would in the
// middle of one of the program's waits.
class PausingFrontEnd : public pc::NullFrontEnd {
 public:
  explicit PausingFrontEnd(int pause_ms) : pause_ms_(pause_ms) {}
  void service() override {
    if (++services_ != 3) return;
    pc::Clock& clock = machine_->clock();
    clock.hold(true);
    const uint64_t held_at = clock.now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    stood_still = clock.now_ns() == held_at;
    clock.hold(false);
  }
  bool stood_still = false;

 private:
  int pause_ms_;
  int services_ = 0;
};

TEST(ClockTest, APauseInAWaitStopsTheRealClockAndTheWaitEndsThatMuchLater) {
  pc::MachineConfig config;
  PausingFrontEnd& front_end = install_front_end<PausingFrontEnd>(config, 150);
  pc::Machine machine(std::move(config));
  const auto wall_start = std::chrono::steady_clock::now();
  const uint64_t start = machine.clock().now_ns();
  dos_delay(100);
  const uint64_t waited = machine.clock().now_ns() - start;
  const auto wall = std::chrono::steady_clock::now() - wall_start;
  EXPECT_TRUE(front_end.stood_still);
  EXPECT_GE(waited, 100 * kMs);
  EXPECT_LT(waited, 100 * kMs + 100 * kMs) << "the pause counted as the program's time";
  EXPECT_GE(wall, std::chrono::milliseconds(250)) << "the wait ended early";
}

}  // namespace
