// A front-end around another that gives a web page its turns while the program runs.
#pragma once

#include <chrono>
#include <memory>

#include "front/canvas.h"
#include "pc/front_end.h"

namespace front {

// Another front-end, with the page given its turn whenever the program has kept it from
// the browser for about a refresh interval: a program that polls the keyboard in a loop,
// or a run on the virtual clock, would otherwise freeze the page. A wait on the real
// clock gives the page its turn by itself.
class PageTurns final : public pc::FrontEnd {
 public:
  PageTurns(std::unique_ptr<pc::FrontEnd> inner, CanvasPage& page)
      : inner_(std::move(inner)), page_(page) {}

  void attach(pc::Machine& machine) override;
  pc::KeySource& keys() override { return inner_->keys(); }
  void service() override;
  void delay(uint32_t ms) override;
  void wait_until(uint64_t deadline_ns) override { inner_->wait_until(deadline_ns); }
  void wait_for_key() override;
  void display_changed(bool text_mode) override { inner_->display_changed(text_mode); }
  void detach() override { inner_->detach(); }

 private:
  void give_turn_if_due();
  void waited();  // after a wait: on the real clock, the page has had its turn

  std::unique_ptr<pc::FrontEnd> inner_;
  CanvasPage& page_;
  std::chrono::steady_clock::time_point last_turn_ = std::chrono::steady_clock::now();
};

}  // namespace front
