// Tests build machines around a front-end of their own: this puts one into a machine's
// configuration and hands back the front-end, which the machine will own.
#pragma once

#include <memory>
#include <utility>

#include "pc/machine.h"

template <typename FrontEndType, typename... Args>
FrontEndType& install_front_end(pc::MachineConfig& config, Args&&... args) {
  auto front_end = std::make_unique<FrontEndType>(std::forward<Args>(args)...);
  FrontEndType& installed = *front_end;
  config.front_end = std::move(front_end);
  return installed;
}
