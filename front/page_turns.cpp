// The page's turns.
#include "front/page_turns.h"

#include "pc/machine.h"

namespace front {

namespace {
// How long the program may keep the browser from its page: about one refresh.
constexpr auto kLongestWithoutYield = std::chrono::nanoseconds(pc::FrontEnd::kRefreshIntervalNs);
}  // namespace

void PageTurns::attach(pc::Machine& machine) {
  FrontEnd::attach(machine);
  inner_->attach(machine);
}

void PageTurns::service() {
  inner_->service();
  give_turn_if_due();
}

void PageTurns::delay(uint32_t ms) {
  inner_->delay(ms);
  waited();
}

void PageTurns::wait_for_key() {
  inner_->wait_for_key();
  waited();
}

void PageTurns::waited() {
  if (machine_->clock().is_virtual()) {
    give_turn_if_due();
  } else {
    last_turn_ = std::chrono::steady_clock::now();  // the real clock's wait yields
  }
}

void PageTurns::give_turn_if_due() {
  if (std::chrono::steady_clock::now() - last_turn_ < kLongestWithoutYield) return;
  page_.yield();
  last_turn_ = std::chrono::steady_clock::now();
}

}  // namespace front
