// What every front-end does unless it knows better: waits that sleep on the machine's
// clock between services, and key waits that never hang on a key that cannot come.
#include "pc/front_end.h"

#include <algorithm>

#include "pc/machine.h"
#include "process/fatal.h"

namespace pc {

namespace {
Machine& machine_of(Machine* machine) {
  if (machine == nullptr)
    process::fatal("a front-end was used before it was attached to a machine");
  return *machine;
}
}  // namespace

void FrontEnd::delay(uint32_t ms) {
  Clock& clock = machine_of(machine_).clock();
  wait_until(clock.now_ns() + uint64_t{ms} * 1'000'000ull);
}

void FrontEnd::wait_until(uint64_t deadline_ns) {
  Clock& clock = machine_of(machine_).clock();
  for (uint64_t now = clock.now_ns();; now = clock.now_ns()) {
    service();
    const uint64_t next_service = now + kRefreshIntervalNs;
    if (next_service >= deadline_ns) {
      clock.sleep_until(deadline_ns);
      return;
    }
    clock.sleep_until(next_service);
  }
}

void FrontEnd::wait_for_key() {
  Machine& machine = machine_of(machine_);
  Clock& clock = machine.clock();
  service();
  if (machine.keyboard().key_waiting()) return;

  const std::optional<uint64_t> next = keys().next_arrival_ns();
  const uint64_t now = clock.now_ns();
  if (clock.is_virtual()) {
    // Virtual time only moves when something moves it: jump to the key, or give up.
    if (!next || *next <= now) {
      process::fatal("the program waits for a key, and none will ever arrive");
    }
    clock.sleep_until(*next);
  } else {
    clock.sleep_until(next ? std::clamp(*next, now, now + kRefreshIntervalNs)
                           : now + kRefreshIntervalNs);
  }
  service();
}

void NullFrontEnd::wait_for_key() {
  service();
  if (!machine_of(machine_).keyboard().key_waiting()) {
    process::fatal("the program waits for a key, and none will ever arrive (no key source)");
  }
}

void ScriptedFrontEnd::attach(Machine& machine) {
  FrontEnd::attach(machine);
  script_.set_clock(&machine.clock());
}

}  // namespace pc
